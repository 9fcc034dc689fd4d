#include "base/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/BrokenPipe.h"
#include "base/Descriptor.h"
#include "base/FinalAccess.h"
#include "base/WriteRefusal.h"
#include "base/WriteTarget.h"

namespace qv {

namespace {

// Gathers the pieces into large writes to one descriptor and keeps the first
// error; nothing is written after it.
class ChunkWriter {
public:
    explicit ChunkWriter(int fd) : fd_(fd) { pending_.reserve(kChunk); }
    void Fail() {
        if (error_ == 0) error_ = errno;
    }
    void Put(std::string_view piece) {
        if (error_ != 0) return;
        if (pending_.size() + piece.size() > kChunk) {
            WriteAll(pending_);
            pending_.clear();
        }
        if (piece.size() >= kChunk)
            WriteAll(piece);
        else
            pending_.append(piece);
    }
    void Flush() {
        WriteAll(pending_);
        pending_.clear();
    }
    int Error() const { return error_; }

private:
    static constexpr size_t kChunk = 1 << 20;
    void WriteAll(std::string_view text) {
        size_t done = 0;
        while (error_ == 0 && done < text.size()) {
            ssize_t w = ::write(fd_, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && errno == EAGAIN && WaitUntilWritable()) continue;
            if (w < 0) Fail();
            else done += size_t(w);
        }
    }
    // A descriptor of ours left non-blocking by its opener (our output, a
    // pipe) takes the rest once the reader has made room.
    bool WaitUntilWritable() const {
        pollfd p{fd_, POLLOUT, 0};
        return ::poll(&p, 1, -1) > 0 || errno == EINTR;
    }
    int fd_;
    int error_ = 0;
    std::string pending_;
};

// Writes the text into what the name leads to as it is: a device, a pipe or
// a socket named as the target (an export to /dev/null, to a FIFO a script
// reads). Renamed over, it would be replaced by a regular file, which for a
// device breaks every other program that writes to it. A reader that leaves
// early fails the write (EPIPE) and ends nothing else.
bool WriteInPlace(Descriptor fd, const std::function<void(const TextSink&)>& produce) {
    const BrokenPipeHeldBack heldBack;
    ChunkWriter writer(fd.Get());
    produce([&writer](std::string_view piece) { writer.Put(piece); });
    writer.Flush();
    if (!fd.Close()) writer.Fail();
    if (writer.Error() != 0) {
        errno = writer.Error();
        return false;
    }
    return true;
}

// The private temporary the text is written to, beside the file in its
// folder, named after it.
struct Temporary {
    int folder = -1;
    std::string name;
    Descriptor fd;
    void Remove() {
        if (!name.empty()) ::unlinkat(folder, name.c_str(), 0);
        name.clear();
    }
};

// Six letters no other file there has: the random source, or where it
// fails the clock and a count of our own, which two writes never share.
std::string TemporaryName(const std::string& of) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
        static std::atomic<unsigned long> count{0};
        unsigned long seed = (unsigned long)(::clock()) * 2654435761UL + count.fetch_add(1) + unsigned(::getpid());
        for (unsigned char& r : random) r = (unsigned char)(seed >>= 5);
    }
    std::string name = of + ".";
    for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    return name;
}

// Made owner-only, which is what it must be while it is written (a default
// access list of its folder is held shut by that mode too). A folder that
// takes no new files is told as such: the words of the system ("Permission
// denied") would blame the file, which the user may well write.
bool MakeTemporary(int folder, const std::string& of, Temporary& out) {
    out.folder = folder;
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = TemporaryName(of);
        out.fd = Descriptor(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.fd.IsOpen()) {
            out.name = std::move(name);
            return true;
        }
        if (errno == EACCES)
            return RefuseWrite(EACCES, "its folder takes no new files from you, and the text is written to a new "
                                       "file beside it before that takes the file's name");
        if (errno != EEXIST) return false;
    }
    return false;
}

// A write the system refused at the rename: in a sticky folder, another
// user's file may be replaced by its owner and the folder's alone.
bool FailedAtTheRename(const WriteTarget& target, int error) {
    struct stat st {};
    if (error == EPERM && ::fstatat(target.folder.Get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        AnotherUsersName(st, target.folder.Get()))
        return RefuseWrite(EPERM, "it is another user's file in a folder where only a file's owner may replace it");
    errno = error;
    return false;
}

}  // namespace

