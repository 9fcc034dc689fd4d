// Reader of call-manager SDL traces (9.x and later, file kind 3).
//
// The first line is the header (date, UTC offset, host address and name,
// version). Pass 1 files every numbered line with its continuation lines into
// an SdlLineList; pass 2 walks the list in SDL line-number order and hands
// each "AppInfo" entry to the handler its markers select (SIP, CDR, Q.931 with
// its H.225 dumps, SCCP, MGCP, MGCP backhaul, H.245 transport address, H.245
// dump) under the protocol choice, and each "SdlSig" entry to the correlation
// signal step, which records device aliases.
//
// Rolled-over traces joined in one file number their lines from low again: a
// number lower than the one before it and no higher than the number its run
// began with begins a new run (the header line of a trace joined on, numbered
// 0, is no entry and takes no part). Each run is filed and walked on its own,
// one after the other in file order, and the context notes where the runs
// begin. A number lower than the one before it but above where its run began
// is an entry written late: it is filed in its place within its run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "parsers/ArrayIterator.h"
#include "parsers/FileRef.h"
#include "parsers/FileRanges.h"
#include "parsers/LoadContext.h"

namespace qv::cm {
class SdlLineList;
class SdlTraceLine;

// Decodes the protocols `ctx.protocols` names. `lines` may be null: the file
// then yields nothing (the log rows are still written).
void ParseSdlTraceFile(qv::LoadContext& ctx, arrayIterator* lines, const FileRef& file);

// The same reading, with the file read forward through a few blocks of
// `blockBytes` instead of whole. Only a file without an entry written late
// can be read so: at the first late number, it stops and returns false, and
// `ctx` must then be thrown away and the file read whole with
// ParseSdlTraceFile.
bool ParseSdlTraceStream(qv::LoadContext& ctx, const FileRef& file, size_t blockBytes);

// One range of a big SDL trace without an entry written late, whose runs of
// numbers each begin within a range (the load checked them before), read
// forward as ParseSdlTraceStream reads the whole file;
// `carry` tells what its Q.931 records took from before the range and leave
// after it (see qv::RangeReadFn).
void ReadSdlTraceRange(qv::LoadContext& ctx, const FileRef& file, const qv::FileRange& range,
                       const qv::RangeCarry* before, std::unique_ptr<qv::RangeCarry>& carry, size_t blockBytes);

// One "SdlSig" line: a "SIPSPISignal" makes the device name of its signal's
// correlation field the alias of the field's address.
void ProcessSdlSignal(qv::LoadContext& ctx, const qv::cm::SdlTraceLine& line, qv::cm::SdlLineList& list);

// True for a numbered SDL line: eight digits, ".", three digits, " |".
bool IsSdlNumberedLine(std::string_view line);

// Where a range of an SDL trace may begin: at a numbered line whose number
// is above the numbered line's before it and that continues no SIP dump.
bool SdlRangeMayBegin(std::string_view line, qv::CutState& state);
// The SDL number of a numbered line, the order a trace read in ranges keeps
// (see qv::KeyRuns); none for the header line of a trace joined on.
bool SdlRangeOrderKey(std::string_view line, int64_t& key);

// What the first line of an SDL trace tells the reader. A line that is no
// usable header leaves every value as below.
struct SdlHeaderInfo {
    bool usable = false;
    std::string hostAddress;  // "HostIPAddress" without a leading "::ffff:"
    std::string hostName;     // "HostName"; the alias of hostAddress when both are set
    std::string dateText;     // "Date" YYYY/MM/DD rearranged to MM/DD/YYYY ("/" without a date)
    int64_t gmtOffset = 0;    // seconds, local time minus UTC
    bool useGlobal = true;    // false when the offset came from the header's "UTC"
    std::string cdrVersion;   // from "AppVersion" ("9.0" without one)
};
// `gmtHour` and `gmtMinute` are the preference values used without "UTC".
SdlHeaderInfo ReadSdlHeader(std::string_view firstLine, std::string_view gmtHour, std::string_view gmtMinute);

}  // namespace qv::cm
