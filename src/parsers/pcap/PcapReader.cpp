// Classic pcap captures: one SIP message per captured Ethernet frame that
// carries SIP over IPv4 in UDP or TCP (directly or through one IPv4 tunnel).
// Frames are not reassembled.
//
// Records are independent of each other, so a large capture is cut into parts
// of about equal bytes that are all decoded at once, each on a thread of its
// own into a context of its own. Only the first part knows where its first
// record begins: every other one takes the first place in its bytes from
// which several sound record headers follow each other. That guess stands
// when the part before ends exactly there, or when the records read on from
// there do (an empty record or an odd header puts a guess a few records
// on). Where it does not (bytes of a record that look like headers, damage),
// the part is read again from where the part before ended. So no thread
// walks the whole file before the parts can start, and the file is read
// once. The contexts are appended in file order, each part's frames numbered
// on from the parts before it: what the user gets is what reading the
// records one after another gives.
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
// Window each part reads the file through (a record holds at most 256 KB).
constexpr size_t kWindow = 1u << 20;
// Below this many bytes a part is not worth a thread of its own.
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
// out stays valid until the next Take. It reads ahead up to `readTo` and past
// it only the bytes asked for: a part reads on into the next one's bytes
// only as far as its last record goes. Only the bytes in [countFrom,
// countTo) count for the progress box: a part read again counts nothing.
class RangeWindow {
public:
    RangeWindow(const CaptureFile& file, uint64_t begin, uint64_t end, uint64_t readTo, uint64_t countFrom,
                uint64_t countTo)
        : file_(file), offset_(begin), end_(end), readTo_(readTo), countFrom_(countFrom), countTo_(countTo),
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
        const uint64_t to = std::min(end_, std::max(readTo_, offset_ + need));
        const size_t want = size_t(std::min<uint64_t>(size_ - have_, to - from));
        const size_t got = file_.ReadAt(from, buf_.get() + have_, want);
        const uint64_t countedFrom = std::max(from, countFrom_), countedTo = std::min(from + got, countTo_);
        if (countedTo > countedFrom) qv::CountBytesRead(int64_t(countedTo - countedFrom));
        have_ += got;
        return have_ >= need;
    }

    const CaptureFile& file_;
    uint64_t offset_;  // file offset of the next byte handed out
    uint64_t end_;
    uint64_t readTo_;
    uint64_t countFrom_, countTo_;
    size_t size_;
    std::unique_ptr<char[]> buf_;
    size_t pos_ = 0;   // next unread byte in buf_
    size_t have_ = 0;  // valid bytes in buf_
};

// Where a record that cannot be one was met, and what to say about it.
struct Damage {
    enum class Kind { kHeaderCutShort, kLengthPastLimit, kReadFailed };
    Kind kind = Kind::kReadFailed;
    uint64_t recordOffset = 0;
    int64_t record = 0;             // its number, from 1 (in its part, until the parts are joined)
    bool previousWasEmpty = false;  // the record before held no captured bytes
    uint64_t priorOffset = 0;       // where the record before began
    int64_t claimed = 0;            // captured bytes the record claims
    uint64_t remaining = 0;         // bytes of the file after its header
    uint64_t failedAt = 0;          // where a read failed

    std::string LogText() const {
        switch (kind) {
            case Kind::kHeaderCutShort:
                return "record header at byte " + std::to_string(recordOffset) + " cut short by the end of the file";
            case Kind::kLengthPastLimit:
                return "record at byte " + std::to_string(recordOffset) + " claims " + std::to_string(claimed) +
                       " captured bytes, " + std::to_string(remaining) + " remain in the file";
            case Kind::kReadFailed: break;
        }
        return "read failed at byte " + std::to_string(failedAt);
    }
    std::string How() const {
        switch (kind) {
            case Kind::kHeaderCutShort: return "the file ends inside record " + std::to_string(record) + "'s header";
            case Kind::kLengthPastLimit:
                return "record " + std::to_string(record) + " claims " + std::to_string(claimed) + " captured bytes, " +
                       (uint64_t(claimed) > remaining ? "more than the " + std::to_string(remaining) + " left in the file"
                                                      : std::string("more than a record may hold"));
            case Kind::kReadFailed: break;
        }
        return "reading record " + std::to_string(record) + " failed";
    }
};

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

