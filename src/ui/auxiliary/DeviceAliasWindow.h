// "IP Address Aliases": a floating two-column list of devices and their
// descriptions. A description edited in the list goes to the device alias map
// the main window and the call-flow headers read. Nothing fills the list yet,
// and its search field and three buttons do nothing; its one opener is the
// call-flow window's hidden "Aliases" button.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace qv::ui {

class QtMenuBar;

class DeviceAliasWindow : public QWidget {
    Q_OBJECT
public:
    // The one window, created hidden when none is open.
    static DeviceAliasWindow& Instance();
    static bool Exists();
    ~DeviceAliasWindow() override;
    // Fills the main window's hook the "Aliases" button calls.
    static void InstallHooks();

    // Visits the device addresses it is given and keeps none of them.
    void AddIpAddresses(const std::vector<std::string>& ips);
    void PopulateAddressList();
    // The list's cell-text change: stores (row's device, description) in the
    // alias map and tells the charts to redraw their headers.
    void DeviceAliasListbox_CellTextChange(int row, int column);
    void TextField1_TextChange();

    QTableWidget* DeviceAliasListbox() const { return list_; }
    QLineEdit* TextField1() const { return search_; }
    QTimer* SearchAliasTimer() const { return timer_; }
    QPushButton* ExportAliasesButton() const { return export_; }
    QPushButton* ImportAliasesButton() const { return import_; }
    QPushButton* ClearAliasesButton() const { return clear_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    DeviceAliasWindow();

    QtMenuBar* menus_ = nullptr;
    QTableWidget* list_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTimer* timer_ = nullptr;
    QPushButton *export_ = nullptr, *import_ = nullptr, *clear_ = nullptr;
};

}  // namespace qv::ui
