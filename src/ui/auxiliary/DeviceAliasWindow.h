// "IP Address Aliases": a floating two-column list of devices and their
// descriptions. A description edited in the list goes to the device alias map
// the main window and the call-flow headers read. Nothing fills the list yet,
// and its search field and three buttons do nothing; its one opener is the
// call-flow window's hidden "Aliases" button. One window at most (the window
// registry keeps the open one); closing it ends it.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace qv::app {
class App;
}  // namespace qv::app

namespace qv::ui {

class QtMenuBar;

class DeviceAliasWindow : public QWidget {
    Q_OBJECT
public:
    // Made hidden; an edited description goes to `app`'s alias map.
    explicit DeviceAliasWindow(app::App& app);
    // Closed: gone for the user at once, though deleted a moment later.
    bool Closed() const { return closed_; }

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
    app::App& app_;
    bool closed_ = false;
    QtMenuBar* menus_ = nullptr;
    QTableWidget* list_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTimer* timer_ = nullptr;
    QPushButton *export_ = nullptr, *import_ = nullptr, *clear_ = nullptr;
};

}  // namespace qv::ui
