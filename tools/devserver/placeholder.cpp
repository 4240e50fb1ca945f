// replaced by the stand-in server sources
