// A drag source in a process of its own, as a file manager or an editor is to
// Quorvane on a desktop: a small window that starts a drag when pressed.
//
//   drag-source --actions copy,move,link --default move (--file PATH | --text TEXT)... [--at X,Y]
//
// Prints, one line each, flushed at once:
//   ready X Y                    the window is on screen; X Y is its centre, in screen pixels
//   press                        the window was pressed and its drag has started: moves from now on are the drag's
//   exec N                       a drag ended: what QDrag::exec returned (0 nothing, 1 copy, 2 move, 4 link)
//   finished ACCEPTED ACTION     the target's XdndFinished came in: its accepted flag and its action's atom
//                                name (None for none), which a source that waits for it reads
// and runs until it is ended.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#if QV_DRAG_SOURCE_XCB
#include <xcb/xcb.h>
#endif

namespace {

void Say(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Offer {
    Qt::DropActions actions = Qt::CopyAction;
    Qt::DropAction proposed = Qt::CopyAction;
    QList<QUrl> files;
    QString text;
};

Qt::DropAction ActionNamed(const QString& name) {
    if (name == "copy") return Qt::CopyAction;
    if (name == "move") return Qt::MoveAction;
    if (name == "link") return Qt::LinkAction;
    return Qt::IgnoreAction;
}

class SourceWindow : public QWidget {
public:
    explicit SourceWindow(Offer offer) : offer_(std::move(offer)) {
        setWindowTitle("drag source");
        resize(160, 100);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* mime = new QMimeData;
        if (!offer_.files.isEmpty()) mime->setUrls(offer_.files);
        if (!offer_.text.isNull()) mime->setText(offer_.text);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        // Said from the drag's own event loop: a pointer move that came
        // between the press and the drag's start would be the window's, not
        // the drag's, and a busy machine can put one there.
        QTimer::singleShot(0, this, [] { Say("press"); });
        const Qt::DropAction done = drag->exec(offer_.actions, offer_.proposed);
        Say("exec " + QByteArray::number(int(done)));
    }
    void showEvent(QShowEvent*) override { said_ = false; }
    void paintEvent(QPaintEvent*) override {
        if (said_) return;
        said_ = true;
        const QPoint centre = mapToGlobal(rect().center());
        Say("ready " + QByteArray::number(centre.x()) + " " + QByteArray::number(centre.y()));
    }

private:
    Offer offer_;
    bool said_ = false;
};

#if QV_DRAG_SOURCE_XCB
// Reads the XdndFinished messages the target sends back: Qt's own drag
// returns from exec before they come, so the source's answer and the
// target's can be told apart.
class FinishedWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (AtomName(client->type) != "XdndFinished") return false;
        const uint32_t action = client->data.data32[2];
        Say("finished " + QByteArray::number(client->data.data32[1] & 1) + " " +
            (action ? AtomName(action) : QByteArray("None")));
        return false;
    }

private:
    static QByteArray AtomName(xcb_atom_t atom) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection()) return {};
        xcb_connection_t* c = x11->connection();
        xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
        if (!reply) return {};
        QByteArray name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        free(reply);
        return name;
    }
};
#endif

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Offer offer;
    QPoint at(-1, -1);
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == "--actions") {
            offer.actions = {};
            for (const QString& name : value.split(',')) offer.actions |= ActionNamed(name);
        } else if (key == "--default") {
            offer.proposed = ActionNamed(value);
        } else if (key == "--file") {
            offer.files << QUrl::fromLocalFile(value);
        } else if (key == "--text") {
            offer.text = value;
        } else if (key == "--at") {
            at = QPoint(value.section(',', 0, 0).toInt(), value.section(',', 1, 1).toInt());
        }
    }
#if QV_DRAG_SOURCE_XCB
    FinishedWatch watch;
    app.installNativeEventFilter(&watch);
#endif
    SourceWindow window(offer);
    if (at != QPoint(-1, -1)) window.move(at);
    window.show();
    return QApplication::exec();
}
