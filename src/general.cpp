// general
