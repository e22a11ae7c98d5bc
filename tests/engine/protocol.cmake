# Tests of the protocol and the port transport (filled in with them).
