# The virtual printer's parts (filled in with them).
