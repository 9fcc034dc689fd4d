// The message list's table model: a painted cell is made alone, and shows the
// same text as the row of the exports.
#include <gtest/gtest.h>

#include "app/App.h"
#include "app/MessageExport.h"
#include "app/UiHost.h"
#include "model/MessageList.h"
#include "ui/main_window/MessageTableModel.h"

namespace {
namespace message_table_model_test {

using namespace qv::ui;

using qv::app::App;
using qv::app::HeadlessUi;
using qv::MessagePtr;

TEST(MessageTableModelTest, ACellIsMadeAloneAndIsTheExportsCell) {
    App& app = App::ResetForTesting();
    app.SetUi(std::make_shared<HeadlessUi>());
    app.SetLoadWorkers(1);
    ASSERT_TRUE(app.ParseFiles({std::string(QV_FIXTURE_DIR) + "/callmanager/sdl-cluster.txt"}, true));
    ASSERT_NE(app.Working().msgList, nullptr);
    MessageTableModel model;
    model.SetList(app.Working().msgList);
    ASSERT_EQ(model.rowCount(), app.Working().msgList->GetNumMessages());
    ASSERT_GT(model.rowCount(), 10);

    // In list order, then after a sort by time (rows show other positions).
    for (bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted by time" : "list order");
        if (sorted) model.sort(0, Qt::DescendingOrder);
        for (int r = 0; r < model.rowCount(); ++r) {
            MessagePtr m = model.MessageAtRow(r);
            ASSERT_NE(m, nullptr);
            const qv::app::MessageRow row = qv::app::BuildMessageRow(*m);
            for (int c = 0; c < model.columnCount(); ++c) {
                const uint64_t before = qv::app::CellsBuiltOnThisThread();
                const QString shown = model.index(r, c).data(Qt::DisplayRole).toString();
                EXPECT_EQ(qv::app::CellsBuiltOnThisThread() - before, 1u)
                    << "row " << r << " column " << c << ": painting one cell made others";
                EXPECT_EQ(shown.toStdString(), row[size_t(c)]) << "row " << r << " column " << c;
            }
            // Colours make no text.
            const uint64_t before = qv::app::CellsBuiltOnThisThread();
            model.index(r, 3).data(Qt::BackgroundRole);
            model.index(r, 3).data(Qt::ForegroundRole);
            EXPECT_EQ(qv::app::CellsBuiltOnThisThread(), before);
        }
    }
    EXPECT_FALSE(model.index(model.rowCount(), 0).data(Qt::DisplayRole).isValid());
}

}  // namespace message_table_model_test
}  // namespace
