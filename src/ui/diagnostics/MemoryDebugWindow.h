// A small view of what the run holds in memory: the sizes of the shared lists.
#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace qv::ui {

class MemoryDebugWindow : public QWidget {
    Q_OBJECT
public:
    static MemoryDebugWindow& Instance();
    void ShowAndRefresh();
    QString Text() const;

private:
    MemoryDebugWindow();
    QPlainTextEdit* text_ = nullptr;
};

}  // namespace qv::ui
