// The message list of a big trace as a user works it: the Timestamp heading
// turns the rows over without sorting them again, a search is judged beside
// the window while the window goes on answering (with the busy cursor), Copy
// gives the rows' text, written away from the window's thread, and the pane
// shows a message with a line of a megabyte at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "../filtering/FilterTestMessages.h"
#include "TestUiHost.h"
#include "app/App.h"
#include "app/MessageExport.h"
#include "app/Preferences.h"
#include "model/MessageBlocks.h"
#include "model/MessageList.h"
#include "text/Text.h"
#include "ui/application/WindowRegistry.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"
#include "ui/main_window/SearchRun.h"

namespace {
namespace message_list_work_test {

using namespace qv::ui;
using qv::Message;
using qv::MessageList;
using qv::MessagePtr;
using qv::app::TheApp;

namespace {

// A SIP proxy trace of `count` messages, `perStamp` of them at each time in
// turn; every 97th names the needle in its subject.
QString WriteTrace(const QTemporaryDir& dir, int count, int perStamp) {
    const QString path = dir.filePath(QString("trace-%1.log").arg(count));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    std::string text;
    for (int i = 0; i < count; ++i) {
        const int stamp = i / perStamp;
        char time[64];
        std::snprintf(time, sizeof time, "2024-01-02 10:%02d:%02d.%03d", stamp / 60000 % 60, stamp / 1000 % 60,
                      stamp % 1000);
        const std::string n = std::to_string(i);
        text += std::string(time) + "\tRX\tINVITE sip:" + n + "@10.0.0.1 SIP/2.0\n";
        text += "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bK-" + n + "\n";
        text += "From: <sip:1000@10.0.0.2>;tag=f" + n + "\nTo: <sip:" + n + "@10.0.0.1>\n";
        text += "Call-ID: call-" + n + "@10.0.0.2\nCSeq: 1 INVITE\n";
        if (i % 97 == 5) text += "Subject: a Needle in call " + n + "\n";
        text += "Content-Length: 0\n\n";
    }
    file.write(text.data(), qint64(text.size()));
    return path;
}

// The messages the rows show, top to bottom.
std::vector<const Message*> Shown(const MessageTableModel& model) {
    std::vector<const Message*> out;
    for (int r = 0; r < model.rowCount(); ++r) out.push_back(model.MessageAtRow(r).get());
    return out;
}

// What Copy should give for all rows: each row's cells by tabs, rows by line ends.
QString AllRowsText(const MessageTableModel& model) {
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c) cells << model.index(r, c).data().toString();
        rows << cells.join('\t');
    }
    return rows.join('\n');
}

// A SIP message whose Call-ID cannot be made away from the window's thread
// (the window itself paints it): a writing of the rows that fails.
struct SipFailingAwayFromTheWindow : filtertest::TestSip {
    explicit SipFailingAwayFromTheWindow(std::function<void()> fail)
        : TestSip("INVITE", "INVITE", "call-f"), fail_(std::move(fail)) {}
    std::string_view GetCallId() const override {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) fail_();
        return TestSip::GetCallId();
    }
    std::function<void()> fail_;
};

// The SIP rows of `list` shown in the main window, as a load hands them over.
void ShowSipList(LumetraWindow& w, std::shared_ptr<const MessageList> list) {
    auto found = std::make_shared<qv::containsMessageType>();
    found->containsSIPMessage = true;
    w.SetNewMessageList(std::move(list), found);
}

// The text Copy gives for row `row`: its cells whole, by tabs.
QByteArray RowText(const MessageTableModel& model, int row) {
    QStringList cells;
    for (int c = 0; c < model.columnCount(); ++c) cells << model.index(row, c).data(kCopyTextRole).toString();
    return cells.join('\t').toUtf8();
}

class MessageListWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ui = std::make_shared<uitest::TestUi>();
        windows = uitest::FreshWindows(ui);
    }
    void TearDown() override { windows.reset(); }

    // The window on screen and active, with `file` opened from the command line.
    LumetraWindow& Open(const QString& file) {
        TheApp().cliArgs = {"/opt/quorvane/quorvane", file.toStdString()};
        LumetraWindow& w = windows->Main();
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        w.ProcessCliArgs();
        return w;
    }
    static void PressHeading(LumetraWindow& w, int section) {
        QHeaderView* header = w.ListBox1()->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    QTemporaryDir dir;
    std::shared_ptr<uitest::TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
};

}  // namespace

