#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/Md5.h"

namespace {
namespace md5_test {

// The published test suite of the algorithm, and inputs around the block
// and padding edges fed whole and in pieces of every size.
TEST(Md5, PublishedSuiteAndPiecesOfAnySize) {
    struct Case {
        std::string input, hex;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::Md5::Hex(qv::Md5::Of(c.input)), c.hex) << c.input;
        for (size_t piece = 1; piece <= 7; ++piece) {
            qv::Md5 m;
            for (size_t at = 0; at < c.input.size(); at += piece) m.Update(std::string_view(c.input).substr(at, piece));
            EXPECT_EQ(qv::Md5::Hex(m.Finish()), c.hex) << c.input << " in pieces of " << piece;
        }
    }
    // Lengths on each side of a block and of the room the length needs.
    for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
        const std::string input(n, 'q');
        qv::Md5 m;
        m.Update(input.substr(0, n / 3));
        m.Update(input.substr(n / 3));
        EXPECT_EQ(m.Finish(), qv::Md5::Of(input)) << n;
        // Finished, it starts afresh.
        EXPECT_EQ(qv::Md5::Hex(m.Finish()), "d41d8cd98f00b204e9800998ecf8427e");
    }
    EXPECT_EQ(qv::Md5::RawOf("abc").size(), 16u);
    EXPECT_EQ(qv::Md5::Hex(qv::Md5::Of(std::string(1000000, 'a'))), "7707d6ae4e027c70eea2a935c2296f21");
}

// Nothing added changes nothing, wherever it comes: also a view of no bytes
// and no address while part of a block waits (the sanitizer trees check that
// no byte is copied from nowhere).
TEST(Md5, EmptyPiecesAddNothing) {
    const std::string_view nowhere;
    ASSERT_EQ(nowhere.data(), nullptr);
    const std::string block(64, 'b');
    struct Case {
        std::vector<std::string_view> pieces;
        std::string whole;
    };
    const Case cases[] = {
        {{"ab", nowhere, "c"}, "abc"},
        {{nowhere, "abc", nowhere}, "abc"},
        {{"a", std::string_view("xyz", 0), "bc"}, "abc"},
        {{block, nowhere, "c"}, block + "c"},
        {{std::string_view(block).substr(0, 63), nowhere, nowhere, "b"}, block},
    };
    for (const Case& c : cases) {
        qv::Md5 m;
        for (std::string_view piece : c.pieces) m.Update(piece);
        EXPECT_EQ(m.Finish(), qv::Md5::Of(c.whole)) << c.whole;
    }
}

}  // namespace md5_test
}  // namespace
