#include "base/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/BrokenPipe.h"
#include "base/Descriptor.h"
#include "base/FinalAccess.h"
#include "base/IdMapping.h"
#include "base/TemporaryFile.h"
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

// What becomes of a regular file at the name, or of a free name.
enum class Plan {
    kPrivate,  // replaced by a new file only its owner may use (the program's own files)
    kNew,      // replaced by a new file as `>` makes one there (a free name, a file planted in /tmp)
    kOver,     // the file written over: replaced where a new file carries all it did, else written into
};

Plan PlanFor(const WriteTarget& target, FileAccess access, const IdView& ids) {
    if (access == FileAccess::OwnerOnly) return Plan::kPrivate;
    if (!target.replaced.Held()) return Plan::kNew;
    // Whoever left their file in a sticky folder others may write into does
    // not get to read what is written there: the export is a new file, never
    // written into theirs.
    if (AnotherUsersName(target.replaced.Stat(), target.folder.Get(), ids)) return Plan::kNew;
    return Plan::kOver;
}

// Finds where the text goes and what becomes of the file there. A file to be
// written over is opened for writing now, with the user's own rights, before
// any text is made: as `>` and `cp`, the writer does not replace a file the
// user may not write (one read-only to them, a colleague's they may only
// read), and the kernel alone says which those are.
bool FindTargetAndPlan(const std::filesystem::path& given, FileAccess access, const IdView& ids,
                       WriteTarget& target, Plan& plan) {
    for (int looks = 0; looks < 40; ++looks) {
        target = WriteTarget();
        if (!FindWriteTarget(given, ids, target)) return false;
        if (target.inPlace.IsOpen()) return true;
        plan = PlanFor(target, access, ids);
        if (plan != Plan::kOver) return true;
        switch (target.replaced.OpenForWriting(target.folder.Get(), target.name)) {
            case ReplacedFile::kHeld:
                return true;
            case ReplacedFile::kFailed:
                return errno == EACCES ? RefuseWrite(EACCES, "the file is read-only for you") : false;
            case ReplacedFile::kLookAgain:
                break;
        }
    }
    return RefuseWrite(EAGAIN, "its name kept leading to other files while it was looked at");
}

// Made owner-only, which is what it must be while it is written (a default
// access list of its folder is held shut by that mode too). A folder that
// takes no new files is told as such: the words of the system ("Permission
// denied", "Operation not permitted") would blame the file, which the user
// may well write.
bool MakeTemporary(int folder, const std::string& of, bool fileThere, Beside& out) {
    if (MakeBeside(folder, of, 0600, out)) return true;
    if (errno != EACCES && errno != EPERM) return false;
    std::string words = errno == EACCES ? "its folder takes no new files from you"
                                        : "the system lets no new file be made in its folder";
    if (fileThere) words += ", and the text is first written whole to a new file beside it";
    return RefuseWrite(errno, std::move(words));
}

// A write the system refused at the rename: in a sticky folder, another
// user's file may be replaced by its owner and the folder's alone.
bool FailedAtTheRename(const WriteTarget& target, int error, const IdView& ids) {
    struct stat st {};
    if (error == EPERM && ::fstatat(target.folder.Get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        AnotherUsersName(st, target.folder.Get(), ids))
        return RefuseWrite(EPERM, "it is another user's file in a folder where only a file's owner may replace it");
    errno = error;
    return false;
}

// The finished temporary, synced (unless `synced` already), takes the file's
// name.
bool RenameOver(WriteTarget& target, Beside& temp, const IdView& ids, bool synced = false) {
    if ((!synced && ::fsync(temp.fd.Get()) != 0) || !temp.fd.Close()) return false;
    // Let go of before the rename, which then frees the file at once where
    // it was its last name.
    target.replaced.Release();
    if (::renameat(temp.folder, temp.name.c_str(), temp.folder, target.name.c_str()) != 0) {
        const int error = errno;
        temp.Remove();
        return FailedAtTheRename(target, error, ids);
    }
    temp.Keep();
    return true;
}

// Copies the whole temporary into the file open at `to`, from its start:
// in the kernel where it can, else, from where the kernel stopped, through a
// buffer (a file system or a sandbox without the call).
bool CopyWhole(int from, int to) {
    struct stat st {};
    if (::fstat(from, &st) != 0) return false;
    off_t in = 0, out = 0;
    while (in < st.st_size) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(st.st_size - in), 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == ENOSPC || errno == EIO || errno == EDQUOT || errno == EFBIG)) return false;
        break;
    }
    if (in >= st.st_size) return true;
    // Only what is left, up to 1 MiB: every page of a buffer costs its first
    // touch.
    std::string buffer(size_t(std::min<off_t>(st.st_size - in, off_t(1) << 20)), '\0');
    while (in < st.st_size) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), in);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {  // cut meanwhile by someone else: not the whole text
            errno = EIO;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(to, buffer.data() + done, size_t(got - done), out);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return false;
            done += put;
            out += put;
        }
        in += got;
    }
    return true;
}

