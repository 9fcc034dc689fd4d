// Random and mutated inputs, from a fixed seed: every decode ends, stays in
// its input (run under the address sanitizer to see that) and writes a tree
// of well-formed lines; the interactive loop answers every line once.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>

using namespace facdec_test;

namespace {

// Feeds random and damaged elements to decodeFacility and random text to runInteractive. The
// starting elements come from the fifth tab-separated column of the corpus rows, after a header
// line, plus four built-in ones; without a corpus file only the built-in ones remain. Both octet
// tests go through decodeExact, which decodes from a tightly sized copy and hands the text to
// checkTree. A fatal assertion there only returns from the helper, so the tests ask
// HasFatalFailure after each input and stop with its index.
std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    std::ifstream in(std::string(QV_CORPUS_DIR) + "/qsig_facility/vectors.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string field;
        for (int i = 0; i < 5; ++i) std::getline(f, field, '\t');
        out.push_back(octets(field));
    }
    // Hand-made shapes, so the test means something without the corpus too.
    for (const char* hex : {"1C 16 91 A1 13 02 01 07 02 01 14 30 0B 0A 01 01 0A 01 02 80 03 31 32 33",
                            "1C 00 9F A1 80 02 01 03 02 01 13 30 80 0A 01 01 30 80 80 01 31 00 00 00 00 00 00",
                            "1C 00 9F AA 06 80 01 00 82 01 00 A4 06 02 01 01 81 01 02",
                            "1C 00 9F A1 14 02 01 01 02 01 50 30 0C A5 03 0A 01 04 0A 01 01 A1 02 80 00"})
        out.push_back(octets(hex));
    return out;
}

void checkTree(const std::string& tree, size_t inputSize) {
    // Output may grow only in proportion to the input: 30 octets may give at most 400 * 30 + 400 =
    // 12400 characters.
    ASSERT_LE(tree.size(), 400 * inputSize + 400);
    size_t start = 0;
    while (start < tree.size()) {
        size_t end = tree.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "tree must end with a line feed";
        const std::string_view line(tree.data() + start, end - start);
        const size_t blanks = line.find_first_not_of(' ');
        if (blanks != std::string_view::npos) {
            ASSERT_EQ(blanks % 4, 0u) << line;
        }
        start = end + 1;
    }
}

void decodeExact(const std::vector<uint8_t>& v) {
    // An exact-size heap copy: a read past the end is a sanitizer error.
    auto p = std::make_unique<uint8_t[]>(v.size() + (v.empty() ? 1 : 0));
    // A vector can own spare capacity after edits, where a stray read could go unnoticed. Empty
    // input gets one octet of storage, but the length passed on stays 0.
    std::copy(v.begin(), v.end(), p.get());
    const std::string tree = facdec::decodeFacility(p.get(), static_cast<uint32_t>(v.size()), 1);
    checkTree(tree, v.size());
}

} // namespace

TEST(Fuzz, RandomOctets) {
    std::mt19937 rng(20240607);
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> v(rng() % 300);
        for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
        if (v.size() >= 3 && rng() % 4 != 0) {
            // Three in four inputs of at least 3 octets get the first and third octets that the
            // built-in seeds use. Octet 1 stays random, so the length it gives seldom fits the
            // real size.
            v[0] = 0x1C;
            v[2] = rng() % 2 ? 0x9F : 0x91;
        }
        if (v.size() >= 4 && rng() % 2) {
            const uint8_t tags[] = {0xA1, 0xA2, 0xA3, 0xA4, 0x8B, 0xAA};
            v[3] = tags[rng() % 6];
        }
        decodeExact(v);
        if (HasFatalFailure()) FAIL() << "input " << i;
    }
}

TEST(Fuzz, MutatedElements) {
    const std::vector<std::vector<uint8_t>> base = seeds();
    const uint8_t interesting[] = {0x00, 0x02, 0x05, 0x0A, 0x30, 0x31, 0x7F, 0x80, 0x81,
                                   0x82, 0x84, 0x85, 0x87, 0xA0, 0xA1, 0xA3, 0xA5, 0xFF};
    std::mt19937 rng(7);
    for (int i = 0; i < 4000; ++i) {
        // The pick depends on the number of seeds, so a failing index names the same input only
        // with the same corpus.
        std::vector<uint8_t> v = base[rng() % base.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !v.empty(); ++e) {
            const size_t at = rng() % v.size();
            switch (rng() % 5) {
            case 0: v[at] = static_cast<uint8_t>(rng()); break;
            case 1: v[at] = interesting[rng() % sizeof interesting]; break;
            case 2: v.resize(at + 1); break;
            case 3: v.insert(v.begin() + static_cast<long>(at), interesting[rng() % sizeof interesting]); break;
            case 4: {
                // Takes 0 to 15 octets, fewer near the end: at = 20 of 24 gives at most 4. They
                // are copied out first because vector::insert must not be given a range from the
                // vector itself.
                const size_t len = std::min<size_t>(rng() % 16, v.size() - at);
                std::vector<uint8_t> slice(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(at + len));
                v.insert(v.begin() + static_cast<long>(rng() % v.size()), slice.begin(), slice.end());
                break;
            }
            }
        }
        // 4094 is the largest count passesDecodeGate accepts, and decodeExact calls the decoder
        // without that gate.
        if (v.size() > 4094) v.resize(4094);
        decodeExact(v);
        if (HasFatalFailure()) FAIL() << "input " << i;
    }
}

TEST(Fuzz, RandomTextThroughTheInteractiveLoop) {
    const char alphabet[] = "0123456789abcdefABCDEF 1C9FA1 \t\r\v\fGxyz-+q";
    std::mt19937 rng(99);
    std::string input;
    int lines = 0;
    for (int i = 0; i < 400; ++i) {
        std::string line = rng() % 2 ? "1C0" : "";
        const size_t n = rng() % (i % 50 == 0 ? 20000 : 200);
        for (size_t k = 0; k < n; ++k) line.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
        // An exact quit would end the loop and leave the later lines unanswered; the blank makes
        // it an ordinary line.
        if (line == "quit") line += " ";
        input += line + "\n";
        ++lines;
    }
    std::FILE* in = fmemopen(input.data(), input.size(), "r");
    std::FILE* out = std::tmpfile();
    ASSERT_EQ(facdec::runInteractive(in, out), 0);
    std::rewind(out);
    std::string got;
    char buf[65536];
    for (size_t k; (k = std::fread(buf, 1, sizeof buf, out)) > 0;) got.append(buf, k);
    std::fclose(in);
    std::fclose(out);
    size_t begins = 0, ends = 0, prompts = 0;
    for (size_t p = 0; (p = got.find(facdec::kBeginFrame, p)) != std::string::npos; ++p) ++begins;
    for (size_t p = 0; (p = got.find(facdec::kEndFrame, p)) != std::string::npos; ++p) ++ends;
    for (size_t p = 0; (p = got.find(facdec::kPrompt, p)) != std::string::npos; ++p) ++prompts;
    EXPECT_EQ(begins, static_cast<size_t>(lines));
    EXPECT_EQ(ends, static_cast<size_t>(lines));
    // The sample tree printed at the start has a prompt but no frames, so 400 lines give 400 of
    // each frame and 401 prompts.
    EXPECT_EQ(prompts, static_cast<size_t>(lines) + 1);
    EXPECT_EQ(got.substr(got.size() - facdec::kPrompt.size()), facdec::kPrompt);
}
