// What every window does the same way: coming to the front when asked for,
// taking a size that fits the screen, and the one way the run ends.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace qv::ui {

// Shows a window in front of the others, restored first when it was
// minimised; "show the window" commands all go through here.
void BringToFront(QWidget* window);

// Gives a window the size it asks for (the size of its client area), made no
// larger than the free area of its screen (task bars and panels left out).
// `fixed` windows get that size as their fixed size. A window already on screen
// is also moved back inside that area, and so is the window where it is first
// placed and framed each time it is shown.
void SizeWindowToScreen(QWidget* window, QSize wanted, bool fixed = false);

// The free area's size that a window's client area may take on its screen.
QSize AvailableClientSize(const QWidget* window);

// The smallest size for the content of `window` (its central widget, laid out
// for `design`, with `chrome` around it in the window: a menu bar): its
// design, less where the free area of the window's screen has less room, but
// not below `floor`, under which its controls would meet. A netbook's screen
// holds windows laid out for a larger one.
QSize ContentMinimum(const QWidget* window, QSize design, QSize floor, QSize chrome = QSize(0, 0));

// The free area (task bars and panels left out) of the screen a window is on,
// or opens on.
QRect FreeArea(const QWidget* window);

// The height a window's title bar and borders take, at least a usual frame's:
// a window being shown has no frame yet, and some window systems report
// borders without the title bar.
int FrameHeight(const QWidget* window);

// Moves a window on screen back inside the free area of its screen, its frame
// included, where it reaches past it.
void KeepOnScreen(QWidget* window);

// File > Quit: every window closes (the ones that only hide on their close
// box as well) and the event loop ends, whatever a window's close event says.
void QuitApplication();
// True from QuitApplication() on: windows that hide on their close box accept
// the close instead.
bool QuitInProgress();
// Tests only: a run that quit is not over for the next test.
void ResetQuitForTesting();

}  // namespace qv::ui
