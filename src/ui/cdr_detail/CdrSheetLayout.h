// Where every box, label and field of the "CDR Details" sheet stands, with
// its caption and help text. Positions are in sheet coordinates (pixels from
// the sheet's top left corner), also for controls inside a box.
#pragma once

#include <string>
#include <vector>

namespace qv::ui {

struct SheetBox {
    std::string name;
    std::string caption;  // empty for the untitled summary panel
    std::string parent;   // "" for the sheet itself
    int left, top, width, height;
    bool panel;  // the bordered summary panel rather than a titled group box
};

struct SheetPair {
    std::string label;
    std::string caption;
    std::string field;
    std::string parent;  // the box holding both
    int labelLeft, labelTop, labelWidth, labelHeight;
    int fieldLeft, fieldTop, fieldWidth;
    bool labelLeftAligned;  // all others are right-aligned
    int tab;                // keyboard order within its box's block
    std::string help;       // the label's help text (may be empty)
    std::string fieldHelp;  // the field's own help text (rarely set)
    // What a screen reader calls the field: its caption, and where the same
    // caption stands more than once on the sheet (each side's details and their
    // media boxes mirror each other), the titles of the boxes around it, the
    // nearest first: "IP Address, Audio Media Information, Origination Details".
    std::string spokenName;
};

// The summary panel and the eight group boxes (the two detail groups and
// their three inner boxes each), parents first.
const std::vector<SheetBox>& SheetBoxes();
// The 102 label/field pairs: summary, origination, destination.
const std::vector<SheetPair>& SheetPairs();

}  // namespace qv::ui
