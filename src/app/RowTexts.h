// The text Copy gives for rows of the message list, and the writing of such a
// text on a pool while the thread that asked for it goes on: Select All +
// Copy of a million rows writes a few hundred megabytes, which would hold the
// window for seconds. GUI-free, so that the writing can be run beside a load
// in every build of the tests.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/WorkerPool.h"

namespace qv {
class MessageList;
}  // namespace qv

namespace qv::app {

// Which position of a list each row of the message list shows.
struct RowOrder {
    int64_t rows = 0;
    bool sorted = false;      // rows follow the Timestamp heading's sort
    bool descending = false;  // ... latest first
    // Time row -> 1-based position, for a list out of time order; null:
    // the list's own order is the time order.
    std::shared_ptr<const std::vector<int64_t>> byTime;
    // The 1-based position row `row` shows; 0 outside the rows.
    int64_t PositionOf(int64_t row) const {
        if (row < 0 || row >= rows) return 0;
        if (!sorted) return row + 1;
        const int64_t timeRow = descending ? rows - 1 - row : row;
        return byTime ? (*byTime)[size_t(timeRow)] : timeRow + 1;
    }
};

// Where a text goes once its size is known: room for that many bytes, which
// the writer fills whole. Throws (std::bad_alloc) when it cannot be had.
using TextRoom = std::function<char*(size_t bytes)>;

// Writes into `room` what Copy gives for the rows `spans` (sorted, apart) of
// `list` shown in `order`: each row's cells `columns` by tabs, the rows by
// line ends, in UTF-8 as the cells show them. The rows are written in
// stretches on the pool's threads and joined stretch by stretch into the
// room, so that no more than the text is held at once. False, the room not
// asked for, once `stop` is set. Only reads the list's messages.
bool WriteRowsText(const MessageList& list, const RowOrder& order, const std::vector<std::pair<int, int>>& spans,
                   const std::vector<int>& columns, WorkerPool& pool, const std::atomic<bool>& stop,
                   const TextRoom& room);

// A text written as one task of a pool, which may write on the pool's other
// threads beside it, while the thread that started it goes on; whoever needs
// the text waits for it.
class TextWriting {
public:
    // Writes the text into the room it is given; may give up early once
    // `stop` is set.
    using Writer = std::function<void(const std::atomic<bool>& stop, const TextRoom& room)>;
    // Why a writing failed, for the user.
    struct Failure {
        std::string what;          // what the writer threw
        bool outOfMemory = false;  // it was refused memory
    };
    // Told once, on the thread that ran the writer, when the writing failed
    // and nobody had stopped it.
    using OnFailure = std::function<void(const Failure& failure)>;

    TextWriting(WorkerPool& pool, Writer writer, TextRoom room, OnFailure onFailure);
    // Stops the writing and waits for it.
    ~TextWriting();
    TextWriting(const TextWriting&) = delete;
    TextWriting& operator=(const TextWriting&) = delete;

    // The writer may give up; a failure after this is told to nobody.
    void Stop() { stop_.store(true); }
    // Returns once the writing has ended (a writing no thread has started yet
    // runs here).
    void Wait();
    // After Wait: why it failed; nullopt when it did not.
    const std::optional<Failure>& Failed() const { return failure_; }

private:
    std::atomic<bool> stop_{false};
    std::optional<Failure> failure_;
    qv::TaskGroup group_;
};

}  // namespace qv::app
