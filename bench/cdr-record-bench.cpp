// What one outsized call record costs: a trace line's record of very many
// fields, or with one field of megabytes. Reads it as the call-manager
// readers do, then builds what the windows show of it: the call list's
// cells (one repaint of its row) and the CDR Details sheet, and the text
// export. Prints key=value lines: the time of each step, the bytes it made,
// the heap in use after it and the process's peak memory so far.
//
//   cdr-record-bench [--commas N] [--field-mb MB] [--wide-kb KB] [--quoted] [--repaints N]
//
// --field-mb makes the calling number that long; --wide-kb gives every field
// but the record type a text of that many KiB; --quoted writes those long
// fields between double quotes, as the call manager writes its text fields.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "base/BrokenPipe.h"
#include "base/HeapTuning.h"
#include "base/LiveObjects.h"
#include "cdr/CallListFilter.h"
#include "cdr/CdrSheet.h"
#include "cdr/record/CdrDataStruct.h"

using qv::cdr::CdrDataStruct;

namespace {

double PeakRssMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double HeapMb() { return double(qv::MemoryInUse()) / double(1 << 20); }

void Report(const char* step, double ms, size_t bytes) {
    std::printf("%s_ms=%.1f\n%s_bytes=%zu\n%s_heap_mb=%.1f\n%s_peak_rss_mb=%.1f\n", step, ms, step, bytes, step,
                HeapMb(), step, PeakRssMb());
}

}  // namespace

int main(int argc, char** argv) {
    qv::IgnoreBrokenPipes();
    // The heap as the application sets it: with large blocks mapped apart,
    // every buffer of megabytes costs fresh pages, as it does in the window.
    qv::PreferLargePageHeap(argv);
    size_t commas = 0;
    double fieldMb = 0;
    size_t wideKb = 0;
    bool quoted = false;
    int repaints = 10;
    constexpr const char* kMe = "cdr-record-bench";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool valued = i + 1 < argc;
        std::optional<long long> count;
        std::optional<double> size;
        if (a == "--commas" && valued && (count = qvbench::WholeNumber(kMe, a, argv[++i], 0))) commas = size_t(*count);
        else if (a == "--field-mb" && valued && (size = qvbench::Number(kMe, a, argv[++i], 0))) fieldMb = *size;
        else if (a == "--wide-kb" && valued && (count = qvbench::WholeNumber(kMe, a, argv[++i], 0))) wideKb = size_t(*count);
        else if (a == "--quoted") quoted = true;
        else if (a == "--repaints" && valued && (count = qvbench::WholeNumber(kMe, a, argv[++i], 1, 1000000)))
            repaints = int(*count);
        else {
            std::cerr << "usage: cdr-record-bench [--commas N] [--field-mb MB] [--wide-kb KB] [--quoted] "
                         "[--repaints N]\n";
            return 2;
        }
    }
    // The record's columns, the long ones as asked, then the commas.
    auto text = [&](size_t bytes, char c) {
        std::string t(bytes, c);
        return quoted ? '"' + t + '"' : t;
    };
    std::vector<std::string> fields(size_t(CdrDataStruct::kColumnCount), "0");
    CdrDataStruct probe;
    auto pos = [&](const char* name) { return size_t(probe.GetCdrField(std::string("kCdr_") + name)); };
    fields[0] = "1";
    fields[pos("globalCallID_callId")] = "34567";
    fields[pos("dateTimeOrigination")] = "1108461608";
    fields[pos("dateTimeDisconnect")] = "1108461638";
    fields[pos("callingPartyNumber")] = fieldMb > 0 ? text(size_t(fieldMb * 1e6), '7') : "1000";
    if (wideKb > 0)
        for (size_t c = 1; c < fields.size(); ++c) fields[c] = text(wideKb << 10, char('a' + c % 26));
    std::string line = "10:00:08.600 |EnvProcessCdr::outputCdrData - CDR data (1)-";
    for (size_t c = 0; c < fields.size(); ++c) line += (c ? "," : "") + fields[c];
    line.append(commas, ',');
    line += "|<CLID::StandAloneCluster><NID::10.10.10.1><LVL::Detailed><MASK::0800>";
    fields.clear();
    fields.shrink_to_fit();
    std::printf("line_mb=%.1f\nstart_heap_mb=%.1f\nstart_peak_rss_mb=%.1f\n", double(line.size()) / 1e6, HeapMb(),
                PeakRssMb());

    auto t = std::chrono::steady_clock::now();
    auto record = CdrDataStruct::FromTraceLine(line, "", false, "8.0");
    Report("parse", MsSince(t), record ? record->rawString().size() : 0);
    if (!record) return 1;

    // A repaint of the record's row asks for each of its cells.
    size_t cellBytes = 0;
    t = std::chrono::steady_clock::now();
    for (int r = 0; r < repaints; ++r) {
        cellBytes = 0;
        for (int c = 0; c < qv::cdr::kCallListColumns; ++c) cellBytes += qv::cdr::CallListCellText(*record, c).size();
    }
    Report("repaint", MsSince(t) / std::max(repaints, 1), cellBytes);

    t = std::chrono::steady_clock::now();
    size_t sheetBytes = 0;
    for (const auto& [control, text] : qv::cdr::CdrSheetTexts(*record)) sheetBytes += text.size();
    Report("sheet", MsSince(t), sheetBytes);

    t = std::chrono::steady_clock::now();
    const size_t exportBytes = qv::cdr::CdrExportText(*record).size();
    Report("export", MsSince(t), exportBytes);
    return 0;
}
