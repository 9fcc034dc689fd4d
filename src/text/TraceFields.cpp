#include "text/TraceFields.h"

namespace qv::trace {
namespace {

// Tag search then the "|"/"^" fallback shared by FindDeviceName and FindIpAddr.
std::string TagOrField(std::string_view line, std::string_view tag, bool caseless, size_t part, size_t minLen) {
    text::Pos p = caseless ? text::IFind(line, tag) : text::Find(line, tag);
    if (p) {
        size_t s = *p + tag.size();
        text::Pos e = text::FindChar(line, '>', s);
        if (e && *e - s > 1) return std::string(text::Mid(line, s, *e - s));
    }
    auto fields = text::Split(line, '|');
    if (fields.size() >= 3) {
        auto parts = text::Split(fields.back(), '^');
        if (parts.size() >= 3 && parts[part].size() >= minLen) return std::string(parts[part]);
    }
    return {};
}

}  // namespace

std::string FindDeviceName(std::string_view line) { return TagOrField(line, "<DEV::", true, 2, 2); }

std::string FindIpAddr(std::string_view line) { return TagOrField(line, "<IP::", false, 1, 3); }

const text::Regex& ProxyReportHeader() {
    // The first address may follow words ("on the Remote IP 10.1.1.1"); each
    // dotted part stops at a dot or a blank, so no part rescans another.
    static const text::Regex kHeader(
        R"re((Request|Response) (received|sent) at.*?(\d\d) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )re"
        R"re((\d\d\d\d) (\d\d):(\d\d):(\d\d),(\d\d\d).*?(on|to the Remote IP) )re"
        R"re(((?:[^ ]* )*?[^ .]*\.[^ .]*\.[^ .]*\.[^ ]*) on port ([^ ]*) )re"
        R"re(from the (Local|Remote) IP ([^ .]*\.[^ .]*\.[^ .]*\.[^ ]*) on port (.*))re");
    return kHeader;
}

int64_t FoundEndOfMessage(std::string_view line) {
    using text::Contains;
    if (Contains(line, "|") && Contains(line, "^") && (Contains(line, ",100,") || Contains(line, ",200,"))) return 1;
    if (Contains(line, "^*^")) return 1;
    if (Contains(line, "|<CLID::")) return 1;
    return 0;
}

int64_t FindUtcOffsetSeconds(std::string_view offset) {
    auto parts = text::Split(offset, ':');
    if (parts.size() < 2) return 0;
    // Numbers that are not plain decimals read as their leading number, or 0.
    int64_t h = text::ToInt(parts[0], 0);
    int64_t m = text::ToInt(parts[1], 0);
    if (h < 0) h = -h;
    if (m < 0) m = -m;
    bool negative = text::StartsWith(text::TrimLeft(parts[0]), "-");
    int64_t v = h * 3600 + m * 60;
    return negative ? -v : v;
}

}  // namespace qv::trace