// Messages of one time stamp stay together whichever way the rows run, and
// the latest first is the list read from its end: equal times too come the
// other way round, as they would in a list turned over, and a second press
// gives the list's own order back. A sort of the rows again would have kept
// equal times in list order both ways.
TEST_F(MessageListWorkTest, TheTimestampHeadingTurnsTheRowsOver) {
    LumetraWindow& w = Open(WriteTrace(dir, 12, 3));
    MessageTableModel& model = *w.ListModel();
    const std::vector<const Message*> listed = Shown(model);
    const std::string pane = const_cast<Message*>(listed[4])->Decode(true);
    ASSERT_EQ(listed.size(), 12u);
    ASSERT_EQ(listed[0]->GetEpochTimestampGMT(), listed[2]->GetEpochTimestampGMT());
    const std::vector<const Message*> turned(listed.rbegin(), listed.rend());
    w.ListBox1()->selectRow(4);
    for (const auto& want : {turned, listed, turned}) {
        PressHeading(w, 0);
        EXPECT_TRUE(Shown(model) == want);
        // The highlighted message stays highlighted where it went.
        EXPECT_EQ(model.MessageAtRow(w.ListBox1()->currentIndex().row()).get(), listed[4]);
        EXPECT_EQ(w.EditField1()->toPlainText().toStdString(), pane);
    }
}

// A search of a big list is judged on the workers: when the search timer
// fires, the window's thread is back at once, with the busy cursor and the
// rows it had, and what the user does meanwhile is done at once (a key in
// the list moves its row; a box changed asks for the rows again, and they
// come once, with the box and the search both applied). The rows then are
// those the search always gave: the messages whose decoded text holds the
// text, letter case ignored.
TEST_F(MessageListWorkTest, ASearchOfABigListRunsBesideTheWindow) {
    struct Case {
        const char* name;
        std::function<void(LumetraWindow&)> meanwhile;
        bool sipShown;  // the SIP rows afterwards
    };
    const Case cases[] = {
        {"a key in the list",
         [](LumetraWindow& w) {
             QTest::keyClick(w.ListBox1(), Qt::Key_Down);  // the first row
             QTest::keyClick(w.ListBox1(), Qt::Key_End);
             EXPECT_EQ(w.ListBox1()->currentIndex().row(), w.ListModel()->rowCount() - 1);
         },
         true},
        {"a box unchecked", [](LumetraWindow& w) { QTest::keyClick(w.SIPMsgsCheckbox(), Qt::Key_Space); }, false},
    };
    const QString file = WriteTrace(dir, int(SearchRun::kFromMessages) + 4000, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows.reset();
        windows = uitest::FreshWindows(ui);
        LumetraWindow& w = Open(file);
        MessageTableModel& model = *w.ListModel();
        const std::vector<const Message*> all = Shown(model);
        ASSERT_GE(all.size(), size_t(SearchRun::kFromMessages));
        std::vector<const Message*> found;
        for (const Message* m : all)
            if (qv::text::IContains(const_cast<Message*>(m)->Decode(true), "needle")) found.push_back(m);
        ASSERT_GT(found.size(), 10u);

        bool sawBusy = false, sawOldRows = false;
        // Connected after the window's own handler: runs as soon as it returns.
        const auto link = QObject::connect(w.SearchKeyTimer(), &QTimer::timeout, &w, [&] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            sawBusy = cursor && cursor->shape() == Qt::BusyCursor;
            sawOldRows = Shown(model) == all;
            c.meanwhile(w);
        });
        const int64_t runs = w.FilterRunCount();
        w.SearchBox()->setFocus();
        QTest::keyClicks(w.SearchBox(), "nEEdle");
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.FilterRunCount() > runs && !QGuiApplication::overrideCursor(); },
                                    20000));
        QObject::disconnect(link);
        EXPECT_TRUE(sawBusy);
        EXPECT_TRUE(sawOldRows);
        ASSERT_TRUE(uitest::DeliverQueuedEvents());
        EXPECT_EQ(w.FilterRunCount(), runs + 1);
        EXPECT_TRUE(Shown(model) == (c.sipShown ? found : std::vector<const Message*>{}));
        EXPECT_EQ(w.messagesDisplayedText()->text(), QString("Msgs Displayed: %1").arg(model.rowCount()));
    }
}

