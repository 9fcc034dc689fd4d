#include <gtest/gtest.h>

#include <string>

#include "text/Text.h"

namespace {
namespace append_as_shown_test {

using qv::text::AppendAsShown;

// A cell's bytes as the list shows them: UTF-8 kept (non-characters too),
// each byte that starts no well-formed character one U+FFFD (a cut
// character, an overlong form, a surrogate, a code past U+10FFFF), and a
// byte-order mark dropped where it opens the cell only.
TEST(Text, CellBytesAppendAsShown) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, want;
    } cases[] = {
        {"plain\ttext", "plain\ttext"},
        {std::string("n\0ul", 4), std::string("n\0ul", 4)},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBE", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBE"},
        {"a\xFF" "b\x80", "a" + r + "b" + r},
        {"\xE2\x82x\xF0\x9F\x98", r + r + "x" + r + r + r},
        {"\xC2\xC2\xA9", r + "\xC2\xA9"},
        {"\xC0\x80\xE0\x80\x80", r + r + r + r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xF4\x90\x80\x80\xF8\x88", r + r + r + r + r + r},
        {"\xEF\xBB\xBFx\xEF\xBB\xBF", "x\xEF\xBB\xBF"},
    };
    for (const Case& c : cases) {
        std::string out = "kept|";
        AppendAsShown(out, c.in);
        EXPECT_EQ(out, "kept|" + c.want) << c.in;
    }
}

// A name as a note, the progress box and the debug log show it: on one line,
// with nothing that could start another or turn what follows around; the
// rest of it, UTF-8 included, as it is.
TEST(Text, EscapeControlsKeepsANameOnOneLine) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"trace.log", "trace.log"},
        {"caf\xC3\xA9 \xE2\x82\xAC.log", "caf\xC3\xA9 \xE2\x82\xAC.log"},
        {"back\\slash", "back\\slash"},
        {"evil\nfake.log: it holds 9 calls", "evil\\nfake.log: it holds 9 calls"},
        {"a\tb\rc", "a\\tb\\rc"},
        {std::string("nul\0\x1b[31mred\x7f", 13), "nul\\x00\\x1b[31mred\\x7f"},
        // C1 controls, line and paragraph separators, turns of direction.
        {"n\xC2\x85l \xE2\x80\xA8 \xE2\x80\xA9", "n\\u0085l \\u2028 \\u2029"},
        {"gol.\xE2\x80\xAEgol", "gol.\\u202egol"},
        // Bytes that start no character, as the bytes they are.
        {"caf\xE9.log \xE2\x82", "caf\\xe9.log \\xe2\\x82"},
    };
    for (const Case& c : cases) EXPECT_EQ(qv::text::EscapeControls(c.in), c.want) << c.in;
}

}  // namespace append_as_shown_test
}  // namespace
