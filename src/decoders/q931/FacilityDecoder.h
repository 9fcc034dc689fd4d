// Who turns a Q.SIG Facility element into a text tree. The application
// installs the bridge to its facdec process; without one, elements show
// their protocol profile only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qv::q931 {

// Takes the element's hex (identifier, length, content). nullopt: no decoder
// is running; an empty text: the decoder gave no answer this time.
using FacilityDecoder = std::function<std::optional<std::string>(const std::string& hex)>;

// Installs the decoder (empty: none).
void SetFacilityDecoder(FacilityDecoder decoder);
std::optional<std::string> DecodeFacilityHex(const std::string& hex);

}  // namespace qv::q931
