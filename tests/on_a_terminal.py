"""Runs a program on a pseudo-terminal of its own and exits with its status.

For the Windows tests that need a console: Wine gives a program on a terminal a
real console. Nothing is typed into the terminal, not even at the end of this
script's own standard input (which a terminal would turn into a key).
"""
import os
import pty
import sys

if __name__ == "__main__":
    status = pty.spawn(sys.argv[1:])
    sys.exit(os.waitstatus_to_exitcode(status))
