// A text measure with fixed widths, so paint lists can be written down by hand:
// every character is `perChar` pixels wide at the default size and
// `perCharAt32` at text size 32; a line is 14 pixels high.
#pragma once

#include <string_view>

#include "callflow/Surface.h"

namespace cftest {

class FakeMeasure : public qv::callflow::TextMeasure {
public:
    explicit FakeMeasure(double perChar = 6, double perCharAt32 = 20) : perChar_(perChar), perChar32_(perCharAt32) {}
    double TextWidth(std::string_view text, int size) override {
        ++calls;
        double n = 0;
        for (unsigned char c : text)
            if ((c & 0xC0) != 0x80) ++n;
        return n * (size == 32 ? perChar32_ : perChar_);
    }
    double LineHeight() override { return 14; }
    int calls = 0;

private:
    double perChar_, perChar32_;
};

}  // namespace cftest
