// bg
