/*
 * Turns BER-coded fields of telephony facility messages, such as party numbers, names, diversion
 * reasons and subaddresses, into indented text on an Out. A public printer gets a pointer to an
 * element and the count of octets left, picks an alternative from the first octet, and returns how
 * many octets it took so that the caller can move on. Fields with a TagPair come in two forms:
 * under the direct tag the element itself is handed on, under the wrapped tag its content is. A
 * return of 0 leaves the octets unread for whoever comes next. No state is kept between calls.
 */
#include "Decoder.h"

#include <string>

namespace facdec {

namespace {

// Indexed by the decoded value, so position is meaning: the "N/A" at 5 fills a gap and keeps
// abbreviatedNumber at 6. printPrivatePartyNumber passes the length as a literal 7, which has to
// change with the list.
const char* const kPrivateTypeOfNumber[] = {"unknown",     "level2RegionalNumber", "level1RegionalNumber",
                                            "pISNSpecificNumber", "localNumber", "N/A",
                                            "abbreviatedNumber"};
// Values 0 to 3 in order. printDiversionReason passes the count 4 on its own, so a new entry needs
// that literal raised too.
const char* const kDiversionReason[] = {"unknown", "cfu", "cfb", "cfnr"};
const char* const kSubscriptionOption[] = {"noNotification", "notificationWithoutDivertedToNr",
                                           "notificationWithDivertedToNr"};
const char* const kScreeningIndicator[] = {"userProvidedNotScreened", "userProvidedVerifiedAndPassed",
                                           "userProvidedVerifiedAndFailed", "networkProvided"};
// Four names for 0 to 3, then 28 "N/A" entries for 4 to 31, so that telephony lands on 32 and
// videotelephony on 36. Dropping or adding one filler would shift the last five names.
const char* const kBasicService[] = {
    "allServices", "speech", "unrestrictedDigitalInformation", "audio3100Hz",
    "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A",
    "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A",
    "N/A", "N/A", "N/A", "N/A",
    "telephony", "telex", "telefaxGroup4Class1", "videotexSyntaxBased", "videotelephony"};
// Guards the filler count above and the literal 37 that printBasicService passes; both have to
// move together.
static_assert(sizeof(kBasicService) / sizeof(kBasicService[0]) == 37);

using Inner = uint32_t (*)(Out&, std::string_view, int, const uint8_t*, uint32_t);

// Returns an owned string because a string_view cannot be appended to. The temporary lives until
// the end of the full expression, which covers the raw dump it is passed to.
std::string invalidTitle(std::string_view name) {
    std::string t = "Invalid ";
    t.append(name);
    return t;
}

// A wrapped tag of 0xFF means the field has no wrapped form. Without the first test, a data octet
// 0xFF would match the pair {0x04, 0xFF} and be unwrapped.
bool isWrapped(int first, TagPair tags) {
    return tags.wrapped != 0xFF && first == tags.wrapped;
}

// Runs print on the content of the element at p and answers the element's size.
template <class Print>
uint32_t stepInto(const uint8_t* p, uint32_t remaining, Print print) {
    // The size comes from the header alone and the callback's own count is dropped, so content
    // that is only partly understood cannot shift the position of the elements after it.
    const ElementHeader h = readHeader(p, remaining);
    print(p + h.contentOffset, h.contentLength);
    return h.consumed;
}

// Common path for fields whose printer has the Inner signature. With tags {0x80, 0xA0}, an element
// opening with 0x80 goes to inner whole, tag included; one opening with 0xA0 is stepped into, and
// inner starts at the tag of the element inside. Any other tag is either left unread or dumped as
// invalid, depending on optional.
uint32_t selectWith(Inner inner, Out& out, std::string_view name, int level, const uint8_t* element,
                    uint32_t remaining, TagPair tags, bool optional) {
    const int first = octetAt(element, remaining, 0);
    if (first == tags.direct) return inner(out, name, level, element, remaining);
    if (isWrapped(first, tags))
        return stepInto(element, remaining,
                        [&](const uint8_t* c, uint32_t n) { inner(out, name, level, c, n); });
    // Nothing has been printed at this point, so a caller can offer the same octets to the next
    // field. A mandatory field instead takes the foreign element and shows its content, which
    // keeps the walk moving.
    if (optional) return 0;
    return stepInto(element, remaining, [&](const uint8_t* c, uint32_t n) {
        printRawApdu(out, invalidTitle(name), level, c, n);
    });
}

// Same tag choice as selectWith, for enumerations: names is indexed by value and count must be its
// length. A mandatory mismatch differs in that the raw dump gets the whole element, tag and length
// included, not just the content.
uint32_t selectEnum(Out& out, std::string_view name, int level, const uint8_t* element, uint32_t remaining,
                    TagPair tags, bool optional, const char* const* names, int count) {
    const int first = octetAt(element, remaining, 0);
    if (first == tags.direct) return printNamedENUM(out, name, level, element, remaining, names, count);
    if (isWrapped(first, tags))
        return stepInto(element, remaining, [&](const uint8_t* c, uint32_t n) {
            printNamedENUM(out, "ieBanner", level, c, n, names, count);
        });
    if (optional) return 0;
    return printRawApdu(out, invalidTitle(name), level, element, remaining);
}

} // namespace

// This printer and the two after it share one body and differ only in name. A change meant for all
// three belongs in printGenericString or selectWith.
uint32_t printNameData(Out& out, std::string_view name, int level, const uint8_t* element, uint32_t remaining,
                       TagPair tags, bool optional) {
    return selectWith(&printGenericString, out, name, level, element, remaining, tags, optional);
}

uint32_t printCalledIdentity(Out& out, std::string_view name, int level, const uint8_t* element,
                             uint32_t remaining, TagPair tags, bool optional) {
    return selectWith(&printGenericString, out, name, level, element, remaining, tags, optional);
}

uint32_t printNumberDigits(Out& out, std::string_view name, int level, const uint8_t* element, uint32_t remaining,
                           TagPair tags, bool optional) {
    return selectWith(&printGenericString, out, name, level, element, remaining, tags, optional);
}

// On a direct match the callee reads the same first octet again as its own alternative, so
// tags.direct also takes part in the choice made there. The wrapped form has no such overlap, as
// the callee starts on the inner tag.
uint32_t printSelectPresentedNumberUnscreened(Out& out, std::string_view name, int level, const uint8_t* element,
                                              uint32_t remaining, TagPair tags, bool optional) {
    return selectWith(&printPresentedNumberUnscreened, out, name, level, element, remaining, tags, optional);
}

uint32_t printSelectName(Out& out, std::string_view name, int level, const uint8_t* element, uint32_t remaining,
                         TagPair tags, bool optional) {
    return selectWith(&printName, out, name, level, element, remaining, tags, optional);
}

uint32_t printDiversionReason(Out& out, std::string_view name, int level, const uint8_t* element,
                              uint32_t remaining, TagPair tags, bool optional) {
    return selectEnum(out, name, level, element, remaining, tags, optional, kDiversionReason, 4);
}

uint32_t printBasicService(Out& out, std::string_view name, int level, const uint8_t* element, uint32_t remaining,
                           TagPair tags, bool optional) {
    return selectEnum(out, name, level, element, remaining, tags, optional, kBasicService, 37);
}

// Fixed to context tag 0 and optional: an element opening with 0x81, for instance, gives 0 and no
// output, and the caller still has it to read.
uint32_t printOriginalReroutingReason(Out& out, int level, const uint8_t* element, uint32_t remaining) {
    return printDiversionReason(out, "originalReroutingReason", level, element, remaining, {0x80, 0xA0}, true);
}

// Prints a header line, then the content with printable ASCII in quotes and other octets in hex.
// The tag is shown but not checked, so the caller's choice of element stands.
uint32_t printGenericString(Out& out, std::string_view name, int level, const uint8_t* element,
                            uint32_t remaining) {
    // Handled before readHeader, so that no header is parsed from an empty range.
    if (remaining == 0) return printRawApdu(out, name, level, element, remaining);
    const ElementHeader h = readHeader(element, remaining);
    out.tagLine(level, name, h.tag, h.contentLength);
    out.indent(level + 1);
    const uint8_t* c = element + h.contentOffset;
    // Tells whether a quote is open, so that quotes surround runs and not single characters. The
    // content 41 42 00 43 prints as "AB"00 "C": the 00 closes the first run, and the C opens a new
    // one.
    bool quoted = false;
    for (uint32_t i = 0; i < h.contentLength; ++i) {
        const uint8_t b = c[i];
        if (b >= 0x20 && b <= 0x7E) {
            if (!quoted) out.ch('"');
            quoted = true;
            out.ch(static_cast<char>(b));
        } else {
            if (quoted) out.ch('"');
            quoted = false;
            out.hex2(b);
            out.ch(' ');
        }
        // Breaks the row after each 16th octet. An open quote is closed first and quoted reset, so
        // a run that crosses the break is reopened on the next row.
        if (i % 16 == 15) {
            if (quoted) out.ch('"');
            quoted = false;
            out.ch('\n');
            out.indent(level + 1);
        }
    }
    if (quoted) out.ch('"');
    // With 16 or 32 octets the loop has already ended the row, so one newline is enough; with 5
    // octets, or none, two are needed. Either way a blank line follows the string.
    if (h.contentLength > 0 && h.contentLength % 16 == 0)
        out.ch('\n');
    else
        out.text("\n\n");
    return h.consumed;
}

// The name has to be an octet string, tag 0x04, with no wrapped form. Octets after it are dumped
// as the character set; the comparison also keeps remaining - used from wrapping below zero.
uint32_t printNameSet(Out& out, std::string_view name, int level, const uint8_t* element, uint32_t remaining) {
    uint32_t used = printNameData(out, name, level, element, remaining, {0x04, 0xFF}, false);
    if (used < remaining) used += printRawApdu(out, "characterSet", level, element + used, remaining - used);
    return used;
}

uint32_t printPartyNumber(Out& out, std::string_view name, int level, const uint8_t* element, uint32_t remaining) {
    out.nameLine(level, name);
    // The tags stand both in the case labels and in the TagPair passed on, and the two must agree:
    // a label without its pair would end in the callee's "Invalid" branch.
    switch (octetAt(element, remaining, 0)) {
    case 0x80:
    case 0xA0:
        return printNumberDigits(out, "unknownPartyNumber", level + 1, element, remaining, {0x80, 0xA0}, false);
    case 0x85:
    case 0xA5:
        return printPrivatePartyNumber(out, "privatePartyNumber", level + 1, element, remaining, {0x85, 0xA5},
                                       false);
    default:
        return printRawApdu(out, "Unparsed PartyNumber CHOICE", level + 1, element, remaining);
    }
}

uint32_t printPrivatePartyNumber(Out& out, std::string_view name, int level, const uint8_t* element,
                                 uint32_t remaining, TagPair tags, bool optional) {
    out.nameLine(level, name);
    const int first = octetAt(element, remaining, 0);
    // Reads the type of number, then the digits, which must carry tag 0x12 (NumericString). The
    // flag decides what happens when the type used up all octets: the wrapped form stops there,
    // the direct form still calls the digit printer with a count of 0.
    auto typeAndDigits = [&](const uint8_t* p, uint32_t n, bool digitsOnlyIfLeft) {
        uint32_t used = printNamedENUM(out, "privateTypeOfNumber", level + 1, p, n, kPrivateTypeOfNumber, 7);
        if (!digitsOnlyIfLeft || used < n)
            used += printNumberDigits(out, "privateNumberDigits", level + 1, p + used, n - used, {0x12, 0xFF},
                                      false);
        return used;
    };
    if (first == tags.direct) return typeAndDigits(element, remaining, false);
    if (isWrapped(first, tags))
        return stepInto(element, remaining, [&](const uint8_t* c, uint32_t n) { typeAndDigits(c, n, true); });
    if (optional) return 0;
    return printRawApdu(out, invalidTitle(name), level, element, remaining);
}

uint32_t printAddress(Out& out, std::string_view name, int level, const uint8_t* element, uint32_t remaining) {
    out.nameLine(level, name);
    // An address must be a SEQUENCE, tag 0x30. Anything else is dumped under a title naming what
    // was expected, and the dump's count is returned.
    if (octetAt(element, remaining, 0) != 0x30)
        return printRawApdu(out, "Expected STRUCTURE TAG", level + 1, element, remaining);
    return stepInto(element, remaining, [&](const uint8_t* c, uint32_t n) {
        // The party number's count places the subaddress. When it used everything, the subaddress
        // was left out and nothing is printed for it.
        const uint32_t d = printPartyNumber(out, "partyNumber", level + 1, c, n);
        if (d < n) printPartySubaddress(out, "partySubaddress", level + 1, c + d, n - d);
    });
}

// Shown as raw octets only; the alternatives of a subaddress are not told apart.
uint32_t printPartySubaddress(Out& out, std::string_view name, int level, const uint8_t* element,
                              uint32_t remaining) {
    return printRawApdu(out, name, level, element, remaining);
}

uint32_t printSubPresentedNumberUnscreened(Out& out, std::string_view name, int level, const uint8_t* element,
                                           uint32_t remaining, TagPair tags) {
    // For A0 followed by an inner element 80, the outer header is stepped over and
    // printPartyNumber sees 0x80, the unknownPartyNumber branch. The final return of 0 is not
    // reached from printPresentedNumberUnscreened, whose case labels match the pairs it passes.
    const int first = octetAt(element, remaining, 0);
    if (first == tags.direct) return printPartyNumber(out, name, level, element, remaining);
    if (isWrapped(first, tags))
        return stepInto(element, remaining,
                        [&](const uint8_t* c, uint32_t n) { printPartyNumber(out, name, level, c, n); });
    return 0;
}

namespace {

// The alternatives that presented numbers, screened or not, share.
bool printRestrictedOrUnavailable(Out& out, int first, int level, const uint8_t* element, uint32_t remaining,
                                  uint32_t* used) {
    // Used for the constructed tags 0xA1 and 0xA2: the outer header is dropped and just the
    // content dumped, while 0x81 and 0x82 are dumped whole.
    auto dumpContent = [&](std::string_view title) {
        return stepInto(element, remaining,
                        [&](const uint8_t* c, uint32_t n) { printRawApdu(out, title, level + 1, c, n); });
    };
    // Sets *used only together with a true result. On false nothing was printed, so the caller can
    // add its own fallback text.
    switch (first) {
    case 0x81:
        *used = printRawApdu(out, "presentationRestricted", level + 1, element, remaining);
        return true;
    case 0xA1:
        *used = dumpContent("presentationRestricted");
        return true;
    case 0x82:
        *used = printRawApdu(out, "numberNotAvailableDueToInterworking", level + 1, element, remaining);
        return true;
    case 0xA2:
        *used = dumpContent("numberNotAvailableDueToInterworking");
        return true;
    default:
        return false;
    }
}

} // namespace

uint32_t printPresentedNumberUnscreened(Out& out, std::string_view name, int level, const uint8_t* element,
                                        uint32_t remaining) {
    out.nameLine(level, name);
    const int first = octetAt(element, remaining, 0);
    uint32_t used = 0;
    switch (first) {
    case 0x80:
    case 0xA0:
        return printSubPresentedNumberUnscreened(out, "presentationAllowedAddress", level + 1, element, remaining,
                                                 {0x80, 0xA0});
    case 0x83:
    case 0xA3:
        return printSubPresentedNumberUnscreened(out, "presentationRestrictedAddress", level + 1, element,
                                                 remaining, {0x83, 0xA3});
    default:
        // Has to come before the fallback: it claims 0x81, 0xA1, 0x82 and 0xA2, which would
        // otherwise be reported as unknown.
        if (printRestrictedOrUnavailable(out, first, level, element, remaining, &used)) return used;
        return printRawApdu(out, "Unknown PresentedNumberUnscreened", level, element, remaining);
    }
}

uint32_t printPresentedNumberScreened(Out& out, std::string_view name, int level, const uint8_t* element,
                                      uint32_t remaining) {
    out.nameLine(level, name);
    const int first = octetAt(element, remaining, 0);
    // Prints a party number and, right behind it, the screening indicator. The number's count
    // tells where the indicator starts; if no octets are left, the indicator is skipped without a
    // message.
    auto numberAndScreening = [&](std::string_view title, const uint8_t* p, uint32_t n) {
        const uint32_t d = printPartyNumber(out, title, level + 1, p, n);
        if (d < n) {
            printScreeningIndicator(out, level + 1, p + d, n - d);
            out.ch('\n');
        }
    };
    uint32_t used = 0;
    switch (first) {
    // In the direct form no outer header bounds the pair, so number and indicator are read from
    // the element itself and all remaining octets are reported as taken.
    case 0x80:
        numberAndScreening("presentationAllowedAddress", element, remaining);
        return remaining;
    case 0x83:
        numberAndScreening("presentationRestrictedAddress", element, remaining);
        return remaining;
    // Here the outer header gives the length, so only this element is consumed and a field behind
    // it stays readable.
    case 0xA0:
        return stepInto(element, remaining, [&](const uint8_t* c, uint32_t n) {
            numberAndScreening("presentationAllowedAddress", c, n);
        });
    case 0xA3:
        return stepInto(element, remaining, [&](const uint8_t* c, uint32_t n) {
            numberAndScreening("presentationRestrictedAddress", c, n);
        });
    default:
        if (printRestrictedOrUnavailable(out, first, level, element, remaining, &used)) return used;
        return printRawApdu(out, "Unknown PresentedNumberUnscreened", level, element, remaining);
    }
}

uint32_t printScreeningIndicator(Out& out, int level, const uint8_t* element, uint32_t remaining) {
    // 0x0A is the universal ENUMERATED tag. Another tag is dumped raw, so that the octets are not
    // looked up as a screening value.
    if (octetAt(element, remaining, 0) == 0x0A)
        return printNamedENUM(out, "screeningIndicator", level, element, remaining, kScreeningIndicator, 4);
    return printRawApdu(out, "ScreeningIndicator NOT ENUM", level, element, remaining);
}

// Values get names only under the direct tag. Wrapped content is dumped raw, and so is a foreign
// element, under a title that starts with "Expected". There is no optional case, so a mismatch is
// consumed too.
uint32_t printSubscriptionOption(Out& out, int level, const uint8_t* element, uint32_t remaining, TagPair tags) {
    const int first = octetAt(element, remaining, 0);
    if (first == tags.direct)
        return printNamedENUM(out, "SubscriptionOption", level, element, remaining, kSubscriptionOption, 3);
    const std::string_view title = isWrapped(first, tags) ? "SubscriptionOption" : "Expected SubscriptionOption";
    return stepInto(element, remaining,
                    [&](const uint8_t* c, uint32_t n) { printRawApdu(out, title, level, c, n); });
}

// The direct form is dumped with its header, the wrapped one without. A missing optional
// subaddress returns 0 and prints nothing; a missing mandatory one takes the foreign element and
// dumps its content.
uint32_t printCallingPartySubaddress(Out& out, int level, const uint8_t* element, uint32_t remaining, TagPair tags,
                                     bool optional) {
    const int first = octetAt(element, remaining, 0);
    if (first == tags.direct) return printRawApdu(out, "callingPartySubaddress", level, element, remaining);
    if (isWrapped(first, tags))
        return stepInto(element, remaining, [&](const uint8_t* c, uint32_t n) {
            printRawApdu(out, "callingPartySubaddress", level, c, n);
        });
    if (optional) return 0;
    return stepInto(element, remaining, [&](const uint8_t* c, uint32_t n) {
        printRawApdu(out, "Expected callingPartySubaddress", level, c, n);
    });
}

uint32_t printCallingNumber(Out& out, int level, const uint8_t* element, uint32_t remaining, TagPair tags,
                            bool optional) {
    const int first = octetAt(element, remaining, 0);
    // The screened printer starts again from the same octet here, so the direct tag serves as its
    // choice of alternative as well.
    if (first == tags.direct) return printPresentedNumberScreened(out, "callingNumber", level, element, remaining);
    if (isWrapped(first, tags))
        return stepInto(element, remaining, [&](const uint8_t* c, uint32_t n) {
            printPresentedNumberScreened(out, "callingNumber", level, c, n);
        });
    if (optional) return 0;
    return stepInto(element, remaining, [&](const uint8_t* c, uint32_t n) {
        printRawApdu(out, "Expected callingNumber", level, c, n);
    });
}

uint32_t printBOOLEAN(Out& out, std::string_view name, int level, const uint8_t* element, uint32_t remaining) {
    if (remaining == 0) return printRawApdu(out, name, level, element, remaining);
    const ElementHeader h = readHeader(element, remaining);
    // The content is read as an integer and any non-zero value counts as true, so 01 01 FF prints
    // "true". The tag is not checked.
    const int32_t value = getINTEGER(element + h.contentOffset, h.contentLength);
    out.indent(level);
    out.text(name);
    out.text(value != 0 ? ": true\n" : ": false\n");
    return h.consumed;
}

uint32_t printMsgCentreId(Out& out, std::string_view name, int level, const uint8_t* element, uint32_t remaining) {
    out.nameLine(level, name);
    switch (octetAt(element, remaining, 0)) {
    case 0x80:
    case 0xA0:
        return printINTEGER(out, "integer", level + 1, element, remaining);
    case 0x81:
        return printPartyNumber(out, name, level, element, remaining);
    case 0xA1:
        return stepInto(element, remaining,
                        [&](const uint8_t* c, uint32_t n) { printPartyNumber(out, name, level, c, n); });
    case 0x82:
    case 0xA2:
        return printNameData(out, "numericString", level, element, remaining, {0x82, 0xA2}, false);
    // An unknown tag takes no octets, and only the name line has been printed. A caller that loops
    // has to advance by itself.
    default:
        return 0;
    }
}

// Has the Inner signature, which lets printSelectName hand it to selectWith.
uint32_t printName(Out& out, std::string_view name, int level, const uint8_t* element, uint32_t remaining) {
    return genericNameParseFunc(out, name, level, element, remaining);
}

} // namespace facdec
