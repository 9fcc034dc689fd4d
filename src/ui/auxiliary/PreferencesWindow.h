// "Quorvane Preferences": the sorting choice, the default GMT offset and
// duplicate detection. OK stores and saves them and, when the sorting choice
// or the offset changed, re-times and re-sorts the messages and hands them to
// the main window again. One window at most (the window registry keeps the
// open one); OK and Cancel end it.
#pragma once

#include <QDialog>

#include "app/PreferenceChoices.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;

namespace qv::app {
class App;
}  // namespace qv::app

namespace qv::ui {

class PreferencesWindow : public QDialog {
    Q_OBJECT
public:
    // A new window loaded from the store; `app` holds the messages a changed
    // offset re-times. Deleted when it closes.
    explicit PreferencesWindow(app::App& app);
    // A re-timing waits for the running load to end (tests).
    static bool RetimePending();
    // Closed: gone for the user at once, though deleted a moment later.
    bool Closed() const { return closed_; }

    // FindListIndex: the first row whose text is `text`, 0 when none.
    static int FindListIndex(const QComboBox* popup, const QString& text);

    qv::app::PreferenceChoices Shown() const;
    const qv::app::PreferenceChoices& Original() const { return original_; }

    void OkButton_Action();
    void CancelButton_Action();

    QCheckBox* SortWithTimezone() const { return sort_; }
    QComboBox* GMTOffsetHour() const { return hour_; }
    QComboBox* GMTOffsetMinutes() const { return minutes_; }
    QCheckBox* RemoveDuplicateMessageInMsd() const { return duplicates_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    // A closed window is gone at once: the next opening reads the store again.
    void closeEvent(QCloseEvent* e) override;
    void done(int result) override;

private:
    void Load();

    app::App& app_;
    bool closed_ = false;
    qv::app::PreferenceChoices original_;
    QCheckBox* sort_ = nullptr;
    QComboBox* hour_ = nullptr;
    QComboBox* minutes_ = nullptr;
    QCheckBox* duplicates_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace qv::ui
