"""Pings a window as a window manager does, with _NET_WM_PING, and times its
answers: python3 x_ping.py WINDOW TIMEOUT. Prints the seconds the answer
took, or "none" when none came within TIMEOUT seconds.

A window manager that gets no answer in time (KWin, mutter: about 5 s) greys
the window and offers to end the program: a program answers only from its
event loop. Run as an X client of its own, with the desktop's environment
(DISPLAY, XAUTHORITY), so that the ping is all it does on the connection.
"""

import select
import sys
import time

from Xlib import X, display
from Xlib.protocol import event


def server_time(connection, window):
    """The server's time now: that of a property change on our own window
    (what a window manager stamps its ping with)."""
    window.change_attributes(event_mask=X.PropertyChangeMask)
    stamp = connection.intern_atom("_COMMA2CRLF_PING_STAMP")
    window.change_property(stamp, connection.intern_atom("STRING"), 8, b"")
    connection.flush()
    while True:
        got = connection.next_event()
        if got.type == X.PropertyNotify and got.atom == stamp:
            return got.time


def main():
    target_id, timeout = int(sys.argv[1], 0), float(sys.argv[2])
    connection = display.Display()
    root = connection.screen().root
    own = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    target = connection.create_resource_object("window", target_id)
    protocols = connection.intern_atom("WM_PROTOCOLS")
    ping = connection.intern_atom("_NET_WM_PING")
    # The answer goes to the root, to the window manager (its substructure
    # redirect) and, as Qt sends it, to whoever watches the root's structure.
    root.change_attributes(event_mask=X.StructureNotifyMask)
    stamp = server_time(connection, own)

    started = time.monotonic()
    target.send_event(event.ClientMessage(window=target, client_type=protocols,
                                          data=(32, [ping, stamp, target_id, 0, 0])),
                      event_mask=X.NoEventMask)
    connection.flush()
    deadline = started + timeout
    while True:
        while connection.pending_events():
            got = connection.next_event()
            if (got.type == X.ClientMessage and got.window.id == root.id
                    and got.client_type == protocols):
                _, values = got.data
                if list(values[:3]) == [ping, stamp, target_id]:
                    print(f"{time.monotonic() - started:.3f}")
                    return
        left = deadline - time.monotonic()
        if left <= 0:
            print("none")
            return
        select.select([connection.fileno()], [], [], left)


if __name__ == "__main__":
    main()
