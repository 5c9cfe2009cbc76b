#!/usr/bin/env python3
"""Exchanges two directory entries atomically, again and again, until a stop
file appears: the swap of a folder for a link to another one that a user
with write access to the folder's parent can make while a writer works.

    folder_swapper.py A B STOP DONE

Ends with the entries as they started (an even number of exchanges) and
writes that number into DONE. With A and B alone it exchanges them once."""
import ctypes
import os
import sys
import time

AT_FDCWD = -100
RENAME_EXCHANGE = 2
PAUSE_S = 0.001


def main():
    first, second = (os.fsencode(a) for a in sys.argv[1:3])
    libc = ctypes.CDLL(None, use_errno=True)
    exchanges = 0

    def exchange():
        if libc.renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE) != 0:
            raise OSError(ctypes.get_errno(), "renameat2")

    if len(sys.argv) == 3:
        exchange()
        return
    stop, done = sys.argv[3:5]

    while not os.path.exists(stop):
        exchange()
        exchanges += 1
        time.sleep(PAUSE_S)
    if exchanges % 2:
        exchange()
        exchanges += 1
    with open(done, "w") as out:
        out.write(str(exchanges))


if __name__ == "__main__":
    main()
