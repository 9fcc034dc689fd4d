// The rows of a value pop-up of the filter editor: every value a load saw
// for a criterion (100,000 Call-IDs, say). The list shows the head of a long
// value, as any list cell does, and so does the completion; the edit field a
// row is chosen into takes the value whole (ValueField), so a filter made from
// it matches it.
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <optional>

namespace qv::ui {

class ValueListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    // Replaces the rows in one step.
    void SetValues(QStringList values);
    const QStringList& Values() const { return values_; }
    // The value longer than its head whose row shows `head`; nothing for a
    // text no row shows cut.
    std::optional<QString> ValueShownAs(const QString& head) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QStringList values_;
};

}  // namespace qv::ui
