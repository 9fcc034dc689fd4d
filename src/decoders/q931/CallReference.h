// The Q.931 call reference, and a flag table keyed by call-reference value.
//
// A call reference is kept as it travels in a frame: its length in octets and
// its value with the flag bit (bit 8 of the first value octet). The two sides
// of one call differ only in that flag, so calls are matched by the value
// without it (GetValueNoMSB).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qv::q931 {

class CallReference {
public:
    // Longest call reference a frame may carry; a longer length field makes
    // the frame's call reference invalid.
    static constexpr int64_t kMaxLength = 8;

    CallReference() = default;
    // Stores both unchanged (value first).
    CallReference(int64_t value, int64_t length) : length(length), value(value) {}
    // Reads the call reference of a whole frame given as hex text (protocol
    // discriminator first): length from the low four bits of octet 2, value
    // from the octets after it. An invalid length leaves length 0, value 0
    // and IsValid() false.
    explicit CallReference(std::string_view frameHex);
    virtual ~CallReference() = default;

    // The frame form, or null when the frame's length field is invalid.
    static std::shared_ptr<CallReference> FromFrameHex(std::string_view frameHex);

    // "0x" and the value, two upper-case hex digits per octet of the length.
    virtual std::string CallRefString() const;
    virtual int64_t GetLength() const { return length; }
    int64_t GetValue() const { return value; }
    // The value with the flag bit removed.
    virtual int64_t GetValueNoMSB() const;

    bool IsValid() const { return valid; }

private:
    int64_t length = 0;
    int64_t value = 0;
    bool valid = true;
};

// One flag per call-reference value without its flag bit (0 .. 32767).
class CallRefArray {
public:
    static constexpr int64_t kValues = 32768;

    CallRefArray() { Clear(); }
    virtual ~CallRefArray() = default;

    virtual void Clear();
    virtual void ClearCallRef(int64_t value);
    virtual bool GetCallRef(int64_t value) const;
    virtual void SetCallRef(int64_t value);

private:
    static bool InRange(int64_t value) { return value >= 0 && value < kValues; }
    std::array<bool, kValues + 2> Callrefs{};
};

}  // namespace qv::q931
