# The engine instances, job control and settings, and VNX2EMN.DLL (filled in with them).
