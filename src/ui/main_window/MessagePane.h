// The main window's pane of a message's decoded text: read-only, unwrapped,
// and quick to show a message with a line of megabytes.
#pragma once

#include <QPlainTextEdit>

namespace qv::ui {

class MessagePane : public QPlainTextEdit {
    Q_OBJECT
public:
    // The longest piece of a line the pane lays out as one line.
    static constexpr int kPieceChars = 4000;

    explicit MessagePane(QWidget* parent = nullptr);

    // Shows `text`. The pane lays a line out whole as soon as any of it is
    // on screen, which for a line of a megabyte held the window for a second
    // or more: a line longer than kPieceChars is shown as pieces of that
    // length on lines of their own, shaded, so every character stays there
    // to read, and a copy joins the pieces again.
    void ShowText(const QString& text);

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    bool pieces_ = false;  // some line is shown in pieces
};

}  // namespace qv::ui