// The bytes of one part: its records are those that begin in [from, until),
// read on from the first record's place, `begin`.
struct PartBytes {
    uint64_t from = 0;
    uint64_t until = 0;
    uint64_t begin = 0;
    bool counted = true;  // for the progress box (not when read again)
};

// What reading a part gave besides its context. Its frames are numbered
// from 1 at `begin`; the join numbers them on from the parts before.
struct PartResult {
    bool started = false;  // a first record was found (and `begin` is its place)
    uint64_t begin = 0;
    uint64_t end = 0;      // where the record after its last one begins
    int64_t records = 0;   // read whole
    bool lastWasEmpty = false;
    uint64_t lastOffset = 0;
    Skipped skipped;
    std::optional<Damage> damage;  // a record that cannot be one ended the part, and the file
    std::exception_ptr error;
};

// Whether a record header could begin a part's first record: one the
// reading takes, with some captured bytes. Empty records are read like any
// other, but a run of zero bytes inside a packet looks like a row of them;
// a guess that skips them lands a few records on, and the join reads those.
// Only a part's guess at where its first record begins rests on this, and
// the join checks every guess.
bool SoundHeader(const PcapPacket& p, uint64_t left) { return p.incl_len > 0 && p.Fits(left); }

// The first place in [from, until) from which kHeadersInARow sound record
// headers follow each other, or sound ones up to the end of the file. In a
// sound capture a record begins within the largest record of `from`; bytes
// that look like the start of many records in a row but are not, and
// searches longer than that, only cost the part a second reading.
std::optional<uint64_t> FindFirstRecord(const CaptureFile& file, bool littleEndian, uint64_t from, uint64_t until) {
    constexpr int kHeadersInARow = 8;
    constexpr uint64_t kSearched = PcapPacket::kHeaderSize + PcapPacket::kMaxCapturedLength + 1;
    constexpr size_t kProbe = 16u << 10;
    // Headers past the probe's bytes are read one by one: a bound on those
    // keeps a file made to look like records everywhere from taking long.
    constexpr int kMostHeadersReadApart = 1024;
    std::unique_ptr<char[]> probe(new char[kProbe]);
    uint64_t probeAt = from;
    size_t have = 0;
    int readApart = 0;
    auto headerAt = [&](uint64_t at, PcapPacket& p) {
        if (at >= probeAt && at - probeAt + PcapPacket::kHeaderSize <= have)
            return p.ReadHeader(std::string_view(probe.get() + (at - probeAt), PcapPacket::kHeaderSize), littleEndian);
        if (++readApart > kMostHeadersReadApart) return false;
        char h[PcapPacket::kHeaderSize];
        return file.ReadAt(at, h, sizeof h) == sizeof h && p.ReadHeader(std::string_view(h, sizeof h), littleEndian);
    };
    PcapPacket p;
    const uint64_t last = std::min({until, from + kSearched, file.Size()});
    for (uint64_t candidate = from; candidate < last && readApart <= kMostHeadersReadApart; ++candidate) {
        if (candidate + PcapPacket::kHeaderSize > probeAt + have) {
            probeAt = candidate;
            have = file.ReadAt(probeAt, probe.get(), size_t(std::min<uint64_t>(kProbe, file.Size() - probeAt)));
        }
        uint64_t at = candidate;
        int sound = 0;
        while (sound < kHeadersInARow && at < file.Size() && headerAt(at, p) &&
               SoundHeader(p, file.Size() - at - PcapPacket::kHeaderSize)) {
            at += PcapPacket::kHeaderSize + uint64_t(p.incl_len);
            ++sound;
        }
        if (sound == kHeadersInARow || (sound > 0 && at == file.Size())) return candidate;
    }
    return std::nullopt;
}

