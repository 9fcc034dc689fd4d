// BER reading primitives and the text sink shared by every decoding routine
// of facdec. Each routine gets the octets from an element's tag onward, the
// number of octets from there to the end of the enclosing data, and an
// indentation level; it returns the octets it consumed, never more than it
// was given, so no read ever leaves the converted input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace facdec {

// Accumulates the decode tree; the caller decides where it goes.
class Out {
public:
    explicit Out(std::string& sink) : s_(sink) {}
    void text(std::string_view t) { s_.append(t); }
    void ch(char c) { s_.push_back(c); }
    void hex2(uint32_t v);          // "%02X"
    void dec(int32_t v);            // "%d"
    void indent(int level);         // level times four blanks
    // "<indent>%s: %02X, Len: %02X\n"
    void tagLine(int level, std::string_view title, int tag, uint32_t len);
    // "<indent>%s:\n"
    void nameLine(int level, std::string_view name);

private:
    std::string& s_;
};

// Where an element's parts lie, measured from its tag octet. Every field is
// already clamped to the octets that are really there.
struct ElementHeader {
    int tag = -1;             // -1: no octet left to read a tag from
    uint32_t contentOffset = 0;   // first content octet
    uint32_t contentLength = 0;   // content octets present
    uint32_t headerCount = 0;     // length octets (+2 end-of-contents when indefinite)
    uint32_t consumed = 0;        // whole element as present, at least 1 when any octet remains
    bool indefinite = false;
};

ElementHeader readHeader(const uint8_t* element, uint32_t remaining);

// Content length of the element at *cursor; moves *cursor to the first
// content octet and stores the number of length octets in headerCount.
uint32_t getLen(const uint8_t** cursor, uint32_t remaining, uint32_t* headerCount);

// Octet at index i, or -1 when it lies outside the remaining count.
inline int octetAt(const uint8_t* p, uint32_t remaining, uint32_t i) {
    return i < remaining ? p[i] : -1;
}

int32_t getINTEGER(const uint8_t* octets, uint32_t length);
uint32_t decodeINTEGER(int32_t* value, const uint8_t* element, uint32_t remaining);
uint32_t printINTEGER(Out& out, std::string_view name, int level, const uint8_t* element, uint32_t remaining);
uint32_t printNamedINTEGER(Out& out, std::string_view name, int level, const uint8_t* element,
                           uint32_t remaining, const char* const* names, int count);
uint32_t printNamedENUM(Out& out, std::string_view name, int level, const uint8_t* element,
                        uint32_t remaining, const char* const* names, int count);
uint32_t printRawApdu(Out& out, std::string_view title, int level, const uint8_t* element, uint32_t remaining);
uint32_t skipSTRUCTURE(const uint8_t* element, uint32_t remaining);
void indentLevel(Out& out, int level);

} // namespace facdec
