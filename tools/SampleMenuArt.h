#pragma once
// The menu stones' pictures: each stone's face (its slab above, its buttons'
// darker stone below) and its labels, one word a slot: the word as it rests
// in the left column, lit (hovered) in the right one, row n for word n. The
// figures' description maps its label plates onto these slots.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/PicturePainter.h"
#include "tools/ResWriter.h"

constexpr int32_t kMenuLabelSide = 512;
constexpr int32_t kMenuLabelRow = 46;  // a slot's height: a plate's shape on the screen

// The words of a stone's labels picture ("escMenu00labels", "MainMenu00labels"), in slot order.
const std::vector<std::string>& MenuLabelWords(const std::string& labels);
// The slot of word n, resting or lit, in pixels of the labels picture.
SPictureRect MenuLabelSlot(int32_t n, bool lit);
CPicturePainter PaintMenuLabels(const std::vector<std::string>& words);
// "escMenu00", "MainMenu00" and their labels.
void AddSampleMenuArt(CResWriter& textures);
