// Times the call-flow diagram: building a chart from a displayed list of
// generated messages of every kind, and painting one screen of it (body,
// header and timestamp column, replayed into QImages the size of the
// window's canvases) at the top, the middle and the end.
//
//   callflow-bench [--messages N] [--repeat R]
//
// Prints key=value lines; times in milliseconds, the best of R runs. Goals:
// build <= 100 ms, one screen <= 10 ms, at any length.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../BenchArgs.h"
#include "app/App.h"
#include "base/BrokenPipe.h"
#include "callflow/ChartBuilder.h"
#include "correlation/AddressMaps.h"
#include "decoders/q931/CallReference.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H225ASNMessage.h"
#include "decoders/h323/H225Message.h"
#include "decoders/h323/H245Message.h"
#include "decoders/mgcp/MGCPBackhaulMessage.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageList.h"
#include "ui/call_flow/ChartPainter.h"
#include "model/MessageBlocks.h"

using qv::callflow::mscDraw;
using qv::IpAddrDescriptionMap;
using qv::MGCPBackhaulMessage;
using qv::MGCPMessage;
using qv::SkinnyMessage;
using qv::h323::H225ASNMessage;
using qv::h323::H225Message;
using qv::h323::H245Message;
using qv::q931::CallReference;
using qv::q931::Q931Message;
using qv::sip::SIPMessage;
using qv::Message;
using qv::MessageList;
using qv::MessagePtr;
using qv::kMsgTypeH225Asn;
using qv::kMsgTypeH245;
using qv::kMsgTypeMgcp;
using qv::kMsgTypeMgcpBackhaul;
using qv::kMsgTypeSccp;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Calls f repeat times and keeps the shortest time. The huge start value gives way to the first
// run, so repeat must be at least 1. What the last call of f leaves behind stays for the caller,
// which is how Run gets its chart.
double Best(int repeat, const std::function<void()>& f) {
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, Ms(Clock::now() - t0));
    }
    return best;
}

std::string Ip(int n) { return "10.1." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250); }

void Stamp(Message& m, int i, const std::string& ip, const std::string& node) {
    m.ipAddress = ip;
    m.nodeId = node;
    m.SetSourceFilePath("/traces/generated.txt");
    m.sourceFileName = "generated.txt";
    m.lineNumber = 1 + int64_t(i) * 12;
    // Ten messages share a second: i = 25 gives 00:00:02.175. The milliseconds wrap on their own,
    // so 142 gives 14.994 and 143 gives 14.001; the text is not strictly rising.
    const int s = i / 10;
    char t[40];
    std::snprintf(t, sizeof t, "12/13/2024 %02d:%02d:%02d.%03d", (s / 3600) % 24, (s / 60) % 60, s % 60, (i * 7) % 1000);
    m.timeStamp = t;
}

// Writes one step of a call, from INVITE to the 200 that answers the BYE. Call-ID and the From tag
// depend on call alone, so the seven steps belong together. The To tag first appears at step 2,
// with the 180. CSeq is 100 for steps 0 to 4 and 101 for the BYE and its answer.
std::string SipText(int call, int step) {
    static const char* kSteps[][2] = {{"INVITE sip:2000@10.1.1.10 SIP/2.0", "INVITE"}, {"SIP/2.0 100 Trying", "INVITE"},
                                      {"SIP/2.0 180 Ringing", "INVITE"},              {"SIP/2.0 200 OK", "INVITE"},
                                      {"ACK sip:2000@10.1.1.10 SIP/2.0", "ACK"},       {"BYE sip:2000@10.1.1.10 SIP/2.0", "BYE"},
                                      {"SIP/2.0 200 OK", "BYE"}};
    // The first string is the start line, the second the method for CSeq, which a response cannot
    // show in its own start line.
    const auto& s = kSteps[step % 7];
    std::string t = std::string(s[0]) + "\nVia: SIP/2.0/UDP 10.1.1.20:5060;branch=z9hG4bK" + std::to_string(call) + "-" +
                    std::to_string(step) + "\nFrom: <sip:1000@10.1.1.20>;tag=f" + std::to_string(call) +
                    "\nTo: <sip:2000@10.1.1.10>" + (step >= 2 ? ";tag=t" + std::to_string(call) : std::string()) +
                    "\nCall-ID: call-" + std::to_string(call) + "@10.1.1.20\nCSeq: " + std::to_string(100 + step / 5) +
                    " " + s[1] + "\n";
    // The INVITE and the 200 that answers it carry the media description. The length is taken from
    // body, so a change to the text keeps the header right.
    if (step == 0 || step == 3) {
        const std::string body = "v=0\no=- 1 1 IN IP4 10.1.1.20\ns=-\nc=IN IP4 10.1.1.20\nt=0 0\nm=audio 16384 RTP/AVP 0 8 101\n"
                                 "a=rtpmap:0 PCMU/8000\na=rtpmap:101 telephone-event/8000\na=sendrecv\n";
        t += "Content-Type: application/sdp\nContent-Length: " + std::to_string(body.size()) + "\n\n" + body;
    } else {
        t += "Content-Length: 0\n\n";
    }
    return t;
}

