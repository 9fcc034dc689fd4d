// A pop-up menu that a screen reader calls by its own name, with the chosen
// item as its value. Qt's pop-up gives its chosen item as its name on this
// platform (a reader there is meant to take the name from a label tied to
// it); a row of pop-ups under one label, or a value list beside a check box,
// would be read out as "Jan", "1", "1970" or whatever was picked.
#pragma once

#include <QComboBox>

namespace qv::ui {

class NamedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit NamedComboBox(QWidget* parent = nullptr);
};

}  // namespace qv::ui
