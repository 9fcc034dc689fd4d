#include "app/ParserDispatch.h"

#include <map>

#include "app/App.h"
#include "app/FileKinds.h"
#include "text/TraceFields.h"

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
    {1, [](LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) { ParseSdiTraceFile(c, l, f); }},
    {2, [](LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) { ParseSdiTraceFile(c, l, f); }},
    {3, [](LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) { ParseSdlTraceFile(c, l, f); }},
    {4, [](LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) { ParseIosTraceFile(c, *l, f); }},
    {5, [](LoadContext& c, arrayIterator*, const FileRef& f, const ReaderCall&) { ParseIosBinaryEventTrace(c, f); }},
    {10, [](LoadContext& c, arrayIterator*, const FileRef& f, const ReaderCall& r) { ParsePcap(c, f, r.littleEndian); }},
    {11, [](LoadContext& c, arrayIterator*, const FileRef& f, const ReaderCall& r) { ParsePcap(c, f, r.littleEndian); }},
    {16, [](LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) { ParseRivozurTraceFile(c, *l, f); }},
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


void ReadFile(LoadContext& ctx, const FileRef& file, arrayIterator* lines, int64_t fileType) {
    using qv::trace::DateTimeText;
    ctx.Log(DateTimeText() + " *** Parsing File " + FileName(file));
    ctx.Log(DateTimeText() + " ***** Detected File Type: " + std::to_string(fileType));
    ReaderFn fn = ReaderFor(fileType);
    if (!fn) return;
    ReaderCall call;
    call.littleEndian = (fileType == kKindPcapLittleEndian);
    bool binary = fileType == kKindIosBinaryEventTrace || fileType == kKindPcapLittleEndian ||
                  fileType == kKindPcapBigEndian;
    arrayIterator none;
    arrayIterator* readerLines = binary ? nullptr : (lines ? lines : &none);
    if (fileType == kKindMppPhone) {
        call.phoneAddress = FindMppPhoneIpAddress(ctx, readerLines);
        readerLines->Reset();
    }
    fn(ctx, readerLines, file, call);
}

}  // namespace qv::app

int64_t App::ParseFile(const FileRef& file, const messagesToRead& toRead, arrayIterator* lines, int64_t fileType) {
    auto ctx = NewFileContext(toRead);
    if (msgList && !file.empty()) {
        try {
            qv::app::ReadFile(*ctx, file, lines, fileType);
        } catch (...) {
            MergeFileContext(*ctx);
            throw;
        }
    }
    ctx->LogLinesProcessed();
    MergeFileContext(*ctx);
    return fileType;
}
