/*
 * Builds and runs the window in which the user composes message filters and manages the list of
 * active ones. The filters belong to the main window: the editor reaches them through Filters(),
 * shows them as text rows from FilterListModel, and passes each change back to the main window,
 * which then filters again. One form serves all filters, with ReadForm copying the controls into a
 * FilterForm and WriteForm doing the reverse. The selected row, remembered in activeFilterIndex,
 * decides which filter the form shows, and FilterDataList_Change keeps the two in step. Value
 * lists for the combo boxes can wait in a shared slot until the window is next shown.
 */
#include "ui/filter_editor/FilterDataViewWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/App.h"
#include "app/UiHost.h"
#include "base/AtomicFile.h"
#include "base/LiveObjects.h"
#include "filtering/ActiveFilterList.h"
#include "text/Text.h"
#include "ui/common/Dialogs.h"
#include "ui/common/CellText.h"
#include "ui/common/Guard.h"
#include "ui/common/NamedComboBox.h"
#include "ui/common/RowCopy.h"
#include "ui/common/TextFieldDrops.h"
#include "ui/common/WindowHelpers.h"
#include "ui/common/QtMenus.h"
#include "ui/filter_editor/ValueField.h"
#include "ui/filter_editor/ValueListModel.h"
#include "ui/main_window/LumetraWindow.h"

using namespace qv::filtering;

using qv::app::App;
using qv::app::FilterValueLists;

namespace qv::ui {


namespace {

// Controls are placed at fixed pixel positions inside an area of this size, so the numbers here
// and in the build methods must change together. A grid cell is 118 + 196 = 314 pixels wide, so
// the column starting at 672 ends at 986, inside the 1006.
constexpr int kWidth = 1006;
constexpr int kHeight = 480;
// The left edges of the criterion grid's three columns.
constexpr int kColumns[3] = {16, 344, 672};

// One criterion's check box and combo box. The two names become Qt object names, while text is
// what the user sees and what a screen reader speaks. The column indexes kColumns, and the row
// indexes the four heights in BuildControls.
struct GridCell {
    Criterion criterion;
    const char* text;
    const char* boxName;
    const char* listName;
    int column, row;
};
// The criterion grid as it reads, row by row and left to right: the order in
// which Tab visits it. Correlation Tag's row has nothing in the middle.
constexpr GridCell kGrid[] = {
    {Criterion::DeviceIp, "Device IP", "FilterDeviceIpCheckbox", "FilterDeviceIpList", 0, 0},
    {Criterion::Protocol, "Protocol", "FilterProtocolCheckbox", "FilterProtocolList", 1, 0},
    {Criterion::CallId, "Call ID", "FilterCallIdCheckbox", "FilterCallIdList", 2, 0},
    {Criterion::TcpHandle, "TCP Handle", "FilterTCPHandleCheckbox", "FilterTcpHandleList", 0, 1},
    {Criterion::Message, "Message", "FilterMessageNameCheckbox", "FilterMessageList", 1, 1},
    {Criterion::CallRef, "Call Ref", "FilterCallRefCheckbox", "FilterCallRefList", 2, 1},
    {Criterion::FromTag, "From Tag", "FilterFromTagCheckbox", "FilterFromTagList", 0, 2},
    {Criterion::Direction, "Direction", "FilterDirectionCheckbox", "FilterDirectionList", 1, 2},
    {Criterion::NodeId, "Node ID", "FilterNodeIdCheckbox", "FilterNodeIdList", 2, 2},
    {Criterion::CorrelationTag, "Correlation Tag", "FilterCorrelationTagCheckbox", "FilterCorrelationTagList", 0, 3},
    {Criterion::SessionId, "Session ID", "FilterSessionIdCheckbox", "FilterSipSessionIdList", 2, 3},
};

// The caption over the filter list; its first words name the list to a screen reader.
constexpr const char* kListName = "Active Filters";
constexpr const char* kListRule =
    "All items on a single line are AND'd together and each line is OR'd with other lines.";
constexpr const char* kSelectFirstText = "You must select an active filter before updating";
constexpr const char* kNothingToSaveText = "There are no filters to save.";
// A filter file is a few KB; anything this big is not one.
constexpr uintmax_t kMaxFilterFileBytes = 64u << 20;

// Text is UTF-8 in the filtering code and QString in the controls; these two convert between them.
// The length is passed along, so a zero byte inside a value does not end it early.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

QStringList ToQStrings(const std::vector<std::string>& values) {
    QStringList out;
    out.reserve(static_cast<int>(values.size()));
    for (const auto& v : values) out << Q(v);
    return out;
}

// Keeps the selected row's colours: blue background, white text.
class FilterRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class fills the option from the model first; the colours set after it would
    // otherwise be overwritten.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->palette.setColor(QPalette::Highlight, FilterListModel::SelectedRowColor());
        option->palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
        // The view makes its first cell current when it takes the focus: a
        // frame there, with no filter selected, reads as one chosen.
        const auto* view = qobject_cast<const QAbstractItemView*>(option->widget);
        // The flag is taken off only while nothing is selected, so a selected row still shows
        // where the focus is.
        if (view && view->selectionModel() && !view->selectionModel()->hasSelection())
            option->state &= ~QStyle::State_HasFocus;
    }
};

}  // namespace

