#!/usr/bin/env python3
"""Writes a large call-manager SDI trace (the form with a " HDR|" line) for
benchmarking the SDI reader and comparing its forward and whole reads.

Each call repeats the entry shapes of tests/fixtures/callmanager/sdi-8x.txt:
SCCP station messages, MGCP commands and responses, MGCP backhaul, SIP over
UDP and TCP, H.245 transport entries and a dump, Q.931 frames with their
direction and gateway lines, and H.225 dumps with Q.931 entries written
inside them (some many lines long, some continued in a later entry), then a
CDR line, with fresh call ids, addresses and times, between informational
entries that hold no message.

    gen_sdi_trace.py OUTPUT SIZE_MB [--filler K]

--filler K adds K informational entries after each call (default 4).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_args  # noqa: E402

TAIL = "|<CLID::StandAloneCluster><NID::10.10.10.1><LVL::Detailed><MASK::0800>"
HEADER = "Trace file 2005 HDR|02/15/2005CCM,b, node7 ,d,e|\n"

BLOCK = """\
{t}.000 |StationInit: {d} OffHook.{T}
{t}.010 |StationD: {d} DisplayText text='Ready'{T}
{t}.020 |MGCPHandler send msg SUCCESSFULLY to: 10.4.{a}.4
CRCX {c} aaln/1@gw{a}.example.com MGCP 0.1
C: A{c:07d}
M: recvonly
{T}
{t}.030 |MGCPHandler received msg from: 10.4.{a}.4
200 {c} OK
I: {c:X}
{t}.040 |MGCPBhHandler - Receiving BhHdr: 0000 0000 0011 0000 0000 0010{T}
{t}.041 |MGCPBhHandler 10.5.{a}.5 - TCP msg available from Device|<CLID::StandAloneCluster><NID::10.10.10.1><IP::10.5.{a}.5>
{t}.100 |//SIP/SIPHandler/ccbId=0/scbId=0/SIP_PROCESS_ENQUEUE: Incoming SIP UDP message from 10.6.{a}.6:[5060]:

INVITE sip:1000@10.10.10.1:5060 SIP/2.0
Via: SIP/2.0/UDP 10.6.{a}.6:5060;branch=z9hG4bK{c}
From: <sip:2000@10.6.{a}.6>;tag=f{c}
To: <sip:1000@10.10.10.1>
Call-ID: call-{c}@10.6.{a}.6
CSeq: 101 INVITE
Content-Length: 0
{T}
{t}.110 |//SIP/SIPHandler/ccbId=0/scbId=0/SIP_PROCESS_ENQUEUE: Outgoing SIP TCP message to 10.6.{a}.6 on port 5060 index {c}
SIP/2.0 100 Trying
Call-ID: call-{c}@10.6.{a}.6
CSeq: 101 INVITE
{T}
{t}.200 |H245Interface({c}) paddr= (1,100,7,{c}) cdcc=3 waitTransportAddress: ip = 0707070A, port = {p}{T}
{t}.210 |H245ASN - TtPid=({c}) -Outgoing -value MultimediaSystemControlMessage ::= request : terminalCapabilitySet : {{
  sequenceNumber 1,
  protocolIdentifier {{ 0 0 8 245 0 7 }},
  multiplexCapability h2250Capability : {{
    maximumAudioDelayJitter 60 }} }}{T}
{t}.300 |MMan_Id= 1. (iep= 0 dsl= 0 sapi= 0 ces= 0 IpAddr=09090{a:03X} IpPort=2427){T}
{t}.310 |Out Message -- PriSetupMsg -- Protocol= PriNi2Protocol{T}
{t}.320 |IsdnMsgData= 08 02 00 {r} 05 04 03 80 90 a2{T}
{t}.400 |H225ASN - value H323-UserInformation ::= {T}
{t}.401 |In  Message -- H225SetupMsg -- Protocol= H225Protocol{T}
{t}.401 |IsdnMsgData= 08 02 80 {r} 05 04 03 80 90 a2{T}
{t}.401 |{{
  h323-uu-pdu
  {{
{t}.401 |Out Message -- PriCallProceedingMsg -- Protocol= PriNi2Protocol{T}
{t}.401 |IsdnMsgData= 08 02 80 {r} 02 18 03 a9 83 81{T}
    h323-message-body setup :
    {{
{Q931}      conferenceID '00112233445566778899AABB{c:08X}'H,
      h245Address ipAddress : {{ ip '0A0A0A0B'H, port {p} }}
    }}
  }}
}}{T}
{t}.500 |H225ASN - value H323-UserInformation ::= {T}
{t}.500 |{{
  h323-uu-pdu
  {{
    h323-message-body alerting : {{{T}
{t}.501 |In  Message -- PriAlertingMsg -- Protocol= PriNi2Protocol{T}
{t}.501 |IsdnMsgData= 08 02 00 {r} 01 1e 02 81 88{T}
{t}.502 |      protocolIdentifier {{ 0 0 8 2250 0 4 }}
    }}
  }}{T}
{t}.600 |StationD: {d} StopTone{T}
{t}.700 |EnvProcessCdr::outputCdrData - CDR data (1)-1,2,{c},1,16777226{T}
"""

# Q.931 entries written inside the first H.225 dump: many lines set aside.
INNER = ("{t}.402 |In  Message -- PriAlertingMsg -- Protocol= PriNi2Protocol{T}\n"
         "{t}.402 |IsdnMsgData= 08 02 00 {r} 01 1e 02 81 88{T}\n"
         "  Ie - ProgressIndicator 81 88\n")

FILLER = "{t}.{ms:03d} |SdlRouter: queue depth {k} for call {c}{T}\n"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out_path = sys.argv[1]
    target = int(gen_args.number(sys.argv[2], "SIZE_MB") * 1024 * 1024)
    filler = 4
    if "--filler" in sys.argv[3:]:
        filler = gen_args.whole(gen_args.after(sys.argv[3:], "--filler"), "--filler", 0)
    written = 0
    calls = 0
    with gen_args.output(out_path, newline="\n") as out:
        out.write(HEADER)
        written += len(HEADER)
        while written < target:
            c = calls + 1
            sec = calls % 86400
            t = "%02d:%02d:%02d" % (sec // 3600, sec // 60 % 60, sec % 60)
            a = c % 250 + 1
            fields = dict(t=t, c=c, a=a, d=1000000 + c, p=17000 + c % 1000, r="%02x" % (c % 127 + 1), T=TAIL)
            inner = "".join(INNER.format(**fields) for _ in range(1 + c % 6))
            text = BLOCK.format(Q931=inner, **fields)
            text += "".join(FILLER.format(ms=800 + k, k=k, **fields) for k in range(filler))
            out.write(text)
            written += len(text)
            calls += 1
    print("calls=%d bytes=%d" % (calls, written))


if __name__ == "__main__":
    sys.exit(gen_args.run(main))
