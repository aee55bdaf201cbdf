#pragma once
// Words written into the sample's pictures with the interface's own font
// face, so that a button or a menu entry says what it is.
#include <cstdint>
#include <string>

#include "tools/PicturePainter.h"

// Writes `text` centred in the box on one line, in a bold face of the size
// (points at 96 dots per inch) or smaller until it fits, blended over the
// picture; false when no font opens.
bool LetterPicture(CPicturePainter& picture, const SPictureRect& box, const std::string& text, int points,
                   uint32_t argb);
