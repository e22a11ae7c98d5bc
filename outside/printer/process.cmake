# The virtual printer's process (filled in with it).
