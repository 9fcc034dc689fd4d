// The reader table: every row's sample is recognised as its own kind, the
// rows are consistent, and the line source the text readers share.
#include <gtest/gtest.h>

#include <set>

#include "app/FileKinds.h"
#include "app/ParserDispatch.h"
#include "parsers/LineSource.h"
#include "parsers/Readers.h"

namespace {
namespace reader_table_test {

using qv::LoadContext;
using qv::arrayIterator;

namespace {

TEST(ReaderTable, EverySampleIsRecognisedAsItsRow) {
    for (const qv::ReaderRow& r : qv::ReaderRows()) {
        SCOPED_TRACE(std::string(r.name));
        if (r.probe) {
            auto* bytes = reinterpret_cast<const unsigned char*>(r.sample.data());
            EXPECT_EQ(qv::app::ProbeBinaryKind(bytes, r.sample.size()), r.kind);
            // The probe never reaches past what it is given.
            EXPECT_EQ(qv::app::ProbeBinaryKind(bytes, 3), 0);
        } else if (r.nameRule) {
            EXPECT_TRUE(r.nameRule(r.sample));
            EXPECT_EQ(qv::app::ScanLineKind(r.sample).Code(), 0) << "a name rule row's sample must hold no marker";
        } else {
            EXPECT_EQ(qv::app::ScanLineKind(r.sample).Code(), r.kind);
        }
    }
}

// The rows are tried in table order, and where two kinds' markers stand on
// one line the earlier row wins: the order is part of what a file is taken for.
TEST(ReaderTable, RowsKeepTheirOrder) {
    const std::vector<int64_t> expected = {3, 2, 1, 4, 17, 6, 7, 9, 12, 15, 19, 21, 13, 14, 16, 8, 18, 24, 5, 10, 11, 22};
    std::vector<int64_t> kinds;
    for (const qv::ReaderRow& r : qv::ReaderRows()) kinds.push_back(r.kind);
    EXPECT_EQ(kinds, expected);
}

TEST(ReaderTable, RowsAreConsistent) {
    std::set<int64_t> kinds;
    for (const qv::ReaderRow& r : qv::ReaderRows()) {
        SCOPED_TRACE(std::string(r.name));
        EXPECT_TRUE(kinds.insert(r.kind).second) << "one row per kind";
        EXPECT_FALSE(r.name.empty());
        EXPECT_FALSE(r.sample.empty());
        const bool binary = r.form == qv::FileForm::kBinary;
        // A kind is recognised one way: by its bytes, its markers or its name.
        const int ways = (r.probe ? 1 : 0) + (r.headerMarkers.empty() && r.lineMarkers.empty() ? 0 : 1) +
                         (r.nameRule ? 1 : 0);
        EXPECT_EQ(ways, 1);
        EXPECT_EQ(binary, r.probe != nullptr);
        EXPECT_FALSE(binary && r.deferred) << "deferred kinds wait for text tokens";
        if (!r.logText.empty()) {
            EXPECT_EQ(r.logText.rfind(" Pre-parse: File ", 0), 0u);
        }
        EXPECT_EQ(qv::app::KindLogText(r.kind), r.logText);
        EXPECT_EQ(qv::RowOf(r.kind), &r);
        EXPECT_EQ(qv::app::ReaderFor(r.kind), r.read);
    }
    // Codes that are no kind have no row.
    for (int64_t code : {-1, 0, 20, 23, 99}) EXPECT_EQ(qv::RowOf(code), nullptr);
    for (int64_t kind : {12, 21}) EXPECT_TRUE(qv::RowOf(kind)->deferred);
}

TEST(LineSource, PushBackIsCountedOnceAndOwnedLinesStayValid) {
    LoadContext ctx;
    arrayIterator lines = arrayIterator::FromText("one\ntwo\nthree");
    qv::LineSource src(ctx, lines);
    EXPECT_EQ(src.Take(), "one");
    std::string_view peeked;
    ASSERT_TRUE(src.Peek(peeked));
    EXPECT_EQ(peeked, "two");
    EXPECT_EQ(src.Counter(), 1);  // peeked, not yet kept
    src.PutBack(peeked);
    EXPECT_TRUE(src.More());
    EXPECT_EQ(src.Take(), "two");
    EXPECT_EQ(src.Counter(), 2);

    src.PutBackOwned(std::string("made by the reader"));
    ASSERT_TRUE(src.Peek(peeked));
    EXPECT_EQ(peeked, "made by the reader");
    src.Count();
    EXPECT_EQ(src.Take(), "three");
    EXPECT_FALSE(src.More());
    EXPECT_FALSE(src.Peek(peeked));
    EXPECT_EQ(src.Counter(), 4);
    EXPECT_EQ(ctx.linesProcessed, 4);
}

}  // namespace

}  // namespace reader_table_test
}  // namespace
