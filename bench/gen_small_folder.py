#!/usr/bin/env python3
"""Writes a folder of many small call-manager SDL traces holding a given
number of messages in all, for measuring what a load of many small files
costs beside one file of the same messages.

    gen_small_folder.py FOLDER FILES MESSAGES [--seed N]

The messages are those of gen_dense_trace.py: each call has addresses,
devices, numbers and Call-IDs of its own and all of its signalling (SIP,
SCCP, MGCP, H.225 with its dump, H.245, Q.931), 22 messages a call. The
calls are cut into runs of one message each (an entry that is no message of
its own, an SDL signal or a digit analysis, stays with the message after
it), and the runs are dealt out in order: file k of FILES holds messages
MESSAGES * k / FILES up to MESSAGES * (k + 1) / FILES, after the heading
line every trace file starts with. So a call may run on into the next file,
as a node's rolled-over traces do, and SDL line numbers and times carry on
from file to file. FILES 1 writes the same messages into one file, the
figure the folders are set against. File names sort in writing order.
--seed is that of gen_dense_trace.py (default 0).
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_args  # noqa: E402
import gen_dense_trace as g  # noqa: E402

# The entries of one call that a load shows as no message of their own.
NOT_MESSAGES = {0, 3, 4, 14, 20, 25, 28}


def call_runs():
    """The template of one call as runs of entries, one message each."""
    lines = g.BLOCK.split("\n")
    starts = [i for i, line in enumerate(lines) if re.match(r"^\{n(\d+)\}\.000 ", line)]
    entries = []
    for k, start in enumerate(starts):
        end = starts[k + 1] if k + 1 < len(starts) else len(lines) - 1
        entries.append("\n".join(lines[start:end]) + "\n")
    runs = []
    pending = ""
    for k, entry in enumerate(entries):
        pending += entry
        if k not in NOT_MESSAGES:
            runs.append(pending)
            pending = ""
    runs[-1] += pending  # the call's closing entries stay with its last message
    return runs


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    seed = 0
    if len(argv) == 6 and argv[4] == "--seed":
        seed = gen_args.whole(argv[5], "--seed", 0)
    elif len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    files = gen_args.whole(argv[2], "FILES")
    messages = gen_args.whole(argv[3], "MESSAGES", 0)
    runs = call_runs()
    start_ms = g.parse_start("10:00:00")
    width = max(6, len(str(files - 1)))
    c = 0
    n = 100
    made = 0  # messages written so far
    call = []  # the runs of the current call still to be written
    written = 0
    # Nothing of the folder is left if a file of it cannot be written.
    with gen_args.folder(folder) as scratch:
        for k in range(files):
            upto = messages * (k + 1) // files
            parts = []
            while made < upto:
                if not call:
                    c += 1
                    nums = {"n%d" % j: "%08d" % ((n + j) % 100000000) for j in range(g.STEP)}
                    n += g.STEP
                    values = g.call_values(c, seed, start_ms)
                    call = [run.format(**nums, **values) for run in runs]
                    call.reverse()
                parts.append(call.pop())
                made += 1
            secs = (start_ms + c * g.CALL_MS) // 1000
            head = g.HEADER.format(t=g.clock(secs * 1000)[:8], node="cucm%d" % (seed + 1),
                                   cm="10.%d.0.10" % (seed % 250))
            text = head + "".join(parts)
            name = "SDL%03d_100_%0*d.txt" % (seed + 1, width, k)
            with gen_args.output(os.path.join(scratch, name), newline="\n") as out:
                out.write(text)
            written += len(text)
    print("wrote %s: %d files, %d messages, %d bytes, %d calls" % (folder, files, made, written, c))
    return 0


if __name__ == "__main__":
    sys.exit(gen_args.run(main, sys.argv))
