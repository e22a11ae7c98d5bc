# Tests of the drawing code (filled in with it).
