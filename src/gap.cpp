// gap
