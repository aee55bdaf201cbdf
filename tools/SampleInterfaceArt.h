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
  // A backdrop's cells (a camp table's, the hero selection's picture): tones
  // of parchment only, so that the cells read as one panel.
  bool parchment = false;
  // What table region i is, written on it (none where empty or missing).
  std::vector<std::string> words = {};
  // The same for own region j: a button the screens cut whole from it.
  std::vector<std::string> ownWords = {};
};

// Every sheet: "saveload", "battle00", "Scrollbar", "campinfo", "campslots",
// "modifiers2", "Inventory01", "Inventory02", "InventoryM01", "cross" and the
// quarters of the camp's tables "camp1"-"camp4", "trade1"-"trade4",
// "repair1"-"repair4", "constritem1"-"constritem4", "constrspell1"-
// "constrspell4", and the hero selection's picture quarters "campm1"-"campm4".
const std::vector<SInterfaceSheet>& SampleInterfaceSheets();
// The sheet of that name; null for another.
const SInterfaceSheet* FindInterfaceSheet(const std::string& name);

// Colour number n (taken modulo 125): opaque, a tone of the sample's quiet
// palette (stone, parchment, wood, iron, deep red), each channel exact in
// four bits; numbers 0 to 124 are 125 colours, none the ground's.
uint32_t InterfaceRegionColour(uint32_t n);
// The colour of colour number n on the sheet: InterfaceRegionColour, or on a
// parchment sheet one of 16 parchment shades (n taken modulo 16).
uint32_t SheetRegionColour(const SInterfaceSheet& sheet, uint32_t n);
// The ground around the regions.
constexpr uint32_t kInterfaceSheetGround = 0xFF111111u;

// The sheet painted: the ground, its own regions, then its table's regions,
// each set largest first so that a smaller rectangle inside a larger one
// keeps its colour; a region of 8 texels or more each way has a bevel, a
// texel wide, round its flat middle, and a region its word, centred. Region i of the table has colour number
// firstColour + i, own region j colour number firstColour + regions + j.
CPicturePainter PaintInterfaceSheet(const SInterfaceSheet& sheet);
// The texel of region r that keeps its flat colour whatever is written on
// it: just inside its bevel, at its top left.
int32_t SheetPlateX(const SPictureRect& r);
int32_t SheetPlateY(const SPictureRect& r);

// Adds every sheet (4-4-4-4, one level: the interface draws it texel for
// texel) and "numbers" to the archive, each stored bottom row first: the
// interface reads picture row y at v = 1 - y / 256, and v = 0 is a
// texture's first stored row.
void AddSampleInterfaceArt(CResWriter& archive);
