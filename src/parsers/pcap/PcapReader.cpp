// Classic pcap captures: one SIP message per captured Ethernet frame that
// carries SIP over IPv4 in UDP or TCP (directly or through one IPv4 tunnel).
// Frames are not reassembled.
//
// Records are independent of each other, so a large capture is read twice:
// a quick walk over the 16-byte record headers finds where records begin and
// where damage ends the file, and cuts the records into ranges of about equal
// bytes; each range is then decoded on a thread of its own into a context of
// its own, and the contexts are appended in file order. What the user gets is
// what reading the records one after another gives.
#include "parsers/pcap/PcapReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/DecoderLog.h"
#include "base/HeapTuning.h"
#include "base/ReadMeter.h"
#include "base/TextSlice.h"
#include "base/WorkerPool.h"
#include "correlation/SipIdentifierMaps.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageBlocks.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "parsers/SourceFile.h"
#include "parsers/pcap/CaptureNotes.h"
#include "parsers/pcap/PcapPacket.h"

using qv::SourceFile;
using qv::StampSource;
using qv::LoadContext;
using qv::DecodeEthernetFrame;
using qv::DecodedFrame;
using qv::FrameVerdict;
using qv::PcapFileHeader;
using qv::PcapPacket;
using qv::FileRef;
using qv::sip::SIPMessage;
using qv::containsMessageType;

namespace {

constexpr std::string_view kSipMarker = "SIP/2.0";
// Window each pass reads the file through (a record holds at most 256 KB).
constexpr size_t kWindow = 1u << 20;
// Below this many bytes a range is not worth a thread of its own.
constexpr uint64_t kMinRangeBytes = 2u << 20;
// The smallest record that can give a message: its header, then Ethernet,
// IPv4 and UDP headers and "SIP/2.0".
constexpr uint64_t kMinSipRecordBytes = PcapPacket::kHeaderSize + 14 + 20 + 8 + kSipMarker.size();

const char* FindSip(std::string_view bytes) {
    if (bytes.size() < kSipMarker.size()) return nullptr;
    return static_cast<const char*>(memmem(bytes.data(), bytes.size(), kSipMarker.data(), kSipMarker.size()));
}

// The capture, opened for reads at any offset. Its size is the one it had
// when opened; bytes added later are not read.
class CaptureFile {
public:
    explicit CaptureFile(const FileRef& file) {
        // Read only when it is a regular file, looked at before it is opened,
        // and opened without waiting: a FIFO in its place would hold the load
        // until some writer came.
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw std::runtime_error("not a regular file: " + file.string());
        fd_ = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open " + file.string());
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw std::runtime_error("not a regular file: " + file.string());
        }
        size_ = uint64_t(st.st_size);
    }
    ~CaptureFile() { ::close(fd_); }
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    uint64_t Size() const { return size_; }