// ---------------------------------------------------------------- list model

void FilterListModel::Rebuild(const activeFilterList* filters) {
    // Replaces all rows in one model reset, which also makes the attached view drop its selection
    // without a selectionChanged signal. A null list leaves the model empty. Begin and end must
    // stay paired around every change to rows_.
    beginResetModel();
    rows_.clear();
    if (filters) {
        int64_t i = 0;
        for (const FilterDataPtr& f : filters->GetAll()) {
            // The counter passes each filter's zero-based position, which is also its row in the
            // table. Row numbers can therefore be used directly as indexes into the filter list,
            // as the editor does with activeFilterIndex.
            auto texts = qv::filtering::FilterRowTexts(*f, i++);
            Row row;
            for (size_t c = 0; c < texts.size(); ++c) {
                // Two texts are kept per cell: the whole one, handed out under kCopyTextRole, and
                // the one made by CellText for display. Copying a row can thus give more than the
                // cell shows.
                row.whole[c] = Q(texts[c]);
                row.shown[c] = CellText(texts[c]);
            }
            rows_.push_back(std::move(row));
        }
    }
    endResetModel();
}

int FilterListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent would be a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FilterListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(qv::filtering::kFilterColumnCount);
}

QVariant FilterListModel::data(const QModelIndex& index, int role) const {
    // An index may outlast the rows it was made for, so the row is checked against the present
    // count before rows_ is read.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
        case Qt::DisplayRole: return rows_[size_t(index.row())].shown[size_t(index.column())];
        case kCopyTextRole: return rows_[size_t(index.row())].whole[size_t(index.column())];
        case Qt::BackgroundRole: return index.row() % 2 == 0 ? EvenRowColor() : OddRowColor();
        case Qt::ForegroundRole: return QColor(0, 0, 0);
        default: return {};
    }
}

QVariant FilterListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= columnCount()) return {};
    return QString(qv::filtering::FilterColumnHeadings()[size_t(section)]);
}

// ---------------------------------------------------------------- window

std::optional<qv::app::FilterValues>& FilterDataViewWindow::PendingValueLists() {
    // One slot for the whole process, not one per window, so lists can be left here when no editor
    // exists. It is returned by reference: callers set it, and ApplyPendingValueLists empties it.
    static std::optional<qv::app::FilterValues> pending;
    return pending;
}

void FilterDataViewWindow::ApplyPendingValueLists() {
    std::optional<qv::app::FilterValues>& pending = PendingValueLists();
    if (!pending) return;
    // The lists are moved out and the slot is emptied before they are applied, so they are applied
    // at most once, even if the update fails half way. The local object keeps the data alive while
    // UpdateValueLists reads it.
    const qv::app::FilterValues values = std::move(*pending);
    pending.reset();
    UpdateValueLists(values.Get());
}

// Builds the window without a parent widget, so it is a top-level window of its own, though it
// holds references to the application and the main window and both must outlive it. The menu bar
// comes first because its height goes into the window's size.
FilterDataViewWindow::FilterDataViewWindow(App& app, LumetraWindow& main)
    : QWidget(nullptr, Qt::Window), app_(app), main_(main) {
    setObjectName("FilterDataViewWindow");
    setWindowTitle("Message Filters");
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    auto* handlers = new qv::menus::MenuHandlerTable();
    handlers->AddMenuHandler("FileClose", [this] {
        hide();
        return true;
    });
    handlers->AddMenuHandler("NewFilterMenu", [this] {
        // Deselecting makes FilterDataList_Change write the cleared form, which leaves the editor
        // ready for a new filter. The main window is then told that no row is selected.
        Guarded("_NewFilterMenu_Action", [this] {
            SelectRow(-1);
            main_.UpdateActiveFilterList(-1);
        });
        return true;
    });
    menus_ = new QtMenuBar(this, qv::menus::MenuBarOnlyCopyPaste(), handlers);
    // The menu bar uses the handler table through a plain pointer, so the table must live as long
    // as the menu bar does. QObject emits destroyed from its base destructor, after QtMenuBar's
    // own destructor has run, and only then is the table deleted.
    connect(menus_, &QObject::destroyed, [handlers] { delete handlers; });
    menus_->InstallInto(bar);

    auto* content = new QWidget(this);
    // The fixed size keeps the absolute positions valid on any screen: in a smaller window the
    // content scrolls and is not squeezed.
    content->setFixedSize(kWidth, kHeight);
    // A screen narrower than the editor (beside a dock) gets a window as
    // wide as it has room for, the editor scrolling within.
    layout->addWidget(ScrollingContent(this, content, QSize(kWidth, kHeight), QSize(kWidth, kHeight),
                                       QSize(0, bar->sizeHint().height())));
    BuildControls(content);
    // Applies the layout at once, before the window is sized; otherwise Qt would leave it until
    // later. The height asked for is the 480 pixels of content plus the menu bar.
    layout->activate();
    SizeWindowToScreen(this, QSize(kWidth, kHeight + bar->sizeHint().height()), true);
}

