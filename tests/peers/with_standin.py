#!/usr/bin/env python3
"""Runs commands one after another against a running agent stand-in.

    with_standin.py [--set JSON] [--events FILE] [--repeat N] -- COMMAND [ARGS...] [-- COMMAND ...]

Starts agent_standin.py, waits until it listens (its ready file, no sleeps),
runs each command in turn with the inherited output, then stops the stand-in
(which first records what the commands sent it) and exits with the status of the
last command. --repeat runs the command list N times and prints the wall-clock
nanoseconds of each run on stderr.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def split_commands(words):
    commands, current = [], []
    for word in words:
        if word == "--":
            if current:
                commands.append(current)
            current = []
        else:
            current.append(word)
    if current:
        commands.append(current)
    return commands


def main(argv):
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("--set", default="{}")
    parser.add_argument("--events")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--max-seconds", type=float, default=120)
    parser.add_argument("--standin-uid", type=int, help="run the stand-in as this user")
    args = parser.parse_args(argv[:split])
    commands = split_commands(argv[split:])

    with tempfile.TemporaryDirectory() as scratch:
        ready = os.path.join(scratch, "ready")
        standin = [sys.executable, os.path.join(HERE, "agent_standin.py"), "--set", args.set,
                   "--max-seconds", str(args.max_seconds), "--ready-file", ready,
                   "--events", args.events or os.path.join(scratch, "events")]
        if args.standin_uid is not None:
            os.chmod(scratch, 0o777)
            events = standin[standin.index("--events") + 1]
            open(events, "a", encoding="utf-8").close()
            os.chown(events, args.standin_uid, args.standin_uid)
        agent = subprocess.Popen(standin, stdout=subprocess.DEVNULL,
                                 user=args.standin_uid, group=args.standin_uid)
        try:
            deadline = time.monotonic() + 30
            while not os.path.exists(ready):
                if agent.poll() is not None or time.monotonic() > deadline:
                    print("agent stand-in did not start", file=sys.stderr)
                    return 125
                time.sleep(0.01)
            status = 0
            for _ in range(args.repeat):
                for command in commands:
                    sys.stdout.flush()
                    started = time.monotonic_ns()
                    status = subprocess.call(command)
                    if args.repeat > 1:
                        print("elapsed_ns %d" % (time.monotonic_ns() - started), file=sys.stderr)
            return status
        finally:
            # The commands have ended: the stand-in records what they sent and ends.
            agent.send_signal(signal.SIGUSR1)
            agent.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
