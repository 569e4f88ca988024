#pragma once
// The keyword templates of the input editor: commented skeleton lines that
// name an item's columns, their units and types ((S) text, (V) real number,
// (E) whole number), ending with the keyword and the blank behind which the
// user types the values.
#include <array>

struct TKeywordTemplate {
    const char* name;     // objectName of its button
    const char* caption;  // caption of its button
    const char* text;     // UTF-8, lines joined by CR LF, no line end at the end
};

// In the order of the buttons, top to bottom.
extern const std::array<TKeywordTemplate, 18> kKeywordTemplates;