// Creates the check box and files it under its criterion. It has to run before the field of the
// same criterion is set up, because the accessible names and the messages about a field take their
// wording from this box.
void FilterDataViewWindow::MakeCriterionBox(QWidget* content, Criterion c, const char* text, const char* name,
                                            int x, int y, int w) {
    auto* box = new QCheckBox(text, content);
    box->setObjectName(name);
    box->setGeometry(x, y, w, 22);
    boxes_[size_t(c)] = box;
}

// Puts a ValueField over a line edit and files it under its criterion. The list is null for a
// field without a drop-down, such as the search text. The callback handles input that was cut to
// the field's length limit.
void FilterDataViewWindow::MakeValueField(Criterion c, QLineEdit* edit, const ValueListModel* list) {
    TakeDropsAsCopies(edit);
    fields_[size_t(c)] = new ValueField(edit, list, [this, c, fromList = list != nullptr, edit] {
        // The limit is read when the cut happens, not when the field is built. A negative value is
        // raised to 0 first, since the conversion to unsigned would turn it into a huge number.
        const uint64_t keeps = uint64_t(std::max(0, edit->maxLength()));
        // Told once the line edit is done with the paste or drop.
        QMetaObject::invokeMethod(this, [this, c, fromList, keeps] {
            Guarded("FilterValue_Cut", [&] {
                std::string text = "The " + S(boxes_[size_t(c)]->text()) + " field holds at most " +
                                   GroupThousands(keeps) + " characters: what was put in was cut.";
                // Advice about picking from a list makes sense only for a field that has one, so
                // the search text gets just the first sentence.
                if (fromList)
                    text += " A longer value is kept whole when it is picked from the field's list, or added "
                            "with Filter > Add To Filter from Selected Message.";
                app_.Ui().ShowMessage(text);
            }, false);
        }, Qt::QueuedConnection);
    });
}

// Tells the user about each field that stood for a long value by showing only its beginning and
// was then edited, since the filter takes the shorter text on screen. Add and Update call it
// before they read the form. It only informs: the action goes on afterwards.
void FilterDataViewWindow::TellEditedHeads() const {
    for (size_t c = 0; c < qv::filtering::kCriterionCount; ++c) {
        const ValueField* field = fields_[c];
        // A criterion without a text field, such as the timestamp, has a null entry here.
        if (!field || !field->HeadEdited()) continue;
        app_.Ui().ShowMessage("The " + S(boxes_[c]->text()) + " field showed the first " +
                              GroupThousands(qv::text::kCellBytes) + " bytes of a value of " +
                              GroupThousands(uint64_t(field->KeptBytes())) +
                              " bytes and was changed: the filter takes the field's text.");
    }
}

