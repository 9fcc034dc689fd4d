#!/usr/bin/env python3
"""Writes a large SIP proxy trace for benchmarking the proxy trace reader.

Each call is a run of messages announced in both header styles the proxy
writes: reports such as "Request received at 02 Jan 2024 10:00:00,100 on
<proxy> on port 5060 from the Remote IP <peer> on port 5060", and time
stamps with the direction token "TX" or "RX" (after a tab, or between two
blanks on each side), with the start line on the header line or on the next
line. INVITEs and 200 OKs carry SDP bodies; blank lines stand between the
messages; every message of a call carries the call's Raviv-Guid.

    gen_proxy_log.py OUTPUT SIZE_MB
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_args  # noqa: E402

MONTH = "Jan"

CALL = """\
Request received at 02 {mon} 2024 {t0},{ms0} on 10.0.{a}.1 on port 5060 from the Remote IP 10.1.{a}.{b} on port 5060
INVITE sip:{callee}@10.0.{a}.1 SIP/2.0
Via: SIP/2.0/UDP 10.1.{a}.{b}:5060;branch=z9hG4bK-{c}a
Max-Forwards: 70
From: "Caller {c}" <sip:{caller}@10.1.{a}.{b}>;tag=from{c}
To: <sip:{callee}@10.0.{a}.1>
Call-ID: call-{c}@10.1.{a}.{b}
CSeq: 101 INVITE
Contact: <sip:{caller}@10.1.{a}.{b}:5060>
Raviv-Guid: {g1}-{g2}-{g3}-{g4}
Allow: INVITE, OPTIONS, INFO, BYE, CANCEL, ACK, PRACK, UPDATE, REFER, SUBSCRIBE, NOTIFY
Supported: replaces, timer
Content-Type: application/sdp
Content-Length: 212

v=0
o=caller 1{c} 1 IN IP4 10.1.{a}.{b}
s=SIP Call
c=IN IP4 10.1.{a}.{b}
t=0 0
m=audio 2{p} RTP/AVP 0 8 101
a=rtpmap:0 PCMU/8000
a=rtpmap:8 PCMA/8000
a=rtpmap:101 telephone-event/8000
a=fmtp:101 0-15
a=sendrecv

Response sent at 02 {mon} 2024 {t0},{ms1} to the Remote IP 10.1.{a}.{b} on port 5060 from the Local IP 10.0.{a}.1 on port 5060
SIP/2.0 100 Trying
Via: SIP/2.0/UDP 10.1.{a}.{b}:5060;branch=z9hG4bK-{c}a
From: "Caller {c}" <sip:{caller}@10.1.{a}.{b}>;tag=from{c}
To: <sip:{callee}@10.0.{a}.1>
Call-ID: call-{c}@10.1.{a}.{b}
CSeq: 101 INVITE
Content-Length: 0

{d} {t0}.{ms2}\tTX\tINVITE sip:{callee}@10.2.{a}.{b} SIP/2.0
Via: SIP/2.0/UDP 10.0.{a}.1:5060;branch=z9hG4bK-{c}b
Via: SIP/2.0/UDP 10.1.{a}.{b}:5060;branch=z9hG4bK-{c}a
Max-Forwards: 69
From: "Caller {c}" <sip:{caller}@10.1.{a}.{b}>;tag=from{c}
To: <sip:{callee}@10.2.{a}.{b}>
Call-ID: call-{c}@10.1.{a}.{b}
CSeq: 101 INVITE
Record-Route: <sip:10.0.{a}.1:5060;lr>
Raviv-Guid: {g1}-{g2}-{g3}-{g4}
Content-Type: application/sdp
Content-Length: 212

v=0
o=caller 1{c} 1 IN IP4 10.1.{a}.{b}
s=SIP Call
c=IN IP4 10.1.{a}.{b}
t=0 0
m=audio 2{p} RTP/AVP 0 8 101
a=rtpmap:0 PCMU/8000
a=rtpmap:8 PCMA/8000
a=rtpmap:101 telephone-event/8000
a=fmtp:101 0-15
a=sendrecv

{d} {t1}.{ms0}  RX  SIP/2.0 180 Ringing
Via: SIP/2.0/UDP 10.0.{a}.1:5060;branch=z9hG4bK-{c}b
Via: SIP/2.0/UDP 10.1.{a}.{b}:5060;branch=z9hG4bK-{c}a
From: "Caller {c}" <sip:{caller}@10.1.{a}.{b}>;tag=from{c}
To: <sip:{callee}@10.2.{a}.{b}>;tag=to{c}
Call-ID: call-{c}@10.1.{a}.{b}
CSeq: 101 INVITE
Raviv-Guid: {g1}-{g2}-{g3}-{g4}
Content-Length: 0

