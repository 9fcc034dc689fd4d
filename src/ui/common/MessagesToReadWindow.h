// "Select Messages to Read": the file set, subfolders and protocols of one
// Open Folder run. A new dialog for each use; results stay readable after it closes.
#pragma once

#include <QDialog>

#include "ui/common/ReadOptions.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace qv::app {
class UiHost;
}  // namespace qv::app

namespace qv::ui {

class MessagesToReadWindow : public QDialog {
    Q_OBJECT
public:
    // `ui` tells the user when no message type is chosen.
    explicit MessagesToReadWindow(app::UiHost& ui, QWidget* parent = nullptr);

    // The five file sets, in pop-up order (the folder walk compares these texts).
    static const QStringList& FileSets();

    const ReadOptions& Results() const { return results_; }

    QComboBox* filesToRead() const { return filesToRead_; }
    QCheckBox* browseSubFolders() const { return browseSubFolders_; }
    QCheckBox* readSCCPMessages() const { return sccp_; }
    QCheckBox* readQ931Messages() const { return q931_; }
    QCheckBox* readH245Messages() const { return h245_; }
    QCheckBox* readMGCPMessages() const { return mgcp_; }
    QCheckBox* readMGCPBHMessages() const { return mgcpbh_; }
    QCheckBox* readSIPMessages() const { return sip_; }
    QPushButton* OKButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

    // True when OK closed the dialog; false when it showed the warning.
    bool OKButton_Action();
    void CancelButton_Action();

private:
    app::UiHost& ui_;
    ReadOptions results_;
    QComboBox* filesToRead_ = nullptr;
    QCheckBox* browseSubFolders_ = nullptr;
    QCheckBox *sccp_ = nullptr, *q931_ = nullptr, *h245_ = nullptr, *mgcp_ = nullptr, *mgcpbh_ = nullptr,
              *sip_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace qv::ui
