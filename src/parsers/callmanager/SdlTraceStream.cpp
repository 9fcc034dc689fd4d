// The drivers of the SDL reader: a file read whole (its lines sorted by SDL
// number), read forward through a few blocks, or read in ranges by the
// load's workers. The handlers they walk the entries with are in
// SdlTraceReader.cpp.
#include "parsers/callmanager/SdlTraceReader.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/OrderedMap.h"
#include "parsers/FileRanges.h"
#include "parsers/LineStream.h"
#include "parsers/callmanager/CallManagerRegistration.h"
#include "parsers/callmanager/SdlLineList.h"
#include "parsers/callmanager/SdlReading.h"
#include "parsers/callmanager/SdlScan.h"
#include "text/Text.h"
#include "text/TraceFields.h"

using qv::LoadContext;
using qv::cm::CorrelationData;
using qv::cm::SdlLineList;
using qv::cm::SdlTraceLine;

namespace t = qv::text;
using qv::cm::sdl::SdlReading;
using qv::Q931FrameState;
using qv::FileRef;
using qv::arrayIterator;

namespace qv::cm {

bool IsSdlNumberedLine(std::string_view l) {
    int64_t number;
    int32_t subNumber;
    return SdlTraceLine::ReadNumberPrefix(l, number, subNumber);
}

SdlHeaderInfo ReadSdlHeader(std::string_view first, std::string_view gmtHour, std::string_view gmtMinute) {
    SdlHeaderInfo h;
    if (!t::Contains(first, " |FileHead |Date: ") && !t::Contains(first, "FileHead |UTC")) return h;
    const std::vector<std::string_view> fields = t::Split(first, '|');
    if (fields.size() < 4) return h;
    const std::vector<std::string_view> entries = t::Split(fields[3], ',');
    if (entries.size() < 7) return h;
    h.usable = true;

    // Key and value around the entry's first ":"; an entry without one is
    // kept under the empty key.
    qv::OrderedMap<std::string> header;
    for (std::string_view e : entries) {
        auto colon = t::FindChar(e, ':');
        std::string key = colon ? std::string(t::Trim(t::Left(e, *colon))) : std::string();
        header.Set(key, std::string(t::Trim(colon ? t::Mid(e, *colon + 1) : e)));
    }

    if (const std::string* host = header.Find("HostIPAddress")) {
        h.hostAddress = t::StartsWith(*host, "::ffff:") ? std::string(t::Mid(*host, 7)) : *host;
        if (const std::string* name = header.Find("HostName")) h.hostName = *name;
    }

    if (const std::string* utc = header.Find("UTC")) {
        h.gmtOffset = qv::trace::FindUtcOffsetSeconds(*utc);
        h.useGlobal = false;
    } else {
        h.gmtOffset = qv::trace::FindUtcOffsetSeconds(std::string(gmtHour) + ":" + std::string(gmtMinute));
    }

    const std::string* date = header.Find("Date");
    const std::string_view d = date ? std::string_view(*date) : std::string_view();
    h.dateText = std::string(t::Mid(d, 5)) + "/" + std::string(t::Left(d, 4));

    if (const std::string* version = header.Find("AppVersion")) {
        if (auto at = t::Find(*version, "CUCM Install=")) {
            std::string_view v = t::Mid(*version, *at + 13);
            if (auto blank = t::FindChar(v, ' ')) v = t::Left(v, *blank);
            // Major version, the point and the next character: "10.5.2..." -> "10.5".
            auto dot = t::FindChar(v, '.');
            h.cdrVersion = std::string(t::Left(v, dot ? *dot + 2 : 1));
        }
    } else {
        h.cdrVersion = "9.0";
    }
    return h;
}

}  // namespace qv::cm

