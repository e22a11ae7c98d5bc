# Job stream records: the library vnx2jobstream.
