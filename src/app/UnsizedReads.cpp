#include "app/UnsizedReads.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "app/FileKinds.h"
#include "parsers/GzipReader.h"

namespace qv::app {
namespace {

// The most one read asks for: whole pages, as some of these files take no
// other reads (/proc/self/pagemap gives 8-byte entries only).
constexpr uint64_t kMostRead = uint64_t(6000000) / 4096 * 4096;

// What every worker holds of such files' texts, and which of them reads on
// past the bytes each may hold.
struct Shared {
    std::mutex mutex;
    std::condition_variable free;
    bool readingOn = false;
    std::thread::id reader;  // the one reading on, while readingOn
    uint64_t held = 0;
    uint64_t most = 0;
};

Shared& TheShared() {
    static Shared s;
    return s;
}

// One file's share: its text's bytes, and (once taken) the right to read on.
class Hold {
public:
    Hold() = default;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() {
        Shared& s = TheShared();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.held -= bytes_;
        if (readingOn_) {
            s.readingOn = false;
            s.reader = std::thread::id();
            s.free.notify_all();
        }
    }
    void Add(uint64_t bytes) {
        Shared& s = TheShared();
        std::lock_guard<std::mutex> lock(s.mutex);
        bytes_ += bytes;
        s.held += bytes;
        s.most = std::max(s.most, s.held);
    }
    // Waits until no other file is read on past the bytes each may hold.
    // The one that is lets go when its lines have been read: no wait of
    // its reader is for this one's. A thread that reads on already (a file
    // read within the reading of another) goes on at once.
    void TakeReadingOn() {
        Shared& s = TheShared();
        std::unique_lock<std::mutex> lock(s.mutex);
        if (s.readingOn && s.reader == std::this_thread::get_id()) return;
        s.free.wait(lock, [&] { return !s.readingOn; });
        s.readingOn = true;
        s.reader = std::this_thread::get_id();
        readingOn_ = true;
    }

private:
    uint64_t bytes_ = 0;
    bool readingOn_ = false;
};

// The text read, with its share.
UnsizedText Keep(UnsizedText& out, std::shared_ptr<Hold>& hold) {
    out.hold = std::move(hold);
    return std::move(out);
}

}  // namespace

bool ShowsKnownKind(std::string_view first, bool named) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(first.data());
    if (ProbeBinaryKind(bytes, std::min<size_t>(first.size(), 12)) != 0) return true;
    std::string inflated;
    if (first.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
        // What these bytes inflate to, as far as they go (they are the start
        // of the file only: the end of their stream is no fault here).
        qv::GzipReader gzip(first);
        inflated.resize(first.size());
        size_t got = 0;
        for (ssize_t n; got < inflated.size() && (n = gzip.Read(inflated.data() + got, inflated.size() - got)) > 0;)
            got += size_t(n);
        inflated.resize(got);
        first = inflated;
    }
    if (named) return first.find('\0') == std::string_view::npos;
    while (!first.empty()) {
        const size_t end = std::min(first.find_first_of("\r\n"), first.size());
        if (ScanLineKind(first.substr(0, end)).Code() != 0) return true;
        first.remove_prefix(std::min(end + 1, first.size()));
    }
    return false;
}

UnsizedText ReadUnsized(const std::function<ssize_t(char*, size_t)>& read, bool named, const StreamingSizes& sizes) {
    const uint64_t most = sizes.unsizedBytes;
    UnsizedText out;
    auto hold = std::make_shared<Hold>();
    ssize_t n = 1;
    // Reads up to `upTo` bytes of text in reads that grow with it (most such
    // files are a few kilobytes); false once the file has ended or failed.
    auto readTo = [&](uint64_t upTo) {
        while (n > 0 && out.text.size() < upTo) {
            const uint64_t ask = std::clamp<uint64_t>(out.text.size(), 65536, kMostRead);
            const size_t at = out.text.size();
            const size_t want = size_t(std::min<uint64_t>(ask, upTo - at));
            out.text.resize(at + want);
            n = read(out.text.data() + at, want);
            // A read that would wait (the file is opened not to) finds the
            // end of what the file holds now: /proc/kmsg gives the kernel's
            // messages not yet read, then more only as they come.
            if (n < 0 && errno == EAGAIN) n = 0;
            if (n < 0) out.readErrno = errno;
            out.text.resize(at + (n > 0 ? size_t(n) : 0));
            hold->Add(n > 0 ? uint64_t(n) : 0);
        }
        return n > 0;
    };
    const uint64_t look = std::min(sizes.unsizedLookBytes, most);
    // Open: what was read so far is not all the file holds.
    bool open = readTo(look);
    if (open && out.text.size() < most) {
        // Binary, or text of no kind that is read: what was read is the file.
        if (!ShowsKnownKind(std::string_view(out.text.data(), out.text.size()), named)) return Keep(out, hold);
        open = readTo(std::max(look, std::min(sizes.unsizedAtOnceBytes, most)));
        if (open && out.text.size() < most) {
            hold->TakeReadingOn();
            open = readTo(most);
        }
    }
    if (open) {
        // Read to the most: one more read tells whether that was all.
        char more[4096];
        n = read(more, sizeof more);
        if (n < 0 && errno != EAGAIN) out.readErrno = errno;
        out.more = n > 0;
    }
    return Keep(out, hold);
}

UnsizedHeld UnsizedHeldSoFar() {
    Shared& s = TheShared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return {s.held, s.most};
}

void ResetMostUnsizedHeld() {
    Shared& s = TheShared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.most = s.held;
}

}  // namespace qv::app