    // Up to `n` bytes from `offset`; fewer only at the end of the file or on
    // a read error. Safe from several threads at once.
    size_t ReadAt(uint64_t offset, char* into, size_t n) const {
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd_, into + got, n - got, off_t(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += size_t(r);
        }
        return got;
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Bytes [begin, end) of the capture through a reused window. A view handed
// out stays valid until the next Take or Skip. Only a window whose records
// are decoded counts its bytes for the progress box: the walk that cuts the
// ranges reads the same bytes once more.
class RangeWindow {
public:
    RangeWindow(const CaptureFile& file, uint64_t begin, uint64_t end, bool counted)
        : file_(file), offset_(begin), end_(end), counted_(counted),
          size_(size_t(std::min<uint64_t>(kWindow, end > begin ? end - begin : 0))),
          buf_(new char[std::max<size_t>(size_, 1)]) {}

    uint64_t Offset() const { return offset_; }
    uint64_t Remaining() const { return end_ - offset_; }

    // The next `n` bytes; false when fewer remain or the read fails.
    bool Take(size_t n, std::string_view& out) {
        if (n > Remaining()) return false;
        if (have_ - pos_ < n && !Fill(n)) return false;
        out = std::string_view(buf_.get() + pos_, n);
        pos_ += n;
        offset_ += n;
        return true;
    }

    // Moves past `n` bytes, reading none that are not in the window yet.
    void Skip(uint64_t n) {
        if (n <= have_ - pos_) {
            pos_ += size_t(n);
        } else {
            pos_ = have_ = 0;
        }
        offset_ += n;
    }

private:
    // Keeps the unread tail, then reads on until `need` bytes are there.
    bool Fill(size_t need) {
        if (need > size_) return false;
        if (pos_ > 0) {
            std::memmove(buf_.get(), buf_.get() + pos_, have_ - pos_);
            have_ -= pos_;
            pos_ = 0;
        }
        const uint64_t from = offset_ + have_;
        const size_t want = size_t(std::min<uint64_t>(size_ - have_, end_ - from));
        const size_t got = file_.ReadAt(from, buf_.get() + have_, want);
        if (counted_) qv::CountBytesRead(int64_t(got));
        have_ += got;
        return have_ >= need;
    }

    const CaptureFile& file_;
    uint64_t offset_;  // file offset of the next byte handed out
    uint64_t end_;
    bool counted_;
    size_t size_;
    std::unique_ptr<char[]> buf_;
    size_t pos_ = 0;   // next unread byte in buf_
    size_t have_ = 0;  // valid bytes in buf_
};

// Where a record that cannot be one was met, and what to say about it.
struct Damage {
    uint64_t recordOffset = 0;
    int64_t record = 0;             // its number, from 1
    bool previousWasEmpty = false;  // the record before held no captured bytes
    uint64_t priorOffset = 0;       // where the record before began
    std::string logText;
    std::string how;
};

// Records [begin, end) of the file, the first numbered `firstRecord`.
struct Range {
    uint64_t begin = 0;
    uint64_t end = 0;
    int64_t firstRecord = 1;
    int64_t records = 0;            // how many
    bool previousWasEmpty = false;  // of the record before the first
    uint64_t priorOffset = 0;
};

struct Walk {
    std::vector<Range> ranges;
    std::optional<Damage> damage;  // ends the last range
};

// Walks the record headers from the end of the file header, checking each
// captured length, and cuts the good records into at most `parts` ranges of
// about equal bytes. `walk.ranges` has room for them all before the first is
// cut (so a range stays where it is), and `cut(i)` is told of range i as
// soon as it is complete, so that it can be read while the walk goes on.
template <class OnCut>
void WalkRecords(const CaptureFile& file, bool littleEndian, size_t parts, Walk& walk, OnCut&& cut_) {
    walk.ranges.reserve(parts);
    auto push = [&](const Range& r) {
        walk.ranges.push_back(r);
        cut_(walk.ranges.size() - 1);
    };
    RangeWindow in(file, PcapFileHeader::kSize, file.Size(), false);
    const uint64_t step = (file.Size() - PcapFileHeader::kSize) / parts;
    size_t cut = 1;  // ranges begun
    Range current{PcapFileHeader::kSize, PcapFileHeader::kSize, 1, 0, false, 0};
    int64_t record = 0;
    bool previousWasEmpty = false;
    uint64_t priorOffset = 0;
    std::string_view bytes;
    PcapPacket packet;
    while (in.Remaining() > 0) {
        const uint64_t recordOffset = in.Offset();
        if (cut < parts && recordOffset > current.begin && recordOffset >= PcapFileHeader::kSize + step * cut) {
            current.end = recordOffset;
            current.records = record - current.firstRecord + 1;
            push(current);
            current = {recordOffset, recordOffset, record + 1, 0, previousWasEmpty, priorOffset};
            while (cut < parts && PcapFileHeader::kSize + step * cut <= recordOffset) ++cut;
        }
        ++record;
        auto damaged = [&](std::string logText, std::string how) {
            walk.damage = Damage{recordOffset, record, previousWasEmpty, priorOffset, std::move(logText), std::move(how)};
        };
        if (!in.Take(PcapPacket::kHeaderSize, bytes) || !packet.ReadHeader(bytes, littleEndian)) {
            damaged("record header at byte " + std::to_string(recordOffset) + " cut short by the end of the file",
                    "the file ends inside record " + std::to_string(record) + "'s header");
            break;
        }
        if (uint64_t(packet.incl_len) > PcapPacket::kMaxCapturedLength || uint64_t(packet.incl_len) > in.Remaining()) {
            damaged("record at byte " + std::to_string(recordOffset) + " claims " + std::to_string(packet.incl_len) +
                        " captured bytes, " + std::to_string(in.Remaining()) + " remain in the file",
                    "record " + std::to_string(record) + " claims " + std::to_string(packet.incl_len) +
                        " captured bytes, " +
                        (uint64_t(packet.incl_len) > in.Remaining()
                             ? "more than the " + std::to_string(in.Remaining()) + " left in the file"
                             : "more than a record may hold"));
            break;
        }
        in.Skip(uint64_t(packet.incl_len));
        previousWasEmpty = packet.incl_len == 0;
        priorOffset = recordOffset;
    }
    current.end = walk.damage ? walk.damage->recordOffset : in.Offset();
    current.records = (walk.damage ? record - 1 : record) - current.firstRecord + 1;
    if (current.end > current.begin) push(current);
}

// Frames holding "SIP/2.0" that gave no message, by why.
struct Skipped {
    int64_t notIpv4 = 0;
    int64_t ipv6 = 0;  // of notIpv4
    int64_t fragments = 0;
    int64_t damaged = 0;

    Skipped& operator+=(const Skipped& o) {
        notIpv4 += o.notIpv4;
        ipv6 += o.ipv6;
        fragments += o.fragments;
        damaged += o.damaged;
        return *this;
    }
};

struct RangeResult {
    Skipped skipped;
    std::optional<Damage> failure;  // a record that could not be read after all
    std::exception_ptr error;
};

void DecodeRange(LoadContext& ctx, const CaptureFile& file, const SourceFile& source, bool littleEndian,
                 const Range& range, RangeResult& out) {
    RangeWindow in(file, range.begin, range.end, true);
    int64_t record = range.firstRecord - 1;
    bool previousWasEmpty = range.previousWasEmpty;
    uint64_t priorOffset = range.priorOffset;
    std::string_view bytes;
    PcapPacket packet;
    // A record gives at most one message: the list gets room for them all
    // at once rather than being copied into fresh memory each time it
    // doubles. Records too short to hold SIP count for nothing, and the
    // room a range of other traffic leaves unused is given back after.
    const size_t before = size_t(ctx.messages->GetNumMessages());
    const size_t room = size_t(std::min<uint64_t>(uint64_t(range.records), (range.end - range.begin) / kMinSipRecordBytes));
    ctx.messages->Reserve(before + room);
    auto giveBackUnused = [&] {
        if (size_t(ctx.messages->GetNumMessages()) - before < room / 2) ctx.messages->ShrinkToFit();
    };
    while (in.Remaining() > 0) {
        const uint64_t recordOffset = in.Offset();
        ++record;
        // The walk found every record here sound; only a file cut short
        // since then fails here.
        if (!in.Take(PcapPacket::kHeaderSize, bytes) || !packet.ReadHeader(bytes, littleEndian) ||
            uint64_t(packet.incl_len) > in.Remaining() ||
            !in.Take(size_t(packet.incl_len), packet.packet_data)) {
            out.failure = Damage{recordOffset, record, previousWasEmpty, priorOffset,
                                 "read failed at byte " + std::to_string(in.Offset()),
                                 "reading record " + std::to_string(record) + " failed"};
            giveBackUnused();
            return;
        }
        previousWasEmpty = packet.incl_len == 0;
        priorOffset = recordOffset;
        // Frames of other traffic cost one search and nothing else.
        const char* marker = FindSip(packet.packet_data);
        if (!marker) continue;

        DecodedFrame frame = DecodeEthernetFrame(packet.packet_data);
        switch (frame.verdict) {
            case FrameVerdict::kPayload: break;
            case FrameVerdict::kIpv6: ++out.skipped.notIpv4, ++out.skipped.ipv6; continue;
            case FrameVerdict::kNotIpv4: ++out.skipped.notIpv4; continue;
            case FrameVerdict::kOtherProtocol: ++out.skipped.notIpv4; continue;
            case FrameVerdict::kFragment: ++out.skipped.fragments; continue;
            case FrameVerdict::kTruncated: ++out.skipped.damaged; continue;
        }
        // "SIP/2.0" only in headers or padding: no SIP text in this datagram.
        // The first hit already inside the payload settles it.
        const char* payloadEnd = frame.payload.data() + frame.payload.size();
        const bool inPayload = marker >= frame.payload.data() && marker + kSipMarker.size() <= payloadEnd;
        if (!inPayload && (marker >= payloadEnd || !FindSip(frame.payload))) continue;

        frame.header.timestamp = uint32_t(packet.ts_sec);
        frame.header.timestamp_usec = uint32_t(packet.ts_usec);
        auto msg = qv::MakeMessage<SIPMessage>(frame.payload, frame.header);
        ctx.NoteSipIdentifiers(*msg);
        // The frame number stands for the line: it names the message in the capture.
        StampSource(*msg, source, record);
        if (msg->GetMessageName().empty()) continue;
        ctx.AddMessage(msg, &containsMessageType::containsSIPMessage);
        ctx.AddGuidCall(msg);
    }
    giveBackUnused();
}

// Packets but no message: said per file, with what the packets tell (SIP
// over IPv6, other signalling...), so that the end of the load does not send
// the user looking at trace levels.
void NoteNoSip(LoadContext& ctx, const FileRef& file, int64_t records, const Skipped& skipped) {
    qv::SipPacketsSkipped why;
    why.ipv6 = skipped.ipv6;
    why.otherProtocol = skipped.notIpv4 - skipped.ipv6;
    why.fragments = skipped.fragments;
    why.cutShort = skipped.damaged;
    ctx.NoteFileProblem(file.string(), qv::NoSipText(records, why));
}

void ReadCapture(LoadContext& ctx, const FileRef& file, bool littleEndian, size_t maxParts, uint64_t minRangeBytes) {
    const CaptureFile capture(file);
    const SourceFile source(file);
    auto logRow = [&](const std::string& what) {
        ctx.Log(qv::DateTimeText() + " Capture " + source.name + ": " + what);
    };

    char head[PcapFileHeader::kSize];
    PcapFileHeader header;
    if (capture.Size() < PcapFileHeader::kSize || capture.ReadAt(0, head, sizeof head) < sizeof head ||
        !header.Read(std::string_view(head, sizeof head), littleEndian)) {
        logRow("file header cut short; nothing read");
        ctx.NoteFileProblem(file.string(), "the capture is damaged: the file ends inside its 24-byte header; nothing was read.");
        return;
    }
    if (header.magic != PcapFileHeader::kMagic) return;
    if (header.network != PcapFileHeader::kLinkEthernet) {
        logRow("link-layer type " + std::to_string(header.network) +
               " is not Ethernet (1); its packets are not decoded");
        ctx.NoteFileProblem(file.string(), qv::NotEthernetText(header.network));
        return;
    }

    const int64_t messagesBefore = ctx.messages->GetNumMessages();
    size_t parts = std::max<size_t>(maxParts, 1);
    if (minRangeBytes > 0)
        parts = size_t(std::clamp<uint64_t>(capture.Size() / minRangeBytes, 1, parts));
    std::vector<RangeResult> results(parts);

    // Each range is read on the load's workers as soon as the walk has cut
    // it: the first into the file's context, every other one into a context
    // of its own, each task with its context's settings. A decoder's row of
    // the file's own context is written only by the task that reads range 0.
    std::vector<std::unique_ptr<LoadContext>> contexts(parts);
    Walk walk;
    auto decode = [&](size_t i) {
        LoadContext& into = i == 0 ? ctx : *contexts[i];
        try {
            DecodeRange(into, capture, source, littleEndian, walk.ranges[i], results[i]);
            into.guidCallMessages.ReadRecordValues();
        } catch (...) {
            results[i].error = std::current_exception();
        }
    };
    {
        qv::TaskGroup ranges(*ctx.pool);
        WalkRecords(capture, littleEndian, parts, walk, [&](size_t i) {
            if (i > 0) {
                contexts[i] = std::make_unique<LoadContext>();
                contexts[i]->TakeSettingsOf(ctx);
            }
            LoadContext& into = i == 0 ? ctx : *contexts[i];
            ranges.Post(into.Task(), [&decode, i] { decode(i); });
        });
        ranges.Wait();
    }
    const size_t n = walk.ranges.size();

    // The file's list is made once at its full size: grown range by range it
    // would be copied into fresh memory several times.
    size_t total = size_t(ctx.messages->GetNumMessages());
    for (size_t i = 1; i < n; ++i) total += size_t(contexts[i]->messages->GetNumMessages());
    ctx.messages->Reserve(total);
    // So are the identifier maps, which take a key or two per call and would
    // keep up to half of their room unused, grown by doubling at each part.
    size_t guids = ctx.sipRavivGuids->Size(), analysisIds = ctx.sipAnalysisIds->Size();
    for (size_t i = 1; i < n; ++i) {
        guids += contexts[i]->sipRavivGuids->Size();
        analysisIds += contexts[i]->sipAnalysisIds->Size();
    }
    ctx.sipRavivGuids->ReserveExactly(guids);
    ctx.sipAnalysisIds->ReserveExactly(analysisIds);

    Skipped skipped;
    std::optional<Damage> damage = walk.damage;
    // The hand-backs run as the pool's tasks, beside the merge, one at a
    // time: a part freed while one runs is taken by the next. The load's
    // threads are the pool's; it starts none of its own for them.
    std::atomic<bool> handBackPosted{false};
    qv::TaskGroup handBacks(*ctx.pool);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            ctx.AppendFrom(*contexts[i]);
            // A part's containers were freed in the arena of the thread
            // that read it, which nothing allocates from any more, while
            // the merge goes on taking fresh pages for the file's: handed
            // back part by part, the parts are not all held beside the
            // merged containers at the end of the merge.
            contexts[i].reset();
            if (!handBackPosted.exchange(true)) {
                handBacks.Post(qv::TaskSettings::Shared(), [&handBackPosted] {
                    handBackPosted.store(false);
                    qv::ReturnFreedHeapPagesNow();
                });
            }
        }
        skipped += results[i].skipped;
        if (results[i].error) std::rethrow_exception(results[i].error);
        if (results[i].failure) {
            damage = std::move(results[i].failure);
            break;
        }
    }

