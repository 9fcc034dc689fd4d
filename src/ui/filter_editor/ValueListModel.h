// The rows of a value pop-up of the filter editor: every value a load saw
// for a criterion (100,000 Call-IDs, say). The list shows the head of a long
// value, as any list cell does; the edit field a row is chosen into, and the
// completion, take the value whole, so a filter made from it matches it.
#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace qv::ui {

class ValueListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    // Replaces the rows in one step.
    void SetValues(QStringList values);
    const QStringList& Values() const { return values_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QStringList values_;
};

}  // namespace qv::ui
