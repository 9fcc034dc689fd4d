// What a text field takes from a drag. QLineEdit's own drop answers with the
// action the source proposes, a move as often as not (a file manager's drag,
// a drag with Shift held): a source told "moved" removes what it offered, the
// user's file among others. Here a field takes text as a copy, or not at all
// where the source allows no copy, and never types in the addresses of
// dragged files: a field that opens files (the main window's Search field,
// beside the message list) hands them on as the list would take them, the
// others refuse them.
#pragma once

#include <functional>
#include <vector>

#include "parsers/FileRef.h"

class QLineEdit;

namespace qv::ui {

// `openFiles` (run once the drop has returned) opens the local files and
// folders dropped on `field`, as the list named by `where` in the debug log
// would; without it a drag of files is refused.
void TakeDropsAsCopies(QLineEdit* field, std::function<void(const std::vector<FileRef>&)> openFiles = {},
                       const char* where = "Drop");

}  // namespace qv::ui
