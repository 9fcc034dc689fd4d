// While a load runs, what the user types or clicks in the other windows is
// dropped, not kept for later. The progress box acts as a modal box through
// this gate (Qt's own modality would refuse drops unseen); it may be
// closed before the load ends, the hand-over runs without a turn of the event
// loop, and input that arrives meanwhile would otherwise be delivered once the
// load is over and act on lists the user never saw when giving it. The
// progress box itself and any modal box the load shows still get their input.
// A drag of files is the one input let through, to the lists that take
// files: they tell the user the files are not read.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QDropEvent;

namespace qv::ui {

class LoadInputGate : public QObject {
public:
    // Starts dropping input (the progress box `box` is being shown; it still
    // gets its input). The gate stays shut until the load lock is released,
    // or, when no load holds the lock, until Open().
    static void Shut(const QWidget* box);
    // Lets input through again, after delivering (and dropping) what came
    // while the gate was shut. Does nothing while the load lock is held.
    static void Open();
    static bool IsShut();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LoadInputGate() = default;
    static LoadInputGate& Instance();
    void OpenNow();
    // True when the drag or drop is held back from its window.
    bool HoldsBackDrag(QObject* watched, QDropEvent* event);

    bool shut_ = false;
    QPointer<const QWidget> box_;  // the progress box of the load
    int opening_ = 0;        // OpenNow calls under way (the drain may re-enter)
    unsigned shutCount_ = 0;  // Shut calls so far: a load begun during a drain keeps the gate shut
};

}  // namespace qv::ui