bool WriteFileWholeOrNothing(const std::filesystem::path& given, const std::function<void(const TextSink&)>& produce,
                             FileAccess access) {
    BeginWriteOf(given);
    WriteTarget target;
    if (!FindWriteTarget(given, target)) return false;
    if (target.inPlace.IsOpen()) return WriteInPlace(std::move(target.inPlace), produce);
    // As `>` and cp, the writer does not replace a file the user may not
    // write (one read-only to them, a colleague's they may only read).
    if (target.replaced.Held() && !target.replaced.MayWrite())
        return errno == EACCES ? RefuseWrite(EACCES, "the file is read-only for you") : false;
    const int folder = target.folder.Get();
    Temporary temp;
    if (!MakeTemporary(folder, target.name, temp)) return false;
    const int fd = temp.fd.Get();
    // As made, the temporary is what a new file of the writer's is there:
    // its owner and group are the ones a new file gets.
    struct stat made {};
    ChunkWriter writer(fd);
    if (::fstat(fd, &made) != 0) writer.Fail();
    try {
        produce([&writer](std::string_view piece) { writer.Put(piece); });
    } catch (...) {
        temp.fd.Reset();
        temp.Remove();
        throw;
    }
    writer.Flush();
    // Only a finished file gets a wider access or another owner. A file
    // written over lends the export its access only while its name still
    // leads to it: one swapped for another file meanwhile (another export,
    // an editor's save by rename) is not the file the user asked to replace,
    // and the export then gets no more than both that file and a new one
    // would give.
    const bool ownerOnly = access == FileAccess::OwnerOnly;
    const ReplacedFile* replaced = target.replaced.Held() ? &target.replaced : nullptr;
    if (writer.Error() == 0 && replaced) KeepUserAttributes(fd, folder, *replaced);
    if (writer.Error() == 0 && !GiveFinalAccess(fd, folder, made, replaced, ownerOnly)) writer.Fail();
    if (writer.Error() == 0 && ::fsync(fd) != 0) writer.Fail();
    // Looked at as late as the descriptor allows: after the flush to disk,
    // which may take long, and before the close and the rename. In what is
    // left of the time, a name swapped then is replaced by a file with the
    // access of the one the user named, read from that file alone, never with
    // any of the swapped file's. rename(2) cannot be told which file it may
    // replace; an exchange of the two names would show the file it displaced,
    // but under a name that whoever swapped the first could swap again. Where
    // a stranger's file is told apart, in a sticky folder, nobody but its
    // owner may swap a name of the writer's or of the folder owner's at all.
    if (writer.Error() == 0 && replaced && !replaced->StillAt(folder, target.name)) {
        if (!GiveNarrowerAccess(fd, folder, made, *replaced, ownerOnly) || ::fsync(fd) != 0) writer.Fail();
    }
    if (!temp.fd.Close()) writer.Fail();
    // Let go of before the rename, which then frees the file at once where
    // it was its last name.
    target.replaced.Release();
    if (writer.Error() == 0 && ::renameat(folder, temp.name.c_str(), folder, target.name.c_str()) != 0) {
        const int error = errno;
        temp.Remove();
        return FailedAtTheRename(target, error);
    }
    if (writer.Error() != 0) {
        temp.Remove();
        errno = writer.Error();
        return false;
    }
    return true;
}

bool WriteFileWholeOrNothing(const std::filesystem::path& path, std::string_view text, FileAccess access) {
    return WriteFileWholeOrNothing(path, [text](const TextSink& sink) { sink(text); }, access);
}

}  // namespace qv

namespace qv {

std::string WriteFailureReason(const std::filesystem::path& path, int error) {
    // The system's words name no pipe ("No such device or address", "Broken
    // pipe") and blame the file where the writer refused it for a reason of
    // its own; what the user needs to know is who did not read, or why.
    std::string words = RefusalWords(path, error);
    if (!words.empty()) return words;
    if (error == EPIPE) return "the program reading from it stopped before the end";
    return std::strerror(error);
}

}  // namespace qv
