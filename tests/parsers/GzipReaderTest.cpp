// A gzip file cut short anywhere gives the same text, and the same words
// about the damage, whether it is read in tiny pieces or in one go: what
// zlib has decoded but not yet handed out when the input ends is handed out
// before the end is told.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/FileKinds.h"
#include "parsers/ArrayIterator.h"
#include "parsers/GzipReader.h"
#include "parsers/LineStream.h"

#include "../support/Sanitized.h"

namespace {
namespace gzip_reader_test {

namespace fs = std::filesystem;

using qv::arrayIterator;

namespace {

class TempFile {
public:
    explicit TempFile(const std::string& name)
        : path_(fs::temp_directory_path() / ("qv-gzipreader-" + std::to_string(::getpid()) + "-" + name)) {}
    ~TempFile() {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    const fs::path& Write(const std::string& bytes) const {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
        return path_;
    }

private:
    fs::path path_;
};

std::string Gzip(const std::string& text) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, uLong(text.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = uInt(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Lines with long repeats, so that matches of up to 258 bytes reach across
// every point where a small read stops.
std::string RepetitiveText() {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "row " + std::to_string(i) + " " + std::string(size_t(20 + i * 13 % 300), char('a' + i % 3)) + "\n";
        text += "the same words again, the same words again\r\n";
    }
    return text;
}

// The file's text read through `piece`-byte reads, and the fault told.
std::string ReadInPieces(const fs::path& p, size_t piece, std::string& error) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    std::string text;
    {
        qv::GzipReader in(fd);
        std::vector<char> buf(piece);
        ssize_t n;
        while ((n = in.Read(buf.data(), piece)) > 0) text.append(buf.data(), size_t(n));
        error = in.Error();
    }
    ::close(fd);
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    arrayIterator it = arrayIterator::FromText(text);
    std::vector<std::string> out;
    while (!it.eof()) out.emplace_back(it.ReadLine());
    return out;
}

}  // namespace

TEST(GzipReader, CutAnywhereTinyReadsGiveWhatOneReadGives) {
    const std::string whole = Gzip(RepetitiveText());
    ASSERT_GT(whole.size(), 200u);
    TempFile file("cut.gz");
    int cutsThatKeptText = 0;
    for (size_t cut = 12; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        const fs::path& p = file.Write(whole.substr(0, cut));
        std::string wholeError;
        const std::string text = ReadInPieces(p, size_t(1) << 20, wholeError);
        EXPECT_NE(wholeError.find("its compressed data ends early"), std::string::npos) << wholeError;
        if (!text.empty()) ++cutsThatKeptText;
        for (size_t piece : {size_t(1), size_t(7), size_t(64)}) {
            std::string error;
            EXPECT_EQ(ReadInPieces(p, piece, error), text) << "reads of " << piece;
            EXPECT_EQ(error, wholeError) << "reads of " << piece;
        }
        // Rows read forward through tiny blocks, as a big file is, are the
        // rows of the file read whole.
        std::string readWhole, readWholeError;
        ASSERT_EQ(qv::app::ReadWholeFile(p, readWhole, readWholeError), 1);
        EXPECT_EQ(readWhole, text);
        qv::LineStream in(7);
        std::string openError;
        ASSERT_TRUE(in.Open(p, openError)) << openError;
        std::vector<std::string> rows;
        std::string_view line;
        while (in.Next(line)) rows.emplace_back(line);
        EXPECT_EQ(rows, Lines(readWhole));
        EXPECT_EQ(in.Error(), readWholeError);
    }
    EXPECT_GT(cutsThatKeptText, 100);
}

// A small file's reader takes room by the file's size, not a whole buffer of
// the size a big file is read through: a folder of thousands of small
// files took and freed that much per file.
TEST(GzipReader, ASmallFileTakesRoomByItsSize) {
    // The sanitizers' allocators keep their own books: the C library counts
    // none of what they hand out.
    if (qvtest::kSanitized) GTEST_SKIP() << "the sanitizer's allocator keeps no count the C library can read";
#if defined(__GLIBC__)
    TempFile file("small.gz");
    const std::string text = RepetitiveText();
    const std::string bytes = Gzip(text);
    ASSERT_LT(bytes.size(), 4096u);
    const int fd = ::open(file.Write(bytes).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        const size_t before = mallinfo2().uordblks;
        qv::GzipReader in(fd, bytes.size());
        std::string got(text.size() + 1, '\0');
        EXPECT_EQ(in.Read(got.data(), got.size()), ssize_t(text.size()));
        // zlib's state and its 32 KiB window, and the file's few bytes.
        const size_t taken = mallinfo2().uordblks - before - got.capacity();
        EXPECT_LT(taken, size_t(64) << 10);
    }
    ::close(fd);
#endif
}

// Bytes already read inflate as the file does, with the same words about
// damage and the same places in them.
TEST(GzipReader, BytesInHandReadAsTheFile) {
    const std::string whole = Gzip(RepetitiveText());
    TempFile file("inhand.gz");
    for (size_t cut : {whole.size(), whole.size() - 3, whole.size() / 2, size_t(12)}) {
        SCOPED_TRACE(cut);
        const std::string bytes = whole.substr(0, cut);
        std::string fileError;
        const std::string fromFile = ReadInPieces(file.Write(bytes), size_t(1) << 20, fileError);
        qv::GzipReader in{std::string_view(bytes)};
        std::string text(RepetitiveText().size() + 1, '\0');
        size_t got = 0;
        for (ssize_t n; (n = in.Read(text.data() + got, text.size() - got)) > 0;) got += size_t(n);
        text.resize(got);
        EXPECT_EQ(text, fromFile);
        EXPECT_EQ(in.Error(), fileError);
    }
}

}  // namespace gzip_reader_test
}  // namespace