// Creates the controls from top to bottom. The order matters: each check box comes before its
// combo box, which borrows its text, and the list and buttons come before SetTabOrder and
// FitColumns, which use them.
void FilterDataViewWindow::BuildControls(QWidget* content) {
    auto check = [&](Criterion c, const char* text, const char* name, int x, int y, int w) {
        MakeCriterionBox(content, c, text, name, x, y, w);
    };
    auto combo = [&](Criterion c, const char* name, int x, int y, int w, const std::vector<std::string>& rows) {
        auto* cb = new NamedComboBox(content);
        cb->setObjectName(name);
        // A combo box has no line edit until it is editable, so this must come before the
        // completer and the ValueField are set up. With NoInsert, pressing Enter does not add the
        // typed text as a row.
        cb->setEditable(true);
        cb->setInsertPolicy(QComboBox::NoInsert);
        cb->setMaxVisibleItems(20);
        // Its own model: a refill replaces the rows in one step, also for 100,000 values.
        auto* model = new ValueListModel(cb);
        model->SetValues(ToQStrings(rows));
        cb->setModel(model);
        // Lets the view measure one row and reuse the size, so opening a very long list does not
        // measure each entry.
        if (auto* view = qobject_cast<QListView*>(cb->view())) view->setUniformItemSizes(true);
        cb->completer()->setCompletionMode(QCompleter::InlineCompletion);
        // A long value completes to its head, which the field stands for.
        cb->completer()->setCompletionRole(Qt::DisplayRole);
        MakeValueField(c, cb->lineEdit(), model);
        // A row chosen (click, keys, wheel) goes into the field whole.
        connect(cb, &QComboBox::activated, this, [this, c, cb](int row) {
            // For an editable combo box Qt reads itemText through the model's edit role, not the
            // display role that the completer uses. The activated signal comes only from the
            // user's choice, so setCurrentIndex during a refill does not run this.
            Guarded("FilterValueList_Pick", [&] { fields_[size_t(c)]->Set(cb->itemText(row)); }, false);
        });
        cb->setCurrentIndex(rows.empty() ? -1 : 0);
        cb->setGeometry(x, y, w, 24);
        // Read out by its criterion's name, as the box beside it shows it; so is
        // its field, where the box sends a reader on.
        if (QCheckBox* beside = boxes_[size_t(c)]) {
            cb->setAccessibleName(beside->text());
            cb->lineEdit()->setAccessibleName(beside->text());
        }
        values_[size_t(c)] = cb;
    };
    const std::vector<std::string> blank = {""};
    const int row[4] = {12, 42, 72, 102};
    const int boxW = 118, comboW = 196;
    // The cell's row and column become pixels: Correlation Tag, in column 0 and row 3, has its box
    // at x 16, y 102 and its combo box at x 16 + 118 = 134. Protocol and Direction get fixed row
    // texts. The other nine start with the one-row list, and UpdateValueLists refills eight of
    // those.
    for (const GridCell& g : kGrid) {
        const int x = kColumns[g.column], y = row[g.row];
        check(g.criterion, g.text, g.boxName, x, y, boxW);
        const std::vector<std::string>& rows = g.criterion == Criterion::Protocol ? qv::filtering::ProtocolRowTexts()
                                               : g.criterion == Criterion::Direction ? qv::filtering::DirectionRowTexts()
                                                                                     : blank;
        combo(g.criterion, g.listName, x + boxW, y, comboW, rows);
    }

    // The time range.
    check(Criterion::Timestamp, "Timestamp", "FilterTimestampCheckbox", kColumns[0], 140, 100);
    const std::vector<std::string> ampm = {"AM", "PM"};
    // Holds pointers to the lists, so the local vectors must live until both timeRow calls are
    // done. The null entries are filled in just below, before any use; minutes and seconds share
    // one list.
    const std::vector<std::string>* rows[7] = {&qv::filtering::MonthRowTexts(), nullptr, nullptr, nullptr,
                                               nullptr, nullptr, &ampm};
    const std::vector<std::string> days = qv::filtering::DayRowTexts(), years = qv::filtering::YearRowTexts(),
                                   hours = qv::filtering::HourRowTexts(), minutes = qv::filtering::MinuteRowTexts();
    rows[1] = &days;
    rows[2] = &years;
    rows[3] = &hours;
    rows[4] = &minutes;
    rows[5] = &minutes;
    const char* fields[7] = {"Month", "Day", "Year", "Hour", "Minute", "Second", "AmPm"};
    const char* spoken[7] = {"Month", "Day", "Year", "Hour", "Minute", "Second", "AM or PM"};
    const int widths[7] = {70, 60, 80, 60, 60, 60, 64};
    // Lays out one line of seven combo boxes. Their order (month, day, year, hour, minute, second,
    // AM or PM) is the one ReadForm and WriteForm rely on when they index the array, so all three
    // must change together.
    auto timeRow = [&](std::array<QComboBox*, 7>& popups, const char* prefix, const char* label, int y,
                       const char* colonA, const char* colonB) {
        auto* l = new QLabel(label, content);
        l->setObjectName(QString(prefix) + "ST");
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setGeometry(120, y, 80, 24);
        int x = 208;
        for (int i = 0; i < 7; ++i) {
            auto* p = new NamedComboBox(content);
            p->setObjectName(QString(prefix) + fields[i]);
            p->addItems(ToQStrings(*rows[i]));
            p->setCurrentIndex(0);
            p->setGeometry(x, y, widths[i], 24);
            p->setAccessibleName(QString(label) + " " + spoken[i]);
            popups[size_t(i)] = p;
            // Moves past the box and a gap of 4. The hour box starts at 430 and is 60 wide, so x
            // becomes 494; its colon goes to 492, and a further 8 puts the minute box at 502.
            x += widths[i] + 4;
            if (i == 3 || i == 4) {
                auto* colon = new QLabel(":", content);
                colon->setObjectName(i == 3 ? colonA : colonB);
                colon->setGeometry(x - 2, y, 8, 24);
                x += 8;
            }
        }
    };
    timeRow(start_, "StartTime", "Start Time", 140, "Colon", "Colon1");
    timeRow(end_, "EndTime", "End Time", 170, "Colon2", "Colon3");
    BuildListAndButtons(content);
    SetTabOrder();
    FitColumns();
}

