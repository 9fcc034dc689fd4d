/*
 * Keeps the head in the line edit and, beside it, a function that makes the whole text; the Copy
 * key and the menu's Copy item both end in CopySelection, which picks between them.
 */
#include "ui/common/CutTextField.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <memory>

namespace qv::ui {

void CutTextField::ShowText(const QString& shown, WholeText whole) {
    whole_ = std::move(whole);
    setText(shown);
}

void CutTextField::CopySelection() {
    // Setting the clipboard directly bypasses QLineEdit's own refusal to copy masked text, so the
    // echo mode is checked here.
    if (!hasSelectedText() || echoMode() != Normal) return;
    const int start = selectionStart();
    // In a head of 100 units, a selection from 40 of length 60 reaches the end, and the whole text
    // is copied from 40 on.
    if (whole_ && start + selectionLength() == text().size()) {
        // The head is the start of the whole text, unit for unit: it is cut
        // at a character's edge.
        const QString whole = whole_();
        if (whole.size() > text().size() && whole.startsWith(text())) {
            QApplication::clipboard()->setText(whole.mid(start));
            return;
        }
    }
    copy();
}

void CutTextField::keyPressEvent(QKeyEvent* e) {
    if (e == QKeySequence::Copy) {
        CopySelection();
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void CutTextField::contextMenuEvent(QContextMenuEvent* e) {
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    if (QAction* copyItem = menu->findChild<QAction*>(QStringLiteral("edit-copy"))) {
        // Dropped before connecting ours, or the built-in copy would run too and put just the head
        // on the clipboard.
        disconnect(copyItem, &QAction::triggered, nullptr, nullptr);
        connect(copyItem, &QAction::triggered, this, &CutTextField::CopySelection);
    }
    menu->exec(e->globalPos());
}

}  // namespace qv::ui
