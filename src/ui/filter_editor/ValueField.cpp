#include "ui/filter_editor/ValueField.h"

#include <QLineEdit>
#include <utility>

#include "ui/common/CellText.h"
#include "ui/filter_editor/ValueListModel.h"

namespace qv::ui {

ValueField::ValueField(QLineEdit* edit, const ValueListModel* list, std::function<void()> cut)
    : QObject(edit), edit_(edit), list_(list) {
    connect(edit_, &QLineEdit::textEdited, this, [this] { edited_ = !whole_.isNull(); });
    // A paste or a drop longer than the field: the line edit kept its head.
    if (cut) connect(edit_, &QLineEdit::inputRejected, this, std::move(cut));
}

void ValueField::Set(const QString& value) {
    edited_ = false;
    if (value.size() <= edit_->maxLength()) {
        whole_ = QString();
        head_ = QString();
        keptBytes_ = 0;
        edit_->setText(value);
        return;
    }
    whole_ = value;
    head_ = CellText(value);
    keptBytes_ = value.toUtf8().size();
    edit_->setText(head_);
    // Read from its start, as a list cell is.
    edit_->setCursorPosition(0);
}

QString ValueField::Value() const {
    const QString text = edit_->text();
    if (!whole_.isNull() && text == head_) return whole_;
    if (list_) {
        // A head completed from the list, or its row's head typed.
        if (std::optional<QString> whole = list_->ValueShownAs(text)) return *whole;
    }
    return text;
}

bool ValueField::HeadEdited() const { return edited_ && !whole_.isNull() && edit_->text() != head_; }

}  // namespace qv::ui
