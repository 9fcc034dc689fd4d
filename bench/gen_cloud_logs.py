#!/usr/bin/env python3
"""Writes large cloud logs for quorvane-bench.

  gen_cloud_logs.py --out DIR [--mb N]

DIR/proxy_events.log  conferencing-platform event log: one JSON protocol event
                      per "SAEVENT " line (about 1 KB each), some other events
DIR/app_calling.log   collaboration-client calling log: calls of INVITE, 100,
                      200 (SDP logged apart before and after), ACK, BYE, 200,
                      with calling-environment tokens on many lines, and the
                      client's other log lines in between
DIR/c_env.dat         the calling environment the log's tokens need

Each log is about N MB (default 300). Both logs are read by one load when DIR
is given to quorvane-bench; give one log and c_env.dat to measure one kind.
"""
import argparse
import json
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_args  # noqa: E402

TARGET_LINE = 1024


def event_lines(rng):
    call = 0
    ts = 1709632800000
    while True:
        call += 1
        cid = "ev-%d-%08x@203.0.113.%d" % (call, rng.getrandbits(32), call % 250 + 1)
        guid = "%d-%d-%d-%d" % (rng.getrandbits(31), rng.getrandbits(31), rng.getrandbits(31), call)
        steps = [("IN", "Request", "INVITE", None), ("OUT", "Response", None, "100 Trying"),
                 ("OUT", "Response", None, "180 Ringing"), ("OUT", "Response", None, "200 OK"),
                 ("IN", "Request", "ACK", None), ("IN", "Request", "BYE", None),
                 ("OUT", "Response", None, "200 OK")]
        for cseq, (direction, kind, method, reason) in enumerate(steps, 1):
            ts += rng.randint(1, 40)
            data = {
                "direction": direction, "sipMsgType": kind,
                "localIPAddress": "10.10.0.1", "localPort": 5061,
                "remoteIPAddress": "203.0.113.%d" % (call % 250 + 1), "remotePort": 5062,
                "localAlias": "proxy-a.example.net", "remoteAlias": "edge-%d.example.net" % (call % 40),
                "localSessionID": "%032x" % rng.getrandbits(128), "remoteSessionID": "%032x" % rng.getrandbits(128),
                "cseqMethod": method or "INVITE", "isInternallyGenerated": False,
            }
            if kind == "Request":
                data["method"] = method
                data["requestURI"] = "sip:%d@10.10.0.1:5061;transport=tls" % (3000 + call % 1000)
            else:
                data["reason"] = reason
                data["code"] = int(reason.split()[0])
            data["Via"] = "SIP/2.0/TLS 203.0.113.%d:5062;branch=z9hG4bK-%x;rport" % (call % 250 + 1, rng.getrandbits(40))
            data["From"] = "\"User %d\" <sip:%d@example.com>;tag=%x" % (call, 4000 + call % 1000, rng.getrandbits(32))
            data["To"] = "<sip:%d@example.com>%s" % (3000 + call % 1000, "" if cseq == 1 else ";tag=b%d" % call)
            data["Call-ID"] = cid
            data["CSEQ"] = "%d %s" % (1 if cseq < 5 else 2, method or "INVITE")
            data["Max-Forwards"] = 70
            data["User-Agent"] = "CloudProxy/5.2.1 build 20240301"
            data["Raviv-Guid"] = guid
            data["Allow"] = "INVITE, ACK, CANCEL, BYE, OPTIONS, INFO, UPDATE, REFER, NOTIFY"
            if method == "INVITE" or reason == "200 OK" and cseq == 4:
                data["Content-Type"] = "application/sdp"
                data["sdp"] = "\\n ".join([
                    "v=0", "o=- %d 1 IN IP4 203.0.113.9" % call, "s=-", "c=IN IP4 203.0.113.9", "t=0 0",
                    "m=audio %d RTP/SAVP 0 8 101" % (20000 + call % 10000), "a=rtpmap:0 PCMU/8000",
                    "a=rtpmap:101 telephone-event/8000", "a=sendrecv", ""])
            else:
                data["Content-Length"] = 0
            line = "SAEVENT " + json.dumps({"ts": ts, "type": "ProtocolEvents", "id": "CloudproxyEvent",
                                            "level": "info", "dataParam": data}, separators=(",", ":"))
            if len(line) < TARGET_LINE:
                data["X-Trace"] = "x" * (TARGET_LINE - len(line) - 14)
                line = "SAEVENT " + json.dumps({"ts": ts, "type": "ProtocolEvents", "id": "CloudproxyEvent",
                                                "level": "info", "dataParam": data}, separators=(",", ":"))
            yield line
        if call % 5 == 0:
            yield "SAEVENT " + json.dumps({"ts": ts, "type": "MetricEvents", "id": "Heartbeat", "level": "info",
                                           "dataParam": {"load": rng.random()}}, separators=(",", ":"))


def iso(t):
    # t: milliseconds since the start of 2024-03-05 10:00 UTC
    s, ms = divmod(t, 1000)
    m, s = divmod(s, 60)
    h, m = divmod(m, 60)
    return "2024-03-05T%02d:%02d:%02d.%03dZ" % ((10 + h) % 24, m, s, ms)


