// Who turns a Q.SIG Facility element into a text tree. The application
// installs the bridge to its facdec process; without one, elements show
// their protocol profile only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qv::q931 {

// A decoder's answer: the tree, or an empty text when it gave none this time.
// `whole` is false when the answer was cut short (the decoder did not finish
// in time): its text is shown as it came but not kept.
struct FacilityAnswer {
    std::string text;
    bool whole = true;
};

// Takes the element's hex (identifier, length, content). nullopt: no decoder
// is running.
using FacilityDecoder = std::function<std::optional<FacilityAnswer>(const std::string& hex)>;

// Installs the decoder (empty: none).
void SetFacilityDecoder(FacilityDecoder decoder);
std::optional<FacilityAnswer> DecodeFacilityHex(const std::string& hex);

// The installed decoder talks to one process, for the window's thread. A
// worker that decodes messages for a search holds this while it does: an
// element that would go to the decoder gets no answer (the decode is then
// not kept, as after a time-out), and Asked() tells the worker to leave
// that message to the window's thread, where the answer is had.
class FacilityHold {
public:
    FacilityHold();
    ~FacilityHold();
    FacilityHold(const FacilityHold&) = delete;
    FacilityHold& operator=(const FacilityHold&) = delete;
    // True when a decode under this hold wanted the decoder.
    bool Asked() const;

private:
    bool heldBefore_;
    bool askedBefore_;
};

}  // namespace qv::q931