// Reads the records of `part` into `ctx`, from its first one on, until one
// begins at or after `part.until` or the file ends or is damaged there.
void DecodePart(LoadContext& ctx, const CaptureFile& file, const SourceFile& source, bool littleEndian,
                const PartBytes& part, PartResult& out) {
    out.begin = out.end = part.begin;
    RangeWindow in(file, part.begin, file.Size(), part.until, part.counted ? part.from : 0,
                   part.counted ? part.until : 0);
    int64_t record = 0;
    bool previousWasEmpty = false;
    uint64_t priorOffset = 0;
    std::string_view bytes;
    PcapPacket packet;
    // A record gives at most one message: the list gets room for them all
    // at once rather than being copied into fresh memory each time it
    // doubles. The room records of other traffic or of more than the least
    // bytes leave unused is given back after.
    const size_t before = size_t(ctx.messages->GetNumMessages());
    const size_t room = size_t((part.until - std::min(part.until, part.begin)) / kMinSipRecordBytes + 1);
    ctx.messages->Reserve(before + room);
    auto end = [&](std::optional<Damage> damage) {
        out.end = in.Offset();
        out.records = record - (damage ? 1 : 0);
        out.lastWasEmpty = previousWasEmpty;
        out.lastOffset = priorOffset;
        out.damage = std::move(damage);
        if (size_t(ctx.messages->GetNumMessages()) - before < room / 2) ctx.messages->ShrinkToFit();
    };
    while (in.Remaining() > 0 && in.Offset() < part.until) {
        const uint64_t recordOffset = in.Offset();
        ++record;
        Damage damage{Damage::Kind::kReadFailed, recordOffset, record, previousWasEmpty, priorOffset};
        if (!in.Take(PcapPacket::kHeaderSize, bytes) || !packet.ReadHeader(bytes, littleEndian)) {
            damage.failedAt = in.Offset();
            if (in.Remaining() < PcapPacket::kHeaderSize) damage.kind = Damage::Kind::kHeaderCutShort;
            return end(damage);
        }
        if (!packet.Fits(in.Remaining())) {
            damage.kind = Damage::Kind::kLengthPastLimit;
            damage.claimed = packet.incl_len;
            damage.remaining = in.Remaining();
            return end(damage);
        }
        if (!in.Take(size_t(packet.incl_len), packet.packet_data)) {
            // The file got shorter since it was opened.
            damage.failedAt = in.Offset();
            return end(damage);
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
    end(std::nullopt);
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

// A capture cut into parts that are read at once and joined in file order.
class CaptureParts {
public:
    CaptureParts(LoadContext& ctx, const CaptureFile& capture, const SourceFile& source, bool littleEndian,
                 size_t parts)
        : ctx_(ctx), capture_(capture), source_(source), littleEndian_(littleEndian), edges_(parts + 1) {
        const uint64_t step = (capture.Size() - PcapFileHeader::kSize) / parts;
        for (size_t i = 0; i < parts; ++i) edges_[i] = PcapFileHeader::kSize + step * i;
        edges_[parts] = capture.Size();
    }

    // Reads every part at once on the load's workers: the first into the
    // file's context, every other one into a context of its own, each task
    // with its context's settings. A decoder's row of the file's own context
    // is written only by the task that reads part 0.
    void ReadAll();
    // Settles, in file order, which readings make the file (see Settle's body).
    void Settle();
    // A part's frames were numbered from its first record: the pieces number
    // their own messages on from the records before them, side by side.
    void NumberOn();
    // Appends the standing pieces to the file's context, in order. Returns
    // the damage that ended the file, its record numbered in the file.
    std::optional<Damage> Join(Skipped& skipped, int64_t& records);

private:
    // What one reading gave: part 0's reads into the file's context.
    struct Piece {
        std::unique_ptr<LoadContext> context;  // null: the file's own
        PartResult result;
        int64_t recordsBefore = 0;
    };

    LoadContext& Into(Piece& piece) { return piece.context ? *piece.context : ctx_; }
    std::unique_ptr<Piece> NewPiece() {
        auto piece = std::make_unique<Piece>();
        piece->context = std::make_unique<LoadContext>();
        piece->context->TakeSettingsOf(ctx_);
        return piece;
    }

    void Read(Piece& piece, const PartBytes& bytes) {
        LoadContext& into = Into(piece);
        piece.result.started = true;
        DecodePart(into, capture_, source_, littleEndian_, bytes, piece.result);
        into.guidCallMessages.ReadRecordValues();
    }

    // Reads part i from the place its own bytes suggest.
    void Guess(size_t i) {
        Piece& piece = *parts_[i];
        try {
            uint64_t begin = edges_[0];
            if (i > 0) {
                const std::optional<uint64_t> first = FindFirstRecord(capture_, littleEndian_, edges_[i], edges_[i + 1]);
                // The bytes before it are the part before's to read.
                qv::CountBytesRead(int64_t((first ? *first : edges_[i + 1]) - edges_[i]));
                if (!first) return;
                begin = *first;
            }
            Read(piece, PartBytes{edges_[i], edges_[i + 1], begin, true});
        } catch (...) {
            piece.result.error = std::current_exception();
        }
    }

    // Reads the records from `begin` that begin before `until` into a piece
    // of their own, on the pool, as the parts are read.
    std::unique_ptr<Piece> ReadFrom(uint64_t begin, uint64_t until) {
        std::unique_ptr<Piece> piece = NewPiece();
        qv::TaskGroup reading(*ctx_.pool);
        reading.Post(Into(*piece).Task(), [this, &piece, begin, until] {
            try {
                Read(*piece, PartBytes{begin, until, begin, false});
            } catch (...) {
                piece->result.error = std::current_exception();
            }
        });
        reading.Wait();
        return piece;
    }

    LoadContext& ctx_;
    const CaptureFile& capture_;
    const SourceFile& source_;
    bool littleEndian_;
    std::vector<uint64_t> edges_;  // part i's records begin in [edges_[i], edges_[i + 1])
    std::vector<std::unique_ptr<Piece>> parts_;
    std::vector<std::unique_ptr<Piece>> standing_;  // the readings that make the file, in order
};

void CaptureParts::ReadAll() {
    parts_.push_back(std::make_unique<Piece>());
    for (size_t i = 1; i + 1 < edges_.size(); ++i) parts_.push_back(NewPiece());
    qv::TaskGroup reading(*ctx_.pool);
    for (size_t i = 0; i < parts_.size(); ++i) reading.Post(Into(*parts_[i]).Task(), [this, i] { Guess(i); });
    reading.Wait();
}

void CaptureParts::Settle() {
    // From where the part before ended: a part whose first record begins
    // there stands; one whose bytes all lie in that part's last record holds
    // no record. One whose first record lies further on stands when the
    // records before it, read now, end exactly there (an empty record or an
    // odd header put its guess a few records on). Any other one is read
    // again from there. The file ends with the reading that a damaged
    // record or an error ended.
    uint64_t at = edges_[0];
    int64_t records = 0;
    auto stand = [&](std::unique_ptr<Piece> piece) {
        piece->recordsBefore = records;
        const PartResult& r = piece->result;
        const bool last = r.damage || r.error;
        records += r.records;
        at = r.end;
        standing_.push_back(std::move(piece));
        return !last;
    };
    for (size_t i = 0; i < parts_.size(); ++i) {
        std::unique_ptr<Piece> part = std::move(parts_[i]);
        if (i > 0 && at >= edges_[i + 1]) continue;
        const PartResult& guess = part->result;
        if (i > 0 && guess.started && guess.begin > at) {
            std::unique_ptr<Piece> gap = ReadFrom(at, guess.begin);
            const PartResult& g = gap->result;
            if (g.damage || g.error) {
                stand(std::move(gap));
                break;
            }
            if (g.end == guess.begin) stand(std::move(gap));
        }
        if (i > 0 && (!guess.started || guess.begin != at)) part = ReadFrom(at, edges_[i + 1]);
        if (!stand(std::move(part))) break;
    }
    parts_.clear();
}

void CaptureParts::NumberOn() {
    qv::TaskGroup numbering(*ctx_.pool);
    for (const auto& piece : standing_) {
        if (!piece->context || piece->recordsBefore == 0) continue;
        numbering.Post(qv::TaskSettings::Shared(), [&list = *piece->context->messages, add = piece->recordsBefore] {
            list.ForEachMessage([add](const qv::MessagePtr& m) { m->SetLineNumber(m->GetLineNumber() + add); });
        });
    }
    numbering.Wait();
}

std::optional<Damage> CaptureParts::Join(Skipped& skipped, int64_t& records) {
    // The file's list is made once at its full size: grown part by part it
    // would be copied into fresh memory several times.
    size_t total = size_t(ctx_.messages->GetNumMessages());
    // So are the identifier maps, which take a key or two per call and would
    // keep up to half of their room unused, grown by doubling at each part.
    size_t guids = ctx_.sipRavivGuids->Size(), analysisIds = ctx_.sipAnalysisIds->Size();
    for (const auto& piece : standing_) {
        if (!piece->context) continue;
        total += size_t(piece->context->messages->GetNumMessages());
        guids += piece->context->sipRavivGuids->Size();
        analysisIds += piece->context->sipAnalysisIds->Size();
    }
    ctx_.messages->Reserve(total);
    ctx_.sipRavivGuids->ReserveExactly(guids);
    ctx_.sipAnalysisIds->ReserveExactly(analysisIds);

    // The hand-backs run as the pool's tasks, beside the merge, one at a
    // time: a part freed while one runs is taken by the next. The load's
    // threads are the pool's; it starts none of its own for them.
    std::atomic<bool> handBackPosted{false};
    qv::TaskGroup handBacks(*ctx_.pool);
    bool lastWasEmpty = false;
    uint64_t lastOffset = 0;
    records = 0;
    for (auto& piece : standing_) {
        if (piece->context) {
            ctx_.AppendFrom(*piece->context);
            // A part's containers were freed in the arena of the thread
            // that read it, which nothing allocates from any more, while
            // the merge goes on taking fresh pages for the file's: handed
            // back part by part, the parts are not all held beside the
            // merged containers at the end of the merge.
            piece->context.reset();
            if (!handBackPosted.exchange(true)) {
                handBacks.Post(qv::TaskSettings::Shared(), [&handBackPosted] {
                    handBackPosted.store(false);
                    qv::ReturnFreedHeapPagesNow();
                });
            }
        }
        const PartResult& r = piece->result;
        skipped += r.skipped;
        records += r.records;
        if (r.error) std::rethrow_exception(r.error);
        if (r.damage) {
            Damage d = *r.damage;
            if (d.record == 1) {
                d.previousWasEmpty = lastWasEmpty;
                d.priorOffset = lastOffset;
            }
            d.record += piece->recordsBefore;
            return d;
        }
        if (r.records > 0) {
            lastWasEmpty = r.lastWasEmpty;
            lastOffset = r.lastOffset;
        }
    }
    return std::nullopt;
}

void ReadCapture(LoadContext& ctx, const FileRef& file, bool littleEndian, size_t maxParts, uint64_t minRangeBytes) {
    const CaptureFile capture(file);
    const SourceFile source(file);
    auto logRow = [&](const std::string& what) {
        ctx.Log(qv::DateTimeText() + " Capture " + qv::text::EscapeControls(source.name) + ": " + what);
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
    CaptureParts reading(ctx, capture, source, littleEndian, parts);
    reading.ReadAll();
    reading.Settle();
    reading.NumberOn();
    Skipped skipped;
    int64_t records = 0;
    const std::optional<Damage> damage = reading.Join(skipped, records);

    // A record that cannot be one ends the file: what follows it has no
    // record boundary to go by. The user is told which record and that the
    // ones before it were read. A record with no captured bytes just before
    // is where such damage usually starts (a length of 0 followed by junk).
    if (damage) {
        const Damage& d = *damage;
        logRow(d.LogText() + "; the rest of the file is not read");
        const int64_t at = d.previousWasEmpty ? d.record - 1 : d.record;
        const uint64_t offset = d.previousWasEmpty ? d.priorOffset : d.recordOffset;
        ctx.NoteFileProblem(file.string(), "the capture is damaged from record " + std::to_string(at) + " (at byte " +
                                               std::to_string(offset) + "; " + d.How() + "). " +
                                               (at <= 1   ? std::string("No record of the file was read.")
                                                : at == 2 ? std::string("The record before it was read; the rest of the file was not.")
                                                          : "The " + std::to_string(at - 1) +
                                                                " records before it were read; the rest of the file was not."));
    }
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