void FilterDataViewWindow::BuildListAndButtons(QWidget* content) {
    const int* col = kColumns;
    // The search row with the two filter buttons.
    MakeCriterionBox(content, Criterion::SearchText, "Search Text", "FilterTextCheckbox", col[0], 208, 110);
    searchText_ = new QLineEdit(content);
    searchText_->setObjectName("FilterSearchText");
    searchText_->setGeometry(col[0] + 114, 207, 600, 24);
    searchText_->setAccessibleName(boxes_[size_t(Criterion::SearchText)]->text());
    // There is no drop-down behind the search text, hence the null list.
    MakeValueField(Criterion::SearchText, searchText_, nullptr);
    auto button = [&](const char* text, const char* name, int x, int y, int w) {
        auto* b = new QPushButton(text, content);
        b->setObjectName(name);
        b->setAutoDefault(false);
        b->setGeometry(x, y, w, 26);
        return b;
    };
    updateButton_ = button("Update Filter", "UpdateFilterButton", 770, 206, 110);
    updateButton_->setToolTip("Updates the active filter selected below with these values");
    addButton_ = button("Add Filter", "AddFilterButton", 886, 206, 104);

    auto* caption = new QLabel(QString(kListName) + " - " + kListRule, content);
    caption->setObjectName("StaticText3");
    caption->setGeometry(col[0], 242, kWidth - 2 * col[0], 20);

    list_ = new QTableView(content);
    list_->setObjectName("FilterDataList");
    list_->setAccessibleName(kListName);
    list_->setAccessibleDescription(kListRule);
    // Tab leaves the list for the buttons under it; the arrow keys move between its rows.
    list_->setTabKeyNavigation(false);
    model_ = new FilterListModel(list_);
    // The view gets a new selection model here, so the selectionChanged connection further down
    // must be made after this line; made earlier, it would listen to an object no longer in use.
    list_->setModel(model_);
    // The view does not own its delegate; giving it the list as parent gets it deleted with the
    // list.
    list_->setItemDelegate(new FilterRowDelegate(list_));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSortingEnabled(false);
    // Hidden while the columns share the width; once the user has dragged
    // them wider than the list, the way to the columns past its right edge.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A bar that is always there keeps the viewport's width the same however many filters there
    // are, so adding rows does not spoil the column widths.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->verticalHeader()->setVisible(false);
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    list_->horizontalHeader()->setSectionsClickable(false);  // the rows stay in set order
    list_->horizontalHeader()->setSortIndicatorShown(false);
    list_->setWordWrap(false);
    list_->setGeometry(col[0], 264, kWidth - 2 * col[0], 170);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Guarded("FilterDataList_Change", [this] { FilterDataList_Change(); }, false); });

    saveButton_ = button("Save Filters...", "SaveFiltersButton", col[0], 444, 120);
    loadButton_ = button("Load Filters...", "LoadFiltersButton", col[0] + 126, 444, 120);
    deleteAllButton_ = button("Clear All", "DeleteAllFilterButton", 750, 444, 110);
    deleteButton_ = button("Remove Selected", "DeleteFilterButton", 866, 444, 124);

    connect(addButton_, &QPushButton::clicked, this,
            [this] { Guarded("AddFilterButton_Action", [this] { AddFilterButton_Action(); }); });
    connect(updateButton_, &QPushButton::clicked, this,
            [this] { Guarded("UpdateFilterButton_Action", [this] { UpdateFilterButton_Action(); }); });
    connect(deleteButton_, &QPushButton::clicked, this,
            [this] { Guarded("DeleteFilterButton_Action", [this] { DeleteFilterButton_Action(); }); });
    connect(deleteAllButton_, &QPushButton::clicked, this,
            [this] { Guarded("DeleteAllFilterButton_Action", [this] { DeleteAllFilterButton_Action(); }); });
    connect(saveButton_, &QPushButton::clicked, this,
            [this] { Guarded("SaveFiltersButton_Action", [this] { SaveFiltersButton_Action(); }); });
    connect(loadButton_, &QPushButton::clicked, this,
            [this] { Guarded("LoadFiltersButton_Action", [this] { LoadFiltersButton_Action(); }); });
}

void FilterDataViewWindow::SetTabOrder() {
    // As the window reads: the criterion grid, the time range, the search row,
    // the list and the buttons under it.
    std::vector<QWidget*> order;
    // Uses the grid table again, so a criterion added there gets its place in the Tab order
    // without a change here.
    for (const GridCell& g : kGrid) {
        order.push_back(boxes_[size_t(g.criterion)]);
        order.push_back(values_[size_t(g.criterion)]);
    }
    order.push_back(boxes_[size_t(Criterion::Timestamp)]);
    order.insert(order.end(), start_.begin(), start_.end());
    order.insert(order.end(), end_.begin(), end_.end());
    order.insert(order.end(), {boxes_[size_t(Criterion::SearchText)], searchText_, updateButton_, addButton_, list_,
                               saveButton_, loadButton_, deleteAllButton_, deleteButton_});
    // Qt sets the order pair by pair, so the pairs must run from first to last, each starting with
    // the widget that ended the one before. All the widgets must exist by now.
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void FilterDataViewWindow::FitColumns() {
    // The shares are relative weights, divided by their sum, so they need not add up to 1 or 100.
    const auto& shares = qv::filtering::FilterColumnShares();
    double total = 0;
    for (double s : shares) total += s;
    // Before the first layout the viewport has no useful width yet. The list's own width less 20
    // for the scroll bar stands in until showEvent fits the columns again.
    const int width = list_->viewport()->width() > 100 ? list_->viewport()->width() : list_->width() - 20;
    QHeaderView* header = list_->horizontalHeader();
    // A narrow share is widened to the header's least section size; the last
    // column gives that back, so that the columns fill the list and no
    // scroll bar shows for a pixel or two.
    int used = 0;
    // Stops before the last column, and the condition is written so that an empty set of shares
    // does not wrap around below zero. Pixels are cut to whole numbers: for a width of 100 and
    // three equal shares, the first two columns get 33 each and the last gets 34, if the header's
    // minimum allows it.
    for (size_t c = 0; c + 1 < shares.size(); ++c) {
        header->resizeSection(int(c), std::max(header->minimumSectionSize(), int(width * shares[c] / total)));
        // Adds the size the header really gave the column, which need not be the one asked for.
        used += header->sectionSize(int(c));
    }
    const int last = int(shares.size()) - 1;
    if (last >= 0) header->resizeSection(last, std::max(header->minimumSectionSize(), width - used));
}

void FilterDataViewWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The viewport has its real width by now. Since this runs at each show, widths the user has
    // dragged are replaced when the window is shown again.
    FitColumns();
    Guarded("FilterDataViewWindow value lists", [this] { ApplyPendingValueLists(); }, false);
}

