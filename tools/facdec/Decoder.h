// The decode tree of one Facility information element: the element walk and
// component handlers, the supplementary-service operation table with its
// argument parsers, and the printers of the argument fields.
#pragma once

#include "Ber.h"

#include <array>
#include <cstdint>
#include <string>

namespace facdec {

// Writes the tree of the element held in octets[0..count) at the given level.
void decodeQ931FacilityAsn(Out& out, const uint8_t* octets, uint32_t count, int level);
// Convenience for callers that want the tree as text.
std::string decodeFacility(const uint8_t* octets, uint32_t count, int level = 1);

// ---- component handlers --------------------------------------------------
using TagHandler = uint32_t (*)(Out&, const uint8_t* element, uint32_t remaining, int level);
// Sized to 256 so that a tag octet can index it without a range check. The -1 that readHeader
// gives for an empty element has no slot, so a caller has to rule that out before the lookup.
extern const std::array<TagHandler, 256> decodeTags;

// The signature has to stay that of TagHandler, or the function can no longer be stored in the
// table above.
uint32_t decodeTagsRaw(Out&, const uint8_t*, uint32_t, int);
uint32_t decodeTags8B(Out&, const uint8_t*, uint32_t, int);
uint32_t decodeTagsA1(Out&, const uint8_t*, uint32_t, int);
uint32_t decodeTagsA2(Out&, const uint8_t*, uint32_t, int);
uint32_t decodeTagsA3(Out&, const uint8_t*, uint32_t, int);
uint32_t decodeTagsA4(Out&, const uint8_t*, uint32_t, int);
uint32_t decodeTagsAA(Out&, const uint8_t*, uint32_t, int);

// ---- operations ----------------------------------------------------------
using ArgumentParser = uint32_t (*)(Out&, std::string_view name, int level,
                                    const uint8_t* octets, uint32_t remaining);

// Ties an operation value to its heading and its argument parser. Rows are found by value and not
// by position, so they may stand in any order.
struct OperationRow {
    // Signed 32 bits, the type decodeINTEGER delivers, so a decoded opcode compares without
    // conversion.
    int32_t value;
    // Must be a zero-terminated string and not null: decodeArgument turns it into a string_view.
    const char* name;
    // Called without a null check, so a row without a special layout names defaultParseFunc
    // instead of leaving this empty.
    ArgumentParser parser;
};
// The bound is unknown to includers, so sizeof does not work on it here; loop up to
// sizeArgumentParseFuncs.
extern const OperationRow argumentParseFuncs[];
extern const int sizeArgumentParseFuncs;

// Gives the row index, not the opcode, or -1 when no row matches. Opcode 86, for example, is found
// at index 7.
int findOpcode(int32_t value);
// Expects octets to start at the argument's own tag, after the operation value has been read. The
// result tells the caller how far to advance.
uint32_t decodeArgument(Out&, int32_t value, int level, const uint8_t* octets, uint32_t remaining);

// These parsers share the ArgumentParser signature so that table rows can point at them. The name
// comes from the row, which lets one parser serve several operations under different headings.
uint32_t defaultParseFunc(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t genericNameParseFunc(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t pathReplaceProposeParseFunc(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t pathReplaceSetupParseFunc(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t callReroutingParseFunc(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t divertingLegInformation1ParseFunc(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t divertingLegInformation2ParseFunc(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t divertingLegInformation3ParseFunc(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t mwiActivateParseFunc(Out&, std::string_view, int, const uint8_t*, uint32_t);

// ---- argument field printers --------------------------------------------
// Tag under which a field's value stands directly, and the tag of the
// constructed element that wraps it (0xFF: no wrapped form).
struct TagPair {
    // For a context-specific field such as {0x81, 0xA1}, the two tags differ only in bit 0x20, the
    // BER mark for a constructed element.
    uint8_t direct;
    uint8_t wrapped;
};

// The tags come from the caller because the same kind of field is numbered differently in
// different arguments: originalCalledNr is {0x86, 0xA6} in callRerouting but {0x82, 0xA2} in
// divertingLegInformation2.
uint32_t printNameData(Out&, std::string_view, int, const uint8_t*, uint32_t, TagPair, bool optional);
uint32_t printCalledIdentity(Out&, std::string_view, int, const uint8_t*, uint32_t, TagPair, bool optional);
uint32_t printNumberDigits(Out&, std::string_view, int, const uint8_t*, uint32_t, TagPair, bool optional);
uint32_t printSelectPresentedNumberUnscreened(Out&, std::string_view, int, const uint8_t*, uint32_t, TagPair,
                                              bool optional);
uint32_t printSelectName(Out&, std::string_view, int, const uint8_t*, uint32_t, TagPair, bool optional);
uint32_t printDiversionReason(Out&, std::string_view, int, const uint8_t*, uint32_t, TagPair, bool optional);
uint32_t printBasicService(Out&, std::string_view, int, const uint8_t*, uint32_t, TagPair, bool optional);
uint32_t printPrivatePartyNumber(Out&, std::string_view, int, const uint8_t*, uint32_t, TagPair, bool optional);

// No tags are passed here, and the signature equals ArgumentParser. genericNameParseFunc relies on
// that when it hands printNameSet to a helper that calls any printer of this shape.
uint32_t printGenericString(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t printNameSet(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t printPartyNumber(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t printAddress(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t printPartySubaddress(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t printPresentedNumberUnscreened(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t printPresentedNumberScreened(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t printBOOLEAN(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t printMsgCentreId(Out&, std::string_view, int, const uint8_t*, uint32_t);
uint32_t printName(Out&, std::string_view, int, const uint8_t*, uint32_t);

uint32_t printSubPresentedNumberUnscreened(Out&, std::string_view, int, const uint8_t*, uint32_t, TagPair);
// Takes no title, so callers cannot choose the heading; the same holds for the four printers
// below.
uint32_t printSubscriptionOption(Out&, int, const uint8_t*, uint32_t, TagPair);
uint32_t printCallingPartySubaddress(Out&, int, const uint8_t*, uint32_t, TagPair, bool optional);
uint32_t printCallingNumber(Out&, int, const uint8_t*, uint32_t, TagPair, bool optional);
uint32_t printOriginalReroutingReason(Out&, int, const uint8_t*, uint32_t);
uint32_t printScreeningIndicator(Out&, int, const uint8_t*, uint32_t);

} // namespace facdec
