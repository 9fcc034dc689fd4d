/*
 * Asks which files and which protocols a read should cover, and turns the state of the controls
 * into one ReadOptions value. The constructor gives each choice a default and connects the two
 * buttons; results_ is not written until a button's handler runs. OK either shows a message and
 * leaves the dialog open, or copies the controls into results_ and accepts. Cancel only clears the
 * ok flag and rejects, so a caller must look at ok before it trusts the other fields.
 */
#include "ui/common/MessagesToReadWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/UiHost.h"
#include "ui/common/Guard.h"
#include "ui/common/NamedComboBox.h"
#include "ui/common/WindowHelpers.h"

using qv::app::UiHost;

namespace qv::ui {

const QStringList& MessagesToReadWindow::FileSets() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. The chosen text itself leaves the dialog as readFiles: rewording an entry
    // changes what callers receive.
    static const QStringList sets = {"CCM and SDL .txt files", "Only ccm*.txt files", "Only SDL*.txt files",
                                     "Any *.txt file", "All Files"};
    return sets;
}

MessagesToReadWindow::MessagesToReadWindow(UiHost& ui, QWidget* parent) : QDialog(parent), ui_(ui) {
    setObjectName("MessagesToReadWindow");
    setWindowTitle("Select Messages to Read");
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    SizeWindowToScreen(this, QSize(574, 238), true);

    auto* top = new QHBoxLayout();
    auto* label = new QLabel("Select Files to Search:", this);
    label->setObjectName("SelectLabel");
    filesToRead_ = new NamedComboBox(this);
    filesToRead_->setObjectName("filesToRead");
    // chopped(1) drops the last character whatever it is, so a label reworded without its colon
    // would lose a letter here.
    filesToRead_->setAccessibleName(label->text().chopped(1));  // without the label's colon
    filesToRead_->addItems(FileSets());
    filesToRead_->setCurrentIndex(0);
    browseSubFolders_ = new QCheckBox("Search subfolders", this);
    browseSubFolders_->setObjectName("browseSubFolders");
    browseSubFolders_->setChecked(true);
    top->addWidget(label);
    top->addWidget(filesToRead_);
    top->addStretch(1);
    top->addWidget(browseSubFolders_);

    auto* group = new QGroupBox("Select Message Types to Read from files:", this);
    group->setObjectName("GroupBox1");
    auto* grid = new QGridLayout(group);
    // Places one ticked box in the grid. The calls below fill it column by column, three rows
    // each: H.245 ends the first column at (2, 0), SIP the second at (2, 1).
    auto box = [&](const char* text, const char* name, int row, int col) {
        auto* b = new QCheckBox(text, group);
        b->setObjectName(name);
        b->setChecked(true);
        grid->addWidget(b, row, col);
        return b;
    };
    sccp_ = box("SCCP", "readSCCPMessages", 0, 0);
    q931_ = box("Q.931 / H.225", "readQ931Messages", 1, 0);
    h245_ = box("H.245", "readH245Messages", 2, 0);
    mgcp_ = box("MGCP", "readMGCPMessages", 0, 1);
    mgcpbh_ = box("MGCP Backhaul", "readMGCPBHMessages", 1, 1);
    sip_ = box("SIP", "readSIPMessages", 2, 1);

    auto* buttons = new QHBoxLayout();
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("CancelButton");
    // Buttons in a QDialog are auto-default unless told otherwise: with the focus on Cancel, Enter
    // would press it. Switched off, Enter still goes to OK.
    cancel_->setAutoDefault(false);
    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("OKButton");
    ok_->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);

    // The lambda drops the handler's bool: whether the dialog closes depends on accept() alone.
    connect(ok_, &QPushButton::clicked, this, [this] { Guarded("MessagesToReadWindow::OK", [this] { OKButton_Action(); }); });
    connect(cancel_, &QPushButton::clicked, this, [this] { CancelButton_Action(); });
    // Escape and the close box reject without touching the results.
}

bool MessagesToReadWindow::OKButton_Action() {
    const bool any = sccp_->isChecked() || q931_->isChecked() || mgcp_->isChecked() || mgcpbh_->isChecked() ||
                     sip_->isChecked();
    if (!any) {
        // This return comes before results_ is touched, and the user's choices stay on screen for
        // another try.
        ui_.ShowMessage("You must select at least one message type before proceeding.");
        return false;
    }
    results_.ok = true;
    results_.readSCCP = sccp_->isChecked();
    results_.readQ931 = q931_->isChecked();
    results_.readMGCP = mgcp_->isChecked();
    results_.readMGCPBH = mgcpbh_->isChecked();
    results_.readSIP = sip_->isChecked();
    results_.readH245 = h245_->isChecked();
    results_.readFiles = filesToRead_->currentText().toStdString();
    results_.searchSubfolders = browseSubFolders_->isChecked();
    // Comes last, because whoever waits for the dialog may read the results as soon as it is
    // accepted.
    accept();
    return true;
}

void MessagesToReadWindow::CancelButton_Action() {
    results_.ok = false;
    reject();
}

}  // namespace qv::ui
