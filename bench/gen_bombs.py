#!/usr/bin/env python3
"""Writes the hostile inputs that bench/measure_bombs.sh loads, into DIR.

Each is a small file that once made the load grow far past its size (or
overran a buffer); the load now bounds all of them. Prints one line per
input: its name, then its files in the order they are to be loaded.

    gen_bombs.py DIR

The traces that must look real are the test fixtures with one field made
huge, so each reader takes its file as it takes the fixture.
"""
import json
import os
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_args  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures")
MIB = 1 << 20


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def swap(text, find, with_):
    """The fixture with its first `find` replaced: the bomb stays in a file the reader knows."""
    assert find in text, find
    return text.replace(find, with_, 1)


def write(path, data):
    with gen_args.output(path, "wb") as f:
        f.write(data)
    return path


def write_repeated(path, head, byte, count, compress):
    """head + count times `byte`, plain or gzip, a MiB at a time (never whole in memory)."""
    chunk = byte * MIB
    z = zlib.compressobj(9, zlib.DEFLATED, 31) if compress else None  # 31: a gzip wrapper
    with gen_args.output(path, "wb") as f:
        put = (lambda b: f.write(z.compress(b))) if z else f.write
        put(head)
        for _ in range(count // MIB):
            put(chunk)
        put(byte * (count % MIB))
        if z:
            f.write(z.flush())
    return path


def tokens(d):
    # A calling-environment file of 100 values of 10 KB, and a soft-client log
    # whose 2,000 lines each carry all 100 tokens: filled in without the
    # file's bound, the lines times the values make about 2 GB.
    keys = ["key%03d" % k for k in range(100)]
    env = write(os.path.join(d, "callingenv.dat"),
                json.dumps({k: chr(ord("a") + i % 26) * 10_000 for i, k in enumerate(keys)}).encode())
    all_tokens = "".join("{!%s!}" % k for k in keys)
    stamp = "2021-05-06 07:08:09,123 DEBUG [0x7f] [csf.sip-call-control] "
    out = []
    for m in range(20):  # 20 messages of 100 header lines each
        out.append(stamp + "[platform_print_sip_msg] - sipio-sent---> INVITE sip:2000@h SIP/2.0\n")
        out.append(stamp + "csf.sip-call-control: Call-ID: bomb-%d@10.8.0.5\n" % m)
        out += [stamp + "csf.sip-call-control: X-%d: %s\n" % (i, all_tokens) for i in range(100)]
        out.append(stamp + "::End-Of-Sip-Message::\n")
    log = write(os.path.join(d, "softclient.log"), "".join(out).encode())
    return [("tokens", [env, log])]


# A proxy wire log's first line: the one huge line is then taken by a reader,
# not only looked at by recognition and passed over.
WIRE_HEAD = b"2021-01-01 10:00:00,000 DEBUG [DsSipLlApi.Wire] "


def gzip_bombs(d):
    # About 521 KB each: deflate makes at most ~1,030 bytes of each byte.
    line = write_repeated(os.path.join(d, "one-line.log.gz"), WIRE_HEAD, b"x", 512 * MIB, True)
    feeds = write_repeated(os.path.join(d, "line-feeds.log.gz"), b"", b"\n", 512 * MIB, True)
    return [("gzip-one-line-512MiB", [line]), ("gzip-line-feeds-512MiB", [feeds])]


def cdr_bombs(d):
    # The call-record fixture's CDR line, once with 30 million commas after its
    # fields, once with a calling number of 5 MB, and once with every field but
    # the record type a quoted text of 64 KiB (the call manager quotes its text
    # fields).
    text = fixture("cdr/q931_call_sdi.txt")
    tail = b"|<CLID::StandAloneCluster><NID::10.10.10.1><LVL::Detailed><MASK::0800>"
    cdr_at = text.index(b"EnvProcessCdr::outputCdrData")
    end = text.index(tail, cdr_at)
    commas = write(os.path.join(d, "cdr-commas.txt"), text[:end] + b"," * 30_000_000 + text[end:])
    field = write(os.path.join(d, "cdr-field.txt"),
                  text[:cdr_at] + swap(text[cdr_at:], b'"9725551234"', b'"' + b"7" * 5_000_000 + b'"'))
    fields_at = text.index(b")-", cdr_at) + 2
    wide_fields = [b"1"] + [b'"' + bytes([ord("a") + c % 26]) * (64 << 10) + b'"' for c in range(1, 133)]
    wide = write(os.path.join(d, "cdr-wide.txt"), text[:fields_at] + b",".join(wide_fields) + text[end:])
    return [("cdr-30M-commas", [commas]), ("cdr-5MB-field", [field]), ("cdr-132-quoted-64KiB", [wide])]


def q931_bombs(d):
    # One Q.931 frame whose hex runs on: a SETUP followed by as many
    # three-octet elements as fill the line.
    text = fixture("callmanager/sdl-cluster.txt")
    out = []
    for mb in (1, 4):
        frame = b"08 02 00 01 05" + b" 04 01 80" * ((mb * 1_000_000 - 14) // 9)
        path = write(os.path.join(d, "q931-%dMB.txt" % mb),
                     swap(text, b"IsdnMsgData2= 08 02 00 01 05 04 03 80 90 A2 18 03 A9 83 81",
                          b"IsdnMsgData2= " + frame))
        out.append(("q931-hex-%dMB" % mb, [path]))
    return out


def overrun_bombs(d):
    # Fields longer than the buffers that once held them.
    digits = "".join(str(i * 7 % 10) for i in range(600)).encode()
    address = (b"10.0.0.2" + b".2" * 2300)[:4513]
    cases = [
        ("sdl-tcp-handle-600", "callmanager/sdl-cluster.txt", b"TCPHandle=0x1234,", b"TCPHandle=0x" + digits + b","),
        ("expressway-name-605", "sip_logs/expressway.log", b"Message Type: Setup", b"Message Type: Setup" + b"x" * 600),
        ("proxy-address-4513", "sip_logs/proxy_trace.log", b"from the Remote IP 10.0.0.2 ",
         b"from the Remote IP " + address + b" "),
        ("station-246-crlf", "callmanager/sdl-cluster.txt", b"|StationD: 0000123 DisplayText text='after the dump'",
         b"|StationD: 0000123" + b"\r\n" * 246 + b" DisplayText text='after the dump'"),
    ]
    out = []
    for name, source, find, with_ in cases:
        path = write(os.path.join(d, name + os.path.splitext(source)[1]), swap(fixture(source), find, with_))
        out.append((name, [path]))
    return out


def plain_line(d):
    path = write_repeated(os.path.join(d, "one-line.log"), WIRE_HEAD, b"x", 512 * MIB, False)
    return [("plain-one-line-512MiB", [path])]


def proc_links(d):
    # Links to a file whose size reads 0 and that gives 8 bytes for every
    # page of the address space (gigabytes): a load once read 64 MiB of each,
    # on every worker at once. Left out where the kernel has no such file.
    if not os.path.exists("/proc/self/pagemap"):
        return []
    folder = os.path.join(d, "pagemap")
    os.makedirs(folder, exist_ok=True)
    links = []
    for i in range(16):
        link = os.path.join(folder, "pagemap-%02d" % i)
        os.symlink("/proc/self/pagemap", link)
        links.append(link)
    return [("pagemap-links-16", links)]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_bombs.py DIR")
    d = sys.argv[1]
    inputs = []
    # Nothing is left if one input cannot be written; the lines name the
    # files where they are once all are written.
    with gen_args.folder(d) as scratch:
        for make in (tokens, gzip_bombs, cdr_bombs, q931_bombs, overrun_bombs, plain_line, proc_links):
            inputs += make(scratch)
    for name, files in inputs:
        print(name, *(os.path.join(d, os.path.relpath(f, scratch)) for f in files), flush=True)


if __name__ == "__main__":
    sys.exit(gen_args.run(main))
