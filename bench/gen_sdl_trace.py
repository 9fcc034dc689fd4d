#!/usr/bin/env python3
"""Writes a large call-manager SDL trace for benchmarking the SDL reader.

The trace repeats the entry shapes of tests/fixtures/callmanager/sdl-cluster.txt
(SIP dumps over UDP and TCP, a dump split over " ...contd ..." entries, SIP
correlation signals, CDR output lines, Q.931 and H.225 records, H.245
transport entries and dumps, MGCP commands and responses, MGCP backhaul,
SCCP station messages) with fresh SDL line numbers, call ids, transaction ids
and addresses, between the signal and informational lines that make up most
of a busy cluster's trace.

    gen_sdl_trace.py OUTPUT SIZE_MB [--restart] [--filler K] [--distinct]

--restart starts the SDL line numbers again from 1 halfway through the file,
as a trace whose numbering wrapped does. --filler K adds K blocks of signal
and informational entries that hold no dump after each call (default 0).
--distinct gives every call addresses and device names of its own (by
default calls share 200 subnets): with --filler 0 that is a message-dense
trace of about 2,000 messages per MB, as a busy cluster writes.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_args  # noqa: E402

HEADER = ("00000000.000 |00:00:00.000 |FileHead |Date: 2014/11/11, UTC: -05:00, AppName: CallManager, "
          "ClusterID: StandAloneCluster, NodeID: cucm1, HostName: cucm1, HostIPAddress: ::ffff:10.1.1.10, "
          "AppVersion: CUCM Install=10.5.2.10000-5 Patch=none, TraceLevel: Detailed\n")

# One call's worth of entries. {n} is the block's first SDL line number; the
# entries use n+0 .. n+39. {t} is the time of day, {c} a call counter.
BLOCK = """\
{n0}.000 |{t}.100 |SdlSig   |SIPNotify                              |wait                           |SIPHandler(1,100,72,1)           |SIPUdp(1,100,64,1)              |1,100,14,{c}.2^{net}.20^SEP0000{c:08d}     |[R:N-H:0,N:1,L:0,V:0,Z:0,D:0]
{n0}.001 |{t}.101 |AppInfo  |SIPUdp - wait_SdlReadRsp: Incoming SIP UDP message size 512 from {net}.20:[5060]:
[{c},NET]
INVITE sip:2000@10.1.1.10:5060 SIP/2.0
Via: SIP/2.0/UDP {net}.20:5060;branch=z9hG4bK{c}
From: "Caller {c}" <sip:1000@{net}.20>;tag=from{c}
To: <sip:2000@10.1.1.10>
Call-ID: call-{c}@{net}.20
CSeq: 101 INVITE
Contact: <sip:1000@{net}.20:5060>
Max-Forwards: 70
Allow: INVITE, OPTIONS, INFO, BYE, CANCEL, ACK, PRACK, UPDATE, REFER, SUBSCRIBE, NOTIFY
Supported: replaces, timer
Content-Type: application/sdp
Content-Length: 150

v=0
o=CCM-SIP 2000 1 IN IP4 {net}.20
s=SIP Call
c=IN IP4 {net}.20
t=0 0
m=audio 24580 RTP/AVP 0 101
a=rtpmap:0 PCMU/8000
a=rtpmap:101 telephone-event/8000

