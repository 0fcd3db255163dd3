#!/usr/bin/python3
"""Ctrl+C during a conversion leaves nothing behind.

Usage: interrupt_check.py PROGRAM... -- INPUT OUTPUT

Runs PROGRAM convert INPUT OUTPUT on a terminal of its own, types Ctrl+C
once the temporary file of OUTPUT appears beside it, and fails unless the
program then ends with neither OUTPUT nor a temporary file left in the folder.
"""
import os
import pty
import sys
import time

split = sys.argv.index("--")
program, (source, target) = sys.argv[1:split], sys.argv[split + 1:]
folder = os.path.dirname(os.path.abspath(target))
before = set(os.listdir(folder))


def temporary_files():
    return [name for name in os.listdir(folder) if ".zkimg-" in name]


pid, terminal = pty.fork()
if pid == 0:
    os.execvp(program[0], program + ["convert", source, target])

deadline = time.time() + 60
while not temporary_files() and time.time() < deadline:
    time.sleep(0.02)
if not temporary_files():
    sys.exit("interrupt check: no temporary file appeared; make the input larger")
os.write(terminal, b"\x03")

ended = False
while time.time() < deadline:
    try:
        os.read(terminal, 4096)
    except OSError:
        pass
    done, _ = os.waitpid(pid, os.WNOHANG)
    if done:
        ended = True
        break
    time.sleep(0.02)
if not ended:
    os.kill(pid, 9)
    sys.exit("interrupt check: the program did not end after Ctrl+C")
time.sleep(0.5)  # the last handles close as the process goes
left = sorted(set(os.listdir(folder)) - before)
if left:
    sys.exit(f"interrupt check: left behind after Ctrl+C: {left}")
print("interrupt check: Ctrl+C left nothing behind")
