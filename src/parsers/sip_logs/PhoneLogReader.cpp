// IP-phone log: a "JAVA-sipio-" header line starts a logged SIP message,
// "::End-Of-Sip-Message::" ends it, and a later "JAVA-[[MESSAGE_1.0]]:" line
// names the other side's address in square brackets. The CMS SIP trace is
// the same log with the MPP phone's direction markers as headers. A header
// met inside a block or while looking for the address ends that loop and is
// read again.
#include <string>

#include "decoders/sip/SIPMessage.h"
#include "parsers/LineSource.h"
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

constexpr Marker kPhoneHeader{"JAVA-sipio-", true};
constexpr Marker kSendHeader{"voice- =====> Send", true};
constexpr Marker kRecvHeader{"voice- <===== Recv", true};
constexpr Marker kAddressLine{"JAVA-[[MESSAGE_1.0]]:", false};

bool IsPhoneHeader(std::string_view line) { return kPhoneHeader.In(line); }
bool IsDirectionHeader(std::string_view line) { return kSendHeader.In(line) || kRecvHeader.In(line); }

using HeaderTest = bool (*)(std::string_view line);

void ReadPhoneLog(LoadContext& ctx, arrayIterator& lines, const FileRef& file, HeaderTest isHeader) {
    ReadBlocksWithPeer(ctx, lines, file, isHeader, kAddressLine, [](std::string_view line) { return line; });
}

}  // namespace

void qv::siplogs::ParseSynergyLiteTraceFile(LoadContext& ctx, arrayIterator& lines, const FileRef& file) {
    ReadPhoneLog(ctx, lines, file, IsPhoneHeader);
}

void qv::siplogs::ParseCmsSipTrace(LoadContext& ctx, arrayIterator& lines, const FileRef& file) {
    ReadPhoneLog(ctx, lines, file, IsDirectionHeader);
}
