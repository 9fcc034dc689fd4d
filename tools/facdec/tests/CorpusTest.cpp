// Structure and values of the public Facility vectors, against what two
// independent decoders found in them (their wording differs from ours).
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

using namespace facdec_test;

namespace {

// One row of vectors.tsv, with the members in column order. The tests use name (the key into the
// other decoder's blocks), hex and summary; the remaining columns are read too because position
// alone tells them apart.
struct Vector {
    std::string name, family, profile, operation, hex, summary;
};

std::string corpus(const std::string& rel) {
    return std::string(QV_CORPUS_DIR) + "/qsig_facility/" + rel;
}

// A file that cannot be opened gives an empty list and no error, which is why the fixture looks
// for the file first.
std::vector<Vector> loadVectors() {
    std::vector<Vector> out;
    std::ifstream in(corpus("vectors.tsv"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        // A separate stream for the row keeps a short one from reading on into the next; its
        // absent columns stay empty.
        std::istringstream f(line);
        Vector v;
        std::getline(f, v.name, '\t');
        std::getline(f, v.family, '\t');
        std::getline(f, v.profile, '\t');
        std::getline(f, v.operation, '\t');
        std::getline(f, v.hex, '\t');
        std::getline(f, v.summary, '\t');
        out.push_back(v);
    }
    return out;
}

// "=== name family" blocks of the other library's decode.
std::map<std::string, std::string> loadBlocks(const std::string& file) {
    std::map<std::string, std::string> blocks;
    std::ifstream in(corpus(file));
    std::string line, current;
    while (std::getline(in, line)) {
        // A heading switches the block that later lines go to. With "=== foo bar" the extraction
        // stops at the blank, so current becomes foo.
        if (line.rfind("=== ", 0) == 0) {
            std::istringstream f(line.substr(4));
            f >> current;
            continue;
        }
        // Lines ahead of the first heading belong to no vector and are dropped.
        if (!current.empty()) blocks[current] += line + "\n";
    }
    return blocks;
}

// Matches do not overlap: "aa" is counted twice in "aaaa", since the search resumes behind the
// whole match. The needle must not be empty, or the position would never advance.
size_t countOf(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
    return n;
}

// Reduces two spellings of a problem name to a comparable form by dropping blanks, digits and
// punctuation as well as case. The cast matters because std::isalpha is undefined for negative
// char values.
std::string lettersLower(std::string_view s) {
    std::string out;
    for (char c : s)
        if (std::isalpha(static_cast<unsigned char>(c))) out.push_back(static_cast<char>(std::tolower(c)));
    return out;
}

// Gives upper-case pairs without separators, the form a raw dump takes once withoutBlanks has
// joined it: "AB" becomes 4142.
std::string hexOf(std::string_view s) {
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Operation names in the analyser's summary that are spelt differently here.
std::string ourOperationName(const std::string& theirs) {
    static const std::map<std::string, std::string> renamed = {
        {"callTransferIdentify", "callTransferIdentity"},
        {"connectedName", "connectName"},
        {"callRerouteing", "callRerouting"},
    };
    const auto it = renamed.find(theirs);
    return it == renamed.end() ? theirs : it->second;
}

// True when every Invoke of the element names a local operation and carries
// an argument: only then is the operation's name line written.
bool everyInvokeShowsItsOperation(const std::vector<uint8_t>& e) {
    const uint32_t n = static_cast<uint32_t>(e.size());
    // Components start at offset 3, behind the identifier, a one-octet length and the protocol
    // profile. An element with no Invoke at all gives true.
    for (uint32_t pos = 3; pos < n;) {
        const facdec::ElementHeader h = facdec::readHeader(e.data() + pos, n - pos);
        if (h.tag == 0xA1) {
            const uint8_t* c = e.data() + pos + h.contentOffset;
            const uint32_t len = h.contentLength;
            uint32_t at = facdec::readHeader(c, len).consumed;  // invoke id
            // The linked id is optional and sits between the invoke id and the operation, so it
            // has to be stepped over before the operation's tag is tested.
            if (at < len && c[at] == 0x80) at += facdec::readHeader(c + at, len - at).consumed;
            if (at >= len || c[at] != 0x02) return false;
            at += facdec::readHeader(c + at, len - at).consumed;
            // Nothing follows the operation, so there is no argument. In A1 06 02 01 05 02 01 00
            // the offset goes 3, then 6, which equals the length, and the result is false.
            if (at >= len) return false;
        }
        pos += h.consumed;
    }
    return true;
}

std::string withoutBlanks(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\n') out.push_back(c);
    return out;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

// The number after the last "= " of a line, as text.
std::string valueAfterEquals(const std::string& line) {
    // Takes the first word behind the last "= ", so "  invokeId Integer(2 0x02) = 5" gives 5. A
    // line without "= " gives an empty string, which callers must expect.
    const size_t at = line.rfind("= ");
    if (at == std::string::npos) return {};
    std::istringstream in(line.substr(at + 2));
    std::string token;
    in >> token;
    return token;
}

bool isKnownOperation(const std::string& name) {
    for (int i = 0; i < facdec::sizeArgumentParseFuncs; ++i)
        if (name == facdec::argumentParseFuncs[i].name) return true;
    return false;
}

class Corpus : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running; otherwise a checkout without
        // the corpus would fail on the vector count.
        if (!std::ifstream(corpus("vectors.tsv"))) GTEST_SKIP() << "corpus folder " << QV_CORPUS_DIR << "/qsig_facility not found";
        vectors = loadVectors();
        libpri = loadBlocks("libpri_decode.txt");
    }
    std::vector<Vector> vectors;
    std::map<std::string, std::string> libpri;
};

} // namespace

TEST_F(Corpus, EveryVectorDecodesWithTheSameComponents) {
    // Pins the size of the corpus, since a cut-off file would let the loop below pass with few
    // vectors checked.
    ASSERT_EQ(vectors.size(), 263u);
    const std::pair<const char*, const char*> kinds[] = {{"INVOKE Component", "RoseAPDU InvokePDU: "},
                                                         {"RESULT Component", "RoseAPDU ReturnResultPDU: "},
                                                         {"ERROR Component", "RoseAPDU ReturnErrorPDU: "},
                                                         {"REJECT Component", "RoseAPDU RejectPDU: "},
                                                         {"nfe NetworkFacilityExtension", "    Network Facility Extension: Len: "}};
    for (const Vector& v : vectors) {
        const std::string tree = decodeHex(v.hex);
        ASSERT_EQ(tree.rfind(I(1, "Facility Ie Data: \n"), 0), 0u) << v.name;
        // Looked up with find, because operator[] would add an empty block for an absent name and
        // hide the gap.
        const auto it = libpri.find(v.name);
        ASSERT_NE(it, libpri.end()) << v.name;
        for (const auto& [theirs, ours] : kinds)
            EXPECT_EQ(countOf(tree, ours), countOf(it->second, theirs)) << v.name << " " << theirs << "\n" << tree;
    }
}

// Walks the other decoder's lines and looks for the counterpart of each id, entity and problem in
// our tree. The totals at the end guard against a pass in which no line matched.
TEST_F(Corpus, InvokeIdsEntitiesAndProblemsAgree) {
    const std::map<std::string, std::string> problemTitle = {{"General", "GeneralProblem"},
                                                             {"Invoke", "InvokeProblem"},
                                                             {"Result", "ReturnResultProblem"},
                                                             {"Error", "ReturnErrorProblem"}};
    int ids = 0, entities = 0, problems = 0;
    for (const Vector& v : vectors) {
        const std::string tree = decodeHex(v.hex);
        const std::vector<std::string> block = linesOf(libpri[v.name]);
        // A Reject with a NULL invoke id prints no problem line in our tree, so its problem must
        // not be looked for.
        const bool hasInvokeId = libpri[v.name].find("invokeId Integer") != std::string::npos;
        std::string problemLine, problemName;
        for (const std::string& l : block) {
            if (startsWith(l, "  invokeId Integer(2 0x02) = ")) {
                const std::string n = valueAfterEquals(l);
                // One octet FF reads as 255 here but as -1 when taken as signed, so the two texts
                // cannot be compared.
                if (n.empty() || n[0] == '-') continue;  // kept unsigned here
                // The line feed ends the number; without it, id 5 would also be found in
                // "invokeId: 52".
                EXPECT_NE(tree.find("invokeId: " + n + "\n"), std::string::npos) << v.name;
                ++ids;
            }
            for (const char* e : {"sourceEntity", "destinationEntity"}) {
                if (!startsWith(l, std::string("  ") + e + " Context Specific")) continue;
                const std::string want = std::string(e) + ": " + (valueAfterEquals(l) == "0" ? "endPINX" : "anyTypeOPINX");
                EXPECT_NE(tree.find(want), std::string::npos) << v.name << " " << want;
                ++entities;
            }
            for (const auto& [kind, title] : problemTitle) {
                if (!hasInvokeId || !startsWith(l, "  problem" + kind + " Context Specific")) continue;
                const std::string line = title + ": ";
                const size_t at = tree.find(line);
                ASSERT_NE(at, std::string::npos) << v.name;
                const std::string ours = tree.substr(at, tree.find('\n', at) - at);
                EXPECT_NE(ours.find("(" + valueAfterEquals(l) + ")"), std::string::npos) << v.name << ": " << ours;
                // Only the name between the title and the bracket is kept, "initiatorReleasing"
                // from "InvokeProblem: initiatorReleasing(4)". It is compared after the loop, when
                // the line carrying the other decoder's name has been read too.
                if (kind == "Invoke") problemLine = ours.substr(line.size(), ours.find('(') - line.size());
                ++problems;
            }
            if (startsWith(l, "  problem = Invoke: ")) problemName = l.substr(l.find(": ") + 2);
        }
        if (!problemLine.empty()) {
            EXPECT_EQ(lettersLower(problemLine), lettersLower(problemName)) << v.name;
        }
    }
    EXPECT_GT(ids, 250);
    EXPECT_GT(entities, 100);
    EXPECT_EQ(problems, 3);  // the fourth has a NULL invoke id, and so no problem line
}

TEST_F(Corpus, OperationNamesAndStringsAppear) {
    int names = 0, strings = 0;
    for (const Vector& v : vectors) {
        const std::string tree = decodeHex(v.hex);
        const std::string compact = withoutBlanks(tree);
        // The summary describes the whole element, so a single Invoke without a name line rules
        // out the name check for all of them.
        const bool named = everyInvokeShowsItsOperation(octets(v.hex));
        std::istringstream summary(v.summary);
        std::string word, previous;
        while (named && summary >> word) {
            if (previous == "INV:") {
                const std::string name = ourOperationName(word);
                if (isKnownOperation(name)) {
                    EXPECT_NE(tree.find(I(3, name + ":\n")), std::string::npos) << v.name << " " << name << "\n"
                                                                                  << tree;
                    ++names;
                }
            }
            previous = word;
        }
        for (const std::string& l : linesOf(libpri[v.name])) {
            const size_t open = l.find("= \"");
            if (open == std::string::npos || l.back() != '"') continue;
            // Cuts out the text between the quotes: 3 skips the equals sign, blank and opening
            // quote, and 4 also drops the closing one. For x = "AB" the size is 8 and open is 2,
            // giving 2 characters from offset 5.
            const std::string s = l.substr(open + 3, l.size() - open - 4);
            if (s.empty() || s.size() > 15) continue;  // would be split over lines
            // A string counts as shown either in quotes or as octets in a raw dump, where the hex
            // may run across a line break; compact has those breaks removed.
            const bool shown = tree.find("\"" + s + "\"") != std::string::npos ||
                               compact.find(hexOf(s)) != std::string::npos;
            EXPECT_TRUE(shown) << v.name << " " << s << "\n" << tree;
            ++strings;
        }
    }
    EXPECT_GT(names, 80);
    EXPECT_GT(strings, 150);
}
