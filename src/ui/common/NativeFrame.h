// What the window system itself says of the frame a window manager puts
// around a window: read from the server, not from what Qt last heard of.
#pragma once

#include <QMargins>
#include <Qt>
#include <QPoint>
#include <optional>

class QWindow;

namespace qv::ui {

// Both frames below are in Qt's logical pixels, the unit of the window's
// geometry: the manager tells them in the screen's device pixels, which are
// divided by the window's device pixel ratio, each side rounded up.

// The frame the window manager puts around `window` (made, not yet on the
// screen), as the manager answers a request for it (X11's
// _NET_REQUEST_FRAME_EXTENTS), waiting at most `waitMs` for the answer;
// nothing where the window system has no such request, the manager does
// not offer it, or it did not answer in time.
std::optional<QMargins> AskFrameExtents(QWindow* window, int waitMs);

// The frame the window manager has put around `window`, as it last told
// (X11's _NET_FRAME_EXTENTS); nothing where it never told.
std::optional<QMargins> ToldFrameExtents(QWindow* window);

// Moves `window`'s client area to `topLeft` (in Qt's logical pixels), along
// the directions `along` only, and asks nothing of its size: a window manager that answers late may have
// told Qt a size the window no longer has, which a move through Qt would
// ask for again. False where the window system has no such request (the
// caller moves the window through Qt).
bool MoveClientTo(QWindow* window, QPoint topLeft, Qt::Orientations along);

// False where the window system says for sure that no window manager runs
// (an X server whose root names no running manager): a window then has no
// frame, and nobody answers for one. True where one runs or nothing tells.
bool WindowManagerRuns();

// How many times a window was held back for a manager's answer
// (AskFrameExtents with a wait), for tests.
int FrameAnswerWaitsForTesting();

}  // namespace qv::ui
