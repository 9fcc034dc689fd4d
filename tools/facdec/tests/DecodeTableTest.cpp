// Hex inputs and the exact trees they decode to.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace facdec_test;

namespace {

// One row of the table: an input and the complete text expected for it. Take 1C 09 91 A4 06 02 01
// 0A 81 01 04. After the identifier, length and profile comes a Reject of 6 octets; 02 01 0A gives
// "invokeId: 10" and 81 01 04 gives "InvokeProblem: initiatorReleasing(4)". Lengths in the titles
// are hexadecimal, while invoke ids and the numbers in brackets are decimal, so a new row has to
// mix the two bases in the same way.
struct Case {
    // Serves only to identify the row in a failure message. All rows run inside one test, so the
    // test's own name does not tell which input went wrong.
    const char* what;
    // Octets as hex text separated by blanks. The second octet, the element's own length, does not
    // affect the tree, so rows may carry 00 or FF there. Lengths further in do matter: one that
    // claims more octets than are left is cut down to what remains, and the title then shows the
    // reduced value. A miscounted inner length therefore changes the expected tree and does not
    // produce an error message.
    std::string hex;
    // The full output, not an excerpt. Dumped octets are each followed by a blank, including the
    // last on a line, and blocks are closed by empty lines, so trailing blanks and empty strings
    // in a row are significant. An empty tree means that the input was not taken as a Facility
    // element at all, as when it starts with 1D.
    std::string tree;
};

// The line that opens the tree of an accepted element, with its blank after the colon. It appears
// as soon as the identifier 1C is seen: an input cut off after that octet, or one with the unknown
// profile 92, yields this line and nothing more. It has to stay defined above kCases, because
// namespace-scope objects in one source file are initialised in order of definition and the rows
// copy its text while the table is being built.
const std::string kHead = I(1, "Facility Ie Data: ") + "\n";

// The table, built once: every row a Facility element and the tree it gives.
const std::vector<Case> kCases = {
    {"not a Facility element", "1D 03 91 A1 00", ""},
    {"identifier only", "1C", kHead},
    {"identifier and length only", "1C 00", kHead},
    {"header only", "1C 01 9F", kHead},
    {"unknown protocol profile", "1C 05 92 A1 03 02 01 01", kHead},
    {"element length is not consulted", "1C FF 91 A5 04 01 02 03 04",
     kHead + lines({I(1, "Apdu: A5, Len: 04"), I(2, "01 02 03 04 "), ""})},

    // Invoke, with the interpretation component in front
    {"callingName invoke", "1C 13 91 8B 01 00 A1 0D 02 01 05 02 01 00 80 05 4C 4F 42 42 59",
     kHead + lines({I(2, "Interpretation APDU: Len: 01"), I(3, "discardAnyUnrecognizedInvokePdu"), "",
                    I(2, "RoseAPDU InvokePDU: Len: 0D"), I(3, "invokeId: 5"), "", I(3, "callingName:"),
                    I(4, "namePresentationAllowedSimple: 80, Len: 05"), I(5, "\"LOBBY\""), "", ""})},
    {"divertingLegInformation1 invoke",
     "1C 16 91 A1 13 02 01 07 02 01 14 30 0B 0A 01 01 0A 01 02 80 03 31 32 33",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 13"), I(3, "invokeId: 7"), "",
                    I(3, "divertingLegInformation1:"), I(4, "diversionReason: cfu(1)"),
                    I(4, "SubscriptionOption: notificationWithDivertedToNr(2)"), "", I(4, "nominatedNr:"),
                    I(5, "unknownPartyNumber: 80, Len: 03"), I(6, "\"123\""), "", ""})},
    {"invoke with object identifier operation", "1C 12 91 A1 0F 02 01 01 06 07 2A 86 48 CE 15 00 04 0A 01 07",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 0F"), I(3, "invokeId: 1"), "", I(3, "opcode: 06, Len: 07"),
                    I(4, "2A 86 48 CE 15 00 04 "), "", I(3, "argument: 0A, Len: 01"), I(4, "07 "), "", ""})},
    {"invoke without argument shows only the invoke id", "1C 0B 9F A1 06 02 01 05 02 01 00",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 06"), I(3, "invokeId: 5"), "", ""})},
    {"invoke with linked id", "1C 0E 9F A1 0B 02 01 05 80 01 04 02 01 03 05 00",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 0B"), I(3, "invokeId: 5"), "", I(3, "linkedId: 80, Len: 01"),
                    I(4, "04 "), "", I(3, "busyName:"), I(4, "nameNotAvailable: 05, Len: 00"), I(5), "", ""})},
    {"invoke without integer invoke id", "1C 07 9F A1 04 05 00 02 00",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 04"), ""})},
    {"invoke id of one octet FF", "1C 06 9F A1 03 02 01 FF",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 03"), I(3, "invokeId: 255"), "", ""})},
    {"invoke id 01 00", "1C 07 9F A1 04 02 02 01 00",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 04"), I(3, "invokeId: 256"), "", ""})},
    {"invoke id FF FF FF FF", "1C 09 9F A1 06 02 04 FF FF FF FF",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 06"), I(3, "invokeId: -1"), "", ""})},

    // ReturnResult, ReturnError, Reject
    {"return result", "1C 10 9F A2 0D 02 01 0E 30 08 02 01 3B 30 03 0A 01 03",
     kHead + lines({I(2, "RoseAPDU ReturnResultPDU: Len: 0D"), I(3, "invokeId: 14"), "",
                    I(3, "opcode: 02, Len: 01"), I(4, "3B "), "", I(3, "argument: 30, Len: 03"),
                    I(4, "0A 01 03 "), "", ""})},
    {"return result holding only the invoke id", "1C 06 91 A2 03 02 01 09",
     kHead + lines({I(2, "RoseAPDU ReturnResultPDU: Len: 03"), I(3, "invokeId: 9"), "", ""})},
    {"return result without sequence", "1C 09 91 A2 06 02 01 09 04 01 41",
     kHead + lines({I(2, "RoseAPDU ReturnResultPDU: Len: 06"), I(3, "invokeId: 9"), "",
                    I(3, "Expected STRUCTURE TAG: 04, Len: 01"), I(4, "41 "), "", ""})},
    {"return result with indefinite-length sequence", "1C 00 9F A2 0C 02 01 01 30 80 02 01 3B 05 00 00 00",
     kHead + lines({I(2, "RoseAPDU ReturnResultPDU: Len: 0C"), I(3, "invokeId: 1"), "",
                    I(3, "opcode: 02, Len: 01"), I(4, "3B "), "", I(3, "argument: 05, Len: 00"), I(4), "", ""})},
    {"return error", "1C 09 91 A3 06 02 01 52 02 01 0E",
     kHead + lines({I(2, "RoseAPDU ReturnErrorPDU: Len: 06"), I(3, "invokeId: 82"), "",
                    I(3, "errorValue: 02, Len: 01"), I(4, "0E "), "", ""})},
    {"return error with parameter", "1C 0C 91 A3 09 02 01 01 02 01 0E 0A 01 02",
     kHead + lines({I(2, "RoseAPDU ReturnErrorPDU: Len: 09"), I(3, "invokeId: 1"), "",
                    I(3, "errorValue: 02, Len: 01"), I(4, "0E "), "", I(3, "parameter: 0A, Len: 01"),
                    I(4, "02 "), "", ""})},
    {"reject with invoke problem", "1C 09 91 A4 06 02 01 0A 81 01 04",
     kHead + lines({I(2, "RoseAPDU RejectPDU: Len: 06"), I(3, "invokeId: 10"), "",
                    I(3, "InvokeProblem: initiatorReleasing(4)"), "", ""})},
    {"reject with general problem", "1C 09 91 A4 06 02 01 01 80 01 02",
     kHead + lines({I(2, "RoseAPDU RejectPDU: Len: 06"), I(3, "invokeId: 1"), "",
                    I(3, "GeneralProblem: badlyStructuredAPDU(2)"), "", ""})},
    {"reject with return result problem", "1C 09 91 A4 06 02 01 0B 82 01 02",
     kHead + lines({I(2, "RoseAPDU RejectPDU: Len: 06"), I(3, "invokeId: 11"), "",
                    I(3, "ReturnResultProblem: mistypedResult(2)"), "", ""})},
    {"reject with return error problem", "1C 09 91 A4 06 02 01 0C 83 01 01",
     kHead + lines({I(2, "RoseAPDU RejectPDU: Len: 06"), I(3, "invokeId: 12"), "",
                    I(3, "ReturnErrorProblem: errorResponseUnexpected(1)"), "", ""})},
    {"reject with invoke problem out of range", "1C 09 91 A4 06 02 01 0A 81 01 09",
     kHead + lines({I(2, "RoseAPDU RejectPDU: Len: 06"), I(3, "invokeId: 10"), "",
                    I(3, "InvokeProblem: Unknown(9)"), "", ""})},
    {"reject with unknown problem", "1C 09 91 A4 06 02 01 0A 84 01 01",
     kHead + lines({I(2, "RoseAPDU RejectPDU: Len: 06"), I(3, "invokeId: 10"), "",
                    I(3, "Unknown Problem CHOICE: 84, Len: 01"), I(4, "01 "), "", ""})},
    {"reject with NULL invoke id", "1C 08 91 A4 05 05 00 80 01 02",
     kHead + lines({I(2, "RoseAPDU RejectPDU: Len: 05"), ""})},

    // Interpretation and network facility extension
    {"interpretation policies", "1C 06 91 8B 03 00 01 02",
     kHead + lines({I(2, "Interpretation APDU: Len: 03"), I(3, "discardAnyUnrecognizedInvokePdu"),
                    I(3, "clearCallIfAnyInvokePduNotRecognized"), I(3, "rejectAnyUnrecognizedInvokePdu"), ""})},
    {"interpretation with unknown element", "1C 07 91 8B 04 01 05 01 07",
     kHead + lines({I(2, "Interpretation APDU: Len: 04"), I(3, "clearCallIfAnyInvokePduNotRecognized"),
                    I(2, "Unknown Interpretation APDU: 05, Len: 01"), I(3, "07 "), "", ""})},
    {"network facility extension", "1C 0D 9F AA 0A 80 01 01 81 02 31 32 86 01 00",
     kHead + lines({I(2, "Network Facility Extension: Len: 0A"), I(3, "sourceEntity: anyTypeOPINX"),
                    I(3, "sourceEntityAddress: 81, Len: 02"), I(4, "31 32 "), "",
                    I(3, "Unknown Network Facility Extension: 86, Len: 01"), I(4, "00 "), "", ""})},
    {"network facility extension entities", "1C 0C 9F AA 09 82 01 00 83 01 41 80 01 00",
     kHead + lines({I(2, "Network Facility Extension: Len: 09"), I(3, "destinationEntity: endPINX"),
                    I(3, "destinationEntityAddress: 83, Len: 01"), I(4, "41 "), "",
                    I(3, "sourceEntity: endPINX"), ""})},
    {"entity cut short", "1C 06 9F AA 02 80 01",
     kHead + lines({I(2, "Network Facility Extension: Len: 02"), I(3, "Invalid sourceEntity: 80, Len: 00"),
                    I(4), "", ""})},

    // Operations
    {"unknown operation", "1C 0E 9F A1 0B 02 01 01 02 01 63 30 03 0A 01 01",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 0B"), I(3, "invokeId: 1"), "",
                    I(3, "Unknown opcode: 30, Len: 03"), I(4, "0A 01 01 "), "", ""})},
    {"operation 1008", "1C 0C 9F A1 09 02 01 01 02 02 03 F0 05 00",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 09"), I(3, "invokeId: 1"), "", I(3, "unspecified:"),
                    I(4, "Argument: 05, Len: 00"), I(5), "", ""})},
    {"pathReplaceRetain uses the propose parser",
     "1C 14 9F A1 12 02 01 01 02 01 06 30 0A 12 02 31 32 80 04 35 36 37 38",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 12"), I(3, "invokeId: 1"), "", I(3, "pathReplaceRetain:"),
                    I(4, "CallIdentity: 12, Len: 02"), I(5, "\"12\""), "", I(4, "rerouteingNumber:"),
                    I(5, "unknownPartyNumber: 80, Len: 04"), I(6, "\"5678\""), "", ""})},
    {"pathReplaceSetup", "1C 0E 9F A1 0B 02 01 01 02 01 05 30 03 13 01 41",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 0B"), I(3, "invokeId: 1"), "", I(3, "pathReplaceSetup:"),
                    I(4, "Invalid CallIdentity: 41, Len: 00"), I(5), "", ""})},
    {"name not available", "1C 0B 9F A1 08 02 01 01 02 01 00 05 00",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 08"), I(3, "invokeId: 1"), "", I(3, "callingName:"),
                    I(4, "nameNotAvailable: 05, Len: 00"), I(5), "", ""})},
    {"only the first element after a name is shown",
     "1C 12 9F A1 0F 02 01 01 02 01 00 80 02 41 42 30 00 31 01 07",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 0F"), I(3, "invokeId: 1"), "", I(3, "callingName:"),
                    I(4, "namePresentationAllowedSimple: 80, Len: 02"), I(5, "\"AB\""), "",
                    I(4, "Data Not Parsed: 30, Len: 00"), I(5), "", ""})},
    {"extended name set", "1C 14 9F A1 11 02 01 01 02 01 01 A1 09 04 04 4A 6F 68 6E 02 01 01",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 11"), I(3, "invokeId: 1"), "", I(3, "calledName:"),
                    I(4, "namePresentationAllowedExtended: 04, Len: 04"), I(5, "\"John\""), "",
                    I(4, "characterSet: 02, Len: 01"), I(5, "01 "), "", ""})},
    {"restricted null name in wrapped form", "1C 0D 9F A1 0A 02 01 01 02 01 02 A7 02 05 00",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 0A"), I(3, "invokeId: 1"), "", I(3, "connectName:"),
                    I(4, "namePresentationRestrictedNull: 05, Len: 00"), I(5), "", ""})},
    {"sequence parser given a SET", "1C 0E 9F A1 0B 02 01 01 02 01 14 31 03 0A 01 01",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 0B"), I(3, "invokeId: 1"), "",
                    I(3, "divertingLegInformation1:"), I(4, "Expected STRUCTURE TAG: 31, Len: 03"),
                    I(5, "0A 01 01 "), "", ""})},
    {"divertingLegInformation2 with two extensions",
     "1C 18 9F A1 16 02 01 01 02 01 15 30 0E 02 01 01 0A 01 05 A5 02 05 00 A6 02 05 00",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 16"), I(3, "invokeId: 1"), "",
                    I(3, "divertingLegInformation2:"), I(4, "diversionCounter: 1"), "",
                    I(4, "diversionReason: Unknown(5)"), I(4, "Unparsed Data: A5, Len: 02"), I(5, "05 00 "), "",
                    I(4, "Unparsed Data: A6, Len: 02"), I(5, "05 00 "), "", ""})},
    {"wrapped diversion reason is labelled ieBanner",
     "1C 15 9F A1 13 02 01 01 02 01 15 30 0B 02 01 02 0A 01 02 A0 03 0A 01 01",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 13"), I(3, "invokeId: 1"), "",
                    I(3, "divertingLegInformation2:"), I(4, "diversionCounter: 2"), "",
                    I(4, "diversionReason: cfb(2)"), I(4, "ieBanner: cfu(1)"), ""})},
    {"divertingLegInformation3", "1C 14 9F A1 11 02 01 01 02 01 16 30 09 01 01 00 A0 04 82 02 41 42",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 11"), I(3, "invokeId: 1"), "",
                    I(3, "divertingLegInformation3:"), I(4, "presentationAllowedIndicator: false"), "",
                    I(4, "redirectionName:"), I(5, "namePresentationRestrictedSimple: 82, Len: 02"),
                    I(6, "\"AB\""), "", ""})},
    {"mwiActivate", "1C 14 9F A1 12 02 01 01 02 01 50 30 0A 80 02 31 32 0A 01 21 80 01 05",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 12"), I(3, "invokeId: 1"), "", I(3, "mwiActivate:"),
                    I(4, "servedUserNr:"), I(5, "unknownPartyNumber: 80, Len: 02"), I(6, "\"12\""), "",
                    I(4, "basicService: telex(33)"), I(4, "msgCentreId:"), I(5, "integer: 5"), ""})},
    {"wrapped private number holding only its type",
     "1C 15 9F A1 13 02 01 01 02 01 51 30 0B A5 03 0A 01 04 0A 01 01 82 01 39",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 13"), I(3, "invokeId: 1"), "", I(3, "mwiDeactivate:"),
                    I(4, "servedUserNr:"), I(5, "privatePartyNumber:"),
                    I(6, "privateTypeOfNumber: localNumber(4)"), I(4, "basicService: speech(1)"),
                    I(4, "msgCentreId:"), I(4, "numericString: 82, Len: 01"), I(5, "\"9\""), "", ""})},
    {"direct private number", "1C 14 9F A1 12 02 01 01 02 01 50 30 0A 85 01 03 12 02 35 36 0A 01 0A",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 12"), I(3, "invokeId: 1"), "", I(3, "mwiActivate:"),
                    I(4, "servedUserNr:"), I(5, "privatePartyNumber:"),
                    I(6, "privateTypeOfNumber: pISNSpecificNumber(3)"),
                    I(6, "privateNumberDigits: 12, Len: 02"), I(7, "\"56\""), "",
                    I(4, "basicService: N/A(10)"), ""})},
    {"message centre id tagged 0x81 repeats its name line",
     "1C 14 9F A1 12 02 01 01 02 01 50 30 0A 80 01 31 0A 01 28 81 02 80 00",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 12"), I(3, "invokeId: 1"), "", I(3, "mwiActivate:"),
                    I(4, "servedUserNr:"), I(5, "unknownPartyNumber: 80, Len: 01"), I(6, "\"1\""), "",
                    I(4, "basicService: Unknown(40)"), I(4, "msgCentreId:"), I(4, "msgCentreId:"),
                    I(5, "Unparsed PartyNumber CHOICE: 81, Len: 02"), I(6, "80 00 "), "", ""})},
    {"message centre id with unexpected tag",
     "1C 13 9F A1 11 02 01 01 02 01 50 30 09 80 01 31 0A 01 01 84 01 07",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 11"), I(3, "invokeId: 1"), "", I(3, "mwiActivate:"),
                    I(4, "servedUserNr:"), I(5, "unknownPartyNumber: 80, Len: 01"), I(6, "\"1\""), "",
                    I(4, "basicService: speech(1)"), I(4, "msgCentreId:"), I(4, "Unparsed Data: 84, Len: 01"),
                    I(5, "07 "), "", ""})},
    {"callRerouting with the required fields only",
     "1C 22 9F A1 1F 02 01 01 02 01 13 30 17 0A 01 01 30 04 80 02 31 32 02 01 01 40 00 A1 02 82 00 82 01 00"
     " A4 00",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 1F"), I(3, "invokeId: 1"), "", I(3, "callRerouting:"),
                    I(4, "reroutingReason: cfu(1)"), I(4, "calledAddress:"), I(5, "partyNumber:"),
                    I(6, "unknownPartyNumber: 80, Len: 02"), I(7, "\"12\""), "", I(4, "diversionCounter: 1"),
                    "", I(4, "pSS1InfoElement: 40, Len: 00"), I(5), "", I(4, "lastRetroutingNr:"),
                    I(5, "numberNotAvailableDueToInterworking: 82, Len: 00"), I(6), "",
                    I(4, "SubscriptionOption: noNotification(0)"), "", I(4, "callingNumber:"),
                    I(4, "Unknown PresentedNumberUnscreened: (no data)"), ""})},
    {"callRerouting with wrapped subaddress and screened number",
     "1C 2F 9F A1 2D 02 01 01 02 01 13 30 25 0A 01 02 80 01 01 30 00 02 01 02 40 00 A1 02 81 00 A2 03 0A 01 01"
     " A3 03 04 01 41 A4 08 A0 06 80 01 39 0A 01 03",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 2D"), I(3, "invokeId: 1"), "", I(3, "callRerouting:"),
                    I(4, "reroutingReason: cfb(2)"), I(4, "originalReroutingReason: cfu(1)"),
                    I(4, "calledAddress:"), I(5, "partyNumber:"),
                    I(6, "Unparsed PartyNumber CHOICE: (no data)"), I(4, "diversionCounter: 2"), "",
                    I(4, "pSS1InfoElement: 40, Len: 00"), I(5), "", I(4, "lastRetroutingNr:"),
                    I(5, "presentationRestricted: 81, Len: 00"), I(6), "",
                    I(4, "SubscriptionOption: 0A, Len: 01"), I(5, "01 "), "", "",
                    I(4, "callingPartySubaddress: 04, Len: 01"), I(5, "41 "), "", I(4, "callingNumber:"),
                    I(5, "presentationAllowedAddress:"), I(6, "unknownPartyNumber: 80, Len: 01"),
                    I(7, "\"9\""), "", I(5, "screeningIndicator: networkProvided(3)"), "", ""})},

    // Strings
    {"string of sixteen printable characters",
     "1C 1B 9F A1 18 02 01 01 02 01 00 80 10 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 18"), I(3, "invokeId: 1"), "", I(3, "callingName:"),
                    I(4, "namePresentationAllowedSimple: 80, Len: 10"), I(5, "\"ABCDEFGHIJKLMNOP\""), I(5),
                    ""})},
    {"string with a non-printable octet", "1C 0F 9F A1 0C 02 01 01 02 01 00 80 04 41 42 01 43",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 0C"), I(3, "invokeId: 1"), "", I(3, "callingName:"),
                    I(4, "namePresentationAllowedSimple: 80, Len: 04"), I(5, "\"AB\"01 \"C\""), "", ""})},

    // Lengths: long form, indefinite, nested, truncated, oversized
    {"long-form length", "1C 00 91 A5 81 04 01 02 03 04 A6 82 00 01 AA",
     kHead + lines({I(1, "Apdu: A5, Len: 04"), I(2, "01 02 03 04 "), "", I(1, "Apdu: A6, Len: 01"), I(2, "AA "),
                    ""})},
    {"raw dump of 17 octets",
     "1C 00 91 A5 11 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10",
     kHead + lines({I(1, "Apdu: A5, Len: 11"), I(2, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "),
                    I(2, "10 "), ""})},
    {"raw dump of 16 octets", "1C 00 91 A5 10 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
     kHead + lines({I(1, "Apdu: A5, Len: 10"), I(2, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "), I(2)})},
    {"indefinite-length components", "1C 00 91 A5 80 01 01 07 00 00 A5 01 07",
     kHead + lines({I(1, "Apdu: A5, Len: 03"), I(2, "01 01 07 "), "", I(1, "Apdu: A5, Len: 01"), I(2, "07 "), ""})},
    {"indefinite-length invoke", "1C 00 91 A1 80 02 01 03 02 01 00 80 01 41 00 00 A5 00",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 09"), I(3, "invokeId: 3"), "", I(3, "callingName:"),
                    I(4, "namePresentationAllowedSimple: 80, Len: 01"), I(5, "\"A\""), "", "",
                    I(1, "Apdu: A5, Len: 00"), I(2), ""})},
    {"nested indefinite lengths", "1C 00 91 A5 80 30 80 04 80 41 00 00 00 00 02 01 01 00 00 A6 00",
     kHead + lines({I(1, "Apdu: A5, Len: 0C"), I(2, "30 80 04 80 41 00 00 00 00 02 01 01 "), "",
                    I(1, "Apdu: A6, Len: 00"), I(2), ""})},
    {"indefinite length without end-of-contents", "1C 00 91 A5 80 01 02 03",
     kHead + lines({I(1, "Apdu: A5, Len: 03"), I(2, "01 02 03 "), ""})},
    {"truncated invoke", "1C 00 91 A1 40 02 01 05 02 01 00 80 05 4C 4F",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 0A"), I(3, "invokeId: 5"), "", I(3, "callingName:"),
                    I(4, "namePresentationAllowedSimple: 80, Len: 02"), I(5, "\"LO\""), "", ""})},
    {"oversized long-form length", "1C 00 91 A5 84 FF FF FF FF 01 02",
     kHead + lines({I(1, "Apdu: A5, Len: 02"), I(2, "01 02 "), ""})},
    {"long-form length octets missing", "1C 00 91 A5 FF 01",
     kHead + lines({I(1, "Apdu: A5, Len: 00"), I(2), ""})},
    {"component tag alone", "1C 00 91 A1", kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 00"), ""})},
    {"empty sequence argument", "1C 0A 9F A1 08 02 01 01 02 01 15 30 00",
     kHead + lines({I(2, "RoseAPDU InvokePDU: Len: 08"), I(3, "invokeId: 1"), "",
                    I(3, "divertingLegInformation2:"), I(4, "diversionCounter: (no data)"), "", ""})},
};

} // namespace

