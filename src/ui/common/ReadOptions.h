// The read-options dialog's answer: what the dialog fills in and the
// platform dialogs hand back to the command that asked.
#pragma once

#include "app/FolderListing.h"

namespace qv::ui {

// The core's folder options, and whether the user confirmed them.
struct ReadOptions : app::FolderReadOptions {
    bool ok = false;
};

}  // namespace qv::ui