namespace {

// The header line of a trace joined on after another one's lines (an SDL
// number of 0, kind "FileHead"): no entry, and no part of the numbers' order.
// Asked only of lines numbered 0.
bool IsAppendedHeader(std::string_view line, int64_t number, int32_t subNumber) {
    std::string_view kind;
    return SdlTraceLine(line, 0, number, subNumber).TryField(2, kind) && qv::cm::sdl::TrimmedIs(kind, "FileHead");
}

// Pass 2 over the lines filed so far (one run of the trace's numbers), after
// which the list is emptied, keeping its room for the next run.
void WalkRun(SdlReading& r) {
    r.list.ResetSearchPosition();
    SdlTraceLine* current = r.list.GetNextTraceLine();
    while (current) {
        r.HandleLine(*current);
        // Handlers may move the cursor; go on after wherever it stands. A
        // cursor left at none means a handler read past the last line.
        if (!r.list.GetCurrentTraceLine()) break;
        current = r.list.GetNextTraceLine();
    }
    r.list.ClearList(true);
}

}  // namespace

void qv::cm::ParseSdlTraceFile(LoadContext& ctx, arrayIterator* lines, const FileRef& file) {
    using qv::DateTimeText;
    // A frame's direction and gateway must never leak in from the previous file.
    qv::cm::ResetQ931State(ctx);
    SdlReading r(ctx, file);

    ctx.Log(DateTimeText() + " Starting File");
    int64_t fileLine = 0;
    if (lines && !lines->eof()) {
        r.ReadHeader(lines->ReadLine());
        fileLine = 1;
    }
    ctx.Log(DateTimeText() + " Pre-Processing SDL Trace Lines");

    bool walked = false;
    auto walk = [&] {
        if (!walked) {
            ctx.Log(DateTimeText() + " Resetting Search Position");
            ctx.Log(DateTimeText() + " Starting Parsing");
            walked = true;
        }
        WalkRun(r);
    };
    if (lines) {
        // At most one numbered line per line left: address space only, the
        // pages are touched as lines arrive.
        if (lines->Count() > lines->counter) r.list.Reserve(size_t(lines->Count() - lines->counter));
        // Traces joined one after the other number their lines from low
        // again: each run of numbers is filed and walked on its own, so that
        // lines of two traces never meet under one number.
        qv::KeyRuns runs;
        SdlTraceLine* current = nullptr;
        while (!lines->eof()) {
            std::string_view l = lines->ReadLine();
            ++fileLine;
            ++ctx.linesProcessed;
            int64_t number;
            int32_t subNumber;
            if (!SdlTraceLine::ReadNumberPrefix(l, number, subNumber)) {
                if (current) current->AppendTraceLine(l);
                continue;
            }
            if (number == 0 && IsAppendedHeader(l, number, subNumber)) {
                current = nullptr;  // its continuation lines go with it
                continue;
            }
            if (runs.Take(number) == qv::KeyRuns::Step::kNewRun) {
                walk();
                ctx.NoteLineNumbersRestart(file.string(), fileLine);
            }
            current = &r.list.EmplaceTraceLine(l, fileLine, number, subNumber);
        }
    }
    walk();
}

namespace {

// Files and walks the lines a stream gives, each line handled once
// everything its handler may reach is read in. The runs of the trace's
// numbers are walked one after the other, each on its own, as a reading of
// the whole file walks them; a late number (lower than the one before it,
// but above where its run began) ends the walk, since its line must be
// filed back among lines walked already.
class ForwardWalk {
public:
    // The first line `in` gives is line `fileLine` + 1 of the file.
    ForwardWalk(SdlReading& r, qv::LineStream& in, int64_t fileLine, std::string path)
        : r_(r), ctx_(r.ctx), list_(r.list), in_(in), fileLine_(fileLine),
          streamBase_(fileLine - in.LinesRead()), path_(std::move(path)) {}

