// Stable in-place sort of an array of references, and the message comparators.
//
// Stability matters: messages with the same millisecond must keep the order
// the readers added them in. Short ranges are sorted by insertion; longer ones
// by a merge that copies only the part of the left run that has to move, so
// an already ordered array costs one comparison per element and no allocation.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "model/Message.h"

namespace qv {

// Orders two elements: a result of 0 or less lets `a` stand before `b`.
template <typename T>
class Comparator {
public:
    virtual ~Comparator() = default;
    virtual int64_t Compare(const T& a, const T& b) = 0;
    // Kept for callers that search by key; no comparator of this program uses it.
    virtual int64_t Compare(const T& a, std::string_view key) { return 0; }
};

namespace SortLibrary {

// Ranges of at most this many elements minus one index apart are insertion-sorted.
constexpr int64_t kInsertionSortSpan = 10;

template <typename T>
void InsertionSort(std::vector<T>& items, Comparator<T>& comparator, int64_t first, int64_t last) {
    for (int64_t i = first + 1; i <= last; ++i) {
        T key = std::move(items.at(size_t(i)));
        int64_t j = i - 1;
        while (j >= first && comparator.Compare(items.at(size_t(j)), key) > 0) {
            items.at(size_t(j + 1)) = std::move(items.at(size_t(j)));
            --j;
        }
        items.at(size_t(j + 1)) = std::move(key);
    }
}

// Merges the sorted runs first..middle and middle+1..last.
template <typename T>
void Merge(std::vector<T>& items, Comparator<T>& comparator, int64_t first, int64_t middle, int64_t last) {
    if (comparator.Compare(items.at(size_t(middle)), items.at(size_t(middle + 1))) <= 0) return;
    int64_t start = first;
    while (start <= middle && comparator.Compare(items.at(size_t(start)), items.at(size_t(middle + 1))) <= 0)
        ++start;
    if (start > middle) return;  // only an inconsistent comparator gets here

    std::vector<T> buffer;
    buffer.reserve(size_t(middle - start + 1));
    for (int64_t i = start; i <= middle; ++i) buffer.push_back(items.at(size_t(i)));

    size_t k = 0;
    int64_t r = middle + 1;
    int64_t t = start;
    for (;;) {
        if (comparator.Compare(buffer[k], items.at(size_t(r))) <= 0) {
            items.at(size_t(t)) = std::move(buffer[k]);
            ++k;
        } else {
            items.at(size_t(t)) = std::move(items.at(size_t(r)));
            ++r;
        }
        ++t;
        if (k >= buffer.size()) return;
        if (r > last) {
            for (; k < buffer.size(); ++k, ++t) items.at(size_t(t)) = std::move(buffer[k]);
            return;
        }
    }
}

template <typename T>
void MergeSort(std::vector<T>& items, Comparator<T>& comparator, int64_t first, int64_t last) {
    if (last - first <= kInsertionSortSpan) {
        InsertionSort(items, comparator, first, last);
        return;
    }
    int64_t middle = (first + last) / 2;
    MergeSort(items, comparator, first, middle);
    MergeSort(items, comparator, middle + 1, last);
    Merge(items, comparator, first, middle, last);
}

// Sorts items[first..last] (inclusive); elements outside the range stay put.
template <typename T>
void StableSort(std::vector<T>& items, Comparator<T>& comparator, int64_t first, int64_t last) {
    MergeSort(items, comparator, first, last);
}

template <typename T>
void StableSort(std::vector<T>& items, Comparator<T>& comparator) {
    StableSort(items, comparator, 0, int64_t(items.size()) - 1);
}

}  // namespace SortLibrary

// Ascending by local time.
class MessageComparator : public Comparator<MessagePtr> {
public:
    using Comparator<MessagePtr>::Compare;
    // Throws std::invalid_argument for a null message.
    int64_t Compare(const MessagePtr& a, const MessagePtr& b) override;
};

// Ascending by GMT time.
class MessageComparatorGMT : public Comparator<MessagePtr> {
public:
    using Comparator<MessagePtr>::Compare;
    // Throws std::invalid_argument for a null message.
    int64_t Compare(const MessagePtr& a, const MessagePtr& b) override;
};

}  // namespace qv
