#!/usr/bin/env python3
"""Runs a command and interrupts it once its output shows a text.

    interrupt_run.py (--after TEXT [--times N]
                      | --held FIFO (--release-after TEXT | --release-at-end | --release-at-send)
                      | --held FIFO --signal-held FIFO2 --release-after TEXT | --started FIFO)
                     --send ctrl-c|INT|TERM [--pty [--echo-off]] [--max-seconds N] COMMAND [ARGS...]

The command's output (standard output and error together) is copied to ours.
With --pty its standard input and output are a new pseudo-terminal, which is
also its controlling terminal, with no shell in between to repair the
terminal's settings; otherwise its input is a pipe that stays open and empty,
so that a read of it waits. Once TEXT has appeared in the output (N times, once
unless given), and with --echo-off the command has also turned the terminal's
echo off (for a secret it reads), "ctrl-c" types the terminal's interrupt
character (--pty only), INT and TERM send that signal to the command's process.
With --held the moment is a peer's instead: a test peer holding its reply at the
named pipe FIFO (the gateway stand-in's "hold_until", the agent stand-in's
"hold_tunnel_until" and the "hold_until" of its "connect_host" and "user_auth"
entries), which is known once FIFO opens for writing; the peer is let go (FIFO
closed) once the output shows the --release-after TEXT after the signal, with
--release-at-end only once the command has ended (a command that still waits for
the held reply then never ends), or with --release-at-send once the signal is
sent: the holder may be the command itself, held at a named point of its test
build, which then takes the signal there. With --signal-held the command itself
holds at the named pipe FIFO2 once it has recorded the signal (the signal
watcher's named point in a test build of the client): the peer is then let go
once the command holds there, and the command once its output shows the
--release-after TEXT, so what the peer sends meanwhile reaches the command
before the signal wakes it. With --started the moment is a
process that the command started writing its process id into the named pipe
FIFO (the downloader stand-in's "block"); once the command has ended, a line
says whether that process has ended too: "started process ended", or "started
process runs" (it is then killed). After the command ended, the last lines say
how: "exit N" or "signal N", and with --pty "echo on" or "echo off", the
terminal's echo setting as the command left it. Exits 0, or 124 when, within
--max-seconds of the start, TEXT did not come, the peer or the command did not
hold, the started process did not write its id, the command neither showed the
--release-after TEXT nor ended, or it or its output did not end (the command is
then killed).
"""

import argparse
import fcntl
import os
import signal
import subprocess
import sys
import termios
import threading
import time


class Output:
    """Copies the command's output to ours and tells when a text has come."""

    def __init__(self, fd, text, times):
        self.fd = fd
        self.lock = threading.Lock()
        self.waits = []
        self.seen = b""
        self.came = self.wait_for(text, times) if text else threading.Event()
        self.ended = threading.Event()

    def wait_for(self, text, times=1, after=0):
        """An event set once text has come times over in the output from offset after."""
        event = threading.Event()
        with self.lock:
            self.waits.append((text.encode(), times, after, event))
            self._check()
        return event

    def mark(self):
        with self.lock:
            return len(self.seen)

    def _check(self):
        for text, times, after, event in self.waits:
            if self.seen.count(text, after) >= times:
                event.set()

    def pump(self):
        try:
            while True:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:  # a terminal whose other side is closed
                    break
                if not data:
                    break
                sys.stdout.buffer.write(data)
                sys.stdout.flush()
                with self.lock:
                    self.seen += data
                    self._check()
        finally:
            self.ended.set()


def hold_gate(path, seconds):
    """The write end of the peer's gate FIFO, opened once the peer holds (has opened
    it for reading); None when it did not within seconds."""
    opened = []
    opener = threading.Thread(target=lambda: opened.append(os.open(path, os.O_WRONLY)), daemon=True)
    opener.start()
    opener.join(seconds)
    return opened[0] if opened else None


def started_process(path, seconds):
    """The process id written into the FIFO by a process the command started; None
    when none came within seconds."""
    written = []
    reader = threading.Thread(target=lambda: written.append(open(path, encoding="utf-8").read()), daemon=True)
    reader.start()
    reader.join(seconds)
    return int(written[0]) if written and written[0].strip().isdigit() else None


