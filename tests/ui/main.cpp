// GUI tests run under GoogleTest with one QApplication (offscreen platform).
// The offscreen screen is a small laptop's (1366x768), so windows meet the
// limits of the screen as they do there; a netbook's smaller one (1024x600)
// stands to its right, for windows that must fit the screen they open on, and
// a virtual machine's first screen (800x600), narrower than most windows'
// designs, to the right of that.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/App.h"

int main(int argc, char** argv) {
    // Qt's own choosers, which the tests drive, whatever desktop the tests are run from.
    qunsetenv("QT_QPA_PLATFORMTHEME");
    QTemporaryDir dir;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((platform.isEmpty() || platform == "offscreen") && dir.isValid()) {
        QFile config(dir.filePath("screen.json"));
        if (config.open(QIODevice::WriteOnly)) {
            config.write(R"({"screens": [{"name": "Laptop", "x": 0, "y": 0, "width": 1366, "height": 768,)"
                         R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},)"
                         R"( {"name": "Netbook", "x": 1366, "y": 0, "width": 1024, "height": 600,)"
                         R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},)"
                         R"( {"name": "Virtual machine", "x": 2390, "y": 0, "width": 800, "height": 600,)"
                         R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            config.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
        }
    } else if (platform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Each test's windows and user interface go when the next test makes its
    // own; the last test's go here, while Qt is there to take them (after
    // it, the leak checker of the sanitizer build names them as lost). ctest
    // runs each test in a process of its own: every test is the last.
    qv::app::App::ResetForTesting();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
