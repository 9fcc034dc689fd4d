#!/usr/bin/env python3
"""Writes a call-manager SDL trace whose SIP messages carry a long Call-ID:
what a message-list cell and a summary export of an outsized value cost.

    gen_long_cell_trace.py OUTPUT COUNT CALLID_BYTES [--into TRACE]

Alone, the trace holds COUNT SIP messages (a "100 Trying" each, one call
each) whose Call-IDs are CALLID_BYTES long. With --into, OUTPUT is TRACE
(as gen_dense_trace.py writes it) with the first COUNT "Call-ID:" lines
given such a Call-ID instead, so that the rest reads as the user's trace.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_args  # noqa: E402

HEAD = ("00000000.000 |10:00:00.000 |FileHead |Date: 2024/03/11, UTC: -05:00, AppName: CallManager, "
        "ClusterID: StandAloneCluster, NodeID: cucm1, HostName: cucm1, IPAddress: 10.0.0.10\n")
ENTRY = """{num:08d}.000 |10:00:{sec:02d}.{ms:03d} |AppInfo  |SIPTcp - wait_SdlSPISignal: Outgoing SIP TCP message to 11.1.2.20 on port 5060 index {n}:
[{n},NET]
SIP/2.0 100 Trying
Via: SIP/2.0/TCP 11.1.2.20:5060;branch=z9hG4bK{n}a
From: "Phone {n}" <sip:{n}@11.1.2.20>;tag={n}-from
To: <sip:9999998@10.0.0.10>
Call-ID: {callid}
CSeq: 101 INVITE
Content-Length: 0

"""


def long_callid(n, size):
    head = "%08d-" % n
    tail = "@11.1.2.20"
    return head + "x" * max(0, size - len(head) - len(tail)) + tail


def main(argv):
    if len(argv) not in (4, 6) or (len(argv) == 6 and argv[4] != "--into"):
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    count = gen_args.whole(argv[2], "COUNT")
    size = gen_args.whole(argv[3], "CALLID_BYTES")
    with gen_args.output(out) as f:
        if len(argv) == 4:
            f.write(HEAD)
            for n in range(1, count + 1):
                f.write(ENTRY.format(num=100 * n, sec=n // 1000 % 60, ms=n % 1000, n=n,
                                     callid=long_callid(n, size)))
            return 0
        done = 0
        with open(argv[5]) as src:
            for line in src:
                if done < count and line.startswith("Call-ID: "):
                    done += 1
                    line = "Call-ID: " + long_callid(done, size) + "\n"
                f.write(line)
    return 0


if __name__ == "__main__":
    sys.exit(gen_args.run(main, sys.argv))
