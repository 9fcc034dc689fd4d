// Soft-client SIP log: a "[platform_print_sip_msg]" header line starts a
// logged SIP message, "::End-Of-Sip-Message::" ends it, and a later
// "[[MESSAGE_1.0]]:" line names the other side's address in square brackets.
// Every line has its calling-environment tokens filled in before it is
// looked at. A header met inside a block or while looking for the address
// ends that loop and is read again.
#include <string>

#include "decoders/sip/SIPMessage.h"
#include "parsers/LineSource.h"
#include "parsers/cloud/CallingEnvironment.h"
#include "parsers/gateway/ReaderSupport.h"
#include "parsers/sip_logs/SipLogReaders.h"
#include "parsers/sip_logs/SipLogSupport.h"
#include "text/Text.h"

using qv::LoadContext;

using namespace qv::gateway;
using namespace qv::siplogs;

using qv::FileRef;
using qv::arrayIterator;

namespace {

constexpr Marker kHeader{"[platform_print_sip_msg]", true};
constexpr Marker kAddressLine{"[[MESSAGE_1.0]]:", false};

bool IsHeader(std::string_view line) { return kHeader.In(line) && !kEndOfSipMessage.In(line); }

}  // namespace

void qv::siplogs::ParseCsfTraceFile(LoadContext& ctx, arrayIterator& lines, const FileRef& file) {
    qv::cloud::TokenFiller tokens(ctx.callingEnvironment.get());
    std::string filled;  // a line with its tokens filled in
    auto fill = [&](std::string_view raw) -> std::string_view {
        auto replaced = tokens.Fill(raw);
        if (!replaced) return raw;
        filled = std::move(*replaced);
        return filled;
    };
    auto beforeDone = [&] { tokens.WriteRow(ctx, file); };
    ReadBlocksWithPeer(ctx, lines, file, IsHeader, kAddressLine, fill, beforeDone);
}
