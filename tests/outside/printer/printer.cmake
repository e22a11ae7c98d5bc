# Tests of the virtual printer (filled in with it).
