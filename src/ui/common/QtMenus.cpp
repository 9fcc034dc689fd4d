/*
 * Turns a menu description into Qt menus, and decides which items are enabled and what a pick
 * does. Enabling and picking look at the same things: the widget the edit items act on, the
 * window's handler table and the application's. Enabled states are worked out anew at each focus
 * change, before a menu opens and after a pick. The window's table is kept beside a weak token of
 * its lifetime, so focus changes during the window's destruction read nothing that is gone. An
 * event filter on the focused text field lets the bar's shortcuts past it.
 */
#include "ui/common/QtMenus.h"

#include <QAbstractItemView>
#include <QAction>
#include <QKeyEvent>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>

#include "ui/common/CutTextField.h"
#include "ui/common/Guard.h"
#include "ui/common/LoadState.h"
#include "ui/common/RowCopy.h"
#include "ui/common/WindowHelpers.h"

namespace qv::ui {

using namespace qv::menus;

namespace {
// Changes only the ASCII letters A to Z, whatever the locale, so a name gives the same key when
// stored and when looked up: "EditCopy" and "EDITCOPY" both give "editcopy".
std::string LowerName(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}
}  // namespace

// Made at the first call; every bar then dispatches through this one table.
MenuHandlerTable& AppMenuHandlers() {
    static MenuHandlerTable table;
    return table;
}

namespace {
// An editable combo box keeps the focus itself; its line edit does the editing.
const QWidget* EditingPart(const QWidget* w) {
    // lineEdit() is null for a combo box that is not editable, so such a box stays itself and does
    // not count as a text control.
    if (const auto* combo = qobject_cast<const QComboBox*>(w); combo && combo->lineEdit()) return combo->lineEdit();
    return w;
}

// A menu bar in keyboard mode (Alt+letter) or an open menu holds the focus
// only while the user picks: the window's editing target is the widget before.
bool IsMenuWidget(const QWidget* w) { return qobject_cast<const QMenuBar*>(w) || qobject_cast<const QMenu*>(w); }

// A field showing the head of a long text copies the text whole.
void CopyFrom(QLineEdit& field) {
    // QLineEdit::copy is not virtual, so a call through the base would never reach the field's own
    // way of copying; hence the cast.
    if (auto* cut = qobject_cast<CutTextField*>(&field)) cut->CopySelection();
    else field.copy();
}
}  // namespace

bool IsTextControl(const QWidget* w) {
    w = EditingPart(w);
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w);
}

bool FocusServesEditItem(std::string_view name, QWidget* focus) {
    // The name comes first: for an item that is no standard edit item the focus has no say. A null
    // focus gives false, as neither a text control nor a list is found.
    if (!IsStandardEditItem(name)) return false;
    if (IsTextControl(focus)) return true;
    const QAbstractItemView* list = ListControl(focus);
    return list && ListServesEditItem(*list, name);
}

bool RunStandardEdit(std::string_view name, QWidget* focus) {
    focus = const_cast<QWidget*>(EditingPart(focus));
    auto is = [&](const char* n) { return SameItemName(name, n); };
    // A cell's open editor is a child of the list's viewport, not the list itself, so ListControl
    // gives null for it and the text branches below take the item.
    if (QAbstractItemView* list = ListControl(focus); list && ListServesEditItem(*list, name)) {
        if (is("EditCopy")) CopySelectedRows(*list);
        else if (is("EditSelectAll")) SelectAllRows(*list);
        return true;
    }
    if (auto* le = qobject_cast<QLineEdit*>(focus)) {
        if (is("EditUndo")) le->undo();
        else if (is("EditCut")) le->cut();
        else if (is("EditCopy")) CopyFrom(*le);
        else if (is("EditPaste")) le->paste();
        else if (is("EditClear")) le->del();
        else if (is("EditSelectAll")) le->selectAll();
        // True says that the focus was a line edit, not that anything changed: Undo with nothing
        // to undo gives true as well.
        return true;
    }
    if (auto* pe = qobject_cast<QPlainTextEdit*>(focus)) {
        // textCursor() returns a copy, but removing text through it edits the document itself;
        // with no selection nothing changes.
        if (is("EditUndo")) pe->undo();
        else if (is("EditCut")) pe->cut();
        else if (is("EditCopy")) pe->copy();
        else if (is("EditPaste")) pe->paste();
        else if (is("EditClear")) pe->textCursor().removeSelectedText();
        else if (is("EditSelectAll")) pe->selectAll();
        return true;
    }
    if (auto* te = qobject_cast<QTextEdit*>(focus)) {
        if (is("EditUndo")) te->undo();
        else if (is("EditCut")) te->cut();
        else if (is("EditCopy")) te->copy();
        else if (is("EditPaste")) te->paste();
        else if (is("EditClear")) te->textCursor().removeSelectedText();
        else if (is("EditSelectAll")) te->selectAll();
        return true;
    }
    return false;
}