// Compares complete texts, so any change to a label, an indent, a number base or a blank in the
// decoder's output has to be made in the affected rows as well. The rows also fix how damaged
// input is treated: it still yields a tree, built from the octets that are present. In "truncated
// invoke", A1 40 announces 64 octets but 10 are left, so the title says 0A; inside it, 80 05
// announces 5 with 2 left, which gives "Len: 02" and the string "LO".
TEST(DecodeTable, TreesMatch) {
    // EXPECT lets the loop go on after a mismatch, so one run reports every row that a change has
    // affected. The hex is printed along with the name so that the input can be decoded again by
    // itself. When a row with indefinite lengths fails, pair up the 00 00 markers first: in
    // "nested indefinite lengths" the first pair closes 04 80, the second closes 30 80, and the
    // third closes A5 80, leaving 12 content octets and the title "Len: 0C".
    for (const Case& c : kCases) EXPECT_EQ(decodeHex(c.hex), c.tree) << c.what << "\n  hex: " << c.hex;
}

// Titles pad a length to two hex digits, as in "Len: 04", but two digits must be a minimum and not
// a limit. The rows of the table stay below 100 hex, so this case needs a longer element, built in
// a loop because it would be unwieldy as a row. It also exercises a dump that runs over many
// lines.
TEST(DecodeTable, LengthAboveFFPrintsThreeDigits) {
    // 82 announces two length octets, and 01 04 is 1 * 256 + 4 = 260, or 104 in hex. The tag A5 is
    // chosen because it has no parser of its own and is dumped raw, which makes the number of
    // output lines depend on the length alone.
    std::string hex = "1C 00 91 A5 82 01 04";
    // The count has to equal the declared length. With fewer octets the length would be clamped
    // and the title would show the smaller number; octets beyond it would be read as a further
    // component. Zeros are harmless as content here, since 00 00 ends an element only when its
    // length is indefinite, and this one is definite. Each octet brings its own leading blank to
    // stay separate from the one before.
    for (int i = 0; i < 0x104; ++i) hex += " 00";
    const std::string tree = decodeHex(hex);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It covers the head line and the title; the line count below covers the dump. The line
    // feed after 104 makes sure that the number ends there and has not gained another digit.
    EXPECT_EQ(tree.rfind(kHead + I(1, "Apdu: A5, Len: 104\n"), 0), 0u);
    // 16 full lines of 16, one of 4, then the empty line.
    EXPECT_EQ(std::count(tree.begin(), tree.end(), '\n'), 2 + 16 + 1 + 1);
}