    // False at a late number.
    bool Walk() {
        for (;;) {
            if (!WalkRun()) return false;
            // Lines after a handler's last read are still counted as read.
            while (more_ && !late_) Fill();
            if (late_) return false;
            if (!next_.have) return true;
            // The line that began the next run was read: the run starts
            // from it, with nothing of the run before.
            list_.ClearList(true);
            ctx_.NoteLineNumbersRestart(path_, next_.fileLine);
            last_ = &list_.EmplaceTraceLine(next_.line, next_.fileLine, next_.number, next_.subNumber);
            next_.have = false;
            more_ = true;
            in_.Release(next_.fileLine - streamBase_);
            released_ = next_.fileLine;
        }
    }

private:
    // Files one line: a numbered line is made in its place in the list,
    // continuation lines go to the line before it. False at a late number
    // and at one that begins a new run (noted in next_, not filed).
    bool Take(std::string_view line) {
        int64_t number;
        int32_t subNumber;
        if (line.size() >= 14 && line[13] == '|' && SdlTraceLine::ReadNumberPrefix(line, number, subNumber)) {
            if (number == 0 && IsAppendedHeader(line, number, subNumber)) {
                header_ = true;
                last_ = nullptr;
                return true;
            }
            header_ = false;
            switch (runs_.Take(number)) {
                case qv::KeyRuns::Step::kRising: break;
                case qv::KeyRuns::Step::kLate: late_ = true; return false;
                case qv::KeyRuns::Step::kNewRun: next_ = {line, fileLine_, number, subNumber, true}; return false;
            }
            last_ = &list_.EmplaceTraceLine(line, fileLine_, number, subNumber);
        } else if (last_) {
            last_->AppendTraceLine(line);
        }
        return true;
    }

    // Reads on by a batch of numbered lines (or to the end of the run), the
    // lines read ahead cut straight from the stream's window: the per-line
    // work is the line end and the number, nothing else. False at a late
    // number.
    bool Fill() {
        static constexpr int64_t kBatch = 256;
        last_ = header_ ? nullptr : list_.LastAddedLine();  // the list may have moved its lines since
        const int64_t target = list_.numLines + kBatch;
        for (;;) {
            int64_t cut = 0;
            const size_t used = qv::LineStream::CutLines(in_.Unread(), [&](std::string_view line) {
                ++cut;
                ++fileLine_;
                return Take(line) && list_.numLines < target;
            });
            in_.Skip(used, cut);
            ctx_.linesProcessed += cut;
            if (late_) return false;
            if (next_.have) {
                more_ = false;  // the run ends before that line
                return true;
            }
            if (list_.numLines >= target) return true;
            // The window holds no whole line more: the stream reads on.
            std::string_view line;
            if (!in_.Next(line)) {
                more_ = false;
                return true;
            }
            ++fileLine_;
            ++ctx_.linesProcessed;
            if (!Take(line)) {
                if (late_) return false;
                more_ = false;
                return true;
            }
        }
    }

    // Before a line is handled, everything its handler may reach is read in:
    // the lines of its SDL number, the " ...contd ..." entries after it and
    // the line after those, each with all its continuation lines (complete
    // once a later numbered line arrived). Lines ahead of the line before
    // the last one of the list are so once that line has another number
    // and is no continued entry: below that number, every line is ready.
    void SettleReady() {
        readyBelow_ = INT64_MIN;
        if (const SdlTraceLine* before = list_.LineBeforeLast()) {
            if (!before->FieldIs(3, " ...contd ...")) readyBelow_ = before->lineNum;
        }
    }
    bool ReadyToHandle() {
        for (;;) {
            if (!more_) return true;
            if (list_.LinesAfterCursor() >= 2 && list_.GetCurrentTraceLine()->lineNum < readyBelow_) return true;
            if (!Fill()) return false;
            SettleReady();
        }
    }
    bool HaveNext() {
        while (list_.LinesAfterCursor() == 0 && more_) {
            if (!Fill()) return false;
            SettleReady();
        }
        return true;
    }

    // Walks the current run; false at a late number.
    bool WalkRun() {
        readyBelow_ = INT64_MIN;
        list_.ResetSearchPosition();
        if (!HaveNext()) return false;
        SdlTraceLine* current = list_.GetNextTraceLine();
        bool dropped = false;  // the list let go of the lines before `droppedAt`'s first line
        int64_t droppedAt = 0;
        size_t after = 0;  // lines after the cursor, as last looked at
        while (current) {
            // Ready without reading on, the usual case, is told from what the
            // last step left.
            const bool ready = !more_ || (after >= 2 && current->lineNum < readyBelow_);
            if (!ready && !ReadyToHandle()) return false;
            current = list_.CursorLine(after);
            r_.HandleLine(*current);
            if (!list_.CursorLine(after)) break;
            if (after == 0 && more_) {
                if (!HaveNext()) return false;
                list_.CursorLine(after);
            }
            current = list_.GetNextTraceLine();
            if (after > 0) --after;
            // The lines before a number's first line are let go once, when the
            // walk reaches the number.
            if (current && !(dropped && current->lineNum == droppedAt)) {
                dropped = true;
                droppedAt = current->lineNum;
                const int64_t keep = list_.DropBeforeCursorSignal();
                if (keep && keep != released_) {
                    in_.Release(keep - streamBase_);
                    released_ = keep;
                }
                current = list_.CursorLine(after);  // the lines kept may have moved
            }
        }
        return true;
    }

