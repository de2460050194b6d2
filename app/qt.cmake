# The Qt program comes here.
