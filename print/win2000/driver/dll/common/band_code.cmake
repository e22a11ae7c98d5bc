# Band compression: the library vnx2bandcode.
