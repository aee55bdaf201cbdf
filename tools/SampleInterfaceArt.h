#pragma once
// The interface's sheets of the sample: 256 × 256 pictures on which every
// rectangle a screen or panel cuts a figure from is one flat colour of its
// own over a dark ground, so that a drawn frame can be checked against the
// sheet's colour at a texel. Written to textures.res with the "numbers"
// picture of the flying hit points. The same call gives the same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/PicturePainter.h"
#include "tools/ResWriter.h"

struct SInterfaceSheet {
  std::string name;  // the texture name, without ".mmp"
  // Rectangles the screens' figure tables cut from the sheet (texels, y
  // down); a mirrored rectangle is given with its corners in order.
  std::vector<SPictureRect> regions;
  // Rectangles whose pictures the screens choose themselves (the clock's
  // dial, the unit panel's tabs): painted first, so that where they cross a
  // table's rectangle the table's colour shows.
  std::vector<SPictureRect> ownRegions;
  // Colour number of the first region: the quarters of one table picture
  // start apart, so no two of them share a colour.
  uint32_t firstColour = 0;
};

// Every sheet: "saveload", "battle00", "Scrollbar", "campinfo", "campslots",
// "modifiers2", "Inventory01", "Inventory02", "InventoryM01", "cross" and the
// quarters of the camp's tables "camp1"-"camp4", "trade1"-"trade4",
// "repair1"-"repair4", "constritem1"-"constritem4", "constrspell1"-
// "constrspell4", and the hero selection's picture quarters "campm1"-"campm4".
const std::vector<SInterfaceSheet>& SampleInterfaceSheets();
// The sheet of that name; null for another.
const SInterfaceSheet* FindInterfaceSheet(const std::string& name);

// Colour number n (taken modulo 125): opaque, each channel one of 0x22,
// 0x55, 0x88, 0xBB, 0xEE (exact in four bits a channel, neither black nor
// white); numbers 0 to 124 are 125 colours, none the ground's.
uint32_t InterfaceRegionColour(uint32_t n);
// The ground around the regions.
constexpr uint32_t kInterfaceSheetGround = 0xFF111111u;

// The sheet painted: the ground, its own regions, then its table's regions,
// each set largest first so that a smaller rectangle inside a larger one
// keeps its colour. Region i of the table has colour firstColour + i, own
// region j colour firstColour + regions + j.
CPicturePainter PaintInterfaceSheet(const SInterfaceSheet& sheet);

// Adds every sheet (4-4-4-4, one level: the interface draws it texel for
// texel) and "numbers" to the archive, each stored bottom row first: the
// interface reads picture row y at v = 1 - y / 256, and v = 0 is a
// texture's first stored row.
void AddSampleInterfaceArt(CResWriter& archive);
