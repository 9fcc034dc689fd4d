// Qt menus built from the menu model. Each pick goes through the model's
// dispatch: the window's focused text control (or list, for Copy and Select
// All) for the standard edit items, then the window's own handlers, then the
// application's.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/menus/MenuModel.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace qv::ui {

// The application object's bindings (bound once at start-up).
qv::menus::MenuHandlerTable& AppMenuHandlers();

// True when the widget is a text control that carries out edit commands.
bool IsTextControl(const QWidget* w);
// True when the focused control carries out the standard edit item: a text
// control any of them, a list Copy and Select All (its whole rows).
bool FocusServesEditItem(std::string_view itemName, QWidget* focus);
// Carries out a standard edit item on a text control or a list; false when
// the focus is neither.
bool RunStandardEdit(std::string_view itemName, QWidget* focus);

class QtMenuBar : public QObject {
    Q_OBJECT
public:
    // `windowTable` may be null (a window without handlers). `enabledByWindow`
    // is the window's enable-menu-items step: true for items it enables.
    QtMenuBar(QWidget* window, const qv::menus::MenuBarSpec& desc, const qv::menus::MenuHandlerTable* windowTable,
              std::function<bool(const std::string&)> enabledByWindow = {});

    const qv::menus::MenuBarSpec& Description() const { return spec_; }
    const std::vector<QMenu*>& Menus() const { return menus_; }
    // The action of an item by name (letter case ignored); null when absent.
    QAction* Action(std::string_view name) const;
    // Puts this bar's menus into the menu bar (replacing what it showed).
    void InstallInto(QMenuBar* bar);
    // Works out every item's enabled state anew.
    void RefreshEnabled();
    // Runs a pick as the platform would (tests call it directly).
    qv::menus::DispatchResult Pick(std::string_view name);

    // The widget the edit items act on: the window's focus widget, or the one
    // before it while a menu holds the focus.
    QWidget* EditTarget() const;

    // True while this bar is the one the window shows (its shortcuts are live).
    bool Installed() const;

protected:
    // Lets the bar's shortcuts reach it past the window's focused text field.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* BuildMenu(const qv::menus::MenuItemSpec& desc, QWidget* parent);
    void WatchField(QWidget* field);
    void AddItems(QMenu* menu, const std::vector<qv::menus::MenuItemSpec>& items);

    // The window's table while it lives; null once it is gone (the window
    // is being destroyed) or when there never was one.
    const qv::menus::MenuHandlerTable* WindowTable() const;
    bool WindowGone() const { return hadTable_ && windowTableAlive_.expired(); }

    QWidget* window_;
    const qv::menus::MenuBarSpec& spec_;
    const qv::menus::MenuHandlerTable* windowTable_;
    std::weak_ptr<const void> windowTableAlive_;
    bool hadTable_ = false;
    std::function<bool(const std::string&)> enabledByWindow_;
    std::vector<QMenu*> menus_;
    std::map<std::string, QAction*> actions_;  // lower-case name
    std::map<QAction*, const qv::menus::MenuItemSpec*> specs_;
    QPointer<QWidget> lastFocus_;  // the window's last focus outside its menus
    QPointer<QWidget> field_;      // the window's focused text field, watched for the bar's keys
};

}  // namespace qv::ui
