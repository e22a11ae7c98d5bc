# Tests of the virtual printer's process (filled in with them).