{n0}.002 |{t}.102 |AppInfo  |Digit analysis: match(pi="2", fqcn="1000", cn="1000",plv="5", pss="Internal:Phones", TodFilteredPss="Internal:Phones", dd="2000",dac="0")
{n0}.003 |{t}.102 |AppInfo  |Digit Analysis: Star Code Digit Analysis Flag=0 PatternUsage=5 potentialMatches=NoPotentialMatchesExist
{n1}.000 |{t}.200 |SdlSig   |SIPSPISignal                           |wait                           |SIPD(1,100,73,{c})               |SIPHandler(1,100,72,1)          |1,100,14,{c}.3^{net}.21^{trunk}     |*TraceFlagOverrode
{n1}.001 |{t}.201 |AppInfo  |SIPD: -- Timer SIPSessionExpires started for 1800 seconds
{n2}.000 |{t}.300 |AppInfo  |SIPTcp - wait_SdlReadRsp: Incoming SIP TCP message from {net}.21 on port 5060 index {c} with 402 bytes:
[{c},NET]
INVITE sip:3000@10.1.1.10:5060 SIP/2.0
Via: SIP/2.0/TCP {net}.21:5060;branch=z9hG4bK{c}t
From: <sip:1001@{net}.21>;tag=tfrom{c}
{n2}.001 |{t}.300 |AppInfo  | ...contd ...
To: <sip:3000@10.1.1.10>
Call-ID: tcall-{c}@{net}.21
{n2}.002 |{t}.300 |AppInfo  | ...contd ...
CSeq: 7 INVITE
Content-Length: 0
{n3}.000 |{t}.400 |SdlSig   |SIPNotify                              |wait                           |SIPHandler(1,100,72,1)           |SIPUdp(1,100,64,1)              |1,100,14,{c}.7^{net}.20^SEP0000{c:08d}     |[R:N-H:0,N:1,L:0,V:0,Z:0,D:0]
{n3}.001 |{t}.401 |AppInfo  |SIPUdp - wait_SdlSPISignal: Outgoing SIP UDP message to {net}.20:[5060]:
[{c},NET]
SIP/2.0 180 Ringing
Via: SIP/2.0/UDP {net}.20:5060;branch=z9hG4bK{c}
From: "Caller {c}" <sip:1000@{net}.20>;tag=from{c}
To: <sip:2000@10.1.1.10>;tag=to{c}
Call-ID: call-{c}@{net}.20
CSeq: 101 INVITE
Content-Length: 0