void FilterDataViewWindow::closeEvent(QCloseEvent* e) {
    // The editor outlives its window: its close box only hides it. Quitting closes it.
    if (QuitInProgress()) {
        e->accept();
        return;
    }
    e->ignore();
    hide();
}

// Looks up the main window's list on each call and keeps no copy, so the editor and the main
// window work on the same filters. The pointer must not be null.
activeFilterList& FilterDataViewWindow::Filters() const { return *main_.activeFilters; }

// ---------------------------------------------------------------- form

FilterForm FilterDataViewWindow::ReadForm() const {
    // Takes a snapshot of the controls without changing them. Check boxes and texts go by
    // criterion; the time boxes are read as row numbers, not as text.
    FilterForm form;
    for (size_t c = 0; c < qv::filtering::kCriterionCount; ++c) {
        form.checked[c] = boxes_[c]->isChecked();
        // Value() is asked, not the line edit, because a field may show only the beginning of the
        // value it stands for.
        if (fields_[c]) form.text[c] = S(fields_[c]->Value());
    }
    auto rowsOf = [](const std::array<QComboBox*, 7>& p) {
        return qv::filtering::TimeRows{p[0]->currentIndex(), p[1]->currentIndex(), p[2]->currentIndex(),
                                       p[3]->currentIndex(), p[4]->currentIndex(), p[5]->currentIndex(),
                                       p[6]->currentIndex()};
    };
    form.start = rowsOf(start_);
    form.end = rowsOf(end_);
    // These two have no control of their own. They come from the last WriteForm and are handed
    // back unchanged, so the filtering code can see which times the form was loaded with.
    form.loadedStart = loadedStart_;
    form.loadedEnd = loadedEnd_;
    return form;
}

void FilterDataViewWindow::WriteForm(const FilterForm& form) {
    // The reverse of ReadForm: each part of the form read there has to be written here, or a
    // filter would lose it between being selected and being updated.
    for (size_t c = 0; c < qv::filtering::kCriterionCount; ++c) {
        boxes_[c]->setChecked(form.checked[c]);
        if (fields_[c]) fields_[c]->Set(Q(form.text[c]));
    }
    auto setRows = [](const std::array<QComboBox*, 7>& p, const qv::filtering::TimeRows& r) {
        // Must name the rows in the order in which timeRow filled the array, AM or PM last at
        // index 6.
        const int rows[7] = {r.month, r.day, r.year, r.hour, r.minute, r.second, r.ampm};
        for (int i = 0; i < 7; ++i) p[size_t(i)]->setCurrentIndex(rows[i]);
    };
    setRows(start_, form.start);
    setRows(end_, form.end);
    loadedStart_ = form.loadedStart;
    loadedEnd_ = form.loadedEnd;
}

// ---------------------------------------------------------------- list

void FilterDataViewWindow::UpdateActiveFilterList() {
    // The reset leaves no row selected. If row 2 was being edited, the step below finds -1, stores
    // it and clears the form; if nothing was selected, it returns early and what the user has
    // typed stays. To have a row selected afterwards, call SelectRow once the rows are rebuilt.
    model_->Rebuild(&Filters());
    // A reset of the rows reports no selection change: run the step here, so
    // the editor is cleared and no stale index survives.
    FilterDataList_Change();
    // The counter is a control of the main window and may be null.
    if (main_.ActiveFilterCounter()) main_.ActiveFilterCounter()->setText(Q(FilterCounterText(Filters().Size())));
}

void FilterDataViewWindow::SelectRow(int64_t row) {
    // A row outside the table, -1 included, means no selection. When the selection does change,
    // its signal has already run FilterDataList_Change, and the direct call at the end finds the
    // same row and returns.
    if (row >= 0 && row < model_->rowCount()) {
        list_->selectRow(int(row));
    } else {
        list_->clearSelection();
    }
    // Selecting the row already selected changes nothing; the step decides.
    FilterDataList_Change();
}

