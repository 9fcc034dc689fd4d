#!/usr/bin/env python3
"""Writes a message-dense call-manager SDL trace shaped like a busy user's.

Every call has devices, addresses and numbers of its own, and each call
writes all of the signalling a cluster node traces for it:

- a SIP dialog: an INVITE over TCP split in two entries (" ...contd ...")
  with an SDP body, 100 Trying, 180 Ringing, 200 OK with SDP, ACK, BYE and
  its 200 OK;
- SCCP station messages of the caller's phone (OffHook, DisplayText,
  CallState, OnHook) and a keepalive;
- MGCP: an NTFY from the gateway and a CRCX to it, each with its 200;
- an H.225 SETUP record with its ASN.1 dump;
- an H.245 transport entry and two H.245 dumps;
- a Q.931 DISCONNECT record;
- a CDR output line;
- a SIP OPTIONS ping and its 200 OK,

between the signal and informational entries of the same call. That is
about 2,000 messages and 90 calls per MB.

    gen_dense_trace.py OUTPUT SIZE_MB [--start HH:MM:SS] [--seed N]

--start is the time of the first call (default 10:00:00); calls follow each
other every quarter second, so files written with the same --start cover
the same hours, as the traces of a cluster's nodes written at once do.
--seed (default 0) picks the devices, addresses and numbers: files written
with different seeds share none, as different nodes' phones.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_args  # noqa: E402

HEADER = ("00000000.000 |{t}.000 |FileHead |Date: 2024/03/11, UTC: -05:00, AppName: CallManager, "
          "ClusterID: StandAloneCluster, NodeID: {node}, HostName: {node}, HostIPAddress: ::ffff:{cm}, "
          "AppVersion: CUCM Install=14.0.1.10000-20 Patch=none, TraceLevel: Detailed\n")

# One call. {nK} is the call's K-th SDL line number, {tK} the time of day of
# its K-th step (hh:mm:ss.mmm).
SIG = "|SdlSig   |{sig:<39}|{state:<31}|{dst:<32}|{src:<31}|{corr}     |[R:N-H:0,N:0,L:0,V:0,Z:0,D:0]\n"

BLOCK = """\
{n0}.000 |{t0} """ + SIG.format(sig="SIPTcpReadInd", state="wait", dst="SIPHandler(1,100,72,1)",
                                 src="SIPTcp(1,100,64,1)", corr="1,100,14,{c}.1^{ip}^SEP{mac}") + """\
{n1}.000 |{t0} |AppInfo  |SIPTcp - wait_SdlReadRsp: Incoming SIP TCP message from {ip} on port 5060 index {c} with 1102 bytes:
[{c},NET]
INVITE sip:{called}@{cm}:5060 SIP/2.0
Via: SIP/2.0/TCP {ip}:5060;branch=z9hG4bK{c:x}a
From: "Phone {calling}" <sip:{calling}@{ip}>;tag={c:x}-from
To: <sip:{called}@{cm}>
Call-ID: {c:08x}-{seed:04x}-inv@{ip}
Max-Forwards: 70
Date: Mon, 11 Mar 2024 {t0s} GMT
CSeq: 101 INVITE
User-Agent: Cisco-CP8865/14.1.1
Contact: <sip:{calling}@{ip}:5060;transport=tcp>;+u.sip!devicename.ccm.cisco.com="SEP{mac}"
Expires: 180
{n1}.001 |{t0} |AppInfo  | ...contd ...
Accept: application/sdp
Allow: ACK,BYE,CANCEL,INVITE,NOTIFY,OPTIONS,REFER,REGISTER,UPDATE,SUBSCRIBE,INFO
Remote-Party-ID: "Phone {calling}" <sip:{calling}@{ip}>;party=calling;id-type=subscriber;privacy=off;screen=yes
Supported: replaces,join,sdp-anat,norefersub,resource-priority,extended-refer,X-cisco-callinfo,X-cisco-serviceuri
Allow-Events: kpml,dialog
Content-Length: 270
Content-Type: application/sdp
Content-Disposition: session;handling=optional