{n4}.000 |{t}.500 |SdlSig   |CcSetupReq                             |restart0                       |Cdcc(1,100,224,{c})              |SIPCdpc(1,100,220,1)            |1,100,14,{c}.9^*^*     |[R:N-H:0,N:0,L:0,V:0,Z:0,D:0]
{n4}.001 |{t}.501 |AppInfo  |Cdcc::CcSetupReq CI={c} BCC=Speech clearingCause=0 hold=0
{n5}.000 |{t}.600 |AppInfo  |EnvProcessCdr::outputCdrData: CDR data (1,100,99,{c})-1,1,{c},16777217,1415718000,1000,1000,1415718002,2000
{n6}.000 |{t}.700 |SdlSig   |DataInd                                |restart0                       |Isdn(1,100,50,1)                 |MMan(1,100,49,1)                |1,100,14,{c}.11^*^*     |*TraceFlagOverrode
{n6}.001 |{t}.701 |AppInfo  |In  Message -- PriSetupMsg -- Protocol= PriNi2Protocol
{n6}.002 |{t}.701 |AppInfo  |Ie - Q931BearerCapabilityIe -- IEData= 04 03 80 90 A2
{n6}.003 |{t}.701 |AppInfo  |MMan_Id= 1. (iep= 0 dsl= 0 sapi= 0 ces= 0 IpAddr={gw20} IpPort=2427)
{n6}.004 |{t}.702 |AppInfo  |IsdnMsgData2= 08 02 00 01 05 04 03 80 90 A2 18 03 A9 83 81
{n7}.000 |{t}.800 |AppInfo  |Out Message -- H225SetupMsg -- Protocol= H225Protocol
{n7}.001 |{t}.801 |AppInfo  |IsdnMsgData1= 08 02 00 02 05 04 03 80 90 A2
{n7}.002 |{t}.801 |AppInfo  |MMan_Id= 1. (iep= 0 dsl= 0 IpAddr={gw22} IpPort=1720)
{n7}.003 |{t}.801 |AppInfo  |value H323-UserInformation ::= 
{n7}.004 |{t}.801 |AppInfo  |{{
{n7}.005 |{t}.801 |AppInfo  |  h323-uu-pdu 
{n7}.006 |{t}.801 |AppInfo  |  {{
{n7}.007 |{t}.801 |AppInfo  |    h323-message-body setup : 
{n7}.008 |{t}.801 |AppInfo  |      conferenceID '{c:032X}'H,
{n7}.009 |{t}.801 |AppInfo  |      h245Address ipAddress : 
{n7}.010 |{t}.801 |AppInfo  |        ip '{iphex}16'H,
{n7}.011 |{t}.801 |AppInfo  |        port {port}
{n7}.012 |{t}.801 |AppInfo  |  }}
{n7}.013 |{t}.801 |AppInfo  |}}
{n8}.000 |{t}.850 |AppInfo  |H245Interface-({c})::waitTransportAddress - ip = ({net}.22), port = {port}, status ok
{n9}.000 |{t}.900 |AppInfo  |H245ASN - TtPid=(1,100,60,{c}) -Outgoing -value MultimediaSystemControlMessage ::= request : terminalCapabilitySet : 
{n9}.001 |{t}.900 |AppInfo  |{{
{n9}.002 |{t}.900 |AppInfo  |  sequenceNumber 1
{n9}.003 |{t}.900 |AppInfo  |}}
{n10}.000 |{t}.910 |AppInfo  |MGCPHandler send msg SUCCESSFULLY to: {net}.30
CRCX {c} S0/DS1-0/1@{gw} MGCP 0.1
C: A00000000{c:08d}
{n11}.000 |{t}.920 |AppInfo  |MGCPHandler received msg from: {net}.30
200 {c} OK
{n12}.000 |{t}.930 |AppInfo  |MGCPBhHandler - Receiving BhHdr: 0000 0000 0008 0001 0001 0010
{n12}.001 |{t}.930 |AppInfo  |MGCPBhHandler {net}.40 - TCP msg available from Device
{n13}.000 |{t}.940 |SdlSig   |StationInputData                       |restart0                       |StationD(1,100,20,{c})           |StationInit(1,100,19,1)         |1,100,20,{c}.1^{net}.50^SEP0000{c:08d}     |*TraceFlagOverrode
{n13}.001 |{t}.941 |AppInfo  |StationInit: {c:07d} OffHook
{n14}.000 |{t}.950 |AppInfo  |StationD: {c:07d} DisplayText text='Hello {c}'
{n15}.000 |{t}.960 |AppInfo  |InboundStim - KeepAliveMessage - Send KeepAlive to Device Controller. TCPHandle=0x{c:x}, IPAddr={net}.50, 
{n16}.000 |{t}.970 |SdlSig   |CcRegisterPartyB                       |wait                           |Cdcc(1,100,224,{c})              |Cdcc(1,100,224,{c})             |1,100,14,{c}.20^*^*     |[R:N-H:0,N:0,L:0,V:0,Z:0,D:0]
{n17}.000 |{t}.971 |SdlSig   |CcAlertingReq                          |wait                           |Cdcc(1,100,224,{c})              |Cdcc(1,100,224,{c})             |1,100,14,{c}.21^*^*     |[R:N-H:0,N:0,L:0,V:0,Z:0,D:0]
{n17}.001 |{t}.972 |AppInfo  |ConnectionManager - wait_AuConnectInfoInd(): CI={c} AudioTranslatorConnectFlag=0
{n18}.000 |{t}.980 |SdlSig   |MediaManagerRegisterReq                |wait                           |MediaManager(1,100,230,{c})      |Cdcc(1,100,224,{c})             |1,100,14,{c}.22^*^*     |[R:N-H:0,N:0,L:0,V:0,Z:0,D:0]
{n18}.001 |{t}.981 |AppInfo  |MediaManager::wait_MediaManagerRegisterReq - mCiList size 2 mPartyList size 2
{n19}.000 |{t}.990 |AppInfo  |DET:SIPHandler:HandleSipTcpConnection index={c} connection alive
"""

STEP = 20  # SDL line numbers one block uses

# Entries that hold no dump: signals and informational lines. {n} as above.
FILLER = """\
{n0}.000 |{t}.001 |SdlSig   |CcDataInd                              |wait                           |Cdcc(1,100,224,{c})              |Cdcc(1,100,224,{c})             |1,100,14,{c}.30^*^*     |[R:N-H:0,N:0,L:0,V:0,Z:0,D:0]
{n0}.001 |{t}.002 |AppInfo  |Cdcc::CcDataInd CI={c} BCC=Speech connected=1 held=0 cfwdAll=0
{n1}.000 |{t}.003 |SdlSig   |DbMonitorChangeNotify                  |ready                          |DbMonitor(1,100,28,1)            |RegionsServer(1,100,41,1)       |1,100,14,1.1^*^*     |[R:N-H:0,N:0,L:0,V:0,Z:0,D:0]
{n2}.000 |{t}.004 |AppInfo  |RouteListControl::idle_CcSetupReq - RouteList(RL_{a}), numberOfDevices=2, cdpc={c}, routeListIndex=1
{n3}.000 |{t}.005 |SdlSig   |MediaCoordinatorCapabilitiesReq        |wait                           |MediaCoordinator(1,100,235,{c})  |Cdcc(1,100,224,{c})             |1,100,14,{c}.31^*^*     |[R:N-H:0,N:0,L:0,V:0,Z:0,D:0]
{n3}.001 |{t}.006 |AppInfo  |MediaCoordinator(1,100,235,{c}) - wait_MediaCoordinatorCapabilitiesReq: CI={c} numCaps=4 region=Default
{n4}.000 |{t}.007 |AppInfo  |AlternateNumberRoutingManager::checkRoutingInfo: no alternate number for dn=2000 partition=Internal
{n5}.000 |{t}.008 |SdlSig   |SsDataInd                              |wait                           |Cdcc(1,100,224,{c})              |SsManager(1,100,130,1)          |1,100,14,{c}.32^*^*     |[R:N-H:0,N:0,L:0,V:0,Z:0,D:0]
"""
FILLER_STEP = 6


def call_names(c, distinct):
    """The addresses and names of call c: of one of 200 subnets, or its own."""
    if not distinct:
        a = c % 200 + 1
        return {"net": "10.1.%d" % a, "gw20": "1401010a", "gw22": "1601010a", "iphex": "0A01%02X" % a,
                "trunk": "SIPTrunk%d" % a, "gw": "gw%d" % a}
    o3 = c % 250 + 1
    o2 = (c // 250) % 250 + 1
    o1 = 11 + (c // 62500) % 200
    return {"net": "%d.%d.%d" % (o1, o2, o3), "gw20": "%02x%02x%02x%02x" % (20, o3, o2, o1),
            "gw22": "%02x%02x%02x%02x" % (22, o3, o2, o1), "iphex": "%02X%02X%02X" % (o1, o2, o3),
            "trunk": "SIPTrunk%d" % c, "gw": "gw%d" % c}


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    out_path = sys.argv[1]
    target = int(gen_args.number(sys.argv[2], "SIZE_MB") * 1024 * 1024)
    restart = "--restart" in sys.argv[3:]
    filler = 0
    if "--filler" in sys.argv[3:]:
        filler = gen_args.whole(gen_args.after(sys.argv[3:], "--filler"), "--filler", 0)
    distinct = "--distinct" in sys.argv[3:]
    written = 0
    n = 100
    c = 0
    restarted = False
    with gen_args.output(out_path, newline="\n") as out:
        out.write(HEADER)
        written += len(HEADER)
        chunk = []
        chunk_len = 0
        while written + chunk_len < target:
            if restart and not restarted and written + chunk_len >= target // 2:
                n = 100
                restarted = True
            c += 1
            secs = (c // 50) % 86400
            t = "%02d:%02d:%02d" % (secs // 3600, (secs // 60) % 60, secs % 60)
            nums = {"n%d" % i: "%08d" % ((n + i) % 100000000) for i in range(STEP)}
            block = BLOCK.format(t=t, c=c, a=c % 200 + 1, port=17000 + c % 1000, **nums, **call_names(c, distinct))
            chunk.append(block)
            chunk_len += len(block)
            n += STEP
            for _ in range(filler):
                nums = {"n%d" % i: "%08d" % ((n + i) % 100000000) for i in range(FILLER_STEP)}
                block = FILLER.format(t=t, c=c, a=c % 200 + 1, **nums, **call_names(c, distinct))
                chunk.append(block)
                chunk_len += len(block)
                n += FILLER_STEP
            if len(chunk) >= 512:
                out.write("".join(chunk))
                written += chunk_len
                chunk = []
                chunk_len = 0
        out.write("".join(chunk))
        written += chunk_len
    print("wrote %s: %d bytes, %d blocks" % (out_path, written, c))
    return 0


if __name__ == "__main__":
    sys.exit(gen_args.run(main))
