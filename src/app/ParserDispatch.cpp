#include "app/ParserDispatch.h"
#include "base/Clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/FileKinds.h"
#include "base/TaskScope.h"
#include "parsers/LineStream.h"
#include "parsers/gateway/ReaderSupport.h"
#include "text/TraceFields.h"

namespace qv::app {

namespace {

void NoteOpenFailed(LoadContext& ctx, const FileRef& file, const std::string& why) {
    ctx.Log(DateTimeText() + " Error opening file. " + ShownFileName(file) + " at path " + ShownPath(file));
    ctx.NoteFileProblem(file.string(), why);
}

void NoteReadFailed(LoadContext& ctx, const FileRef& file, const std::string& why) {
    ctx.Log(DateTimeText() + " Error reading " + ShownFileName(file) + " Error: " + why);
    ctx.NoteFileProblem(file.string(), why);
}

// A file recognised from its head and left unread, read forward by its kind's
// own forward reader or fed line by line to its reader. False when it must be
// read whole after all.
bool ReadForward(LoadContext& ctx, const FileRef& file, int64_t fileType, ReaderFn fn, const ReaderCall& call) {
    if (const StreamFn stream = StreamFor(fileType)) {
        // Read into a context of its own: a file that turns out to need
        // reading whole leaves nothing behind.
        LoadContext part;
        part.TakeSettingsOf(ctx);
        bool done = false;
        try {
            qv::TaskScope task(part.Task());
            const qv::gateway::ReaderTimer reading;
            done = stream(part, file, Streaming().blockBytes);
        } catch (...) {
            // Out of memory or a fault: what was read before it is kept, as
            // when the file is read whole.
            ctx.AppendFrom(part);
            throw;
        }
        if (done) ctx.AppendFrom(part);
        else ctx.Log(DateTimeText() + " Line numbers go back: reading the whole file");
        return done;
    }
    if (!ReadsForward(fileType)) return false;
    // Fed line by line: the reader keeps nothing of a line for long.
    const StreamingSizes sizes = Streaming();
    arrayIterator forward;
    forward.stream = std::make_shared<LineStream>(sizes.blockBytes, sizes.reuseBlocks);
    forward.keepLines = sizes.keepLines;
    std::string error;
    if (!forward.stream->Open(file, error, ctx.listedBytes, ctx.listedStamp)) {
        NoteOpenFailed(ctx, file, error);
        return true;
    }
    {
        const qv::gateway::ReaderTimer reading;
        fn(ctx, &forward, file, call);
    }
    if (forward.stream->Failed()) NoteReadFailed(ctx, file, forward.stream->Error());
    ctx.NoteFileRead(file.string(), forward.stream->Notices());
    return true;
}

bool PeekIsGzip(const FileRef& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char magic[2] = {};
    const bool gzip = ::pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
    ::close(fd);
    return gzip;
}

// Plans the ranges of a big plain file of a kind read in ranges; false when
// it is read as one.
// The ranges cover the file up to its listed size: what was added since is
// not read, as a file read forward does not read it.
bool PlanFileRanges(const FileRef& file, int64_t fileType, uint64_t listedBytes, std::vector<qv::FileRange>& ranges) {
    const ReaderRow* row = RangeRowFor(fileType);
    const StreamingSizes sizes = Streaming();
    if (!row || sizes.rangeBytes == 0) return false;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const uint64_t size = listedBytes == LineStream::kSizeWhenOpened ? uint64_t(st.st_size) : listedBytes;
    if (size < 2 * sizes.rangeBytes) return false;
    // Compressed text has no place to begin reading but its start.
    if (PeekIsGzip(file)) return false;
    ranges = qv::PlanRanges(file, size, sizes.rangeBytes, sizes.maxRanges, row->rangeCut);
    return ranges.size() > 1;
}

// The file's lines, read whole; false when it could not be opened.
bool ReadWhole(LoadContext& ctx, const FileRef& file, arrayIterator& whole) {
    TextBuffer buffer;
    std::string error;
    const int rc = ReadWholeFile(file, buffer, error, {}, WholeRead{ctx.listedBytes, ctx.listedStamp});
    if (rc < 0) {
        NoteOpenFailed(ctx, file, error);
        return false;
    }
    if (rc > 0) NoteReadFailed(ctx, file, error);
    whole = arrayIterator(TextLines::FromText(std::move(buffer)));
    return true;
}

}  // namespace

void ReadFile(LoadContext& ctx, const FileRef& file, arrayIterator* lines, int64_t fileType,
              std::vector<qv::FileRange>* ranges) {
    ctx.Log(DateTimeText() + " *** Parsing File " + ShownFileName(file));
    ctx.Log(DateTimeText() + " ***** Detected File Type: " + std::to_string(fileType));
    ReaderFn fn = ReaderFor(fileType);
    if (!fn) return;
    const ReaderRow* row = RowOf(fileType);
    ReaderCall call;
    const bool binary = row && row->form == FileForm::kBinary;
    arrayIterator none;
    arrayIterator* readerLines = binary ? nullptr : (lines ? lines : &none);
    arrayIterator whole;
    if (readerLines && readerLines->unread) {
        if (ranges && PlanFileRanges(file, fileType, ctx.listedBytes, *ranges)) return;
        if (ReadForward(ctx, file, fileType, fn, call)) return;
        if (!ReadWhole(ctx, file, whole)) return;
        readerLines = &whole;
    }
    if (row && row->prepare) {
        row->prepare(ctx, readerLines, call);
        if (readerLines) readerLines->Reset();
    }
    const qv::gateway::ReaderTimer reading;
    fn(ctx, readerLines, file, call);
}

void ReadRange(LoadContext& ctx, const FileRef& file, int64_t fileType, const qv::FileRange& range,
               const qv::RangeCarry* before, std::unique_ptr<qv::RangeCarry>& carry) {
    const ReaderRow* row = RangeRowFor(fileType);
    if (!row) return;
    const StreamingSizes sizes = Streaming();
    if (row->readRange) {
        const qv::gateway::ReaderTimer reading;
        row->readRange(ctx, file, range, before, carry, sizes.blockBytes);
        return;
    }
    // The range's lines fed to the reader as a forward reading feeds a file's.
    arrayIterator forward;
    forward.stream = std::make_shared<LineStream>(sizes.blockBytes, sizes.reuseBlocks);
    forward.keepLines = sizes.keepLines;
    forward.linesBefore = range.linesBefore;
    std::string error;
    if (!forward.stream->OpenRange(file, range.begin, range.end, range.last, range.linesBefore, error,
                                  ctx.listedBytes, ctx.listedStamp)) {
        NoteOpenFailed(ctx, file, error);
        return;
    }
    {
        const qv::gateway::ReaderTimer reading;
        row->read(ctx, &forward, file, ReaderCall{});
    }
    // What the reader writes once its lines are read is the file's last
    // range's to write, or that of the range the file ended in (it got
    // shorter, a read failed): the merge ends the file there.
    if (!range.last && !forward.stream->Failed() && forward.rowsAtEnd >= 0 &&
        size_t(forward.rowsAtEnd) <= ctx.rows.size())
        ctx.rows.resize(size_t(forward.rowsAtEnd));
    if (forward.stream->Failed()) NoteReadFailed(ctx, file, forward.stream->Error());
    ctx.NoteFileRead(file.string(), forward.stream->Notices());
    ctx.endedInFirstLine = forward.stream->EndedInFirstLine();
}

void ReadWholeAfterAll(LoadContext& ctx, const FileRef& file, int64_t fileType) {
    ctx.Log(DateTimeText() + " Line numbers go back: reading the whole file");
    ReaderFn fn = ReaderFor(fileType);
    arrayIterator whole;
    if (!fn || !ReadWhole(ctx, file, whole)) return;
    const ReaderRow* row = RowOf(fileType);
    ReaderCall call;
    if (row && row->prepare) {
        row->prepare(ctx, &whole, call);
        whole.Reset();
    }
    const qv::gateway::ReaderTimer reading;
    fn(ctx, &whole, file, call);
}

}  // namespace qv::app

