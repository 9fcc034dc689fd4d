#include "app/ParserDispatch.h"

#include <map>

#include "app/App.h"
#include "app/FileKinds.h"
#include "app/LoadSink.h"
#include "app/TraceHelpers.h"
#include "model/ValueSets.h"

// ---- readers: add the #include of a reader's header here ----
#include "parsers/callmanager/SdiReader.h"
#include "parsers/callmanager/SdlTraceReader.h"
#include "parsers/gateway/GatewayReaders.h"

namespace qv::app {
namespace {

struct ReaderEntry {
    int64_t code;
    ReaderFn fn;
};

// One line per file-type code that has a reader. Codes 1 and 2 share the SDI
// reader; 10 and 11 share the capture reader (call.littleEndian tells them
// apart); 19 gets the phone's address in call.phoneAddress. Codes 0, 9, 20,
// 23 and any other value have no reader.
const ReaderEntry kReaders[] = {
    {1, [](App& a, arrayIterator* l, const FileRef& f, const ReaderCall& c) { ParseSdiTraceFile(a, l, f, *c.toRead); }},
    {2, [](App& a, arrayIterator* l, const FileRef& f, const ReaderCall& c) { ParseSdiTraceFile(a, l, f, *c.toRead); }},
    {3, [](App& a, arrayIterator* l, const FileRef& f, const ReaderCall& c) { ParseSdlTraceFile(a, l, f, *c.toRead); }},
    {4, [](App& a, arrayIterator* l, const FileRef& f, const ReaderCall&) { ParseIosTraceFile(a, *l, f); }},
    {5, [](App& a, arrayIterator*, const FileRef& f, const ReaderCall&) { ParseIosBinaryEventTrace(a, f); }},
    {10, [](App& a, arrayIterator*, const FileRef& f, const ReaderCall& c) { ParsePcap(a, f, c.littleEndian); }},
    {11, [](App& a, arrayIterator*, const FileRef& f, const ReaderCall& c) { ParsePcap(a, f, c.littleEndian); }},
    {16, [](App& a, arrayIterator* l, const FileRef& f, const ReaderCall&) { ParseRivozurTraceFile(a, *l, f); }},
    {0, nullptr},  // placeholder; readers go above or below it
};

std::map<int64_t, ReaderFn>& Overrides() {
    static std::map<int64_t, ReaderFn> m;
    return m;
}

}  // namespace

ReaderFn ReaderFor(int64_t fileType) {
    auto& o = Overrides();
    if (auto it = o.find(fileType); it != o.end()) return it->second;
    for (const auto& e : kReaders)
        if (e.code == fileType && e.fn) return e.fn;
    return nullptr;
}

void SetReaderOverrideForTesting(int64_t fileType, ReaderFn fn) {
    if (fn)
        Overrides()[fileType] = fn;
    else
        Overrides().erase(fileType);
}

}  // namespace qv::app

int64_t App::ParseFile(const FileRef& file, const messagesToRead& toRead, arrayIterator* lines, int64_t fileType) {
    using namespace qv::app;
    if (msgList && !file.empty()) {
        LogDebug(DateTimeText() + " *** Parsing File " + FileName(file));
        LogDebug(DateTimeText() + " ***** Detected File Type: " + std::to_string(fileType));
        if (ReaderFn fn = ReaderFor(fileType)) {
            ReaderCall call;
            call.toRead = &toRead;
            call.littleEndian = (fileType == kKindPcapLittleEndian);
            bool binary = fileType == kKindIosBinaryEventTrace || fileType == kKindPcapLittleEndian ||
                          fileType == kKindPcapBigEndian;
            arrayIterator none;
            arrayIterator* readerLines = binary ? nullptr : (lines ? lines : &none);
            if (fileType == kKindMppPhone) {
                call.phoneAddress = FindMppPhoneIpAddress(readerLines);
                readerLines->Reset();
            }
            fn(*this, readerLines, file, call);
        }
    }
    LogDebug(DateTimeText() + " Lines Processed: " + std::to_string(linesProcessed));
    Sink().SetLinesProcessedText("Lines Processed: " + std::to_string(linesProcessed));
    return fileType;
}