// Checks the size of the operation table and a few lookups in it. findOpcode turns an operation
// code into a row position, or -1 when no row has that code. Positions depend on the order of the
// rows, so inserting, removing or moving one can break the expectations below even if the
// operations themselves still decode properly.
TEST(DecodeTable, OperationTableHasEveryRowOnce) {
    // Adding an operation means raising this number. Valid positions run from 0 to 41, one less
    // than the size.
    EXPECT_EQ(facdec::sizeArgumentParseFuncs, 42);
    // Code 0 is callingName and sits in the first row, so 0 is a genuine hit. Code that uses the
    // result has to compare it with -1 and must not treat 0 as a miss.
    EXPECT_EQ(facdec::findOpcode(0), 0);
    // Codes are not contiguous, so code and position drift apart: 86 is found at 7. A lookup that
    // handed back the code, or used it directly as an index, would fail here, since 86 lies beyond
    // the 42 rows.
    EXPECT_EQ(facdec::findOpcode(86), 7);
    // The last row, at 42 - 1 = 41. It shows that the search reaches the end of the table, which a
    // loop stopping one row early would miss. A row appended behind it leaves this line valid but
    // changes the size above.
    EXPECT_EQ(facdec::findOpcode(1014), 41);
    // 1009 lies between two codes that do have rows, 1008 (sent as 03 F0, 3 * 256 + 240) and 1014.
    // A check that merely tested whether a code falls within the table's range would accept it, so
    // the lookup has to match exactly. Such a code leads to an "Unknown opcode" line in the tree.
    EXPECT_EQ(facdec::findOpcode(1009), -1);
    // A negative code can really arrive: an operation sent as 02 04 FF FF FF FF reads as -1. It
    // must find nothing, so no row may use -1 as its code, not even as a placeholder or end
    // marker.
    EXPECT_EQ(facdec::findOpcode(-1), -1);
}