void FilterDataViewWindow::FilterDataList_Change() {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    const int64_t r = rows.isEmpty() ? -1 : rows.first().row();
    // Both the signal and direct calls lead here, often for the same row. Returning early keeps a
    // repeated call from writing the stored filter over edits not yet applied.
    if (r == activeFilterIndex) return;
    activeFilterIndex = r;
    // Also asked with -1; a null result gives the cleared form, so deselecting empties the editor.
    FilterDataPtr f = Filters().Get(r);
    WriteForm(f ? qv::filtering::FormFromFilter(*f) : qv::filtering::ClearedForm());
}

// ---------------------------------------------------------------- buttons

void FilterDataViewWindow::AddFilterButton_Action() {
    TellEditedHeads();
    // The form is copied before the list changes, because showing the changed list can refill or
    // clear the controls. Filtering comes last, once the new filter is in the list and its row has
    // been passed on.
    const FilterForm form = ReadForm();
    const int64_t row = qv::filtering::AddFilterFromForm(Filters(), form);
    main_.UpdateActiveFilterList(row);
    list_->setFocus();
    main_.FilterList();
}

void FilterDataViewWindow::UpdateFilterButton_Action() {
    // Update needs a filter to replace; without a selected row it says so and changes nothing.
    if (activeFilterIndex < 0) {
        app_.Ui().ShowMessage(kSelectFirstText);
        return;
    }
    TellEditedHeads();
    const FilterForm form = ReadForm();
    const int64_t row = qv::filtering::UpdateFilterFromForm(Filters(), activeFilterIndex, form);
    main_.UpdateActiveFilterList(row);
    main_.FilterList();
}

void FilterDataViewWindow::DeleteFilterButton_Action() {
    // A copy is needed because rebuilding the rows sets activeFilterIndex back to -1.
    const int64_t b = activeFilterIndex;
    if (b >= 0) {
        Filters().Delete(b);
        // The size passed is the one after the removal, so the row to select next is worked out
        // for the shortened list.
        main_.UpdateActiveFilterList(qv::filtering::RowAfterRemoval(b, Filters().Size()));
    }
    main_.FilterList();
}

void FilterDataViewWindow::DeleteAllFilterButton_Action() {
    Filters().Clear();
    main_.UpdateActiveFilterList(-1);
    main_.FilterList();
}

void FilterDataViewWindow::SaveFiltersButton_Action() {
    if (model_->rowCount() == 0) {
        app_.Ui().ShowMessage(kNothingToSaveText);
        return;
    }
    auto path = TheDialogs().SaveFile(this, kFilterFileSuggestedName);
    // An empty result means no file was chosen, and nothing is written.
    if (path) SaveFiltersTo(*path);
}

bool FilterDataViewWindow::SaveFiltersTo(const QString& path) {
    const std::string text = Filters().ExportFilterFile();
    const std::filesystem::path file(S(path));
    // Succeeds or fails as a whole, as the helper's name says and its result reports; the caller
    // gets true only when the write went through.
    if (qv::WriteFileWholeOrNothing(file, text)) return true;
    // Worded as the exports word theirs, with the same reasons.
    const std::string why = qv::WriteFailureReason(file, errno);
    app_.LogDebug("Save Filters could not write " + S(path) + ": " + why);
    app_.Ui().ShowMessage("The filters could not be saved to " + S(path) + ": " + why + ".");
    return false;
}

void FilterDataViewWindow::LoadFiltersButton_Action() {
    auto path = TheDialogs().OpenFile(this);
    if (path) LoadFiltersFrom(*path);
}

