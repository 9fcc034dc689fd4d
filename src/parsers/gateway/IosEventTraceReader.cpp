// Gateway binary event-trace dumps: 528-byte records, a message spread over
// the run of records up to one whose is_complete is 1.
#include <memory>
#include <string>

#include "text/TraceFields.h"
#include "base/Clock.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageBlocks.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "parsers/gateway/GatewayReaders.h"
#include "parsers/gateway/IosGuidCallRecords.h"
#include "decoders/sip/IosTraceBufferElement.h"
#include "parsers/BinaryFileReader.h"
#include "parsers/gateway/ReaderSupport.h"
#include "parsers/SourceFile.h"

using qv::LoadContext;

using namespace qv::gateway;
using qv::SourceFile;
using qv::StampSource;
using qv::BinaryFileReader;
using qv::FileRef;
using qv::sip::IosTraceBufferElement;
using qv::sip::SIPMessage;
using qv::containsMessageType;

void qv::gateway::ParseIosBinaryEventTrace(LoadContext& ctx, const FileRef& file) {
    BinaryFileReader in(file);
    const SourceFile source(file);

    std::string_view bytes;
    if (!in.Take(IosTraceBufferElement::kHeaderSize, bytes) || !IosTraceBufferElement::IsDumpHeader(bytes)) return;

    // Text of the message being collected: each fragment contributes its data
    // up to its own first zero byte, so filler inside an earlier fragment
    // never cuts off the fragments after it.
    std::string joined;
    bool pending = false;
    while (in.Remaining() > 0) {
        if (!in.Take(IosTraceBufferElement::kRecordSize, bytes)) {
            ctx.Log(qv::DateTimeText() + " Event trace " + qv::text::EscapeControls(source.name) + ": last record cut short (" +
                         std::to_string(in.Remaining()) + " of " +
                         std::to_string(IosTraceBufferElement::kRecordSize) + " bytes); it is not read");
            break;
        }
        joined += IosTraceBufferElement::DataText(bytes);
        if (IosTraceBufferElement::RecordIsComplete(bytes) != 1) {
            pending = true;
            continue;
        }

        // Only the completing record's time and direction count.
        IosTraceBufferElement element;
        element.timestamp = IosTraceBufferElement::RecordTimestamp(bytes);
        element.is_complete = 1;
        element.is_sent = IosTraceBufferElement::RecordIsSent(bytes);
        auto msg = qv::MakeMessage<SIPMessage>(joined, "", false, 0, &element, true, nullptr, "");
        ctx.NoteSipIdentifiers(*msg);
        joined.clear();
        pending = false;

        StampSource(*msg, source, 0);
        if (msg->GetMessageName().empty()) continue;
        ctx.AddMessage(msg, &containsMessageType::containsSIPMessage);
        ctx.AddGuidCall(msg);
    }
    if (pending)
        ctx.Log(qv::DateTimeText() + " Event trace " + qv::text::EscapeControls(source.name) +
                     ": the file ends inside a message (no completing record); it is dropped");
}
