#include "Facdec.h"

#include "Decoder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/types.h>
#include <cstdlib>
#include <memory>
#include <vector>

namespace facdec {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A pair reads like "%2hhx" for the forms that matter: two digits, or one
// digit followed by something else; anything not led by a digit is 0.
uint8_t pairValue(char a, char b) {
    const int hi = hexValue(a);
    if (hi < 0) return 0;
    const int lo = hexValue(b);
    if (lo < 0) return static_cast<uint8_t>(hi);
    return static_cast<uint8_t>(hi * 16 + lo);
}

void writeAll(std::FILE* out, std::string_view s) {
    if (!s.empty()) std::fwrite(s.data(), 1, s.size(), out);
}

// Pushes the output out; false when any write so far failed (errno kept in err).
bool flushed(std::FILE* out, int& err) {
    errno = 0;
    if (std::fflush(out) == 0 && !std::ferror(out)) return true;
    err = errno != 0 ? errno : EIO;
    return false;
}

// Output that could not be written is lost, so the run must not end as a
// success. A reader that went away needs no word; anything else (a full
// disk) gets one line on standard error.
int writeFailed(int err) {
    if (err != EPIPE) std::fprintf(stderr, "facdec: cannot write the output: %s\n", std::strerror(err));
    return kWriteFailed;
}

} // namespace

int32_t facilityStringToBytes(std::string_view text, uint8_t* bytes) {
    uint64_t pairs = 0;
    char first = 0;
    bool haveFirst = false;
    for (const char c : text) {
        if (isBlank(c)) continue;
        if (!haveFirst) {
            first = c;
            haveFirst = true;
            continue;
        }
        if (pairs < kBufferSize) bytes[pairs] = pairValue(first, c);
        ++pairs;
        haveFirst = false;
    }
    return pairs > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(pairs);
}

bool passesDecodeGate(int32_t count) {
    return count > 0 && count < static_cast<int32_t>(kBufferSize) - 1;
}

void decodeHexText(std::string_view text, uint8_t* bytes, std::string& out) {
    const int32_t count = facilityStringToBytes(text, bytes);
    if (!passesDecodeGate(count)) return;
    Out sink(out);
    decodeQ931FacilityAsn(sink, bytes, static_cast<uint32_t>(count), 1);
}

int runInteractive(std::FILE* in, std::FILE* out) {
    std::vector<uint8_t> bytes(kBufferSize, 0);
    std::string answer;
    decodeHexText(kSampleHex, bytes.data(), answer);
    writeAll(out, answer);

    char* raw = nullptr;
    size_t capacity = 0;
    int err = 0;
    for (;;) {
        writeAll(out, kPrompt);
        // Nobody left to answer to, or nowhere to write: stop rather than
        // decode into the void.
        if (!flushed(out, err)) break;
        // getline reads a line of any length whole, so one request is never
        // split in two; end of input or a read error ends the program as
        // "quit" would, instead of answering an empty stream for ever.
        const ssize_t got = ::getline(&raw, &capacity, in);
        if (got < 0) break;
        std::string_view line(raw, static_cast<size_t>(got));
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (line == "quit") break;
        answer.assign(kBeginFrame);
        decodeHexText(line, bytes.data(), answer);
        answer.append(kEndFrame);
        writeAll(out, answer);
    }
    std::free(raw);
    if (err == 0) flushed(out, err);
    return err == 0 ? 0 : writeFailed(err);
}

int runMain(int argc, const char* const* argv, std::FILE* in, std::FILE* out) {
    if (argc == 2) {
        std::vector<uint8_t> bytes(kBufferSize, 0);
        std::string answer;
        decodeHexText(argv[1], bytes.data(), answer);
        writeAll(out, answer);
    } else if (argc <= 1) {
        return runInteractive(in, out);
    } else {
        writeAll(out, kUsage);
    }
    int err = 0;
    return flushed(out, err) ? 0 : writeFailed(err);
}

} // namespace facdec
