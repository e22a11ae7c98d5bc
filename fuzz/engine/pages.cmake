# The engine manager's page parser (filled in with it).