// The bar keeps a reference to `desc` and pointers into it, so the description must outlive the
// bar. hadTable_ is needed beside the weak pointer: an empty one also counts as expired, and a
// window that never had a table would look like one being destroyed.
QtMenuBar::QtMenuBar(QWidget* window, const MenuBarSpec& desc, const MenuHandlerTable* windowTable,
                     std::function<bool(const std::string&)> enabledByWindow)
    : QObject(window), window_(window), spec_(desc), windowTable_(windowTable),
      windowTableAlive_(windowTable ? windowTable->Lifetime() : std::weak_ptr<const void>()),
      hadTable_(windowTable != nullptr), enabledByWindow_(std::move(enabledByWindow)) {
    for (const auto& m : spec_.menus) menus_.push_back(BuildMenu(m, window_));
    // The signal comes for every window of the application. Focus going elsewhere, or into a menu,
    // ends the watch on the field but leaves lastFocus_ as it was, which is what EditTarget falls
    // back on.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && !IsMenuWidget(now) && now->window() == window_) lastFocus_ = now;
        WatchField(now && now->window() == window_ && IsTextControl(now) ? now : nullptr);
        RefreshEnabled();
    });
    // A field focused before the bar was made sends no signal for it, so it is picked up here.
    if (QWidget* focus = window_->focusWidget(); focus && IsTextControl(focus)) WatchField(focus);
    RefreshEnabled();
}

QMenu* QtMenuBar::BuildMenu(const MenuItemSpec& desc, QWidget* parent) {
    auto* menu = new QMenu(QString::fromStdString(desc.text), parent);
    menu->setObjectName(QString::fromStdString(desc.name));
    // What the items depend on can change without a focus change, so the states are renewed just
    // before the user sees them.
    connect(menu, &QMenu::aboutToShow, this, [this] { RefreshEnabled(); });
    AddItems(menu, desc.children);
    return menu;
}

void QtMenuBar::AddItems(QMenu* menu, const std::vector<MenuItemSpec>& items) {
    for (const auto& it : items) {
        QAction* action = nullptr;
        if (it.IsSubmenu()) {
            QMenu* sub = BuildMenu(it, menu);
            action = menu->addMenu(sub);
        } else if (it.IsSeparator()) {
            action = menu->addSeparator();
        } else {
            action = menu->addAction(QString::fromStdString(it.text));
            // An item without a shortcut keeps an empty key sequence, which the event filter
            // passes over.
            if (!it.shortcut.empty()) {
                action->setShortcut(QKeySequence(QString::fromStdString(PortableShortcut(it.shortcut))));
            }
            // Qt's default role guesses from an item's text whether macOS should move it to the
            // application menu; NoRole keeps the other items where the description puts them.
            if (it.itemClass == ItemClass::QuitMenu) action->setMenuRole(QAction::QuitRole);
            else if (it.itemClass == ItemClass::PrefsMenu) action->setMenuRole(QAction::PreferencesRole);
            else if (it.name == "About") action->setMenuRole(QAction::AboutRole);
            else action->setMenuRole(QAction::NoRole);
            std::string name = it.name;
            connect(action, &QAction::triggered, this, [this, name] { Pick(name); });
        }
        action->setObjectName(QString::fromStdString(it.name));
        actions_[LowerName(it.name)] = action;
        // Points into spec_, whose items must therefore stay in place. This map keeps every
        // action, while in actions_ a later item replaces an earlier one whose name differs only
        // in letter case.
        specs_[action] = &it;
    }
}

QAction* QtMenuBar::Action(std::string_view name) const {
    auto it = actions_.find(LowerName(name));
    return it == actions_.end() ? nullptr : it->second;
}

