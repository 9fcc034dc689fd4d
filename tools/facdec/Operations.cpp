/*
 * Decodes the argument of one supplementary-service operation into text. decodeArgument looks the
 * operation value up in a fixed table and calls the parser of that row; a value without a row is
 * dumped as raw octets. Arguments that are a SEQUENCE go through sequenceFrame, which checks the
 * tag and hands a cursor to a lambda whose field calls must follow the order of the fields in the
 * data. Name arguments are a choice instead, decided by their first tag. No state outlives a call:
 * parsers write to the sink and return the octets they consumed, from which the caller goes on.
 */
#include "Decoder.h"

namespace facdec {

namespace {

// Turns a consumed count into a step that makes progress yet stays inside the data. With 5 octets
// left, 0 becomes 1 and 9 becomes 5. Without the minimum of 1 a loop could stand still; without
// the cap the position could pass the end and the unsigned "octets left" would wrap.
inline uint32_t stepBy(uint32_t used, uint32_t left) {
    if (used == 0) used = 1;
    return used < left ? used : left;
}

// Walks the content of one SEQUENCE argument field by field. The first field
// is always decoded; later ones only while content remains.
class Sequence {
public:
    // Expects the content only, without tag and length octets. The octets are borrowed and have to
    // outlive the cursor.
    Sequence(Out& out, const uint8_t* content, uint32_t length) : out_(out), c_(content), n_(length) {}

    // Calls f with the current position and the octets left in the sequence, not the size of the
    // field itself, because the printer reads the field's header on its own.
    template <class Field>
    void field(Field f, bool lineFeedAfter = false) {
        // Empty content still reaches the first printer with 0 octets left, so that printINTEGER,
        // for one, can write its "no data" line. Later fields are passed over without a heading or
        // line feed.
        if (!first_ && pos_ >= n_) return;
        first_ = false;
        const uint32_t left = n_ - pos_;
        const uint32_t used = f(c_ + pos_, left);
        // A result of 0 is kept as it is, unlike in rest: the cursor stays put and the next field
        // looks at the same octets. The cap keeps pos_ from exceeding n_, on which the subtraction
        // above depends.
        pos_ += used < left ? used : left;
        // Comes on top of whatever the printer wrote. printINTEGER ends its own line, so after it
        // this gives a blank line.
        if (lineFeedAfter) out_.ch('\n');
    }

