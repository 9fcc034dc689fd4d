/*
 * Points each thread at its current meter; scopes must end in reverse order.
 */
#include "base/ReadMeter.h"

namespace qv {
namespace {
thread_local ReadMeter* current = nullptr;
}  // namespace

void CountBytesRead(int64_t bytes) {
    // A failed read's -1 must not lower the count.
    if (current && bytes > 0) current->Add(bytes);
}

ReadMeter* ThisThreadMeter() { return current; }

MeterScope::MeterScope(ReadMeter* meter) : before_(current) { current = meter; }

MeterScope::~MeterScope() { current = before_; }

}  // namespace qv