def has_ended(pid):
    """Whether the process is gone, or is a zombie that no one has reaped yet."""
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--after")
    parser.add_argument("--times", type=int, default=1)
    parser.add_argument("--held")
    parser.add_argument("--release-after")
    parser.add_argument("--release-at-end", action="store_true")
    parser.add_argument("--release-at-send", action="store_true")
    parser.add_argument("--signal-held")
    parser.add_argument("--started")
    parser.add_argument("--send", required=True, choices=("ctrl-c", "INT", "TERM"))
    parser.add_argument("--pty", action="store_true")
    parser.add_argument("--echo-off", action="store_true")
    parser.add_argument("--max-seconds", type=float, default=60)
    # The command's words follow the options ("--" would end a command of with_standin.py).
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    if not args.command:
        parser.error("no command")
    if (args.send == "ctrl-c" or args.echo_off) and not args.pty:
        parser.error("ctrl-c and --echo-off need --pty")
    if [args.after, args.held, args.started].count(None) != 2:
        parser.error("give one of --after, --held and --started")
    releases = (args.release_after is not None) + args.release_at_end + args.release_at_send
    if releases != (0 if args.held is None else 1):
        parser.error("give --held with one of --release-after, --release-at-end and --release-at-send, "
                     "and none without it")
    if args.signal_held and args.release_after is None:
        parser.error("give --signal-held with --held and --release-after")

    if args.pty:
        master, terminal = os.openpty()
        process = subprocess.Popen(args.command, stdin=terminal, stdout=terminal, stderr=terminal,
                                   start_new_session=True,
                                   preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        output = Output(master, args.after, args.times)
    else:
        reader, writer = os.pipe()
        process = subprocess.Popen(args.command, stdin=subprocess.PIPE, stdout=writer, stderr=writer)
        os.close(writer)
        output = Output(reader, args.after, args.times)
    threading.Thread(target=output.pump, daemon=True).start()

    deadline = time.monotonic() + args.max_seconds

    def left():
        return max(0.0, deadline - time.monotonic())

    gate = None
    started = None
    if args.held:
        gate = hold_gate(args.held, left())
        came = gate is not None
    elif args.started:
        started = started_process(args.started, left())
        came = started is not None
    else:
        came = output.came.wait(left())
    # The terminal tells nobody when its settings change: they are looked at until then.
    while came and args.echo_off and termios.tcgetattr(terminal)[3] & termios.ECHO:
        came = time.monotonic() < deadline and process.poll() is None
        time.sleep(0.01)
    status = 0
    released = None
    if came and gate is not None:
        released = output.wait_for(args.release_after, after=output.mark()) if args.release_after else threading.Event()
        if args.release_at_send:
            # Let go below, once the signal has been sent.
            released.set()
    if not came:
        print("interrupt_run: the text, the peer's hold, the started process or the terminal's echo setting did not come",
              file=sys.stderr)
        process.kill()
        status = 124
    elif args.send == "ctrl-c":
        os.write(master, termios.tcgetattr(master)[6][termios.VINTR])
    else:
        process.send_signal(signal.SIGINT if args.send == "INT" else signal.SIGTERM)
    if came and args.signal_held:
        # The peer goes on once the command holds; the command's own gate is let go
        # at the --release-after text.
        held = hold_gate(args.signal_held, left())
        os.close(gate)
        gate = held
        if held is None:
            print("interrupt_run: the command did not hold once it had recorded the signal", file=sys.stderr)
            process.kill()
            status = 124
            released = None
    if released is not None:
        # Let go at the text (if one was given), or once the command ended.
        threading.Thread(target=lambda: (process.wait(), released.set()), daemon=True).start()
        if not released.wait(left()):
            print("interrupt_run: the command neither showed the --release-after text nor ended" if args.release_after
                  else "interrupt_run: the command did not end while the peer held its reply", file=sys.stderr)
            process.kill()
            status = 124
        os.close(gate)
    try:
        code = process.wait(left() if status == 0 else None)
    except subprocess.TimeoutExpired:
        print("interrupt_run: the command did not end", file=sys.stderr)
        process.kill()
        code = process.wait()
        status = 124
    # The command ends the processes it started before it ends itself.
    started_ended = started is None or has_ended(started)
    if not started_ended:
        os.kill(started, signal.SIGKILL)
    if args.pty:
        echo = termios.tcgetattr(terminal)[3] & termios.ECHO
        # The rest of the output comes, and then its end once no one holds the terminal.
        os.close(terminal)
    if not output.ended.wait(left()):
        print("interrupt_run: the command's output did not end", file=sys.stderr)
        status = 124
    if started is not None:
        print("started process ended" if started_ended else "started process runs", flush=True)
    print("exit %d" % code if code >= 0 else "signal %d" % -code, flush=True)
    if args.pty:
        print("echo on" if echo else "echo off", flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
