#error "nimbrel_core must not use Qt Gui"
