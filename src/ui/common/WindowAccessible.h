// A window made of a plain widget (the filter editor, the trace viewer, the
// logs) reads to a screen reader as a window, as Qt's main windows and
// dialogs do: Qt gives a plain widget the role of a pane inside a window,
// whether it is one or not.
#pragma once

namespace qv::ui {

// For every plain widget that is a window, a dialog or a tool window, from
// now on. Installed once per process; later calls do nothing.
void InstallWindowAccessibility();

}  // namespace qv::ui