    // A record that cannot be one ends the file: what follows it has no
    // record boundary to go by. The user is told which record and that the
    // ones before it were read. A record with no captured bytes just before
    // is where such damage usually starts (a length of 0 followed by junk).
    if (damage) {
        const Damage& d = *damage;
        logRow(d.logText + "; the rest of the file is not read");
        const int64_t at = d.previousWasEmpty ? d.record - 1 : d.record;
        const uint64_t offset = d.previousWasEmpty ? d.priorOffset : d.recordOffset;
        ctx.NoteFileProblem(file.string(), "the capture is damaged from record " + std::to_string(at) + " (at byte " +
                                               std::to_string(offset) + "; " + d.how + "). " +
                                               (at <= 1   ? std::string("No record of the file was read.")
                                                : at == 2 ? std::string("The record before it was read; the rest of the file was not.")
                                                          : "The " + std::to_string(at - 1) +
                                                                " records before it were read; the rest of the file was not."));
    }
    int64_t records = 0;
    for (size_t i = 0; i < n; ++i) records += walk.ranges[i].records;
    if (records > 0 && ctx.messages->GetNumMessages() == messagesBefore) NoteNoSip(ctx, file, records, skipped);
    if (skipped.notIpv4 > 0)
        logRow(std::to_string(skipped.notIpv4) +
               " frame(s) holding \"SIP/2.0\" are not UDP or TCP over IPv4 and were skipped");
    if (skipped.fragments > 0)
        logRow(std::to_string(skipped.fragments) + " later IPv4 fragment(s) holding \"SIP/2.0\" were skipped");
    if (skipped.damaged > 0)
        logRow(std::to_string(skipped.damaged) + " frame(s) holding \"SIP/2.0\" had headers cut short and were skipped");
}

}  // namespace

void qv::ParsePcap(LoadContext& ctx, const FileRef& file, bool littleEndian) {
    ReadCapture(ctx, file, littleEndian, ctx.pool->Workers(), kMinRangeBytes);
}

void qv::ParsePcapInRanges(LoadContext& ctx, const FileRef& file, bool littleEndian, size_t ranges) {
    ReadCapture(ctx, file, littleEndian, ranges, 0);
}