// n messages: calls of seven SIP messages and, between them, one message of
// each other kind (and now and then a kind that has no row).
std::shared_ptr<MessageList> Generate(int n) {
    auto list = std::make_shared<MessageList>();
    const std::string node = "10.1.1.10";
    int i = 0;
    // A call gives 13 messages, or 14 when its number divides by ten. With n = 20, call 0 fills 14
    // places and call 1 stops after six SIP messages.
    for (int call = 0; i < n; ++call) {
        // The addresses repeat: 40 phones, 5 gateways, 30 SCCP devices, two for H.323 and the
        // node. However large n is, there are at most 78 of them.
        const std::string phone = Ip(call % 40), gateway = Ip(100 + call % 5);
        auto add = [&](const MessagePtr& m) {
            // Once the list holds n messages, further ones are dropped, so the single messages
            // below need no check of their own. The index given to the list starts at 1, while i
            // as used for stamps is the count before the add.
            if (i < n) list->AddMessageWithIndex(m, ++i);
        };
        for (int step = 0; step < 7 && i < n; ++step) {
            // INVITE, ACK and BYE come from the phone and the rest from the node; in swaps the two
            // addresses and picks RX or TX.
            const bool in = step == 0 || step == 4 || step == 5;
            // Messages lie 100 ms apart, the ten a second that Stamp also uses. The cast comes
            // before the multiplication because i * 100 leaves the range of int above some 21
            // million messages.
            auto m = qv::MakeMessage<SIPMessage>(SipText(call, step), in ? phone : node, "5060", in ? node : phone,
                                                  "5060", 1734084000000 + int64_t(i) * 100, in ? "RX" : "TX");
            m->SetSourceFilePath("/traces/generated.txt");
            m->lineNumber = 1 + int64_t(i) * 12;
            add(m);
        }
        auto q = qv::MakeMessage<Q931Message>(
            "Dec 13 10:00:00.123: ISDN Se0/0/0:23 Q931: TX -> SETUP pd = 8  callref = 0x" +
                std::to_string(1000 + call % 9000),
            "");
        Stamp(*q, i, gateway, node);
        add(q);
        // From here on the fields are set by hand instead of being parsed from text, so whatever
        // the chart needs of a message has to be assigned here.
        auto sccp = qv::MakeMessage<SkinnyMessage>();
        sccp->msgType = kMsgTypeSccp;
        sccp->messageName = call % 2 ? "OffHook" : "StartMediaTransmission";
        sccp->direction = call % 2 ? "In" : "Out";
        Stamp(*sccp, i, Ip(200 + call % 30), node);
        add(sccp);
        auto mgcp = qv::MakeMessage<MGCPMessage>();
        mgcp->msgType = kMsgTypeMgcp;
        mgcp->messageName = "CRCX";
        mgcp->direction = "Out";
        Stamp(*mgcp, i, gateway, node);
        add(mgcp);
        auto bh = qv::MakeMessage<MGCPBackhaulMessage>();
        bh->msgType = kMsgTypeMgcpBackhaul;
        bh->MessageType = 17;
        bh->direction = "In";
        Stamp(*bh, i, gateway, node);
        add(bh);
        auto h245 = qv::MakeMessage<H245Message>();
        h245->msgType = kMsgTypeH245;
        // Below 30000 the value leaves bit 15 free, and the H225 message sets that bit: call 5
        // gives 5 here and 0x8005 there.
        h245->SetCallRef(std::make_shared<CallReference>(call % 30000, 2));
        h245->direction = "Out";
        h245->messageName = "OpenLogicalChannel";
        Stamp(*h245, i, Ip(240), node);
        add(h245);
        auto h225 = qv::MakeMessage<H225Message>();
        h225->callRef = std::make_shared<CallReference>(0x8000 | (call % 30000), 2);
        h225->protocol = call % 3 ? "H225" : "RAS";
        h225->messageType = "SETUP";
        h225->direction = true;
        Stamp(*h225, i, Ip(241), node);
        add(h225);
        if (call % 10 == 0) {
            auto asn = qv::MakeMessage<H225ASNMessage>();
            asn->msgType = kMsgTypeH225Asn;
            Stamp(*asn, i, Ip(241), node);
            add(asn);
        }
    }
    return list;
}

struct ScreenTimes {
    double first = 0;  // the first paint of a position (assigns colours)
    double again = 0;  // best repaint
};