v=0
o=Cisco-SIPUA {c} 0 IN IP4 {ip}
s=SIP Call
b=AS:4064
t=0 0
m=audio {rtp} RTP/AVP 114 9 0 8 101
c=IN IP4 {ip}
a=rtpmap:114 opus/48000/2
a=rtpmap:9 G722/8000
a=rtpmap:0 PCMU/8000
a=rtpmap:101 telephone-event/8000
a=sendrecv
{n2}.000 |{t1} |AppInfo  |SIPTcp - wait_SdlSPISignal: Outgoing SIP TCP message to {ip} on port 5060 index {c}:
[{c},NET]
SIP/2.0 100 Trying
Via: SIP/2.0/TCP {ip}:5060;branch=z9hG4bK{c:x}a
From: "Phone {calling}" <sip:{calling}@{ip}>;tag={c:x}-from
To: <sip:{called}@{cm}>
Date: Mon, 11 Mar 2024 {t1s} GMT
Call-ID: {c:08x}-{seed:04x}-inv@{ip}
CSeq: 101 INVITE
Allow-Events: presence
Content-Length: 0

{n3}.000 |{t1} |AppInfo  |Digit analysis: match(pi="2", fqcn="{calling}", cn="{calling}",plv="5", pss="Internal:Phones", TodFilteredPss="Internal:Phones", dd="{called}",dac="0")
{n4}.000 |{t2} """ + SIG.format(sig="CcSetupReq", state="restart0", dst="Cdcc(1,100,224,{c})",
                                 src="SIPCdpc(1,100,220,1)", corr="1,100,14,{c}.9^*^*") + """\
{n4}.001 |{t2} |AppInfo  |Cdcc::CcSetupReq CI={ci} BCC=Speech clearingCause=0 hold=0
{n5}.000 |{t2} |AppInfo  |StationInit: {sccp} OffHook <IP::{ph}> <DEV::SEP{mac2}>
{n6}.000 |{t3} |AppInfo  |StationD: {sccp} DisplayText text='Call from {calling}'
{n7}.000 |{t3} |AppInfo  |StationD: {sccp} CallState callState=1 lineInstance=1 callReference={ci}
{n8}.000 |{t3} |AppInfo  |InboundStim - KeepAliveMessage - Send KeepAlive to Device Controller. TCPHandle=0x{tcp:x}, IPAddr={ph}, 
{n9}.000 |{t4} |AppInfo  |MGCPHandler received msg from: {gw}
NTFY {tx} aaln/S1/SU0/0@gw{cx} MGCP 0.1
X: {c:x}
O: L/hd

{n10}.000 |{t4} |AppInfo  |MGCPHandler send msg SUCCESSFULLY to: {gw}
200 {tx} OK

{n11}.000 |{t5} |AppInfo  |MGCPHandler send msg SUCCESSFULLY to: {gw}
CRCX {tx2} S0/DS1-0/{port}@gw{cx} MGCP 0.1
C: A{c:015X}
L: p:20, a:PCMU, s:off, t:b8
M: recvonly

{n12}.000 |{t5} |AppInfo  |MGCPHandler received msg from: {gw}
200 {tx2} OK
I: {c:X}

v=0
c=IN IP4 {gw}
m=audio {rtp2} RTP/AVP 0

