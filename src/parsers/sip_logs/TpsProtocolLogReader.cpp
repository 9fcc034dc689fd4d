// TPS protocol log: an XML document whose root holds one "message" element
// per protocol message. A SIP message element carries its two transport
// addresses and its time as attributes; its first child is named after the
// direction ("TX..." or "RX...") and holds a "SIP" element whose children
// carry the message text, piece by piece, in "Value" attributes.
//
// The document is read from the text the load already read (gzip undone).
// Character and entity references are resolved; attribute white space is
// left as written, so line breaks inside "Value" survive; entities the
// document declares are never expanded. A document the XML reader rejects
// leaves a debug row, and its message elements that were complete before
// the fault still count.
#include <algorithm>
#include <string>

#include <pugixml.hpp>

#include "decoders/sip/SIPMessage.h"
#include "base/Clock.h"
#include "parsers/gateway/ReaderSupport.h"
#include "parsers/sip_logs/SipLogReaders.h"
#include "parsers/sip_logs/SipLogSupport.h"
#include "text/Regex.h"
#include "text/Text.h"
#include "text/TraceFields.h"

using qv::LoadContext;
using qv::SourceFile;

using namespace qv::gateway;
using namespace qv::siplogs;

using qv::FileRef;
using qv::arrayIterator;

namespace {

struct Transport {
    std::string address, port;
};

// "10.1.1.1:5060" and "sip:10.1.1.1:5060;transport=tcp" give 10.1.1.1 and
// 5060; a text without an address and port is the address, with no port.
Transport ReadTransport(std::string_view text) {
    static const qv::text::Regex kAddressPort(R"((\d+\.\d+\.\d+\.\d+):(\d+))");
    qv::text::RegexMatch m;
    if (text.find(':') != std::string_view::npos && kAddressPort.Search(text, m)) return {m.GroupStr(1), m.GroupStr(2)};
    return {std::string(text), {}};
}

// In a document cut short or broken, the last element the reader opened
// may lack its end; it counts only when its end tag stands before the fault.
bool EndsBefore(const pugi::xml_node& element, std::string_view text, size_t fault) {
    const ptrdiff_t start = element.offset_debug();
    if (start < 0) return false;
    const size_t close = text.find("</message", size_t(start));
    return close != std::string_view::npos && close < fault;
}

}  // namespace

void qv::siplogs::ParseTpsProtocolLog(LoadContext& ctx, arrayIterator& lines, const FileRef& file) {
    const SourceFile source(file);
    if (!lines.Store()) return;
    const std::string_view text = lines.Store()->Text();

    pugi::xml_document doc;
    const unsigned options = pugi::parse_default & ~pugi::parse_wconv_attribute;
    const pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    size_t fault = std::string::npos;
    if (!result) {
        fault = size_t(result.offset);
        ctx.Log(qv::DateTimeText() + " XML of " + qv::text::EscapeControls(source.name) + " rejected: " + result.description() +
                " at offset " + std::to_string(result.offset));
    }
    const pugi::xml_node root = doc.document_element();
    const pugi::xml_node lastElement = root.last_child();

    std::string messageText, lastNodeId;
    for (pugi::xml_node node = root.first_child(); node; node = node.next_sibling()) {
        if (std::string_view(node.name()) != "message" || std::string_view(node.attribute("protocol").value()) != "SIP")
            continue;
        if (!result && node == lastElement && !EndsBefore(node, text, fault)) continue;
        const pugi::xml_node directionElement = node.first_child();
        const pugi::xml_node sipElement = directionElement.first_child();
        if (!directionElement || !sipElement || std::string_view(sipElement.name()) != "SIP") continue;

        const Transport from = ReadTransport(node.attribute("source").value());
        const Transport to = ReadTransport(node.attribute("destination").value());
        // Times before 1970 have no place on the packet time scale.
        const int64_t time = std::max<int64_t>(0, qv::text::ToInt(node.attribute("timestamp").value(), 0));
        const std::string_view direction = qv::text::Left(directionElement.name(), 2);

        messageText.clear();
        for (pugi::xml_node piece = sipElement.first_child(); piece; piece = piece.next_sibling())
            messageText += piece.attribute("Value").value();

        auto msg = BuildSipRecord(ctx, messageText, from.address, from.port, to.address, to.port, time, direction);
        CarryNodeId(*msg, lastNodeId);
        AddSip(ctx, msg, source, 0, GuidCall::kKeep);
    }
}