// Paints the three canvases with topRow as the first visible row. The chart writes its drawing
// into a Surface, and ReplayPaintList then puts those items on the image; both halves are timed.
ScreenTimes PaintScreen(mscDraw& chart, qv::ui::QtTextMeasure& measure, int64_t topRow, int repeat,
                        const IpAddrDescriptionMap& aliases) {
    QImage body(768, 514, QImage::Format_ARGB32_Premultiplied), header(781, 62, QImage::Format_ARGB32_Premultiplied),
        times(110, 530, QImage::Format_ARGB32_Premultiplied);
    // The offset is in pixels and negative because the content moves up: with 20 pixels a row, row
    // 100 gives -2000.
    chart.topOffset = -topRow * chart.spaceBetweenLines;
    // Each canvas has its own scope, so its painter has ended before the next pass opens one on
    // the same image. Qt allows one active painter per image.
    auto once = [&] {
        {
            qv::callflow::Surface s(body.width(), body.height(), measure);
            chart.DrawDiagram(s);
            QPainter p(&body);
            qv::ui::ReplayPaintList(p, s.items, measure);
        }
        {
            qv::callflow::Surface s(header.width(), header.height(), measure);
            chart.DrawHeader(s, &aliases);
            QPainter p(&header);
            qv::ui::ReplayPaintList(p, s.items, measure);
        }
        {
            qv::callflow::Surface s(times.width(), times.height(), measure);
            chart.DrawTimestamps(s);
            QPainter p(&times);
            qv::ui::ReplayPaintList(p, s.items, measure);
        }
    };
    ScreenTimes t;
    // Has to come before the repaints, since only a position not yet painted shows the first-time
    // cost. The position is painted repeat + 1 times in all.
    t.first = Best(1, once);
    t.again = Best(repeat, once);
    return t;
}

void Run(int n, int repeat) {
    const auto g0 = Clock::now();
    auto list = Generate(n);
    const double generated = Ms(Clock::now() - g0);
    std::shared_ptr<mscDraw> chart;
    qv::callflow::BuildStats stats;
    // Each run builds a fresh chart, as each press of the button does.
    const double build = Best(repeat, [&] { chart = qv::callflow::BuildChart(*list, true, &stats); });
    IpAddrDescriptionMap aliases;
    aliases.SetDescriptionForIp("10.1.1.10", "cucm1");
    qv::ui::QtTextMeasure measure(qv::ui::ChartFont());
    const int64_t rows = chart->RowCount();
    // 514 is the height of the body image in PaintScreen; the two must change together.
    const int64_t screenRows = 514 / chart->spaceBetweenLines;
    // The end position leaves the last rows filling the screen. A chart shorter than the screen,
    // as the run of 20 messages may give, would come out negative and is held at 0.
    const int64_t positions[] = {0, rows / 2, std::max<int64_t>(0, rows - screenRows)};
    const char* names[] = {"top", "middle", "end"};
    std::printf("messages=%d\nrows=%lld\ncolumns=%zu\nduplicates=%lld\nwithout_row=%lld\ngenerate_ms=%.1f\n", n,
                static_cast<long long>(rows), chart->devices.size(), static_cast<long long>(stats.duplicates),
                static_cast<long long>(stats.withoutRow), generated);
    std::printf("build_ms=%.3f\n", build);
    double worst = 0;
    for (int k = 0; k < 3; ++k) {
        const ScreenTimes t = PaintScreen(*chart, measure, positions[k], repeat, aliases);
        // First paints count as well, so one slow first paint is enough to miss the screen goal,
        // whereas the build is judged by its best run.
        worst = std::max({worst, t.first, t.again});
        std::printf("screen_%s_first_ms=%.2f\nscreen_%s_ms=%.2f\n", names[k], t.first, names[k], t.again);
    }
    // The goals are only printed; missing one does not change the exit status.
    std::printf("build_goal_met=%s\nscreen_goal_met=%s\n\n", build <= 100 ? "yes" : "no", worst <= 10 ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
    qv::IgnoreBrokenPipes();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Needed before the fonts and text drawing below, which Qt supports only once the application
    // object exists.
    QGuiApplication app(argc, argv);
    int messages = 100000, repeat = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::optional<long long> count;
        // The upper limits keep both numbers within int, to which they are cast.
        if (a == "--messages" && i + 1 < argc &&
            (count = qvbench::WholeNumber("callflow-bench", a, argv[++i], 1, 100000000)))
            messages = int(*count);
        else if (a == "--repeat" && i + 1 < argc &&
                 (count = qvbench::WholeNumber("callflow-bench", a, argv[++i], 1, 1000000)))
            repeat = int(*count);
        else {
            std::fprintf(stderr, "usage: callflow-bench [--messages N] [--repeat R]\n");
            return 2;
        }
    }
    {
        // The window has drawn text before its first chart; so does the bench.
        QImage warm(400, 60, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&warm);
        // 0 stands for the chart font's own size. Loading fonts, and perhaps a fallback for the
        // characters outside ASCII, would otherwise fall into the first paint at the top.
        for (int size : {0, 32}) {
            QFont f = qv::ui::ChartFont();
            if (size) f.setPixelSize(size);
            p.setFont(f);
            p.drawText(10, 40, QString::fromUtf8("Warm-up 0123456789 INVITE w/ SDP \xE2\x86\x90 \xE2\x86\x92 \xE2\x80\xA6"));
        }
    }
    Run(messages, repeat);
    // The short chart shows what a screen costs apart from length. It prints the same keys as the
    // long one, so a reader tells the two blocks apart by their messages= line.
    Run(20, repeat);
    return 0;
}