void QtMenuBar::InstallInto(QMenuBar* bar) {
    if (!bar) return;
    // Clearing only takes the former menus' actions off the bar; menus built here belong to their
    // window and can be installed again.
    bar->clear();
    for (QMenu* m : menus_) bar->addMenu(m);
}

QWidget* QtMenuBar::EditTarget() const {
    QWidget* focus = window_->focusWidget();
    // lastFocus_ turns null when its widget is destroyed, and then no edit item is served by the
    // focus.
    if (!focus || IsMenuWidget(focus)) return lastFocus_.data();
    return focus;
}

bool QtMenuBar::Installed() const {
    if (menus_.empty()) return false;
    // InstallInto puts the menus in together, so the first one answers for all: its action is tied
    // to a menu bar only while it is shown there.
    const QList<QObject*> shownIn = menus_.front()->menuAction()->associatedObjects();
    return std::any_of(shownIn.begin(), shownIn.end(), [](QObject* o) { return qobject_cast<QMenuBar*>(o); });
}

void QtMenuBar::WatchField(QWidget* field) {
    if (field_ == field) return;
    // A field destroyed in the meantime reads as null here and took its filter with it.
    if (field_) field_->removeEventFilter(this);
    field_ = field;
    if (field_) field_->installEventFilter(this);
}

// A text field claims the keys it edits with before the shortcuts see them,
// and on X11 those include Ctrl+E (end of line) and others the platform
// binds: the bar's own items would never get them there. The edit items the
// field serves (Cut, Copy, Paste, Select All, Undo) stay the field's.
bool QtMenuBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride || watched != field_.data() || !Installed()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    for (const auto& [action, desc] : specs_) {
        // A disabled item does not take the key: the search goes on, and without another match the
        // field gets it.
        if (!action->isEnabled() || action->shortcut().isEmpty() || action->shortcut() != pressed) continue;
        // With a Copy item on Ctrl+C, the item matches but the field serves it, so the field keeps
        // the key.
        if (FocusServesEditItem(desc->name, field_.data())) return false;
        // Left unaccepted, the event makes Qt go on to match shortcuts; returning true keeps the
        // field from seeing it and claiming the key.
        event->ignore();
        return true;
    }
    return false;
}

const MenuHandlerTable* QtMenuBar::WindowTable() const { return WindowGone() ? nullptr : windowTable_; }

void QtMenuBar::RefreshEnabled() {
    // The window's own step reads the window's members: not once they are gone.
    const bool gone = WindowGone();
    QWidget* focus = EditTarget();
    DispatchContext ctx{WindowTable(), &AppMenuHandlers(), false};
    for (auto& [action, desc] : specs_) {
        // Set for each item, not once for the focus: a focused list gives true for Copy but false
        // for Cut.
        ctx.textControlFocused = FocusServesEditItem(desc->name, focus);
        // `gone` is tested before the callback, which must not run by then. A window that never
        // had a table is not gone and is still asked.
        bool byWindow = !gone && enabledByWindow_ && enabledByWindow_(desc->name);
        bool on = IsItemEnabled(*desc, ctx, byWindow);
        if (on && LoadState::Busy() && LoadState::IsLoadCommand(desc->name)) on = false;
        action->setEnabled(on);
    }
}

DispatchResult QtMenuBar::Pick(std::string_view name) {
    DispatchResult result = DispatchResult::Nothing;
    std::string itemName(name);
    const MenuItemSpec* desc = spec_.Find(itemName);
    // A name the description does not hold is still dispatched, as a plain item.
    ItemClass cls = desc ? desc->itemClass : ItemClass::Plain;
    Guarded(("Menu " + itemName).c_str(), [&] {
        if (LoadState::Busy() && LoadState::IsLoadCommand(itemName)) return;  // refused during a load
        // Read once, so that the test for the edit item and the edit itself act on the same
        // widget.
        QWidget* focus = EditTarget();
        DispatchContext ctx{WindowTable(), &AppMenuHandlers(), FocusServesEditItem(itemName, focus)};
        result = Dispatch(itemName, cls, ctx, [&] { RunStandardEdit(itemName, focus); }, [] { QuitApplication(); });
    });
    RefreshEnabled();
    return result;
}

}  // namespace qv::ui