    SdlReading& r_;
    LoadContext& ctx_;
    SdlLineList& list_;
    qv::LineStream& in_;
    int64_t fileLine_;            // the file's line last read
    const int64_t streamBase_;    // the stream counts its own lines; a range's first is not the file's
    const std::string path_;
    bool more_ = true;            // the run has lines not read yet
    bool late_ = false;           // a late number was met
    bool header_ = false;         // an appended trace's header came last: its continuation lines go nowhere
    qv::KeyRuns runs_;
    SdlTraceLine* last_ = nullptr;  // the line continuation lines go to
    // The numbered line that begins the next run, read while the run before
    // it was walked: a view the stream keeps, as it is released no further.
    struct NextRun {
        std::string_view line;
        int64_t fileLine = 0;
        int64_t number = 0;
        int32_t subNumber = 0;
        bool have = false;
    } next_;
    int64_t readyBelow_ = INT64_MIN;
    int64_t released_ = 0;  // the stream was last told to keep from this line on
};

// What the Q.931 records of a range of an SDL trace take from the records
// before it and leave for those after: a record without a direction line
// takes the direction of the record before, one without a gateway line its
// gateway. The range was read from the frame state every file starts with;
// it holds whatever came before as long as it took nothing of it that
// differs from that state.
class SdlFrameCarry final : public qv::RangeCarry {
public:
    SdlFrameCarry(const Q931FrameState& end, const SdlReading::FrameReach& reach) : end_(end), reach_(reach) {}

    bool Holds(const qv::RangeCarry* before) const override {
        const Q931FrameState b = StateBefore(before);
        const Q931FrameState start;
        if (reach_.tookDirection && (b.inbound != start.inbound || b.protocol != start.protocol)) return false;
        return !(reach_.tookGateway && b.gatewayAddress != start.gatewayAddress);
    }

    std::unique_ptr<qv::RangeCarry> After(const qv::RangeCarry* before, LoadContext& ctx) const override {
        Q931FrameState s = StateBefore(before);
        if (reach_.ownDirection) {
            s.inbound = end_.inbound;
            s.protocol = end_.protocol;
        }
        if (reach_.ownGateway) s.gatewayAddress = end_.gatewayAddress;
        if (reach_.ownFrame) s.isdnData = end_.isdnData;
        s.used = true;
        ctx.q931 = s;
        SdlReading::FrameReach all;
        all.ownDirection = all.ownGateway = all.ownFrame = true;
        return std::make_unique<SdlFrameCarry>(s, all);
    }

    static Q931FrameState StateBefore(const qv::RangeCarry* before) {
        const auto* b = dynamic_cast<const SdlFrameCarry*>(before);
        return b ? b->end_ : Q931FrameState{};
    }

private:
    Q931FrameState end_;
    SdlReading::FrameReach reach_;
};

}  // namespace

bool qv::cm::ParseSdlTraceStream(LoadContext& ctx, const FileRef& file, size_t blockBytes) {
    using qv::DateTimeText;
    qv::cm::ResetQ931State(ctx);
    SdlReading r(ctx, file);

    ctx.Log(DateTimeText() + " Starting File");
    qv::LineStream in(blockBytes);
    std::string error;
    if (!in.Open(file, error, ctx.listedBytes, ctx.listedStamp)) {
        ctx.Log(DateTimeText() + " Error opening file. " + qv::ShownFileName(file) + " at path " + qv::ShownPath(file));
        ctx.NoteFileProblem(file.string(), error);
        return true;
    }
    std::string_view l;
    int64_t fileLine = 0;
    if (in.Next(l)) {
        r.ReadHeader(l);
        fileLine = 1;
    }
    ctx.Log(DateTimeText() + " Pre-Processing SDL Trace Lines");
    ctx.Log(DateTimeText() + " Resetting Search Position");
    ctx.Log(DateTimeText() + " Starting Parsing");
    if (!ForwardWalk(r, in, fileLine, file.string()).Walk()) return false;
    r.list.ClearList();
    if (in.Failed()) {
        ctx.Log(DateTimeText() + " Error reading " + qv::ShownFileName(file) + " Error: " + in.Error());
        ctx.NoteFileProblem(file.string(), in.Error());
    }
    ctx.NoteFileRead(file.string(), in.Notices());
    return true;
}

