#include "tools/SampleMapArt.h"

#include <sstream>

#include "render/MmpHeader.h"
#include "tools/FigureFiles.h"
#include "tools/MeshBuilder.h"
#include "tools/MmpWriter.h"
#include "tools/PackedPictureWriter.h"
#include "tools/PictureLettering.h"

namespace {

constexpr int32_t kSide = 256;
constexpr int32_t kColumns = kSide / kMapArtCell;

// Fifteen hues far enough apart to tell the cells by eye and by texel: one
// for each cell but the land's.
constexpr uint32_t kHues[] = {0xFF4E8A3Cu, 0xFFC8B478u, 0xFF5A7896u, 0xFF9A5A3Cu, 0xFF7A4E96u,
                              0xFF3C8A8Au, 0xFFB46E8Cu, 0xFF8C8C3Cu, 0xFF3C5AB4u, 0xFFB43C3Cu,
                              0xFF3CB46Eu, 0xFF6E6E6Eu, 0xFFE0A030u, 0xFF30A0E0u, 0xFFA0E030u};
constexpr uint32_t kLand = 0xFF8C8478u;

bool IsNone(const std::string& word) { return word.empty() || word == "none"; }

// The words of a line; none for a comment.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  if (line.compare(0, 2, "##") == 0) return words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The texture rectangle of a cell (v grows down the picture), kept half a
// texel inside it so that filtering never reads the neighbour.
SMeshTexRect CellUv(int32_t cell) {
  const SPictureRect r = MapArtCell(cell);
  const float inset = 0.5f / kSide;
  return {float(r.x0) / kSide + inset, float(r.y0) / kSide + inset, float(r.x1) / kSide - inset,
          float(r.y1) / kSide - inset};
}

bool AddFigure(CResWriter& figures, const std::string& name, const CMeshBuilder& mesh) {
  SFigDesc desc;
  if (name.empty() || !mesh.Build(desc)) return false;
  const std::vector<uint8_t> bytes = BuildFigFile(desc);
  return figures.Add(name + ".fig", bytes.data(), bytes.size());
}

void AddTexture(CResWriter& textures, const std::string& name, const CPicturePainter& p) {
  const std::vector<uint8_t> bytes = WriteMmp(p.Width(), p.Height(), p.Pixels(), kTexFormat8888);
  textures.Add(name + ".mmp", bytes.data(), bytes.size());
}

// A picture the panels copy from: packed, opaque.
void AddPicture(CResWriter& textures, const std::string& name, const CPicturePainter& p) {
  const std::vector<uint8_t> bytes = WritePackedTexture(p.Width(), p.Height(), p.Pixels(), false);
  textures.Add(name + ".mmp", bytes.data(), bytes.size());
}

// A grid picture of the sheet: every cell its flat colour.
CPicturePainter Sheet(EMapArtSheet sheet) {
  CPicturePainter p(kSide, kSide);
  for (int32_t cell = 0; cell < kColumns * kColumns; ++cell) p.Fill(MapArtCell(cell), MapArtColour(sheet, cell));
  return p;
}

// A zone's map picture: its ground with a frame round the border, the
// second picture darker. The screens scale it to their quads, so a smaller
// picture serves.
CPicturePainter ZoneMap(size_t index, bool second) {
  constexpr int32_t side = 128;
  const uint32_t ground = kHues[index % std::size(kHues)];
  CPicturePainter p(side, side, second ? BlendArgb(ground, 0xFF000000u, 0.4f) : ground);
  p.Frame({0, 0, side, side}, 0xFF3A3028u, 2);
  return p;
}

// Island, zones and markers in map units: the island's top at z = 0, the
// zones on it, x across and y along it; z points at the viewer once the map
// is tilted.
constexpr float kIslandX = 2.4f, kIslandY = 1.8f, kIslandDepth = 0.5f;
constexpr float kZoneX = 2.2f, kZoneY = 1.6f, kZoneHeight = 0.08f;

CMeshBuilder Island() {
  CMeshBuilder mesh;
  mesh.Box({-kIslandX, -kIslandY, -kIslandDepth}, {kIslandX, kIslandY, 0}, CellUv(kMapArtLandCell));
  return mesh;
}

// Game zone k of n: a strip across the island, side by side, so that the
// region picture tells them apart.
CMeshBuilder ZoneStrip(int32_t k, int32_t n) {
  const float width = 2 * kZoneX / float(n);
  const float x0 = -kZoneX + width * float(k);
  CMeshBuilder mesh;
  mesh.Box({x0 + 0.02f, -kZoneY, 0}, {x0 + width - 0.02f, kZoneY, kZoneHeight}, CellUv(k));
  return mesh;
}

}  // namespace

