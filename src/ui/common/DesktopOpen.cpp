/*
 * Sends every open through one process-wide opener slot, and to QDesktopServices while that slot
 * is empty.
 */
#include "ui/common/DesktopOpen.h"

#include <QDesktopServices>
#include <string>

#include "app/UiHost.h"

using qv::app::UiHost;

namespace qv::ui {

namespace {

UrlOpener& Opener() {
    // Made on first use, so it is ready however early a caller comes.
    static UrlOpener opener;
    return opener;
}

}  // namespace

bool OpenWithDesktop(const QUrl& url) {
    // An empty std::function tests false, which selects the desktop below.
    if (const UrlOpener& opener = Opener()) return opener(url);
    return QDesktopServices::openUrl(url);
}

bool OpenWebAddress(const QUrl& url, UiHost& ui) {
    if (OpenWithDesktop(url)) return true;
    const QByteArray address = url.toString().toUtf8();
    ui.ShowMessage("No web browser could be started to open the page. Its address is:\n" +
                  std::string(address.constData(), size_t(address.size())));
    return false;
}

void SetUrlOpenerForTesting(UrlOpener opener) { Opener() = std::move(opener); }

}  // namespace qv::ui
