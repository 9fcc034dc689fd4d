/*
 * Reads big-endian fields at fixed offsets in a raw 528-byte record, either all at once into an
 * owning element or one at a time straight from the buffer. The functions share no state, and each
 * checks the length before touching a byte. A dump's header is tested separately, before its
 * records are cut.
 */
#include "decoders/sip/IosTraceBufferElement.h"

#include <cstring>

#include "base/BinaryWords.h"

namespace qv::sip {

using namespace qv::bytes;

namespace {
constexpr size_t kOffTimestamp = 0;
constexpr size_t kOffCounter = 8;
constexpr size_t kOffFragment = 16;
constexpr size_t kOffMsgId = 17;
constexpr size_t kOffData = 18;
constexpr size_t kOffComplete = 520;
constexpr size_t kOffSent = 524;
// Three bytes between data and flag go unread: 18 + 499 + 3 = 520.
static_assert(kOffData + IosTraceBufferElement::kDataSize + 3 == kOffComplete);
static_assert(kOffSent + 4 == IosTraceBufferElement::kRecordSize);
}  // namespace

IosTraceBufferElement IosTraceBufferElement::FromRecord(std::string_view record, uint64_t timeOffset) {
    IosTraceBufferElement e;
    if (record.size() < kRecordSize) return e;
    const char* p = record.data();
    // Unsigned wrapping lets a negative shift work: uint64_t(-1000) moves the time back one
    // second.
    e.timestamp = Be64(p + kOffTimestamp) + timeOffset;
    e.counter = Be64(p + kOffCounter);
    e.fragment_num = uint8_t(Byte(p, kOffFragment));
    e.msg_id = uint8_t(Byte(p, kOffMsgId));
    e.msg_data.assign(p + kOffData, kDataSize);
    e.is_complete = Be32(p + kOffComplete);
    e.is_sent = Be32(p + kOffSent);
    return e;
}

std::string_view IosTraceBufferElement::DataText(std::string_view record) {
    if (record.size() < kRecordSize) return {};
    const char* data = record.data() + kOffData;
    const void* zero = std::memchr(data, 0, kDataSize);
    // The view points into the record's buffer, which must outlive it; without a zero byte it
    // spans all 499 bytes.
    return {data, zero ? size_t(static_cast<const char*>(zero) - data) : kDataSize};
}

uint64_t IosTraceBufferElement::RecordTimestamp(std::string_view record) {
    // Unlike FromRecord, this applies no offset.
    return record.size() < kRecordSize ? 0 : Be64(record.data() + kOffTimestamp);
}

uint32_t IosTraceBufferElement::RecordIsComplete(std::string_view record) {
    return record.size() < kRecordSize ? 0 : Be32(record.data() + kOffComplete);
}

uint32_t IosTraceBufferElement::RecordIsSent(std::string_view record) {
    return record.size() < kRecordSize ? 0 : Be32(record.data() + kOffSent);
}

bool IosTraceBufferElement::IsDumpHeader(std::string_view header) {
    if (header.size() < kHeaderSize) return false;
    const char* p = header.data();
    return Be32(p) == 184 && Be32(p + 4) == kRecordSize && Be32(p + 8) == 0;
}

}  // namespace qv::sip
