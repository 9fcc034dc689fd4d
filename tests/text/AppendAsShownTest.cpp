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

}  // namespace append_as_shown_test
}  // namespace
