#include "decoders/q931/CallReference.h"

#include "decoders/q931/HexOctets.h"
#include "text/Text.h"

namespace qv::q931 {

CallReference::CallReference(std::string_view frameHex) {
    // Octet 2 carries the length in its low four bits; the high bits are spare.
    const int64_t lengthOctet = int64_t(qv::LeadingHexValue(qv::text::Mid(frameHex, 2, 2)));
    const int64_t len = lengthOctet & 0x0F;
    if (len > kMaxLength) {
        valid = false;
        return;
    }
    length = len;
    // At most 16 digits: the value fits in 64 bits without overflow; an
    // eight-octet value with its flag set is kept as its two's-complement bits.
    value = static_cast<int64_t>(qv::LeadingHexValue(qv::text::Mid(frameHex, 4, size_t(2 * len))));
}

std::shared_ptr<CallReference> CallReference::FromFrameHex(std::string_view frameHex) {
    auto ref = std::make_shared<CallReference>(frameHex);
    if (!ref->IsValid()) return nullptr;
    return ref;
}

std::string CallReference::CallRefString() const {
    const std::string hex = qv::HexDigits(value);
    const int64_t pad = (length > 0 && length <= 64 ? 2 * length : 0) - int64_t(hex.size());
    // Pad to the full two digits per octet, so equal calls always print alike.
    std::string out = "0x";
    if (pad > 0) out.append(size_t(pad), '0');
    out += hex;
    return out;
}

int64_t CallReference::GetValueNoMSB() const {
    if (length == 1) return value > 127 ? value - 128 : value;
    if (length >= 2 && length <= kMaxLength) {
        // The flag is bit 8 of the first of `length` octets.
        const uint64_t flag = uint64_t(0x80) << (8 * (length - 1));
        const uint64_t u = static_cast<uint64_t>(value);
        if (value < 0 && length < kMaxLength) return value;
        return static_cast<int64_t>(u >= flag ? u - flag : u);
    }
    return value > 32767 ? value - 32768 : value;
}

void CallRefArray::Clear() { Callrefs.fill(false); }

void CallRefArray::SetCallRef(int64_t value) {
    if (!InRange(value)) return;
    Callrefs[size_t(value)] = true;
}

bool CallRefArray::GetCallRef(int64_t value) const {
    if (!InRange(value)) return false;
    return Callrefs[size_t(value)];
}

void CallRefArray::ClearCallRef(int64_t value) {
    if (!InRange(value)) return;
    Callrefs[size_t(value)] = false;
}

}  // namespace qv::q931
