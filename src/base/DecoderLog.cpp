/*
 * Rows reach the sink through two thread-local pointers, which each scope sets on opening and puts
 * back on closing.
 */
#include "base/DecoderLog.h"

namespace qv {
namespace {
thread_local DecoderLog::Scope* g_scope = nullptr;
thread_local DecoderLog::Sink* g_sink = nullptr;
}  // namespace

void DecoderLog::Write(std::string row) {
    if (g_sink && *g_sink) (*g_sink)(std::move(row));
}

bool DecoderLog::Active() { return g_sink && *g_sink; }

DecoderLog::Scope::Scope(Sink sink) : sink_(std::move(sink)), outer_(g_scope) {
    g_scope = this;
    g_sink = &sink_;
}

// Scopes must end in reverse order, on their own thread, or outer_ may dangle here.
DecoderLog::Scope::~Scope() {
    g_scope = outer_;
    g_sink = outer_ ? &outer_->sink_ : nullptr;
}

}  // namespace qv
