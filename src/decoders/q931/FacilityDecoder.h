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

}  // namespace qv::q931