// Select All + Copy of a big list: the rows' text is written away from the
// window's thread, from the rows as they were shown (latest first here),
// and a list changed right after the copy does not change what it gives.
TEST_F(MessageListWorkTest, CopyGivesTheRowsAsShownWrittenOffTheWindowThread) {
    LumetraWindow& w = Open(WriteTrace(dir, 5000, 2));
    MessageTableModel& model = *w.ListModel();
    PressHeading(w, 0);
    const QString want = AllRowsText(model);
    ASSERT_TRUE(want.contains("call-4999@10.0.0.2"));
    w.ListBox1()->setFocus();
    const uint64_t cells = qv::app::CellsBuiltOnThisThread();
    QTest::keySequence(w.ListBox1(), QKeySequence::SelectAll);
    QTest::keySequence(w.ListBox1(), QKeySequence::Copy);
    EXPECT_EQ(qv::app::CellsBuiltOnThisThread(), cells) << "the window's thread wrote the rows";
    QTest::keyClick(w.SIPMsgsCheckbox(), Qt::Key_Space);
    ASSERT_EQ(model.rowCount(), 0);
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->hasText());
    EXPECT_EQ(mime->text(), want);
    EXPECT_EQ(mime->data("text/plain"), want.toUtf8());
}

// A cell of a megabyte shows its head only (the delegate shapes what it is
// given, on every paint), cut before a character that straddles the cut;
// the copy of its row carries it whole.
TEST_F(MessageListWorkTest, AHugeCellShowsItsHeadAndCopiesWhole) {
    // "\xC3\xA9" (é) takes the cut's last byte and the one after it.
    const std::string callId = "big-" + std::string(qv::text::kCellBytes - 5, 'a') + "\xC3\xA9" +
                               std::string(size_t(1) << 20, 'b') + "@10.0.0.2";
    const QString path = dir.filePath("huge.log");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        std::string text;
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            text += "2024-01-02 10:00:0" + n + ".000\tRX\tINVITE sip:" + n + "@10.0.0.1 SIP/2.0\n";
            text += "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bK-" + n + "\n";
            text += "From: <sip:1000@10.0.0.2>;tag=f" + n + "\nTo: <sip:" + n + "@10.0.0.1>\n";
            text += "Call-ID: " + (i == 1 ? callId : "call-" + n + "@10.0.0.2") + "\nCSeq: 1 INVITE\n";
            text += "Content-Length: 0\n\n";
        }
        file.write(text.data(), qint64(text.size()));
    }
    LumetraWindow& w = Open(path);
    MessageTableModel& model = *w.ListModel();
    ASSERT_EQ(model.rowCount(), 3);
    const QString whole = QString::fromUtf8(callId.data(), qsizetype(callId.size()));
    const QModelIndex cell = model.index(1, 7);
    const QString shown = cell.data(Qt::DisplayRole).toString();
    EXPECT_EQ(shown.toUtf8().size(), qsizetype(qv::text::kCellBytes - 1)) << "not cut before the straddling character";
    EXPECT_TRUE(whole.startsWith(shown));
    EXPECT_EQ(cell.data(kCopyTextRole).toString(), whole);
    // A short cell is shown as it is.
    EXPECT_EQ(model.index(2, 7).data(Qt::DisplayRole).toString(), "call-2@10.0.0.2");

    w.ListBox1()->setFocus();
    QTest::keySequence(w.ListBox1(), QKeySequence::SelectAll);
    QTest::keySequence(w.ListBox1(), QKeySequence::Copy);
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    const QStringList rows = mime->text().split('\n');
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].section('\t', 7, 7), whole);
}