{n13}.000 |{t6} |AppInfo  |Out Message -- H225SetupMsg -- Protocol= H225Protocol
{n13}.001 |{t6} |AppInfo  |IsdnMsgData1= 08 02 00 {cr:02X} 05 04 03 80 90 A2 6C 06 00 81 {calling_hex} 70 05 80 {called_hex}
{n13}.002 |{t6} |AppInfo  |MMan_Id= 1. (iep= 0 dsl= 0 IpAddr={h323hex} IpPort=1720)
{n13}.003 |{t6} |AppInfo  |value H323-UserInformation ::= 
{n13}.004 |{t6} |AppInfo  |{{
{n13}.005 |{t6} |AppInfo  |  h323-uu-pdu 
{n13}.006 |{t6} |AppInfo  |  {{
{n13}.007 |{t6} |AppInfo  |    h323-message-body setup : 
{n13}.008 |{t6} |AppInfo  |      {{
{n13}.009 |{t6} |AppInfo  |        protocolIdentifier {{ 0 0 8 2250 0 4 }},
{n13}.010 |{t6} |AppInfo  |        sourceAddress 
{n13}.011 |{t6} |AppInfo  |        {{
{n13}.012 |{t6} |AppInfo  |          dialedDigits : "{calling}"
{n13}.013 |{t6} |AppInfo  |        }},
{n13}.014 |{t6} |AppInfo  |        conferenceID '{conf}'H,
{n13}.015 |{t6} |AppInfo  |        h245Address ipAddress : 
{n13}.016 |{t6} |AppInfo  |          {{
{n13}.017 |{t6} |AppInfo  |            ip '{h245hex}'H,
{n13}.018 |{t6} |AppInfo  |            port {h245port}
{n13}.019 |{t6} |AppInfo  |          }},
{n13}.020 |{t6} |AppInfo  |        callIdentifier 
{n13}.021 |{t6} |AppInfo  |        {{
{n13}.022 |{t6} |AppInfo  |          guid '{conf}'H
{n13}.023 |{t6} |AppInfo  |        }}
{n13}.024 |{t6} |AppInfo  |      }}
{n13}.025 |{t6} |AppInfo  |  }}
{n13}.026 |{t6} |AppInfo  |}}
{n14}.000 |{t7} |AppInfo  |H245Interface-({ci})::waitTransportAddress - ip = ({h323}), port = {h245port}, status ok
{n15}.000 |{t7} |AppInfo  |H245ASN - TtPid=(1,100,60,{ci}) -Outgoing -value MultimediaSystemControlMessage ::= request : terminalCapabilitySet : 
{n15}.001 |{t7} |AppInfo  |{{
{n15}.002 |{t7} |AppInfo  |  sequenceNumber {seq},
{n15}.003 |{t7} |AppInfo  |  protocolIdentifier {{ 0 0 8 245 0 8 }},
{n15}.004 |{t7} |AppInfo  |  multiplexCapability h2250Capability : 
{n15}.005 |{t7} |AppInfo  |  {{
{n15}.006 |{t7} |AppInfo  |    maximumAudioDelayJitter 60
{n15}.007 |{t7} |AppInfo  |  }}
{n15}.008 |{t7} |AppInfo  |}}
{n16}.000 |{t8} |AppInfo  |H245ASN - TtPid=(1,100,60,{ci}) -Incoming -value MultimediaSystemControlMessage ::= response : terminalCapabilitySetAck : 
{n16}.001 |{t8} |AppInfo  |{{
{n16}.002 |{t8} |AppInfo  |  sequenceNumber {seq}
{n16}.003 |{t8} |AppInfo  |}}
{n17}.000 |{t9} |AppInfo  |SIPTcp - wait_SdlSPISignal: Outgoing SIP TCP message to {ip} on port 5060 index {c}:
[{c},NET]
SIP/2.0 180 Ringing
Via: SIP/2.0/TCP {ip}:5060;branch=z9hG4bK{c:x}a
From: "Phone {calling}" <sip:{calling}@{ip}>;tag={c:x}-from
To: <sip:{called}@{cm}>;tag={c:x}-to
Date: Mon, 11 Mar 2024 {t9s} GMT
Call-ID: {c:08x}-{seed:04x}-inv@{ip}
CSeq: 101 INVITE
Allow: INVITE, OPTIONS, INFO, BYE, CANCEL, ACK, PRACK, UPDATE, REFER, SUBSCRIBE, NOTIFY
Remote-Party-ID: <sip:{called}@{cm}>;party=called;screen=no;privacy=off
Contact: <sip:{called}@{cm}:5060;transport=tcp>
Content-Length: 0

{n18}.000 |{t10} |AppInfo  |SIPTcp - wait_SdlSPISignal: Outgoing SIP TCP message to {ip} on port 5060 index {c}:
[{c},NET]
SIP/2.0 200 OK
Via: SIP/2.0/TCP {ip}:5060;branch=z9hG4bK{c:x}a
From: "Phone {calling}" <sip:{calling}@{ip}>;tag={c:x}-from
To: <sip:{called}@{cm}>;tag={c:x}-to
Date: Mon, 11 Mar 2024 {t10s} GMT
Call-ID: {c:08x}-{seed:04x}-inv@{ip}
CSeq: 101 INVITE
Allow: INVITE, OPTIONS, INFO, BYE, CANCEL, ACK, PRACK, UPDATE, REFER, SUBSCRIBE, NOTIFY
Contact: <sip:{called}@{cm}:5060;transport=tcp>
Content-Type: application/sdp
Content-Length: 160

v=0
o=CiscoSystemsCCM-SIP {c} 1 IN IP4 {cm}
s=SIP Call
c=IN IP4 {gw}
t=0 0
m=audio {rtp2} RTP/AVP 0 101
a=rtpmap:0 PCMU/8000
a=rtpmap:101 telephone-event/8000

{n19}.000 |{t11} |AppInfo  |SIPTcp - wait_SdlReadRsp: Incoming SIP TCP message from {ip} on port 5060 index {c} with 402 bytes:
[{c},NET]
ACK sip:{called}@{cm}:5060;transport=tcp SIP/2.0
Via: SIP/2.0/TCP {ip}:5060;branch=z9hG4bK{c:x}b
From: "Phone {calling}" <sip:{calling}@{ip}>;tag={c:x}-from
To: <sip:{called}@{cm}>;tag={c:x}-to
Call-ID: {c:08x}-{seed:04x}-inv@{ip}
Max-Forwards: 70
CSeq: 101 ACK
Content-Length: 0

