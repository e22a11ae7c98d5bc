# The engine manager's parsers of outside input (filled in with them).