SPictureRect MapArtCell(int32_t cell) {
  const int32_t x = cell % kColumns * kMapArtCell, y = cell / kColumns * kMapArtCell;
  return {x, y, x + kMapArtCell, y + kMapArtCell};
}

uint32_t MapArtColour(EMapArtSheet sheet, int32_t cell) {
  const uint32_t hue = cell == kMapArtLandCell ? kLand : kHues[size_t(cell) % std::size(kHues)];
  switch (sheet) {
    case EMapArtSheet::kMap: return hue;
    case EMapArtSheet::kGrey: {
      // The same cell unknown: a grey of its own.
      const uint32_t grey = 0x30u + 8u * uint32_t(cell % 16);
      return 0xFF000000u | grey << 16 | grey << 8 | grey;
    }
    case EMapArtSheet::kSys: return BlendArgb(hue, 0xFFFFFFFFu, 0.35f);
  }
  return hue;
}

std::vector<SMapArtOstel> ReadMapArt(const std::string& mapText) {
  std::vector<SMapArtOstel> ostels;
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(mapText);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> words = Words(line);
    if (!words.empty()) lines.push_back(std::move(words));
  }
  SMapArtZone* zone = nullptr;
  auto next = [&](size_t& i) -> const std::vector<std::string>* {
    return i + 1 < lines.size() ? &lines[++i] : nullptr;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string>& line = lines[i];
    if (line[0] == "#ostel" && line.size() >= 2) {
      SMapArtOstel& ostel = ostels.emplace_back();
      ostel.name = line[1];
      for (std::string& figure : ostel.figures)
        if (const auto* value = next(i)) figure = IsNone((*value)[0]) ? std::string() : (*value)[0];
      next(i);  // the spare
      zone = nullptr;
    } else if (line[0] == "#zone" && line.size() >= 4) {
      zone = nullptr;
      for (SMapArtOstel& ostel : ostels)
        if (ostel.name == line[2]) zone = &ostel.zones.emplace_back(SMapArtZone{line[1], line[3], "", "", ""});
    } else if (zone && line[0] == "#figure") {
      if (const auto* value = next(i)) zone->figure = IsNone((*value)[0]) ? std::string() : (*value)[0];
    } else if (zone && line[0] == "#maps") {
      next(i);  // the size
      if (const auto* value = next(i); value && value->size() >= 2) {
        zone->mapA = (*value)[0];
        zone->mapB = (*value)[1];
      }
    }
  }
  return ostels;
}

const std::vector<std::string>& SampleButtonPictures() {
  // Follow and science; the heal spell's picture (its figure number 1). The
  // items' pictures are SampleItemPictures'.
  static const std::vector<std::string> names = {"skill0011", "skill0009", "spell0001"};
  return names;
}

const std::vector<std::string>& SampleFacePictures() {
  // The hero and the heroine, face 0: plain, hurt ("a"), low on mana ("b")
  // and the event look ("c"); then the same of the sample's "human" people.
  static const std::vector<std::string> names = {"facem00",  "facem00a", "facem00b", "facem00c", "facef00", "facef00a",
                                                 "facef00b", "facef00c", "face00",   "face00a",  "face00b", "face00c"};
  return names;
}

const std::vector<std::string>& SampleTutorialPictures() {
  static const std::vector<std::string> names = {"tutorial_map_zone", "tutorial_map_town"};
  return names;
}

bool AddSampleMapFigures(CResWriter& figures, const std::string& mapText) {
  const std::vector<SMapArtOstel> ostels = ReadMapArt(mapText);
  if (ostels.empty()) return false;
  for (const SMapArtOstel& ostel : ostels) {
    // The markers: a spike over the party, a flat ring under it, and a
    // bigger spike over an open quest (the screen shrinks it to 0.3).
    CMeshBuilder party, base, quest;
    party.Cone({0, 0, 0}, 0.15f, 0.45f, 12, CellUv(0));
    base.Cylinder({0, 0, 0}, 0.3f, 0.04f, 16, CellUv(1));
    quest.Cone({0, 0, 0}, 0.5f, 1.2f, 12, CellUv(2));
    const CMeshBuilder island = Island();
    const CMeshBuilder* built[4] = {&party, &base, &quest, &island};
    for (int i = 0; i < 4; ++i)
      if (!ostel.figures[i].empty() && !AddFigure(figures, ostel.figures[i], *built[i])) return false;

    int32_t games = 0;
    for (const SMapArtZone& zone : ostel.zones) games += zone.kind == "game" && !zone.figure.empty();
    int32_t game = 0, town = 3;
    for (const SMapArtZone& zone : ostel.zones) {
      if (zone.figure.empty()) continue;
      if (zone.kind == "game") {
        if (!AddFigure(figures, zone.figure, ZoneStrip(game++, games))) return false;
      } else {
        // A town: a house of a box under a roof, in its own cell of the
        // markers' picture.
        CMeshBuilder house;
        const SMeshTexRect uv = CellUv(town++);
        house.Box({-0.6f, -0.5f, 0}, {0.6f, 0.5f, 0.7f}, uv);
        house.Cone({0, 0, 0.7f}, 0.8f, 0.6f, 4, uv);
        if (!AddFigure(figures, zone.figure, house)) return false;
      }
    }
  }
  return true;
}