// A line of a megabyte (a Call-ID) laid out whole held the window for a
// second or more when its message was picked: the pane shows such a line in
// pieces of at most 4,000 characters on lines of their own (a character of
// two UTF-16 units kept whole), every character there in order, and a copy
// joins the pieces again.
TEST_F(MessageListWorkTest, ALineOfAMegabyteShowsInPiecesAndCopiesWhole) {
    constexpr qsizetype kPiece = 4000;
    std::string phones;  // U+1F4DE, each two UTF-16 units: some straddle a piece's end
    for (int i = 0; i < 3000; ++i) phones += "\xF0\x9F\x93\x9E";
    const std::string callId = "big-" + std::string(size_t(1) << 20, 'c') + phones + "@10.0.0.2";
    const QString path = dir.filePath("long-line.log");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        std::string text;
        for (int i = 0; i < 2; ++i) {
            const std::string n = std::to_string(i);
            text += "2024-01-02 10:00:0" + n + ".000\tRX\tINVITE sip:" + n + "@10.0.0.1 SIP/2.0\n";
            text += "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bK-" + n + "\n";
            text += "Call-ID: " + (i == 1 ? callId : "call-" + n + "@10.0.0.2") + "\nCSeq: 1 INVITE\n";
            text += "Content-Length: 0\n\n";
        }
        file.write(text.data(), qint64(text.size()));
    }
    LumetraWindow& w = Open(path);
    ASSERT_EQ(w.ListModel()->rowCount(), 2);
    const std::string decodedUtf8 = w.ListModel()->MessageAtRow(1)->Decode(true);
    const QString decoded = QString::fromUtf8(decodedUtf8.data(), qsizetype(decodedUtf8.size()));
    const qsizetype idLine = decoded.indexOf("Call-ID: big-");
    ASSERT_GE(idLine, 0);
    QWindow* window = w.windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, {},
                      w.ListBox1()->viewport()->mapTo(&w, w.ListBox1()->visualRect(w.ListModel()->index(1, 5)).center()));
    QPlainTextEdit* pane = w.EditField1();
    ASSERT_FALSE(pane->document()->isEmpty());

    QString joined;
    for (QTextBlock b = pane->document()->begin(); b.isValid(); b = b.next()) {
        EXPECT_LE(b.text().size(), kPiece) << "line " << b.blockNumber() << " laid out whole";
        if (!b.text().isEmpty()) {
            EXPECT_FALSE(b.text().back().isHighSurrogate()) << "a character cut in two";
        }
        joined += b.text();
    }
    EXPECT_TRUE(joined == QString(decoded).remove('\n')) << "a character missing or out of order";

    // The user drags from the Call-ID line's start to the start of the line
    // below, its second piece, and copies; then copies the whole pane.
    const QTextBlock idBlock = pane->document()->findBlockByNumber(int(decoded.left(idLine).count('\n')));
    const QPoint from = pane->viewport()->mapTo(&w, pane->cursorRect(QTextCursor(idBlock)).center());
    const QPoint to = pane->viewport()->mapTo(&w, pane->cursorRect(QTextCursor(idBlock.next())).center());
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QTest::mouseMove(window, (from + to) / 2);
    QTest::mouseMove(window, to);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->hasFocus(); }));
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text() == decoded.mid(idLine, kPiece)) << "a piece's break copied";
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text() == decoded) << "the copy is not the message";
}

// Select All + Copy of a list whose first rows hold Call-IDs of megabytes,
// ahead of many rows of the usual size, puts the whole text on the
// clipboard. The room for a stretch of rows was told from its first rows
// alone (here about a hundred gigabytes for the first stretch): the
// allocation failed, and the clipboard stayed empty.
TEST_F(MessageListWorkTest, CopyOfRowsOfMegabytesAheadOfManyRowsGivesTheWholeText) {
    LumetraWindow& w = Open(WriteTrace(dir, 1, 1));
    // Few workers make long stretches, whose guess grew with them.
    TheApp().SetLoadWorkers(2);
    constexpr int kHuge = 64, kUsual = 200000;
    auto list = std::make_shared<MessageList>();
    const MessagePtr huge = filtertest::Sip("INVITE", "INVITE", "big-" + std::string(size_t(4) << 20, 'x') + "@10.0.0.2");
    const MessagePtr usual = filtertest::Sip();
    for (int i = 0; i < kHuge + kUsual; ++i) list->AddMessage(i < kHuge ? huge : usual);
    ShowSipList(w, list);
    MessageTableModel& model = *w.ListModel();
    ASSERT_EQ(model.rowCount(), kHuge + kUsual);
    const QByteArray hugeRow = RowText(model, 0), usualRow = RowText(model, kHuge);
    ASSERT_GT(hugeRow.size(), 4 << 20);

    w.ListBox1()->setFocus();
    QTest::keySequence(w.ListBox1(), QKeySequence::SelectAll);
    QTest::keySequence(w.ListBox1(), QKeySequence::Copy);
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    const QByteArray text = mime->data("text/plain");
    EXPECT_EQ(text.size(), kHuge * (hugeRow.size() + 1) + kUsual * (usualRow.size() + 1) - 1);
    EXPECT_TRUE(text.startsWith(hugeRow + '\n'));
    const qsizetype usualFrom = kHuge * (hugeRow.size() + 1);
    EXPECT_EQ(text.mid(usualFrom - hugeRow.size() - 1, hugeRow.size() + usualRow.size() + 2),
              hugeRow + '\n' + usualRow + '\n');
    EXPECT_TRUE(text.endsWith('\n' + usualRow));
    EXPECT_TRUE(ui->messages.empty());
}

