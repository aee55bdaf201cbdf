#pragma once
// The sample's map and panel art: the global map's pictures and figures of
// each ostel that "map.txt" names, the zones' map pictures, the mission
// panels' skill and spell buttons, the heroes' face pictures, the tutorial
// hints' pictures and the items' pictures. Every part a screen addresses is a flat colour of its own,
// so that a test can tell from a texel which part it reads.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/PicturePainter.h"
#include "tools/ResWriter.h"

// What "map.txt" says of an ostel for its art: its name, its four figures
// (party marker, marker base, quest marker, ostel model; empty for "none")
// and its zones in order.
struct SMapArtZone {
  std::string name, kind, figure, mapA, mapB;
};
struct SMapArtOstel {
  std::string name;
  std::string figures[4];
  std::vector<SMapArtZone> zones;
};
std::vector<SMapArtOstel> ReadMapArt(const std::string& mapText);

// The ostel's pictures are grids of 64-pixel cells: "<ostel>Map" and
// "<ostel>MapG" hold game zone k's ground in cell k and the island's land in
// the last cell; "<ostel>Sys" holds the party marker (cell 0), the marker
// base (1), the quest marker (2) and the towns (3 on, in zone order).
constexpr int32_t kMapArtCell = 64;
constexpr int32_t kMapArtLandCell = 15;
SPictureRect MapArtCell(int32_t cell);
// The colour of cell k: in the map picture, greyed (the grey picture) or in
// the markers' picture.
enum class EMapArtSheet { kMap, kGrey, kSys };
uint32_t MapArtColour(EMapArtSheet sheet, int32_t cell);

// The names of the pictures the sample's panels and hints copy from.
const std::vector<std::string>& SampleButtonPictures();  // skills, spells and the potion
const std::vector<std::string>& SampleFacePictures();    // each face and its variants
const std::vector<std::string>& SampleTutorialPictures();

// The pictures the item panels show over the items' figures: every quick,
// quest and loot item of the sample's rule databases (single-player and
// network) by the name its kind gives it. The weapons and armour show their
// gear's texture, and the spells their buttons' pictures.
struct SSampleItemPicture {
  enum EShape { kScroll, kPotion, kKey, kIngot, kSword, kCap, kRune };
  const char* name;
  int32_t side;     // 64 for a plate's cell, 128 for a weapon's or armour's strip
  uint32_t colour;  // the item's colour: its symbol, which covers the picture's middle
  EShape shape;     // the symbol drawn on a dark ground in a frame
};
const std::vector<SSampleItemPicture>& SampleItemPictures();
// Adds them to the texture archive.
void AddSampleItemPictures(CResWriter& textures);

// Adds the ostels' and zones' pictures and the panels' and hints' pictures
// to the texture archive; the ostels' marker, model and zone figures
// ("<name>.fig") to the figure archive. False when "map.txt" names no ostel
// or a figure cannot be built.
bool AddSampleMapPictures(CResWriter& textures, const std::string& mapText);
bool AddSampleMapFigures(CResWriter& figures, const std::string& mapText);