void FilterDataViewWindow::LoadFiltersFrom(const QString& path) {
    const std::filesystem::path file(S(path));
    std::error_code ec;
    // With an error code passed in, a missing file is reported through ec and throws nothing.
    // Opening is checked as well, since a file can have a size and still not be readable.
    const auto size = std::filesystem::file_size(file, ec);
    // Binary mode hands the bytes to the parser as they are, without changing line ends.
    std::ifstream in(file, std::ios::binary);
    if (ec || !in) {
        app_.LogDebug("Load Filters could not read " + S(path));
        app_.Ui().ShowMessage("The file " + S(path) + " could not be read.");
        return;
    }
    std::string text;
    // The size is checked before reading, so a huge file picked by mistake is never loaded into
    // memory. The limit itself, 67,108,864 bytes, still passes.
    if (size <= kMaxFilterFileBytes) {
        std::ostringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    FilterFileLoadResult result;
    if (size > kMaxFilterFileBytes) {
        // An oversized file is reported like one that fails to parse: the log gets the exact
        // reason, and the user gets the general text about an invalid file.
        result.status = FilterFileLoadResult::Status::Invalid;
        result.error = "the file is too big for a filter file";
    } else {
        result = Filters().LoadFilterFile(text);
    }
    switch (result.status) {
        // A file that yields nothing ends here without a message, and neither the shown list nor
        // the filtering is refreshed.
        case FilterFileLoadResult::Status::Empty: return;
        case FilterFileLoadResult::Status::Invalid:
            app_.LogDebug("Load Filters: " + S(path) + ": " + result.error);
            app_.Ui().ShowMessage(kInvalidFilterFileText);
            return;
        case FilterFileLoadResult::Status::Loaded: break;
    }
    // Shows the loaded filters with none selected, then filters by them.
    main_.UpdateActiveFilterList(-1);
    main_.FilterList();
}

// ---------------------------------------------------------------- value lists

void FilterDataViewWindow::FillValueList(QComboBox* combo, std::vector<std::string>& values,
                                         std::vector<std::string>& kept, const std::string& selectText) {
    // Sorting comes first, so that the combo box rows and the kept copy have the same order and a
    // row number fits both.
    qv::filtering::SortValueList(values);
    // What the user typed, or the filter shown, stays in the field.
    const QString shown = combo->currentText();
    // The cast is unchecked: it holds because BuildControls gives each combo box in values_ a
    // ValueListModel. The time boxes have ordinary models and must not be passed here.
    static_cast<ValueListModel*>(combo->model())->SetValues(ToQStrings(values));
    // Finds the row to make current; with equal values the last one wins. For the values a, b, c
    // and the text b, the result is 1; without a match it stays -1.
    int selected = -1;
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == selectText) selected = int(i);
    combo->setCurrentIndex(selected);
    // Must follow setCurrentIndex, which puts the chosen row's text in the field, or empties it
    // for -1.
    combo->setEditText(shown);
    // Done last, because the steps above still read the values, and they are gone from the
    // caller's vector afterwards.
    kept = std::move(values);
}

// The values come in by value, so FillValueList can sort them and move them into the kept list
// without touching the caller's data. The update methods for the other criteria work the same way.
void FilterDataViewWindow::UpdateCallIdList(std::vector<std::string> values, const std::string& selectText) {
    FillValueList(values_[size_t(Criterion::CallId)], values, currentCallIdList, selectText);
}
void FilterDataViewWindow::UpdateCallRefList(std::vector<std::string> values, const std::string& selectText) {
    FillValueList(values_[size_t(Criterion::CallRef)], values, currentCallRefList, selectText);
}
void FilterDataViewWindow::UpdateDeviceIpList(std::vector<std::string> values, const std::string& selectText) {
    FillValueList(values_[size_t(Criterion::DeviceIp)], values, currentDeviceIpList, selectText);
}
void FilterDataViewWindow::UpdateFromTagList(std::vector<std::string> values, const std::string& selectText) {
    FillValueList(values_[size_t(Criterion::FromTag)], values, currentFromTagList, selectText);
}
void FilterDataViewWindow::UpdateMessageNameList(std::vector<std::string> values, const std::string& selectText) {
    FillValueList(values_[size_t(Criterion::Message)], values, currentMessageNameList, selectText);
}
void FilterDataViewWindow::UpdateNodeIdList(std::vector<std::string> values, const std::string& selectText) {
    FillValueList(values_[size_t(Criterion::NodeId)], values, currentNodeIdList, selectText);
}
void FilterDataViewWindow::UpdateSessionIdList(std::vector<std::string> values, const std::string& selectText) {
    FillValueList(values_[size_t(Criterion::SessionId)], values, currentSessionIdList, selectText);
}
void FilterDataViewWindow::UpdateTcpHandleList(std::vector<std::string> values, const std::string& selectText) {
    FillValueList(values_[size_t(Criterion::TcpHandle)], values, currentTcpHandleList, selectText);
}

void FilterDataViewWindow::UpdateProtocolList(const std::string& selectText) {
    // Does not go through FillValueList: the protocol rows keep the order they are given in and
    // are not sorted, and no copy is kept. The field's text is saved and put back here too.
    std::vector<std::string> rows = qv::filtering::ProtocolRowTexts();
    QComboBox* combo = values_[size_t(Criterion::Protocol)];
    const QString shown = combo->currentText();
    static_cast<ValueListModel*>(combo->model())->SetValues(ToQStrings(rows));
    int selected = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == selectText) selected = int(i);
    combo->setCurrentIndex(selected);
    combo->setEditText(shown);
}

// Refills the eight lists whose values are supplied from outside. Protocol, Direction and
// Correlation Tag are not among them. The lists are copied on the way, so the caller's stay as
// they were.
void FilterDataViewWindow::UpdateValueLists(const FilterValueLists& lists) {
    UpdateDeviceIpList(lists.deviceIp, "");
    UpdateCallRefList(lists.callRef, "");
    UpdateCallIdList(lists.callId, "");
    UpdateSessionIdList(lists.sessionId, "");
    UpdateFromTagList(lists.fromTag, "");
    UpdateTcpHandleList(lists.tcpHandle, "");
    UpdateMessageNameList(lists.messageName, "");
    UpdateNodeIdList(lists.nodeId, "");
}

}  // namespace qv::ui
