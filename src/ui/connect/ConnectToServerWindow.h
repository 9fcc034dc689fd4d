// The "Connect to Server" window: loads the service description of a
// call-manager publisher's log-collection service and reports the endpoint
// and the service address it declares. The load runs on the transfer
// layer's timer, so the modal window stays responsive; every failure is
// shown in a message box and the window stays usable. Nothing else is done.
#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv::app {
class App;
}  // namespace qv::app

namespace qv::net {
class ServiceDescriptionLoad;
}

namespace qv::ui {

class QtMenuBar;

class ConnectToServerWindow : public QDialog {
    Q_OBJECT
public:
    // A new window, hidden, with an empty field; `app` tells the user the
    // answers. Shown modally; once closed it is deleted, and the next command
    // builds a fresh one.
    explicit ConnectToServerWindow(app::App& app);
    ~ConnectToServerWindow() override;

    void ConnectButton_Action();
    // A description load is under way.
    bool Loading() const;

    QLineEdit* UcmIpAddr() const { return address_; }
    QLabel* Label1() const { return label_; }
    QPushButton* ConnectButton() const { return connect_; }
    QtMenuBar* Menus() const { return menus_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    app::App& app_;
    QLineEdit* address_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* connect_ = nullptr;
    QtMenuBar* menus_ = nullptr;
    std::shared_ptr<qv::net::ServiceDescriptionLoad> load_;
};

}  // namespace qv::ui
