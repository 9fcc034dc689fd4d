#include "ui/main_window/MessagePane.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <vector>

namespace qv::ui {

namespace {

// The block state of a piece that goes on the line of the block before it.
constexpr int kContinues = 1;

QColor PieceShade() { return QColor(236, 236, 236); }

}  // namespace

MessagePane::MessagePane(QWidget* parent) : QPlainTextEdit(parent) {
    // Nobody edits the pane: shading the pieces needs no undo history.
    document()->setUndoRedoEnabled(false);
}

void MessagePane::ShowText(const QString& text) {
    pieces_ = false;
    // Where each piece after a line's first starts in the text shown, and
    // the block numbers of the pieces, first pieces included.
    std::vector<int> continuing, shaded;
    QString shown;
    int block = 0;
    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0) lineEnd = text.size();
        const qsizetype length = lineEnd - lineStart;
        if (length > kPieceChars) {
            if (!pieces_) {
                shown.reserve(text.size() + text.size() / kPieceChars + 1);
                shown.append(QStringView(text).left(lineStart));
                pieces_ = true;
            }
            shaded.push_back(block);
            for (qsizetype at = lineStart; at < lineEnd;) {
                qsizetype end = std::min(lineEnd, at + kPieceChars);
                // A character of two UTF-16 units stays whole on one piece.
                if (end < lineEnd && text.at(end - 1).isHighSurrogate()) --end;
                if (at != lineStart) {
                    shown.append(QLatin1Char('\n'));
                    ++block;
                    continuing.push_back(block);
                    shaded.push_back(block);
                }
                shown.append(QStringView(text).mid(at, end - at));
                at = end;
            }
        } else if (pieces_) {
            shown.append(QStringView(text).mid(lineStart, length));
        }
        if (lineEnd == text.size()) break;
        if (pieces_) shown.append(QLatin1Char('\n'));
        ++block;
        lineStart = lineEnd + 1;
    }
    setPlainText(pieces_ ? shown : text);
    if (!pieces_) return;
    QTextDocument* doc = document();
    for (int n : continuing) doc->findBlockByNumber(n).setUserState(kContinues);
    QTextBlockFormat shade;
    shade.setBackground(PieceShade());
    for (int n : shaded) {
        QTextCursor cursor(doc->findBlockByNumber(n));
        cursor.mergeBlockFormat(shade);
    }
}

// The selection as the message has it: a piece's line break is none of the
// message's.
QMimeData* MessagePane::createMimeDataFromSelection() const {
    if (!pieces_) return QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor selection = textCursor();
    const int start = selection.selectionStart(), end = selection.selectionEnd();
    QString text;
    bool first = true;
    for (QTextBlock b = document()->findBlock(start); b.isValid() && b.position() <= end; b = b.next()) {
        if (!first && b.userState() != kContinues) text.append(QLatin1Char('\n'));
        first = false;
        const int from = std::max(start, b.position()) - b.position();
        const int to = std::min(end, b.position() + b.length() - 1) - b.position();
        if (to > from) text.append(QStringView(b.text()).mid(from, to - from));
    }
    auto* mime = new QMimeData;
    mime->setText(text);
    return mime;
}

}  // namespace qv::ui
