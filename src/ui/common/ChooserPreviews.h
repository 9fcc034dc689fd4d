// What a desktop's file chooser that runs in this process may not do to the
// window: read the file under its cursor on the window's thread.
#pragma once

namespace qv::ui {

// Stops the file previews of the desktop's choosers up in this process.
// Qt's GTK theme previews the file under the chooser's cursor by reading it
// on the window's thread, any file the list shows: a file whose read waits
// (as root, /proc/kmsg waits for the kernel's next message) held the window
// for good once the cursor came to it. Without the GTK theme loaded it does
// nothing.
void StopDesktopChooserPreviews();

}  // namespace qv::ui
