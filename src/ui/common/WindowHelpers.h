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
// larger than the free area of its screen (task bars, panels and docks left
// out), its frame included. `fixed` windows get that size as their fixed
// size. Each time the window is shown it is placed within that area, with
// its frame as the window manager tells it, and is given the size asked for
// again where the frame turns out other than guessed (see PlaceWithinFreeArea).
void SizeWindowToScreen(QWidget* window, QSize wanted, bool fixed = false);

// Each time `window` is shown, its frame is kept within the free area of its
// screen: before it is mapped where it has a place of its own (where it
// stood when the user closed it, on that screen, or where Qt centres a box
// over its window), and where the window manager places it, for a while
// after. A window shown again comes back where it stood when it was closed
// or hidden (and a window of the same name opened anew where the last one
// stood, while none is on the screen). A state the user or the manager set
// (maximized, full screen) is never undone.
void PlaceWithinFreeArea(QWidget* window);

// True while `window` is within the while after its showing in which the
// place its window manager gives it is still checked.
bool PlacementSettling(const QWidget* window);
// Tests only: no window comes back where one of its name stood before.
void ForgetPlacesForTesting();
// Tests only: the frames seen so far are forgotten, as by a fresh
// application.
void ForgetFramesForTesting();
// Tests only: while held, no window's while of checks ends (a test that
// acts within it is sure to), however long the machine takes.
void HoldSettlingForTesting(bool hold);

// The free area's size that a window's client area may take on its screen.
QSize AvailableClientSize(const QWidget* window);

// `content`, laid out for `design`, in a frameless scroll area of `window`
// (which the caller makes its central widget or puts in its layout): the
// area's least size is the design, less where the free area of the screen
// has less room (`chrome` being the rest of the window), while the content
// keeps at least `floor`, under which its controls would meet; what does
// not fit then scrolls. Where the screen has room, nothing scrolls and the
// content fills the window as it would without the area.
QWidget* ScrollingContent(QWidget* window, QWidget* content, QSize design, QSize floor,
                          QSize chrome = QSize(0, 0));

// The free area (task bars and panels left out) of the screen a window is on,
// or opens on.
QRect FreeArea(const QWidget* window);

// The height a window's title bar and borders take, at least a usual frame's:
// a window being shown has no frame yet, and some window systems report
// borders without the title bar.
int FrameHeight(const QWidget* window);

// Moves a window on screen back inside the free area of its screen, its frame
// included, where it reaches past it; a maximized or full-screen window is
// left as it is.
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