{n20}.000 |{t11} """ + SIG.format(sig="CcConnectReq", state="wait", dst="Cdcc(1,100,224,{c})",
                                   src="Cdcc(1,100,224,{c})", corr="1,100,14,{c}.21^*^*") + """\
{n20}.001 |{t11} |AppInfo  |ConnectionManager - wait_AuConnectInfoInd(): CI={ci} AudioTranslatorConnectFlag=0
{n21}.000 |{t12} |AppInfo  |SIPTcp - wait_SdlReadRsp: Incoming SIP TCP message from {ip} on port 5060 index {c} with 420 bytes:
[{c},NET]
BYE sip:{called}@{cm}:5060;transport=tcp SIP/2.0
Via: SIP/2.0/TCP {ip}:5060;branch=z9hG4bK{c:x}c
From: "Phone {calling}" <sip:{calling}@{ip}>;tag={c:x}-from
To: <sip:{called}@{cm}>;tag={c:x}-to
Call-ID: {c:08x}-{seed:04x}-inv@{ip}
Max-Forwards: 70
CSeq: 102 BYE
Reason: Q.850;cause=16
Content-Length: 0

{n22}.000 |{t12} |AppInfo  |SIPTcp - wait_SdlSPISignal: Outgoing SIP TCP message to {ip} on port 5060 index {c}:
[{c},NET]
SIP/2.0 200 OK
Via: SIP/2.0/TCP {ip}:5060;branch=z9hG4bK{c:x}c
From: "Phone {calling}" <sip:{calling}@{ip}>;tag={c:x}-from
To: <sip:{called}@{cm}>;tag={c:x}-to
Call-ID: {c:08x}-{seed:04x}-inv@{ip}
CSeq: 102 BYE
Content-Length: 0

{n23}.000 |{t13} """ + SIG.format(sig="DataInd", state="restart0", dst="Isdn(1,100,50,1)",
                                   src="MMan(1,100,49,1)", corr="1,100,14,{c}.11^*^*") + """\
{n23}.001 |{t13} |AppInfo  |In  Message -- PriDisconnectMsg -- Protocol= PriNi2Protocol
{n23}.002 |{t13} |AppInfo  |Ie - Q931CauseIe -- IEData= 08 02 80 90
{n23}.003 |{t13} |AppInfo  |MMan_Id= 1. (iep= 0 dsl= 0 sapi= 0 ces= 0 IpAddr={q931hex} IpPort=2427)
{n23}.004 |{t13} |AppInfo  |IsdnMsgData2= 08 02 80 {cr:02X} 45 08 02 80 90
{n24}.000 |{t14} |AppInfo  |StationInit: {sccp} OnHook <IP::{ph}> <DEV::SEP{mac2}>
{n25}.000 |{t14} |AppInfo  |EnvProcessCdr::outputCdrData: CDR data (1,100,99,{c})-1,1,{c},16777217,{epoch},{calling},{calling},{epoch2},{called}
{n26}.000 |{t15} |AppInfo  |SIPUdp - wait_SdlReadRsp: Incoming SIP UDP message size 486 from {opt}:[5060]:
[{c},NET]
OPTIONS sip:{cm}:5060 SIP/2.0
Via: SIP/2.0/UDP {opt}:5060;branch=z9hG4bK{c:x}o
From: <sip:ping@{opt}>;tag={c:x}-ping
To: <sip:{cm}>
Call-ID: {c:08x}-{seed:04x}-opt@{opt}
CSeq: 1 OPTIONS
Max-Forwards: 70
Content-Length: 0

{n27}.000 |{t15} |AppInfo  |SIPUdp - wait_SdlSPISignal: Outgoing SIP UDP message to {opt}:[5060]:
[{c},NET]
SIP/2.0 200 OK
Via: SIP/2.0/UDP {opt}:5060;branch=z9hG4bK{c:x}o
From: <sip:ping@{opt}>;tag={c:x}-ping
To: <sip:{cm}>;tag={c:x}-pong
Call-ID: {c:08x}-{seed:04x}-opt@{opt}
CSeq: 1 OPTIONS
Allow: INVITE, OPTIONS, INFO, BYE, CANCEL, ACK, PRACK, UPDATE, REFER, SUBSCRIBE, NOTIFY
Content-Length: 0