void qv::cm::ReadSdlTraceRange(LoadContext& ctx, const FileRef& file, const qv::FileRange& range,
                               const qv::RangeCarry* before, std::unique_ptr<qv::RangeCarry>& carry,
                               size_t blockBytes) {
    using qv::DateTimeText;
    qv::cm::ResetQ931State(ctx);
    if (before) ctx.q931 = SdlFrameCarry::StateBefore(before);
    SdlReading r(ctx, file);
    if (before) r.reach.ownDirection = r.reach.ownGateway = r.reach.ownFrame = true;

    // The rows of the file's reading are written once, by its first range.
    if (range.first) ctx.Log(DateTimeText() + " Starting File");
    qv::LineStream in(blockBytes);
    std::string error;
    if (!in.OpenRange(file, range.begin, range.end, range.last, range.linesBefore, error, ctx.listedBytes,
                      ctx.listedStamp)) {
        ctx.Log(DateTimeText() + " Error opening file. " + qv::ShownFileName(file) + " at path " + qv::ShownPath(file));
        ctx.NoteFileProblem(file.string(), error);
        return;
    }
    std::string_view l;
    int64_t fileLine = range.linesBefore;
    if (range.first) {
        if (in.Next(l)) {
            r.ReadHeader(l);
            fileLine = 1;
        }
        ctx.Log(DateTimeText() + " Pre-Processing SDL Trace Lines");
        ctx.Log(DateTimeText() + " Resetting Search Position");
        ctx.Log(DateTimeText() + " Starting Parsing");
    } else {
        // Every range reads its times and host from the file's header; the
        // host's alias is the first range's to set.
        qv::LineStream head(4096);
        if (head.Open(file, error, ctx.listedBytes) && head.Next(l)) r.ReadHeader(l, false);
    }
    // The walk before the ranges were read found no late number: each run
    // of numbers begins within one range.
    ForwardWalk(r, in, fileLine, file.string()).Walk();
    r.list.ClearList();
    if (in.Failed()) {
        ctx.Log(DateTimeText() + " Error reading " + qv::ShownFileName(file) + " Error: " + in.Error());
        ctx.NoteFileProblem(file.string(), in.Error());
        ctx.endedInFirstLine = in.EndedInFirstLine();
    }
    ctx.NoteFileRead(file.string(), in.Notices());
    carry = std::make_unique<SdlFrameCarry>(ctx.q931, r.reach);
}

namespace qv::cm {

bool SdlRangeMayBegin(std::string_view line, qv::CutState& state) {
    int64_t number;
    int32_t subNumber;
    if (!SdlTraceLine::ReadNumberPrefix(line, number, subNumber)) return false;
    if (number == 0 && IsAppendedHeader(line, number, subNumber)) return false;
    // Not inside one SDL number (a record's entries belong together), nor at
    // a SIP dump's continued entry, nor where the numbers start again: the
    // range before would not see where its run ends and the next begins.
    const bool may = state.haveKey && number > state.key &&
                     !SdlTraceLine(line, 0, number, subNumber).FieldIs(3, " ...contd ...");
    state.key = number;
    state.haveKey = true;
    return may;
}

bool SdlRangeOrderKey(std::string_view line, int64_t& key) {
    int32_t subNumber;
    return SdlTraceLine::ReadNumberPrefix(line, key, subNumber) && !(key == 0 && IsAppendedHeader(line, key, subNumber));
}

}  // namespace qv::cm
