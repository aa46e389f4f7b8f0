// Placeholder translation unit until the movie writer lands.
