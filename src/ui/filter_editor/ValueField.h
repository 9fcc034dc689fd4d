// The text of a value field of the filter editor (a criterion's combo box,
// the search text). A line edit keeps at most 32,767 characters, and laying
// out a value of a megabyte in one took seconds at every key; a value put in
// whole (picked from the field's list, or from a filter shown) that is longer
// than the field keeps shows its head, as a list cell does, and is kept
// whole beside it, so the filter made from the field holds it whole.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLineEdit;

namespace qv::ui {

class ValueListModel;

class ValueField : public QObject {
    Q_OBJECT
public:
    // `list`: the field's pick list, whose values a head shown stands for
    // (null: none). `cut` is told when the field cut what the user put in.
    ValueField(QLineEdit* edit, const ValueListModel* list, std::function<void()> cut);

    // Puts a value in whole.
    void Set(const QString& value);
    // The value the field stands for: the value kept while the field shows
    // its head unchanged, a pick list's value whose head it shows, else the
    // field's text.
    QString Value() const;
    // True when the user changed the head of a value kept whole: the field's
    // text is what the filter takes.
    bool HeadEdited() const;
    // The length of the value kept whole, in bytes of UTF-8 (0: none).
    qsizetype KeptBytes() const { return keptBytes_; }

private:
    QLineEdit* edit_;
    const ValueListModel* list_;
    QString whole_, head_;
    qsizetype keptBytes_ = 0;
    bool edited_ = false;
};

}  // namespace qv::ui