// A copy whose rows cannot be written says so in a box, soon after the keys
// and without a paste: why, where it is known (no memory for the text), and
// the clipboard holds no part of the rows.
TEST_F(MessageListWorkTest, ACopyWhoseRowsCannotBeWrittenSaysWhyInABox) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string box;
    };
    const Case cases[] = {
        {"no memory", [] { throw std::bad_alloc(); },
         "The selected rows could not be copied: there is not enough memory for their text. "
         "Copy fewer rows at a time."},
        {"another failure", [] { throw std::runtime_error("the cell could not be made"); },
         "The selected rows could not be copied (the cell could not be made)."},
    };
    LumetraWindow& w = Open(WriteTrace(dir, 1, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui->messages.clear();
        auto list = std::make_shared<MessageList>();
        list->AddMessage(filtertest::Sip());
        list->AddMessage(qv::MakeMessage<SipFailingAwayFromTheWindow>(c.fail));
        list->AddMessage(filtertest::Sip());
        ShowSipList(w, list);
        ASSERT_EQ(w.ListModel()->rowCount(), 3);
        w.ListBox1()->setFocus();
        QTest::keySequence(w.ListBox1(), QKeySequence::SelectAll);
        QTest::keySequence(w.ListBox1(), QKeySequence::Copy);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ui->messages.empty(); }, 20000));
        EXPECT_EQ(ui->messages, std::vector<std::string>{c.box});
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        ASSERT_NE(mime, nullptr);
        EXPECT_TRUE(mime->data("text/plain").isEmpty());
    }
}

// The heading's sort on lists in and out of time order: ascending is the
// stable order by time, descending that order read from its end, and a
// row held (as the selection holds it) stays on its message.
TEST(MessageTableModelSort, DescendingIsAscendingReadFromTheEnd) {
    qv::app::App::ResetForTesting();
    struct Case {
        const char* name;
        std::vector<int64_t> seconds;    // each message's time, in list order
        std::vector<int64_t> ascending;  // positions, earliest first
    };
    const Case cases[] = {
        {"in order, with ties", {1, 1, 2, 2, 2, 5}, {1, 2, 3, 4, 5, 6}},
        {"out of order, with ties", {3, 1, 2, 1, 3, 2}, {2, 4, 3, 6, 1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = std::make_shared<MessageList>();
        for (int64_t s : c.seconds) {
            auto m = qv::MakeMessage<Message>("entry");
            m->epochMsecTimestamp = s * 1000;
            list->AddMessage(m);
        }
        MessageTableModel model;
        model.SetList(list);
        const QPersistentModelIndex held = model.index(1, 3);
        const std::vector<int64_t> descending(c.ascending.rbegin(), c.ascending.rend());
        for (const auto& [order, want] : {std::pair{Qt::DescendingOrder, descending},
                                          std::pair{Qt::AscendingOrder, c.ascending},
                                          std::pair{Qt::DescendingOrder, descending}}) {
            model.sort(0, order);
            std::vector<int64_t> positions;
            for (int r = 0; r < model.rowCount(); ++r) positions.push_back(model.PositionOfRow(r));
            EXPECT_EQ(positions, want);
            EXPECT_EQ(model.PositionOfRow(held.row()), 2);
            EXPECT_EQ(held.column(), 3);
        }
    }
}

}  // namespace message_list_work_test
}  // namespace
