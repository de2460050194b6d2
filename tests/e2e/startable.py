"""Something started and stopped around a `with` block."""


class Startable:
    """Subclasses define start() and stop(); stop() must cope with a start()
    that failed halfway, since it is called then too."""

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
