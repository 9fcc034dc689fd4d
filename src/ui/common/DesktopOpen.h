// Opening addresses and folders with the desktop's own programs (the web
// browser, the file manager). Whether anything opened is known only from the
// answer of QDesktopServices::openUrl, so callers say what happened after the
// attempt. Tests put an opener of their own in place: nothing is started.
#pragma once

#include <QUrl>
#include <functional>

namespace qv::app {
class UiHost;
}  // namespace qv::app

namespace qv::ui {

// (url) -> whether a program took it.
using UrlOpener = std::function<bool(const QUrl&)>;

// Hands `url` to the desktop (or to the test's opener); false when nothing could open it.
bool OpenWithDesktop(const QUrl& url);
// Opens a web address; when no browser takes it, says so through `ui` and
// shows the address, so that the user can copy it. False then.
bool OpenWebAddress(const QUrl& url, app::UiHost& ui);
// Test hook: the opener for the rest of the process; empty: the desktop's again.
void SetUrlOpenerForTesting(UrlOpener opener);

}  // namespace qv::ui
