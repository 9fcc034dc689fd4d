// One record of a gateway binary event-trace dump, as the event-trace reader
// hands it to the SIP decoder together with the record's joined text.
//
// A dump is a 12-byte header (184, 528, 0, big-endian words) followed by
// 528-byte records; a message spans one or more consecutive records, the
// last of which has is_complete == 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::sip {

struct IosTraceBufferElement {
    static constexpr size_t kRecordSize = 528;
    static constexpr size_t kDataSize = 499;
    static constexpr size_t kHeaderSize = 12;

    // Milliseconds since 1970-01-01 00:00:00 UTC.
    uint64_t timestamp = 0;
    // Stored as read; nothing interprets them (fragments join by file order).
    uint64_t counter = 0;
    uint8_t fragment_num = 0;
    uint8_t msg_id = 0;
    // The record's 499 data bytes, filler included.
    std::string msg_data;
    // 1 on the record that carries a message's last fragment.
    uint32_t is_complete = 0;
    // Not 0 when the gateway sent the message, 0 when it received it.
    uint32_t is_sent = 0;

    // Reads one record. `record` must hold at least kRecordSize bytes, else
    // the element stays empty. `timeOffset` is added (wrapping) to the time.
    static IosTraceBufferElement FromRecord(std::string_view record, uint64_t timeOffset = 0);

    // The record's data up to its first zero byte, without copying.
    static std::string_view DataText(std::string_view record);
    // Field readers on a raw record (no copy of the data).
    static uint64_t RecordTimestamp(std::string_view record);
    static uint32_t RecordIsComplete(std::string_view record);
    static uint32_t RecordIsSent(std::string_view record);

    // True when the 12 bytes are the header of an event-trace dump.
    static bool IsDumpHeader(std::string_view header);
};

}  // namespace qv::sip
