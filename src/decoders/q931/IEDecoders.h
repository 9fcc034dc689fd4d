// The display line of a Q.931 information element, from its content alone:
// the element class lends its content and takes the line.
#pragma once

#include <string>

#include "decoders/q931/IEContent.h"

namespace qv::q931 {

// The element's display line, without a line end. `singleByte`: a one-octet
// element (its identifier is the whole octet's high part). `complete` turns
// false when part of the line could not be produced for now (facdec gave no
// answer), so the caller must not keep it.
std::string DecodeElement(const IEContent& ie, bool singleByte, bool& complete);

}  // namespace qv::q931
