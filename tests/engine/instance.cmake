# Tests of the engine instances and job control (filled in with them).
