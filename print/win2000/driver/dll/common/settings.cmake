# Devmode, papers and printer data: the library vnx2drvsettings.