// Writes the text into the file itself, as `>` does: its owner, group,
// list, attributes and other names stay what they were, and the kernel has
// already said the user may write it. The whole text is on disk in the
// temporary first; if the copy fails part-way, the temporary is kept and
// named, so the user never has neither text. A lock on the file keeps two
// such writes at once from mixing: each cuts and fills it whole in turn.
bool WriteIntoTheFile(WriteTarget& target, Beside& temp, const struct stat& made, const IdView& ids) {
    if (!MakePrivate(temp.fd.Get(), made) || ::fsync(temp.fd.Get()) != 0) return false;
    Descriptor file = target.replaced.TakeWriteFd();
    // A file system without locks (or a sandbox that refuses them) does not
    // stop the write: only two at once could then mix.
    while (::flock(file.Get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    // Swapped for another file meanwhile (an editor's save by rename, a
    // member's rename in a team's folder): the file the user named is no
    // longer there to write into, and what is there now was not looked at.
    // The text then takes the name as a new private file of the user's,
    // which gives nobody anything.
    if (!target.replaced.StillAt(target.folder.Get(), target.name)) {
        file.Reset();
        return RenameOver(target, temp, ids);
    }
    bool copied = ::ftruncate(file.Get(), 0) == 0 && CopyWhole(temp.fd.Get(), file.Get()) && ::fsync(file.Get()) == 0;
    copied = file.Close() && copied;
    if (!copied) {
        const int error = errno;
        const std::string kept = temp.name;
        temp.Keep();
        return RefuseWrite(error, std::string(std::strerror(error)) + "; the whole text is kept in " + kept +
                                      " beside it");
    }
    return true;
}

bool HasOtherNames(const ReplacedFile& held) {
    struct stat now {};
    return ::fstat(held.Fd(), &now) != 0 || now.st_nlink > 1;
}

bool OthersMayWriteInto(int folder) {
    struct stat dir {};
    return ::fstat(folder, &dir) != 0 || (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Gives the complete temporary what the plan says, and puts the text where
// it goes.
bool Finish(WriteTarget& target, Plan plan, Beside& temp, const struct stat& made, const IdView& ids) {
    const int fd = temp.fd.Get();
    const int folder = target.folder.Get();
    switch (plan) {
        case Plan::kPrivate:
            if (!MakePrivate(fd, made)) return false;
            break;
        case Plan::kNew:
            if (!GiveWhatANewFileGets(fd, folder, target.name, made)) return false;
            break;
        case Plan::kOver: {
            // A hard link in a folder others may write into may have been
            // made there by one of them, to aim the export at a file of their
            // choosing (where the system lets anyone link any file): such a
            // file is replaced under this name only, its other names keeping
            // their text, or not written at all.
            const bool planted = HasOtherNames(target.replaced) && OthersMayWriteInto(folder);
            if (!CarryOver(fd, made, target.replaced, ids, planted)) {
                if (planted)
                    return RefuseWrite(EACCES, "it has other names (hard links), one of which another user may have "
                                               "made in a folder others may write into, and such a file is not "
                                               "written into");
                return WriteIntoTheFile(target, temp, made, ids);
            }
            // Looked at as late as can be, after the flush to disk, which
            // may take long: a name that leads elsewhere by now (a second
            // export of the file that ended first, an editor's save) is
            // replaced only by what that file carries too, else by a file of
            // the user's alone.
            if (::fsync(fd) != 0) return false;
            if (target.replaced.StillAt(folder, target.name) || NameCarriesTheSame(folder, target.name, fd, ids))
                return RenameOver(target, temp, ids, true);
            if (!MakePrivate(fd, made)) return false;
            break;
        }
    }
    return RenameOver(target, temp, ids);
}

}  // namespace

bool WriteFileWholeOrNothing(const std::filesystem::path& given, const std::function<void(const TextSink&)>& produce,
                             FileAccess access) {
    BeginWriteOf(given);
    const IdView ids = IdView::OfThisProcess();
    WriteTarget target;
    Plan plan = Plan::kNew;
    if (!FindTargetAndPlan(given, access, ids, target, plan)) return false;
    if (target.inPlace.IsOpen()) return WriteInPlace(std::move(target.inPlace), produce);
    Beside temp;
    if (!MakeTemporary(target.folder.Get(), target.name, target.replaced.Held(), temp)) return false;
    // As made, the temporary is what a new file of the writer's is there:
    // its owner and group are the ones a new file gets.
    struct stat made {};
    ChunkWriter writer(temp.fd.Get());
    if (::fstat(temp.fd.Get(), &made) != 0) writer.Fail();
    produce([&writer](std::string_view piece) { writer.Put(piece); });
    writer.Flush();
    if (writer.Error() != 0) {
        errno = writer.Error();
        return false;
    }
    return Finish(target, plan, temp, made, ids);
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
