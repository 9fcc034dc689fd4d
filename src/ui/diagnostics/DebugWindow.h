// "Filter Data Debug": shows four criteria of the main window's search filter
// (flag and value) as they stood at the last press of Refresh. Made hidden,
// then only shown and hidden until the application quits; it never changes
// the filter.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
namespace qv::filtering {
class FilterData;
}  // namespace qv::filtering

namespace qv::ui {

class DebugWindow : public QWidget {
    Q_OBJECT
public:
    // The main window's search filter, or null while there is none.
    using SearchFilter = std::function<std::shared_ptr<const qv::filtering::FilterData>()>;
    explicit DebugWindow(SearchFilter searchFilter);
    // The main window's "OpenFilterData": hides the window when it is
    // visible, shows it otherwise.
    void ToggleShown();

    QPushButton* PushButton1() const { return refresh_; }
    QLineEdit* CallRefData() const { return callRefData_; }
    QCheckBox* CallRefCheck() const { return callRefCheck_; }
    QLineEdit* ProtocolData() const { return protocolData_; }
    QCheckBox* ProtocolCheck() const { return protocolCheck_; }
    QLineEdit* GatewayIPData() const { return ipData_; }
    QCheckBox* GatewayIPCheck() const { return ipCheck_; }
    QLineEdit* SearchTextData() const { return searchData_; }
    QCheckBox* SearchTextCheck() const { return searchCheck_; }
    QComboBox* PopupMenu1() const { return popup_; }

    // Refresh: copies the filter's four flags and values into the controls.
    void PushButton1_Action();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    SearchFilter searchFilter_;
    QPushButton* refresh_ = nullptr;
    QLineEdit* callRefData_ = nullptr;
    QCheckBox* callRefCheck_ = nullptr;
    QLineEdit* protocolData_ = nullptr;
    QCheckBox* protocolCheck_ = nullptr;
    QLineEdit* ipData_ = nullptr;
    QCheckBox* ipCheck_ = nullptr;
    QLineEdit* searchData_ = nullptr;
    QCheckBox* searchCheck_ = nullptr;
    QComboBox* popup_ = nullptr;
};

}  // namespace qv::ui