{n28}.000 |{t15} |AppInfo  |DET:SIPHandler:HandleSipTcpConnection index={c} connection alive
"""

STEP = 29          # SDL line numbers one call uses
STEPS = 16         # times of day one call uses, {t0} .. {t15}
CALL_MS = 250      # from one call's start to the next
STEP_MS = 15       # from one step of a call to the next


def clock(ms):
    ms %= 86400000
    s = ms // 1000
    return "%02d:%02d:%02d.%03d" % (s // 3600, (s // 60) % 60, s % 60, ms % 1000)


def digits_hex(number):
    return " ".join("%02X" % ord(ch) for ch in number)


def call_values(c, seed, start_ms):
    """Everything that names call c of the file of `seed`: its own."""
    k = seed * 500000 + c  # unique across files (of up to 500,000 calls, about 5 GB, each)
    o2, o3 = (k // 250) % 250 + 1, k % 250 + 1
    o1 = 11 + seed % 100
    ip = "%d.%d.%d" % (o1, o2, o3)  # the call's own /24: .20 phone, .50 station, .30 gateway ...
    base = start_ms + c * CALL_MS
    v = {"c": c, "seed": seed, "ci": 20000000 + k, "cr": k % 128,
         "mac": "%012X" % (0x00AA00000000 + k), "mac2": "%012X" % (0x00BB00000000 + k),
         "sccp": "%07d" % (k % 10000000), "tcp": 0x100000 + k,
         "calling": "%07d" % (k % 10000000), "called": "%07d" % (9999999 - k % 10000000),
         "cm": "10.%d.0.10" % (seed % 250), "ip": ip + ".20", "ph": ip + ".50", "gw": ip + ".30",
         "h323": ip + ".22", "opt": ip + ".40", "cx": k, "tx": 1000 + k % 900000, "tx2": 2000000 + k % 900000,
         "port": 1 + k % 23, "rtp": 16384 + 2 * (k % 8000), "rtp2": 24576 + 2 * (k % 8000),
         "h245port": 17000 + k % 20000, "seq": 1 + k % 255,
         "conf": "%032X" % (0x5A000000000000000000000000000000 + k),
         "epoch": 1710165600 + base // 1000, "epoch2": 1710165600 + base // 1000 + 3}
    v["calling_hex"] = digits_hex(v["calling"])
    v["called_hex"] = digits_hex(v["called"])
    v["q931hex"] = "%02x%02x%02x%02x" % (21, o3, o2, o1)
    v["h323hex"] = "%02x%02x%02x%02x" % (22, o3, o2, o1)
    v["h245hex"] = "%02X%02X%02X%02X" % (o1, o2, o3, 22)
    for i in range(STEPS):
        v["t%d" % i] = clock(base + i * STEP_MS)
    for i in (0, 1, 9, 10):
        v["t%ds" % i] = v["t%d" % i][:8]
    return v


def parse_start(text):
    parts = text.split(":")
    if len(parts) != 3 or not all(p.isdigit() for p in parts):
        raise gen_args.Refused('--start takes a time HH:MM:SS, not "%s"' % text)
    h, m, s = (int(x) for x in parts)
    return ((h * 60 + m) * 60 + s) * 1000


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    out_path = argv[1]
    target = int(gen_args.number(argv[2], "SIZE_MB") * 1024 * 1024)
    start_ms = parse_start("10:00:00")
    seed = 0
    rest = argv[3:]
    i = 0
    while i < len(rest):
        if rest[i] == "--start" and i + 1 < len(rest):
            start_ms = parse_start(rest[i + 1])
            i += 2
        elif rest[i] == "--seed" and i + 1 < len(rest):
            seed = gen_args.whole(rest[i + 1], "--seed", 0)
            i += 2
        else:
            sys.stderr.write(__doc__)
            return 2
    n = 100
    c = 0
    with gen_args.output(out_path, newline="\n") as out:
        head = HEADER.format(t=clock(start_ms)[:8], node="cucm%d" % (seed + 1), cm="10.%d.0.10" % (seed % 250))
        out.write(head)
        written = len(head)
        chunk = []
        chunk_len = 0
        while written + chunk_len < target:
            c += 1
            nums = {"n%d" % j: "%08d" % ((n + j) % 100000000) for j in range(STEP)}
            block = BLOCK.format(**nums, **call_values(c, seed, start_ms))
            chunk.append(block)
            chunk_len += len(block)
            n += STEP
            if len(chunk) >= 256:
                out.write("".join(chunk))
                written += chunk_len
                chunk = []
                chunk_len = 0
        out.write("".join(chunk))
        written += chunk_len
    print("wrote %s: %d bytes, %d calls" % (out_path, written, c))
    return 0


if __name__ == "__main__":
    sys.exit(gen_args.run(main, sys.argv))