const std::vector<SSampleItemPicture>& SampleItemPictures() {
  using S = SSampleItemPicture;
  static const std::vector<SSampleItemPicture> pictures = {
      {"qitem0001", 64, 0xFFD8C8A0u, S::kScroll},    // the spell container, a scroll
      {"qitem0002", 64, 0xFFB43C3Cu, S::kPotion},    // the healing potion
      {"quitem0001", 64, 0xFFB4963Cu, S::kKey},      // the old key
      {"material0000", 64, 0xFF8C8C96u, S::kIngot},  // iron
      {"sw_01.0", 128, 0xFF5A7896u, S::kSword},      // the sword's recipe
      {"dg_01.0", 128, 0xFF5A7896u, S::kSword},      // the dagger's recipe
      {"hl_01.0", 128, 0xFF7A4E96u, S::kCap},        // the cap's recipe
      {"prototype0000", 64, 0xFF3C8A8Au, S::kRune},  // the spell recipes of the unused prototypes
      {"prototype0001", 64, 0xFF3CB46Eu, S::kRune},  // the heal spell's recipe
  };
  return pictures;
}

namespace {

// The item's symbol on a 64-pixel grid, scaled to the picture; it covers
// the middle.
void DrawItemSymbol(CPicturePainter& p, const SSampleItemPicture& item) {
  const float k = float(item.side) / 64.0f;
  auto box = [&](float x0, float y0, float x1, float y1, uint32_t c) {
    p.Fill({int32_t(x0 * k), int32_t(y0 * k), int32_t(x1 * k), int32_t(y1 * k)}, c);
  };
  auto disc = [&](float x, float y, float r, uint32_t c) { p.Disc(x * k, y * k, r * k, c); };
  const uint32_t c = item.colour, dark = BlendArgb(c, 0xFF000000u, 0.45f), light = BlendArgb(c, 0xFFFFFFFFu, 0.4f);
  switch (item.shape) {
    case SSampleItemPicture::kScroll:
      box(14, 20, 50, 44, c);
      box(10, 16, 17, 48, dark);
      box(47, 16, 54, 48, dark);
      for (float y : {26.0f, 31.0f, 36.0f}) box(20, y, 44, y + 2, dark);
      break;
    case SSampleItemPicture::kPotion:
      disc(32, 38, 16, c);
      box(27, 13, 37, 25, c);
      box(25, 8, 39, 14, 0xFF8A6A40u);
      disc(26, 34, 4, light);
      break;
    case SSampleItemPicture::kKey:
      disc(18, 32, 10, c);
      disc(18, 32, 4, 0xFF2A221Au);
      box(26, 29, 56, 35, c);
      box(44, 35, 48, 43, c);
      box(51, 35, 55, 45, c);
      break;
    case SSampleItemPicture::kIngot:
      box(12, 28, 52, 44, c);
      box(17, 22, 47, 28, light);
      box(12, 42, 52, 44, dark);
      break;
    case SSampleItemPicture::kSword:
      box(29, 6, 35, 44, c);
      box(31, 6, 33, 42, light);
      box(20, 44, 44, 48, dark);
      box(30, 48, 34, 56, 0xFF6A4A2Au);
      disc(32, 58, 3, dark);
      break;
    case SSampleItemPicture::kCap:
      disc(32, 38, 20, c);
      box(0, 38, 64, 64, 0xFF2A221Au);
      box(8, 36, 56, 42, dark);
      disc(27, 28, 4, light);
      break;
    case SSampleItemPicture::kRune:
      disc(32, 32, 20, c);
      disc(32, 32, 14, dark);
      box(29, 18, 35, 46, light);
      box(20, 29, 44, 35, light);
      break;
  }
}

}  // namespace

