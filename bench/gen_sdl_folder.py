#!/usr/bin/env python3
"""Writes a folder of call-manager SDL traces for benchmarking folder loads.

    gen_sdl_folder.py FOLDER COUNT SIZE_MB [--filler K] [--distinct]

Each file holds the entry shapes of gen_sdl_trace.py. The files continue one
another as a node's rolled-over trace files do: call ids, SDL line numbers and
times carry on from the previous file instead of starting again, so the calls
of different files do not collide. File names sort in writing order.
--filler and --distinct are those of gen_sdl_trace.py.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_args  # noqa: E402
import gen_sdl_trace as g  # noqa: E402


def write_file(path, target, filler, distinct, n, c):
    written = 0
    with gen_args.output(path, newline="\n") as out:
        out.write(g.HEADER)
        written += len(g.HEADER)
        chunk = []
        chunk_len = 0
        while written + chunk_len < target:
            c += 1
            secs = (c // 50) % 86400
            t = "%02d:%02d:%02d" % (secs // 3600, (secs // 60) % 60, secs % 60)
            nums = {"n%d" % i: "%08d" % ((n + i) % 100000000) for i in range(g.STEP)}
            block = g.BLOCK.format(t=t, c=c, a=c % 200 + 1, port=17000 + c % 1000, **nums,
                                 **g.call_names(c, distinct))
            chunk.append(block)
            chunk_len += len(block)
            n += g.STEP
            for _ in range(filler):
                nums = {"n%d" % i: "%08d" % ((n + i) % 100000000) for i in range(g.FILLER_STEP)}
                block = g.FILLER.format(t=t, c=c, a=c % 200 + 1, **nums, **g.call_names(c, distinct))
                chunk.append(block)
                chunk_len += len(block)
                n += g.FILLER_STEP
            if len(chunk) >= 512:
                out.write("".join(chunk))
                written += chunk_len
                chunk = []
                chunk_len = 0
        out.write("".join(chunk))
        written += chunk_len
    return n, c, written


def main():
    if len(sys.argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    folder = sys.argv[1]
    count = gen_args.whole(sys.argv[2], "COUNT")
    target = int(gen_args.number(sys.argv[3], "SIZE_MB") * 1024 * 1024)
    filler = 0
    if "--filler" in sys.argv[4:]:
        filler = gen_args.whole(gen_args.after(sys.argv[4:], "--filler"), "--filler", 0)
    distinct = "--distinct" in sys.argv[4:]
    n, c, total = 100, 0, 0
    width = len(str(count))
    # Nothing of the folder is left if a file of it cannot be written.
    with gen_args.folder(folder) as scratch:
        for i in range(count):
            path = os.path.join(scratch, "SDL001_100_%0*d.txt" % (max(width, 6), i + 1))
            n, c, written = write_file(path, target, filler, distinct, n, c)
            total += written
    print("wrote %d files in %s: %d bytes, %d blocks" % (count, folder, total, c))
    return 0


if __name__ == "__main__":
    sys.exit(gen_args.run(main))
