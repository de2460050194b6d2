# The Windows program comes here.
