// What a piece of a load's work needs of the thread that runs it.
//
// Readers and passes run as tasks on the worker pool (base/WorkerPool.h),
// any task on any of its threads. A few settings reach the code a task
// calls through the thread rather than through every call in between: the
// year of formats that carry none, where decoders' rows go, the table a
// message's texts go to and what its block keeps besides, and whether the
// thread's text blocks are packed as they fill. A task is given all of them
// (TaskSettings) and the pool sets them for the task's time, in one place
// (TaskScope); no task opens them by hand, and none inherits another's.
#pragma once

#include <memory>

#include "base/DecoderLog.h"
#include "base/ReadMeter.h"

namespace qv {

class LoadTexts;
class MessageBlockShare;

struct TaskSettings {
    // The year of formats that carry none (0: the clock's).
    int year = 0;
    // Where decoders' rows go (empty: nowhere).
    DecoderLog::Sink decoderRows;
    // The table the task's per-call texts go to (null: the process-wide one);
    // filled by one task at a time.
    std::shared_ptr<LoadTexts> texts;
    // What the blocks of messages the task makes keep besides their table:
    // the tables that copies of another load's messages name.
    std::shared_ptr<const void> keep;
    // Where the task parks the message block it fills when it ends, for the
    // next task naming the same share to go on filling (null: the block is
    // given up). For the many tasks of one step that make a few messages
    // each: the files of a load.
    std::shared_ptr<MessageBlockShare> messageBlocks;
    // The task's text blocks are packed as it fills them; only for work whose
    // texts no other thread reads before the task ends.
    bool packTexts = false;
    // Where the bytes the task reads from its file are counted (null: nowhere).
    ReadMeter* readMeter = nullptr;

    // What the parts of this thread's step share with it: the year, what its
    // new messages keep, and the meter of the file it reads. Not its texts'
    // table, its rows or its packing: each of those is filled by one thread
    // at a time.
    static TaskSettings Shared();
};

// Sets `settings` on this thread for the scope's life and restores what was
// set before. At its end the thread gives up the message block (or parks it
// on the task's share) and the text block it filled, so that nothing the task
// made is held by the thread after it (a pool's thread lives on to run other
// loads' tasks).
class TaskScope {
public:
    explicit TaskScope(const TaskSettings& settings);
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

private:
    struct Scopes;
    std::unique_ptr<Scopes> scopes_;
};

}  // namespace qv
