#pragma once
// A text form of keyed configuration files, for hand-written sample content:
//   ; comment
//   [Section]
//   Key = int 5
//   Key = float 1.5
//   Key = string any text to the end of the line
//   Key = ints 1 2 3          (also floats)
//   Key = strings a|b|c       ('|' separates; an empty value gives no string)
#include <string>

#include "tools/RegWriter.h"

// Adds every value of the text to `out`. False with a message naming the line
// when a line cannot be read.
bool ParseRegText(const std::string& text, CRegWriter& out, std::string* error);
