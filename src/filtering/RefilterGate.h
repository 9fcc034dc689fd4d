// Coalesces refilter requests, so that a burst of input changes costs one run.
//
// Handing a new list to the main window sets up to six protocol boxes, and
// each box's change handling asks for a refilter; a load in progress must not
// refilter at all. The window routes every such request through one gate:
//
//   void LumetraWindow::FilterList() {          // every caller keeps calling this
//       if (!gate_.Request()) return;            // held: remembered, runs later
//       ... run the engine (FilterEngine.h) ...
//   }
//   void LumetraWindow::SetNewMessageList(...) {
//       { RefilterGate::Hold hold(gate_);        // box changes only mark the gate
//         set the six boxes; rebuild unfilteredMsgList; }
//       FilterList();                            // the one run
//   }
//   // A load: gate_.Acquire() when it starts, and when it ends
//   // if (gate_.Release()) FilterList();        // or poll TakePending() from a timer
//
// Holds nest; requests made while any hold is active are remembered once.
#pragma once

#include <cstdint>

namespace qv::filtering {

class RefilterGate {
public:
    // True: run now. False: held; the request is remembered.
    bool Request() {
        if (holds_ > 0) {
            pending_ = true;
            return false;
        }
        pending_ = false;
        return true;
    }
    void Acquire() { ++holds_; }
    // True when this ended the last hold and a request is waiting: run once now.
    bool Release() {
        if (holds_ > 0) --holds_;
        return TakePending();
    }
    // For a timer: true once when nothing holds the gate and a request waits.
    bool TakePending() {
        if (holds_ > 0 || !pending_) return false;
        pending_ = false;
        return true;
    }
    // Marks a run as wanted without asking for it now (e.g. from a timer's producer).
    void MarkPending() { pending_ = true; }
    bool IsHeld() const { return holds_ > 0; }
    bool IsPending() const { return pending_; }

    // Scoped hold. Its end does not run anything: the owner calls FilterList()
    // (or TakePending()) itself, so a hold can end inside code that refilters anyway.
    class Hold {
    public:
        explicit Hold(RefilterGate& gate) : gate_(gate) { gate_.Acquire(); }
        ~Hold() {
            if (gate_.holds_ > 0) --gate_.holds_;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        RefilterGate& gate_;
    };

private:
    int64_t holds_ = 0;
    bool pending_ = false;
};

}  // namespace qv::filtering