def calling_lines(rng):
    t = 0
    call = 0
    yield iso(t) + " <Info> [0x01] stream_socket.cpp:88 on_connect:BWC:SCORTCH_IO: connected remote: " \
                   "std::shared_ptr<tcp> >{ ip: {!REMOTE_IP!}, port: 5061 }"
    while True:
        call += 1
        cid = "wx-%d-%08x@{!LOCAL_IP!}" % (call, rng.getrandbits(32))
        branch = "z9hG4bK-%x" % rng.getrandbits(40)
        tag = "f%x" % rng.getrandbits(32)
        rtag = "t%x" % rng.getrandbits(32)
        callee = 2000 + call % 1000

        def header(kind):
            nonlocal t
            t += rng.randint(1, 30)
            if kind == "TX":
                return iso(t) + " <Info> [0x%x] transport_tcp.cpp:412 send:BWC:INTERNAL: Writing %s to server" % (
                    call % 16, "request")
            return iso(t) + " <Info> [0x%x] transport_tcp.cpp:430 recv:BWC:INTERNAL: Received %s from server" % (
                call % 16, "response")

        def noise(n):
            nonlocal t
            for _ in range(n):
                t += 1
                yield iso(t) + " <Debug> [0x%x] call_manager.cpp:%d update:BWC:CALL: state %d for call %d " \
                               "with some ordinary text after it" % (call % 16, rng.randint(10, 999), rng.randint(1, 9), call)

        def sdp(port):
            nonlocal t
            t += 1
            yield iso(t) + " <Info> [0x%x] media.cpp:200 offer:BWC:INTERNAL: v=0" % (call % 16)
            yield "v=0"
            for l in ["o=client %d 1 IN IP4 {!LOCAL_IP!}" % call, "s=-", "c=IN IP4 {!LOCAL_IP!}", "t=0 0",
                      "m=audio %d RTP/SAVP 0 8 101" % port, "a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000",
                      "a=rtpmap:101 telephone-event/8000", "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:%x" %
                      rng.getrandbits(120), "a=sendrecv"]:
                yield l

        def sip(first, cseq, method, to_tag, body):
            lines = [first,
                     "Via: SIP/2.0/TCP {!LOCAL_IP!}:5060;branch=%s;rport" % branch,
                     "From: \"{!DISPLAY_NAME!}\" <sip:{!USER!}@{!DOMAIN!}>;tag=%s" % tag,
                     "To: <sip:%d@{!DOMAIN!}>%s" % (callee, ";tag=" + rtag if to_tag else ""),
                     "Call-ID: %s" % cid,
                     "CSeq: %d %s" % (cseq, method),
                     "Contact: <sip:{!USER!}@{!LOCAL_IP!}:5060;transport=tcp>",
                     "Max-Forwards: 70",
                     "User-Agent: CollaborationClient/44.2.0.1234",
                     "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, INFO, UPDATE, REFER, NOTIFY"]
            if body:
                lines += ["Content-Type: application/sdp", "Content-Length: 412", "", "****redacted from logs****"]
            else:
                lines += ["Content-Length: 0", ""]
            return lines

        yield from noise(3)
        yield from sdp(20000 + call % 10000)
        yield header("TX")
        yield from sip("INVITE sip:%d@{!DOMAIN!} SIP/2.0" % callee, 1, "INVITE", False, True)
        yield header("RX")
        yield from sip("SIP/2.0 100 Trying", 1, "INVITE", False, False)
        yield from noise(2)
        yield header("RX")
        yield from sip("SIP/2.0 200 OK", 1, "INVITE", True, True)
        yield from sdp(30000 + call % 10000)
        yield header("TX")
        yield from sip("ACK sip:%d@{!DOMAIN!} SIP/2.0" % callee, 1, "ACK", True, False)
        yield from noise(4)
        yield header("TX")
        yield from sip("BYE sip:%d@{!DOMAIN!} SIP/2.0" % callee, 2, "BYE", True, False)
        yield header("RX")
        yield from sip("SIP/2.0 200 OK", 2, "BYE", True, False)


def write(path, lines, size):
    written = 0
    with gen_args.output(path, "w", buffering=1 << 20) as f:
        for line in lines:
            f.write(line)
            f.write("\n")
            written += len(line) + 1
            if written >= size:
                break
    return written


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--mb", type=lambda text: gen_args.number(text, "--mb"), default=300)
    args = ap.parse_args()
    size = int(args.mb * 1024 * 1024)
    rng = random.Random(20240305)
    # Nothing of the three is left if one cannot be written.
    with gen_args.folder(args.out) as out:
        with gen_args.output(os.path.join(out, "c_env.dat")) as f:
            json.dump({"REMOTE_IP": "192.0.2.10", "LOCAL_IP": "10.0.0.5", "USER": "alice.example",
                       "DOMAIN": "calling.example.com", "DISPLAY_NAME": "Alice Example", "UNUSED": 1}, f, indent=1)
        e = write(os.path.join(out, "proxy_events.log"), event_lines(rng), size)
        c = write(os.path.join(out, "app_calling.log"), calling_lines(rng), size)
    print("proxy_events.log %d bytes, app_calling.log %d bytes" % (e, c))


if __name__ == "__main__":
    sys.exit(gen_args.run(main))
