/*
 * Decodes the octets of a Q.931 Facility information element into indented text. decodeFacility
 * collects the text, decodeQ931FacilityAsn checks the opening octets and then walks the elements,
 * and the decodeTags table maps an element's first octet to its handler. The handlers for ROSE
 * PDUs share rosePdu, which prints the invokeId and passes on what follows it. Handlers return the
 * octets they took, and stepBy turns that into progress that stays within the data, so the walk
 * ends on malformed input too.
 */
#include "Decoder.h"

#include <array>

namespace facdec {

namespace {

constexpr uint8_t kFacilityIdentifier = 0x1C;
// One of these two values must stand in the third octet, or decodeQ931FacilityAsn prints no
// elements.
constexpr uint8_t kProfileNetworkingExtensions = 0x9F;
constexpr uint8_t kProfileRose = 0x91;

const char* const kGeneralProblem[] = {"unrecognizedAPDU", "mistypedAPDU", "badlyStructuredAPDU"};
// ROSE numbers resourceLimitation as 3; leaving it out would shift every
// later name onto the wrong value.
const char* const kInvokeProblem[] = {"duplicateInvocation",      "unrecognizedOperation",
                                      "mistypedArgument",         "resourceLimitation",
                                      "initiatorReleasing",       "unrecognizedLinkedIdentifier",
                                      "linkedResponseUnexpected", "unexpectedChildOperation"};
const char* const kReturnResultProblem[] = {"unrecognizedInvocation", "resultResponseUnexpected",
                                            "mistypedResult"};
const char* const kReturnErrorProblem[] = {"unrecognizedInvocation", "errorResponseUnexpected",
                                           "unrecognizedError", "unexpectedError", "mistypedParameter"};

// Advances a walk by a step's result, and by at least one octet, so a walk
// always ends whatever the octets say.
inline uint32_t stepBy(uint32_t used, uint32_t left) {
    // With 4 octets left, a result of 0 becomes 1 and a result of 9 becomes 4. The position thus
    // moves on but never passes the end, as long as left is at least 1, which the loop conditions
    // ensure.
    if (used == 0) used = 1;
    return used < left ? used : left;
}

// The header line of a component: "<indent>Title: Len: %02X\n".
void componentLine(Out& out, int level, std::string_view title, uint32_t len) {
    out.indent(level);
    out.text(title);
    out.text(": Len: ");
    out.hex2(len);
    out.ch('\n');
}

// A component: its header line, then `body` over the content octets, then an
// empty line. Returns the octets of the whole element.
template <typename Body>
uint32_t component(Out& out, const uint8_t* element, uint32_t remaining, int level, std::string_view title,
                   Body&& body) {
    const ElementHeader h = readHeader(element, remaining);
    componentLine(out, level + 1, title, h.contentLength);
    // What the body leaves unread is skipped, because the size returned comes from the header and
    // not from the body.
    body(element + h.contentOffset, h.contentLength);
    out.ch('\n');
    return h.consumed;
}

// A ROSE PDU opens with its invokeId INTEGER; without one nothing else is
// shown. `rest` gets the octets after it, when there are any.
template <typename Rest>
uint32_t rosePdu(Out& out, const uint8_t* element, uint32_t remaining, int level, std::string_view title,
                 Rest&& rest) {
    return component(out, element, remaining, level, title, [&](const uint8_t* c, uint32_t n) {
        // 0x02 is the universal INTEGER tag. Returning here leaves only the header line and the
        // empty line from component.
        if (octetAt(c, n, 0) != 0x02) return;
        const uint32_t pos = printINTEGER(out, "invokeId", level + 2, c, n);
        out.ch('\n');
        // Because rest runs only with octets left, the PDU handlers can read c[0] without a check
        // of their own. Calling rest on an empty range would break them.
        if (pos < n) rest(c + pos, n - pos);
    });
}

// Ties a problem's title to its value names; count must equal the length of values, since the
// pointer does not carry it.
struct ProblemChoice {
    const char* name;
    const char* const* values;
    int count;
};
// The Reject problem CHOICE, by context tag 0x80 onward.
constexpr ProblemChoice kProblems[] = {
    {"GeneralProblem", kGeneralProblem, 3},
    {"InvokeProblem", kInvokeProblem, 8},
    {"ReturnResultProblem", kReturnResultProblem, 3},
    {"ReturnErrorProblem", kReturnErrorProblem, 5},
};

// All 256 entries are filled with the raw handler first, so any octet is a valid index and leads
// to a callable function. Tags with a decoder of their own then replace their entry.
std::array<TagHandler, 256> buildTable() {
    std::array<TagHandler, 256> t{};
    t.fill(&decodeTagsRaw);
    t[0x8B] = &decodeTags8B;
    t[0xA1] = &decodeTagsA1;
    t[0xA2] = &decodeTagsA2;
    t[0xA3] = &decodeTagsA3;
    t[0xA4] = &decodeTagsA4;
    t[0xAA] = &decodeTagsAA;
    return t;
}

} // namespace

// May be filled at run time during static initialization, so decoding from the constructor of a
// static object in another source file could come before it.
const std::array<TagHandler, 256> decodeTags = buildTable();

void decodeQ931FacilityAsn(Out& out, const uint8_t* octets, uint32_t count, int level) {
    // Empty input or another identifier prints nothing at all, not even the title.
    if (count == 0 || octets[0] != kFacilityIdentifier) return;
    out.indent(level);
    out.text("Facility Ie Data: \n");
    // A lone title is the result for an element too short to hold a profile octet, and for an
    // unknown profile below.
    if (count < 3) return;
    if (octets[2] != kProfileNetworkingExtensions && octets[2] != kProfileRose) return;
    // Elements start after identifier, length and profile. For 1C 06 91 A1 03 02 01 07 the walk
    // starts at A1 with 5 octets left; the handler prints invokeId 7 and takes all 5, so the
    // position reaches 8 and the loop ends. The length octet is not consulted; count sets the end.
    uint32_t pos = 3;
    while (pos < count) {
        const uint32_t left = count - pos;
        pos += stepBy(decodeTags[octets[pos]](out, octets + pos, left, level), left);
    }
}

// The string is declared before the Out built on it, so it outlives the writer.
std::string decodeFacility(const uint8_t* octets, uint32_t count, int level) {
    std::string text;
    Out out(text);
    decodeQ931FacilityAsn(out, octets, count, level);
    return text;
}

// Table entry for tags without a decoder of their own. Its count takes the outer walk on to the
// next element.
uint32_t decodeTagsRaw(Out& out, const uint8_t* element, uint32_t remaining, int level) {
    return printRawApdu(out, "Apdu", level, element, remaining);
}

uint32_t decodeTags8B(Out& out, const uint8_t* element, uint32_t remaining, int level) {
    return component(out, element, remaining, level, "Interpretation APDU", [&](const uint8_t* c, uint32_t n) {
        uint32_t pos = 0;
        // Treats the content as a row of one-octet values and gives each known one a line: 8B 01
        // 00 prints the discard line. Other values are dumped as raw elements and may take several
        // octets.
        while (pos < n) {
            switch (c[pos]) {
            case 0:
                out.indent(level + 2);
                out.text("discardAnyUnrecognizedInvokePdu\n");
                ++pos;
                break;
            case 1:
                out.indent(level + 2);
                out.text("clearCallIfAnyInvokePduNotRecognized\n");
                ++pos;
                break;
            case 2:
                out.indent(level + 2);
                out.text("rejectAnyUnrecognizedInvokePdu\n");
                ++pos;
                break;
            default:
                pos += stepBy(printRawApdu(out, "Unknown Interpretation APDU", level + 1, c + pos, n - pos), n - pos);
                break;
            }
        }
    });
}

uint32_t decodeTagsA1(Out& out, const uint8_t* element, uint32_t remaining, int level) {
    return rosePdu(out, element, remaining, level, "RoseAPDU InvokePDU", [&](const uint8_t* c, uint32_t n) {
        uint32_t pos = 0;
        // The linked id is optional and sits between invokeId and opcode. When present, its count
        // moves the opcode's position, hence the new check against n before c[pos] is read.
        if (c[0] == 0x80) pos += printRawApdu(out, "linkedId", level + 2, c, n);
        if (pos >= n) return;
        // An INTEGER opcode selects the argument decoder. After the invokeId, 02 01 15 30 00 gives
        // opcode 21 and the argument 30 00. An opcode of another type cannot be looked up, so it
        // and the argument are dumped raw.
        if (c[pos] == 0x02) {
            int32_t opcode = 0;
            pos += decodeINTEGER(&opcode, c + pos, n - pos);
            // An operation without an argument is not shown at all.
            if (pos < n) decodeArgument(out, opcode, level + 2, c + pos, n - pos);
        } else {
            pos += printRawApdu(out, "opcode", level + 2, c + pos, n - pos);
            if (pos < n) printRawApdu(out, "argument", level + 2, c + pos, n - pos);
        }
    });
}

uint32_t decodeTagsA2(Out& out, const uint8_t* element, uint32_t remaining, int level) {
    return rosePdu(out, element, remaining, level, "RoseAPDU ReturnResultPDU", [&](const uint8_t* c, uint32_t n) {
        // Opcode and result must sit in a SEQUENCE. A PDU with an invokeId alone does not get this
        // far, so a missing result brings no message.
        if (c[0] != 0x30) {
            printRawApdu(out, "Expected STRUCTURE TAG", level + 2, c, n);
            return;
        }
        uint32_t pos = skipSTRUCTURE(c, n);
        if (pos >= n) return;
        pos += printRawApdu(out, "opcode", level + 2, c + pos, n - pos);
        if (pos < n) printRawApdu(out, "argument", level + 2, c + pos, n - pos);
    });
}

uint32_t decodeTagsA3(Out& out, const uint8_t* element, uint32_t remaining, int level) {
    return rosePdu(out, element, remaining, level, "RoseAPDU ReturnErrorPDU", [&](const uint8_t* c, uint32_t n) {
        // The error value is dumped raw whatever its type, and its count marks where the optional
        // parameter begins.
        const uint32_t pos = printRawApdu(out, "errorValue", level + 2, c, n);
        if (pos < n) printRawApdu(out, "parameter", level + 2, c + pos, n - pos);
    });
}

uint32_t decodeTagsA4(Out& out, const uint8_t* element, uint32_t remaining, int level) {
    return rosePdu(out, element, remaining, level, "RoseAPDU RejectPDU", [&](const uint8_t* c, uint32_t n) {
        // The unsigned subtraction lets one comparison reject both sides: 0x84 gives 4, and 0x02
        // wraps to a huge number. For 81 01 03 the choice is 1, InvokeProblem, and value 3 prints
        // resourceLimitation.
        const unsigned choice = c[0] - 0x80u;
        if (choice >= std::size(kProblems)) {
            printRawApdu(out, "Unknown Problem CHOICE", level + 2, c, n);
            return;
        }
        const ProblemChoice& p = kProblems[choice];
        printNamedINTEGER(out, p.name, level + 2, c, n, p.values, p.count);
        out.ch('\n');
    });
}

uint32_t decodeTagsAA(Out& out, const uint8_t* element, uint32_t remaining, int level) {
    return component(out, element, remaining, level, "Network Facility Extension", [&](const uint8_t* c, uint32_t n) {
        uint32_t pos = 0;
        while (pos < n) {
            const uint8_t* p = c + pos;
            const uint32_t r = n - pos;
            uint32_t used = 0;
            switch (*p) {
            case 0x80:
            case 0x82: {
                const char* label = *p == 0x80 ? "sourceEntity" : "destinationEntity";
                // Three octets are needed before p[2] can be read; a shorter rest is dumped as
                // invalid. For 80 01 00 the line reads "sourceEntity: endPINX", and any value
                // other than 0 prints anyTypeOPINX.
                if (r >= 3) {
                    // Taken as tag, length and one value octet.
                    out.indent(level + 2);
                    out.text(label);
                    out.text(": ");
                    out.text(p[2] == 0 ? "endPINX" : "anyTypeOPINX");
                    out.ch('\n');
                    used = 3;
                } else {
                    used = printRawApdu(out, std::string("Invalid ") + label, level + 2, p, r);
                }
                break;
            }
            case 0x81:
                used = printRawApdu(out, "sourceEntityAddress", level + 2, p, r);
                break;
            case 0x83:
                used = printRawApdu(out, "destinationEntityAddress", level + 2, p, r);
                break;
            default:
                used = printRawApdu(out, "Unknown Network Facility Extension", level + 2, p, r);
                break;
            }
            // Raw dumps may report 0 or more than is left, so their count goes through stepBy
            // before it moves the position.
            pos += stepBy(used, r);
        }
    });
}

} // namespace facdec