    // Extensions and anything else past the known fields.
    void rest(int level) {
        // Prints one element per pass until the content is used up, so surplus octets show up in
        // the tree rather than vanish.
        while (pos_ < n_) {
            const uint32_t left = n_ - pos_;
            pos_ += stepBy(printRawApdu(out_, "Unparsed Data", level, c_ + pos_, left), left);
        }
    }

private:
    Out& out_;
    // Points at the first content octet and is not moved; pos_ is the only thing that advances.
    const uint8_t* c_;
    uint32_t n_;
    // Stays within 0..n_, whatever the printers return.
    uint32_t pos_ = 0;
    // Needed besides pos_, since a first field that consumed nothing leaves pos_ at 0 as well.
    bool first_ = true;
};

// Common frame of the SEQUENCE arguments: heading, tag check, known fields, leftovers. The fields
// callable receives the cursor and the level one deeper than the heading.
template <class Fields>
uint32_t sequenceFrame(Out& out, std::string_view name, int level, const uint8_t* octets, uint32_t remaining,
                       Fields fields) {
    out.nameLine(level, name);
    // An empty argument takes this branch too, because octetAt then gives -1; printRawApdu writes
    // "no data" and 0 is returned. A wrong tag costs just that one element, and the caller can go
    // on behind it.
    if (octetAt(octets, remaining, 0) != 0x30)
        return printRawApdu(out, "Expected STRUCTURE TAG", level + 1, octets, remaining);
    const ElementHeader h = readHeader(octets, remaining);
    // The cursor is limited to this sequence's content, so a field cannot run on into elements
    // that follow it.
    Sequence seq(out, octets + h.contentOffset, h.contentLength);
    fields(seq, level + 1);
    // Has to come after the fields, as it consumes everything that is left.
    seq.rest(level + 1);
    // The size comes from the header, not from the cursor, because it also covers closing octets.
    // For 30 80 02 01 05 00 00 the content is 3 octets, but 2 + 3 + 2 = 7 are consumed.
    return h.consumed;
}

} // namespace

// The strings are printed as headings, so changing one changes the output. Values compare with the
// decoded INTEGER: content octets 03 F0 give 3 * 256 + 240 = 1008, "unspecified". Keep values
// unique, since the search stops at the first match.
const OperationRow argumentParseFuncs[] = {
    {0, "callingName", &genericNameParseFunc},
    {1, "calledName", &genericNameParseFunc},
    {2, "connectName", &genericNameParseFunc},
    {3, "busyName", &genericNameParseFunc},
    {4, "pathReplacePropose", &pathReplaceProposeParseFunc},
    {5, "pathReplaceSetup", &pathReplaceSetupParseFunc},
    {6, "pathReplaceRetain", &pathReplaceProposeParseFunc},
    {86, "pathReplaceInvite", &defaultParseFunc},
    {7, "callTransferIdentity", &defaultParseFunc},
    {8, "callTransferAbandon", &defaultParseFunc},
    {9, "callTransferInitiate", &defaultParseFunc},
    {10, "callTransferSetup", &defaultParseFunc},
    {11, "callTransferActive", &defaultParseFunc},
    {12, "callTransferComplete", &defaultParseFunc},
    {13, "callTransferUpdate", &defaultParseFunc},
    {14, "subaddressTransfer", &defaultParseFunc},
    {15, "activateDiversionQ", &defaultParseFunc},
    {16, "deactivateDiversionQ", &defaultParseFunc},
    {17, "interrogateDiversionQ", &defaultParseFunc},
    {18, "checkRestriction", &defaultParseFunc},
    {19, "callRerouting", &callReroutingParseFunc},
    {20, "divertingLegInformation1", &divertingLegInformation1ParseFunc},
    {21, "divertingLegInformation2", &divertingLegInformation2ParseFunc},
    {22, "divertingLegInformation3", &divertingLegInformation3ParseFunc},
    {23, "cfnrDivertedLegFailed", &defaultParseFunc},
    {80, "mwiActivate", &mwiActivateParseFunc},
    {81, "mwiDeactivate", &mwiActivateParseFunc},
    {82, "mwiInterogate", &defaultParseFunc},
    {40, "ccbsRequest", &defaultParseFunc},
    {27, "ccnrRequest", &defaultParseFunc},
    {28, "ccCancel", &defaultParseFunc},
    {29, "ccExecPossible", &defaultParseFunc},
    {30, "ccPathReserve", &defaultParseFunc},
    {31, "ccRingout", &defaultParseFunc},
    {32, "ccSuspend", &defaultParseFunc},
    {33, "ccResume", &defaultParseFunc},
    {1008, "unspecified", &defaultParseFunc},
    {1010, "shortTermRejection", &defaultParseFunc},
    {1011, "longTermRejection", &defaultParseFunc},
    {1012, "remoteUserBusyAgain", &defaultParseFunc},
    {1013, "failureToMatch", &defaultParseFunc},
    {1014, "failedDueToInterworking", &defaultParseFunc},
};
// Computed here, where the array bound is known, so it follows when a row is added; the 42 rows
// above give 42.
const int sizeArgumentParseFuncs = static_cast<int>(sizeof(argumentParseFuncs) / sizeof(argumentParseFuncs[0]));

int findOpcode(int32_t value) {
    // A linear search, because the rows are not sorted: 86 stands between 6 and 7.
    for (int i = 0; i < sizeArgumentParseFuncs; ++i)
        if (argumentParseFuncs[i].value == value) return i;
    return -1;
}

uint32_t decodeArgument(Out& out, int32_t value, int level, const uint8_t* octets, uint32_t remaining) {
    const int row = findOpcode(value);
    // The dump stands at the caller's level, without an operation heading above it.
    if (row < 0) return printRawApdu(out, "Unknown opcode", level, octets, remaining);
    const OperationRow& op = argumentParseFuncs[row];
    return op.parser(out, op.name, level, octets, remaining);
}

// For operations whose argument has no field layout here: one element is dumped below the heading.
// If no octets remain, the heading is still written, followed by "Argument: (no data)", and 0 is
// returned.
uint32_t defaultParseFunc(Out& out, std::string_view name, int level, const uint8_t* octets, uint32_t remaining) {
    out.nameLine(level, name);
    return printRawApdu(out, "Argument", level + 1, octets, remaining);
}

uint32_t genericNameParseFunc(Out& out, std::string_view name, int level, const uint8_t* octets,
                              uint32_t remaining) {
    out.nameLine(level, name);
    const int L = level + 1;
    // Opens a constructed wrapper and gives the printer only what is inside. The printer's own
    // count is ignored, since the wrapper's size decides how far to move: for A1 05 and five
    // content octets the printer sees 5, and 7 are returned.
    auto stepIn = [&](auto print, std::string_view title) {
        const ElementHeader h = readHeader(octets, remaining);
        print(out, title, L, octets + h.contentOffset, h.contentLength);
        return h.consumed;
    };
    uint32_t pos = 0;
    // No octets at all gives -1 and lands in the default case, where printRawApdu reports "no
    // data".
    switch (octetAt(octets, remaining, 0)) {
    case 0x80:
    case 0xA0:
        // Both tag forms go to the printer together with the untouched element, so the wrapper is
        // not opened here as it is for 0xA1.
        pos = printNameData(out, "namePresentationAllowedSimple", L, octets, remaining, {0x80, 0xA0}, false);
        break;
    case 0x81:
        pos = printNameSet(out, "namePresentationAllowedExtended", L, octets, remaining);
        break;
    case 0xA1:
        // Returns at once, with the wrapper's size as the result, and so bypasses the leftover
        // step after the switch.
        return stepIn(printNameSet, "namePresentationAllowedExtended");
    case 0x82:
    case 0xA2:
        pos = printNameData(out, "namePresentationRestrictedSimple", L, octets, remaining, {0x82, 0xA2}, false);
        break;
    case 0x83:
        pos = printNameSet(out, "namePresentationRestrictedExtended", L, octets, remaining);
        break;
    case 0xA3:
        return stepIn(printNameSet, "namePresentationRestrictedExtended");
    case 0x87:
        pos = printRawApdu(out, "namePresentationRestrictedNull", L, octets, remaining);
        break;
    case 0xA7:
        // The content is dumped as an element of its own. For A7 00 there is none, so the line
        // reads "(no data)" and 2 is returned.
        return stepIn(printRawApdu, "namePresentationRestrictedNull");
    // 0x05 is the universal NULL tag, unlike the context-specific tags of the other cases.
    case 0x05:
        pos = printRawApdu(out, "nameNotAvailable", L, octets, remaining);
        break;
    default:
        pos = printRawApdu(out, "Unknown Argument", L, octets, remaining);
        break;
    }
    // Shows one more element behind the name and adds its size to the result. The comparison also
    // keeps remaining - pos from wrapping. If 6 of 10 octets are used, the dump starts at offset 6
    // with 4 left.
    if (pos < remaining) pos += printRawApdu(out, "Data Not Parsed", L, octets + pos, remaining - pos);
    return pos;
}

// Serves both pathReplacePropose and pathReplaceRetain, so a change to the fields affects opcodes
// 4 and 6.
uint32_t pathReplaceProposeParseFunc(Out& out, std::string_view name, int level, const uint8_t* octets,
                                     uint32_t remaining) {
    return sequenceFrame(out, name, level, octets, remaining, [&](Sequence& s, int L) {
        s.field([&](const uint8_t* p, uint32_t r) {
            // 0x12 is the universal NumericString tag, and 0xFF says that no wrapped form is
            // expected.
            return printCalledIdentity(out, "CallIdentity", L, p, r, {0x12, 0xFF}, false);
        });
        s.field([&](const uint8_t* p, uint32_t r) { return printPartyNumber(out, "rerouteingNumber", L, p, r); });
    });
}

// Has the identity as its only known field; anything behind it is listed as unparsed data.
uint32_t pathReplaceSetupParseFunc(Out& out, std::string_view name, int level, const uint8_t* octets,
                                   uint32_t remaining) {
    return sequenceFrame(out, name, level, octets, remaining, [&](Sequence& s, int L) {
        s.field([&](const uint8_t* p, uint32_t r) {
            return printCalledIdentity(out, "CallIdentity", L, p, r, {0x12, 0xFF}, false);
        });
    });
}

// The calls below follow the order of the fields in the data and cannot be rearranged, because the
// cursor only moves forward. From lastRetroutingNr on, the direct tags count up from 0x81 to 0x88,
// which gives a quick check when a field is added.
uint32_t callReroutingParseFunc(Out& out, std::string_view name, int level, const uint8_t* octets,
                                uint32_t remaining) {
    return sequenceFrame(out, name, level, octets, remaining, [&](Sequence& s, int L) {
        s.field([&](const uint8_t* p, uint32_t r) {
            // 0x0A is the universal ENUMERATED tag; this field carries no context tag of its own.
            return printDiversionReason(out, "reroutingReason", L, p, r, {0x0A, 0xFF}, false);
        });
        s.field([&](const uint8_t* p, uint32_t r) { return printOriginalReroutingReason(out, L, p, r); });
        s.field([&](const uint8_t* p, uint32_t r) { return printAddress(out, "calledAddress", L, p, r); });
        s.field([&](const uint8_t* p, uint32_t r) { return printINTEGER(out, "diversionCounter", L, p, r); },
                true);
        s.field([&](const uint8_t* p, uint32_t r) { return printRawApdu(out, "pSS1InfoElement", L, p, r); });
        s.field([&](const uint8_t* p, uint32_t r) {
            return printSelectPresentedNumberUnscreened(out, "lastRetroutingNr", L, p, r, {0x81, 0xA1}, false);
        });
        s.field([&](const uint8_t* p, uint32_t r) { return printSubscriptionOption(out, L, p, r, {0x82, 0xA2}); },
                true);
        s.field([&](const uint8_t* p, uint32_t r) {
            return printCallingPartySubaddress(out, L, p, r, {0x83, 0xA3}, true);
        });
        s.field([&](const uint8_t* p, uint32_t r) { return printCallingNumber(out, L, p, r, {0x84, 0xA4}, false); });
        s.field([&](const uint8_t* p, uint32_t r) {
            return printSelectName(out, "callingName", L, p, r, {0x85, 0xA5}, true);
        });
        s.field([&](const uint8_t* p, uint32_t r) {
            return printSelectPresentedNumberUnscreened(out, "originalCalledNr", L, p, r, {0x86, 0xA6}, true);
        });
        s.field([&](const uint8_t* p, uint32_t r) {
            return printSelectName(out, "redirectingName", L, p, r, {0x87, 0xA7}, true);
        });
        s.field([&](const uint8_t* p, uint32_t r) {
            return printSelectName(out, "originalCalledName", L, p, r, {0x88, 0xA8}, true);
        });
    });
}

// Reason and subscription option both arrive under 0x0A, so only their order tells them apart.
// Swapping the two calls would print each value under the other's heading.
uint32_t divertingLegInformation1ParseFunc(Out& out, std::string_view name, int level, const uint8_t* octets,
                                           uint32_t remaining) {
    return sequenceFrame(out, name, level, octets, remaining, [&](Sequence& s, int L) {
        s.field([&](const uint8_t* p, uint32_t r) {
            return printDiversionReason(out, "diversionReason", L, p, r, {0x0A, 0xFF}, false);
        });
        s.field([&](const uint8_t* p, uint32_t r) { return printSubscriptionOption(out, L, p, r, {0x0A, 0xFF}); },
                true);
        s.field([&](const uint8_t* p, uint32_t r) { return printPartyNumber(out, "nominatedNr", L, p, r); });
    });
}

// Only the counter and the first reason use universal tags. The other fields are marked optional
// and have distinct context tags from 0x80 to 0x84.
uint32_t divertingLegInformation2ParseFunc(Out& out, std::string_view name, int level, const uint8_t* octets,
                                           uint32_t remaining) {
    return sequenceFrame(out, name, level, octets, remaining, [&](Sequence& s, int L) {
        s.field([&](const uint8_t* p, uint32_t r) { return printINTEGER(out, "diversionCounter", L, p, r); },
                true);
        s.field([&](const uint8_t* p, uint32_t r) {
            return printDiversionReason(out, "diversionReason", L, p, r, {0x0A, 0xFF}, false);
        });
        s.field([&](const uint8_t* p, uint32_t r) {
            // Uses 0x80 rather than 0x0A, which keeps it distinct from the reason just before it.
            return printDiversionReason(out, "originalDiversionReason", L, p, r, {0x80, 0xA0}, true);
        });
        s.field([&](const uint8_t* p, uint32_t r) {
            return printSelectPresentedNumberUnscreened(out, "divertingNr", L, p, r, {0x81, 0xA1}, true);
        });
        s.field([&](const uint8_t* p, uint32_t r) {
            return printSelectPresentedNumberUnscreened(out, "originalCalledNr", L, p, r, {0x82, 0xA2}, true);
        });
        s.field([&](const uint8_t* p, uint32_t r) {
            return printSelectName(out, "redirectingName", L, p, r, {0x83, 0xA3}, true);
        });
        s.field([&](const uint8_t* p, uint32_t r) {
            return printSelectName(out, "originalCalledName", L, p, r, {0x84, 0xA4}, true);
        });
    });
}

// If the content ends with the BOOLEAN, as in 30 03 01 01 FF once its 3 octets are taken, the name
// field is skipped without a trace in the output.
uint32_t divertingLegInformation3ParseFunc(Out& out, std::string_view name, int level, const uint8_t* octets,
                                           uint32_t remaining) {
    return sequenceFrame(out, name, level, octets, remaining, [&](Sequence& s, int L) {
        s.field([&](const uint8_t* p, uint32_t r) {
            return printBOOLEAN(out, "presentationAllowedIndicator", L, p, r);
        }, true);
        s.field([&](const uint8_t* p, uint32_t r) {
            return printSelectName(out, "redirectionName", L, p, r, {0x80, 0xA0}, true);
        });
    });
}

// Shared by mwiActivate and mwiDeactivate; the heading from the table row is what tells them apart
// in the output.
uint32_t mwiActivateParseFunc(Out& out, std::string_view name, int level, const uint8_t* octets,
                              uint32_t remaining) {
    return sequenceFrame(out, name, level, octets, remaining, [&](Sequence& s, int L) {
        s.field([&](const uint8_t* p, uint32_t r) { return printPartyNumber(out, "servedUserNr", L, p, r); });
        s.field([&](const uint8_t* p, uint32_t r) {
            return printBasicService(out, "basicService", L, p, r, {0x0A, 0xFF}, false);
        });
        // Last known field: whatever follows it in the sequence is left to rest, which
        // sequenceFrame calls after this lambda.
        s.field([&](const uint8_t* p, uint32_t r) { return printMsgCentreId(out, "msgCentreId", L, p, r); });
    });
}

} // namespace facdec