void AddSampleItemPictures(CResWriter& textures) {
  for (const SSampleItemPicture& item : SampleItemPictures()) {
    CPicturePainter p(item.side, item.side, 0xFF2A221Au);
    DrawItemSymbol(p, item);
    p.Frame({0, 0, item.side, item.side}, 0xFF8A7A5Au, 2);
    AddPicture(textures, item.name, p);
  }
}

bool AddSampleMapPictures(CResWriter& textures, const std::string& mapText) {
  const std::vector<SMapArtOstel> ostels = ReadMapArt(mapText);
  if (ostels.empty()) return false;
  size_t zoneIndex = 0;
  for (const SMapArtOstel& ostel : ostels) {
    AddTexture(textures, ostel.name + "Map", Sheet(EMapArtSheet::kMap));
    AddTexture(textures, ostel.name + "MapG", Sheet(EMapArtSheet::kGrey));
    AddTexture(textures, ostel.name + "Sys", Sheet(EMapArtSheet::kSys));
    for (const SMapArtZone& zone : ostel.zones) {
      if (!zone.mapA.empty()) AddTexture(textures, zone.mapA, ZoneMap(zoneIndex, false));
      if (!zone.mapB.empty()) AddTexture(textures, zone.mapB, ZoneMap(zoneIndex, true));
      ++zoneIndex;
    }
  }

  // The panels' buttons: a framed plate, each its own colour, with its
  // word (the buttons show at 40 of the picture's 64 texels).
  static const char* const kButtonWords[] = {"Follow", "Science", "Heal"};
  size_t hue = 0;
  for (size_t i = 0; i < SampleButtonPictures().size(); ++i) {
    const uint32_t colour = kHues[hue++ % std::size(kHues)];
    CPicturePainter p(64, 64, colour);
    p.Frame({0, 0, 64, 64}, 0xFF202020u, 3);
    const bool lightPlate = (colour >> 16 & 0xFF) + (colour >> 8 & 0xFF) + (colour & 0xFF) > 3 * 0x80;
    if (i < std::size(kButtonWords))
      LetterPicture(p, {5, 5, 59, 59}, kButtonWords[i], 20, lightPlate ? 0xFF2A2018u : 0xFFF4ECD8u);
    AddPicture(textures, SampleButtonPictures()[i], p);
  }
  // Faces: a head on a background that tells the variant: hair (dark for
  // the hero, fair for the heroine, grey for the town's people), eyes,
  // brows and a mouth that the variant bends.
  const uint32_t looks[4] = {0xFF506070u, 0xFF902020u, 0xFF203090u, 0xFF909020u};
  const uint32_t hair[3] = {0xFF3A2A1Au, 0xFFC8A050u, 0xFF7A7A72u};
  for (size_t i = 0; i < SampleFacePictures().size(); ++i) {
    CPicturePainter p(128, 128, looks[i % 4]);
    p.Disc(64, 34, 40, hair[i / 4 % 3]);
    p.SkinPiece({28, 24, 100, 118}, i / 4 == 1 ? 0xFFD8A68Au : 0xFFC8967Au, uint32_t(i + 1));
    p.Fill({28, 20, 100, 34}, hair[i / 4 % 3]);
    for (int32_t x : {42, 74}) {
      p.Fill({x, 56, x + 12, 62}, 0xFFF0F0E8u);
      p.Fill({x + 4, 56, x + 9, 62}, 0xFF30406Au);
      p.Fill({x - 2, 48, x + 14, 51}, hair[i / 4 % 3]);
    }
    p.Fill({60, 64, 68, 84}, BlendArgb(0xFFC8967Au, 0xFF000000u, 0.2f));
    const int32_t bend = i % 4 == 1 ? 4 : 0;  // hurt: the mouth turns down
    p.Fill({50, 96, 78, 100}, 0xFF7A2A2Au);
    p.Fill({46, 96 + bend, 50, 100 + bend}, 0xFF7A2A2Au);
    p.Fill({78, 96 + bend, 82, 100 + bend}, 0xFF7A2A2Au);
    AddPicture(textures, SampleFacePictures()[i], p);
  }
  for (const std::string& name : SampleTutorialPictures()) {
    CPicturePainter p(64, 64, kHues[hue++ % std::size(kHues)]);
    p.Frame({0, 0, 64, 64}, 0xFFE0D4B0u, 2);
    AddPicture(textures, name, p);
  }
  AddSampleItemPictures(textures);
  return true;
}