{d} {t2}.{ms1}\tRX
SIP/2.0 200 OK
Via: SIP/2.0/UDP 10.0.{a}.1:5060;branch=z9hG4bK-{c}b
Via: SIP/2.0/UDP 10.1.{a}.{b}:5060;branch=z9hG4bK-{c}a
From: "Caller {c}" <sip:{caller}@10.1.{a}.{b}>;tag=from{c}
To: <sip:{callee}@10.2.{a}.{b}>;tag=to{c}
Call-ID: call-{c}@10.1.{a}.{b}
CSeq: 101 INVITE
Contact: <sip:{callee}@10.2.{a}.{b}:5060>
Raviv-Guid: {g1}-{g2}-{g3}-{g4}
Content-Type: application/sdp
Content-Length: 200

v=0
o=callee 2{c} 1 IN IP4 10.2.{a}.{b}
s=SIP Call
c=IN IP4 10.2.{a}.{b}
t=0 0
m=audio 3{p} RTP/AVP 0 101
a=rtpmap:0 PCMU/8000
a=rtpmap:101 telephone-event/8000
a=sendrecv

Response sent at 02 {mon} 2024 {t2},{ms2} to the Remote IP 10.1.{a}.{b} on port 5060 from the Local IP 10.0.{a}.1 on port 5060
SIP/2.0 200 OK
Via: SIP/2.0/UDP 10.1.{a}.{b}:5060;branch=z9hG4bK-{c}a
From: "Caller {c}" <sip:{caller}@10.1.{a}.{b}>;tag=from{c}
To: <sip:{callee}@10.0.{a}.1>;tag=to{c}
Call-ID: call-{c}@10.1.{a}.{b}
CSeq: 101 INVITE
Record-Route: <sip:10.0.{a}.1:5060;lr>
Raviv-Guid: {g1}-{g2}-{g3}-{g4}
Content-Length: 0

Request received at 02 {mon} 2024 {t3},{ms0} on 10.0.{a}.1 on port 5060 from the Remote IP 10.1.{a}.{b} on port 5060
ACK sip:{callee}@10.0.{a}.1 SIP/2.0
Via: SIP/2.0/UDP 10.1.{a}.{b}:5060;branch=z9hG4bK-{c}c
From: "Caller {c}" <sip:{caller}@10.1.{a}.{b}>;tag=from{c}
To: <sip:{callee}@10.0.{a}.1>;tag=to{c}
Call-ID: call-{c}@10.1.{a}.{b}
CSeq: 101 ACK
Content-Length: 0

{d} {t4}.{ms1}  TX  BYE sip:{caller}@10.1.{a}.{b}:5060 SIP/2.0
Via: SIP/2.0/UDP 10.0.{a}.1:5060;branch=z9hG4bK-{c}d
From: <sip:{callee}@10.2.{a}.{b}>;tag=to{c}
To: "Caller {c}" <sip:{caller}@10.1.{a}.{b}>;tag=from{c}
Call-ID: call-{c}@10.1.{a}.{b}
CSeq: 102 BYE
Raviv-Guid: {g1}-{g2}-{g3}-{g4}
Content-Length: 0

"""


def clock(seconds):
    h, rem = divmod(seconds % 86400, 3600)
    m, s = divmod(rem, 60)
    return "%02d:%02d:%02d" % (h, m, s)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    out_path, size_mb = sys.argv[1], gen_args.number(sys.argv[2], "SIZE_MB")
    target = int(size_mb * 1024 * 1024)
    written = 0
    c = 0
    with gen_args.output(out_path, newline="\n") as out:
        out.write("SIP proxy message trace\n\n")
        pieces = []
        while written < target:
            base = 36000 + c // 4
            text = CALL.format(
                mon=MONTH, d="2024-01-02", c=c, a=c % 250, b=1 + (c // 250) % 250,
                caller=1000 + c % 9000, callee=2000 + c % 9000, p="%04d" % (c % 10000),
                g1="%x" % (c + 1), g2="%x" % (c * 7 + 3), g3="%x" % (c % 65536), g4="%x" % (c // 3 + 11),
                t0=clock(base), t1=clock(base + 1), t2=clock(base + 3), t3=clock(base + 4), t4=clock(base + 60),
                ms0="%03d" % (c % 1000), ms1="%03d" % ((c * 7) % 1000), ms2="%03d" % ((c * 13) % 1000))
            pieces.append(text)
            written += len(text)
            c += 1
            if len(pieces) >= 1000:
                out.write("".join(pieces))
                pieces = []
        out.write("".join(pieces))
    print("calls=%d bytes=%d" % (c, written))
    return 0


if __name__ == "__main__":
    sys.exit(gen_args.run(main))
