# The printer command protocol and the port transport (filled in with them).
