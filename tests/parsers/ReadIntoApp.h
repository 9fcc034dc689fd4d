// Reader tests read one file as a load does: into a fresh context made by
// the load runner, then the context merged by it into the working state
// (whose lists the tests look at).
#pragma once

#include <string>

#include "app/App.h"
#include "app/LoadRunner.h"
#include "cdr/CallList.h"
#include "model/MessageList.h"
#include "base/DecoderLog.h"
#include "model/ValueSets.h"
#include "parsers/LoadContext.h"

namespace qvtest {

// Returns the Q.931 frame state the file's reading ended with (it lives in
// the file's context only).
template <typename Reader>
qv::Q931FrameState ReadInto(qv::app::App& app, const qv::messagesToRead& protocols, Reader&& reader) {
    // A load always has its lists, empty or not.
    if (!app.Working().msgList) app.Working().msgList = std::make_shared<qv::MessageList>();
    if (!app.Working().h225msgList) app.Working().h225msgList = std::make_shared<qv::MessageList>();
    if (!app.Working().messageTypesFound) app.Working().messageTypesFound = std::make_shared<qv::containsMessageType>();
    if (!app.Working().parseCallList) app.Working().parseCallList = std::make_shared<qv::cdr::CallList>();
    auto ctx = app.Loads().MakeFileContext(protocols);
    try {
        qv::DecoderLog::Scope rows([&](std::string row) { ctx->Log(std::move(row)); });
        reader(*ctx);
    } catch (...) {
        app.Loads().MergeContext(*ctx);
        throw;
    }
    app.Loads().MergeContext(*ctx);
    return ctx->q931;
}

template <typename Reader>
qv::Q931FrameState ReadInto(qv::app::App& app, Reader&& reader) {
    return ReadInto(app, qv::messagesToRead::All(), std::forward<Reader>(reader));
}

}  // namespace qvtest
