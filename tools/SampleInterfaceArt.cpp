#include "tools/SampleInterfaceArt.h"

#include <algorithm>
#include <numeric>

#include "render/MmpHeader.h"
#include "tools/MmpWriter.h"
#include "tools/PictureLettering.h"

namespace {

constexpr int32_t kSide = 256;

// The panels' common pieces on "saveload": buttons, the frame strips, arrows,
// check boxes and the objectives' entrance markers.
SInterfaceSheet SaveLoad() {
  return {"saveload",
          {
              {2, 2, 76, 50},        // delete
              {81, 2, 155, 50},      // OK, save, load
              {160, 2, 234, 50},     // cancel
              {2, 249, 180, 254},    // the 5-wide frame strip
              {2, 240, 180, 245},    // the tutorial box's frame strip
              {2, 51, 52, 71},       // tutorial: previous page
              {2, 72, 52, 92},       // next page
              {2, 93, 52, 113},      // close
              {2, 114, 31, 134},     // objectives: previous zone
              {33, 114, 62, 134},    // next zone
              {2, 151, 94, 211},     // global map: camp
              {81, 55, 129, 103},    // turn left
              {134, 55, 182, 103},   // turn right
              {122, 108, 252, 127},  // menu line, option group tab
              {206, 147, 254, 183},  // connection: the two row buttons
              {206, 184, 254, 220},  // (the second)
              {209, 55, 230, 76},    // check box and radio marker, plain
              {186, 55, 207, 76},    // checked: 23 texels to the left
              {227, 226, 253, 254},  // entrance marker's triangle
              {195, 226, 221, 254},  // an unselectable one: 32 texels to the left
          },
          {},
          0,
          false,
          {"Delete", "OK", "Cancel", "", "", "Back", "Next", "Close", "<", ">", "Camp", "<", ">", "", "Add", "Remove",
           "", "X"}};
}

// The mission screen's panels. The table rectangles are the output's page
// buttons and frame strip, the faces' follow marker and bars, the minimap's
// four marker colours and the arrow's texel; the clock's and commands'
// discs, sectors and buttons and the unit panel's pieces are the screens'
// own choice.
SInterfaceSheet Battle() {
  SInterfaceSheet sheet{"battle00",
                        {
                            {2, 128, 32, 148},   // output page 0
                            {2, 150, 32, 170},   // output page 1
                            {4, 55, 90, 60},     // frame strip of every panel
                            {34, 150, 54, 170},  // follow marker
                            {9, 9, 73, 22},      // hit-point bar
                            {9, 35, 73, 48},     // mana bar
                            {55, 34, 59, 38},    // the arrows' texel (57, 36)
                        },
                        {
                            {1, 129, 127, 255},    // clock dial
                            {129, 193, 191, 255},  // objectives button disc
                            {132, 192, 252, 254},  // speed ring
                            {176, 0, 232, 90},     // face selection frame
                            {64, 100, 164, 105},   // unit panel bars
                            {60, 110, 170, 115},
                            {100, 0, 105, 20},   // unit panel gauge
                            {120, 0, 136, 16},   // unit panel corner
                            {56, 128, 76, 158},  // minimap zoom in, zoom out, north
                            {78, 128, 98, 158},
                            {100, 128, 120, 158},
                            {0, 222, 33, 255},  // swarm on, off, mixed
                            {86, 222, 119, 255},
                            {123, 222, 156, 255},
                        }};
  // The minimap's marker colours: texel (240 + 4c, 252) for colour c.
  for (int32_t c = 0; c < 4; ++c) sheet.regions.push_back({240 + 4 * c, 250, 243 + 4 * c, 253});
  for (int32_t s = 0; s < 4; ++s) sheet.ownRegions.push_back({34 * s, 192, 34 * s + 33, 221});  // stances
  for (int32_t i = 0; i < 4; ++i) sheet.ownRegions.push_back({20 * i, 0, 20 * i + 19, 29});     // unit panel tabs
  // The buttons among them say what they do; the clock's pieces show only a
  // quarter at the screen's corner, and the bars and frames are no buttons.
  sheet.words = {"Msg", "Log"};
  sheet.ownWords = {"",     "",     "",    "",      "",      "",     "",    "",  "+", "-", "N",
                    "Team", "Solo", "Mix", "Crawl", "Sneak", "Walk", "Run", "V", "B", "S", "E"};
  return sheet;
}

SInterfaceSheet Campinfo() {
  return {
      "campinfo",
      {
          {165, 172, 205, 212},  // accept
          {165, 214, 205, 254},  // cancel
          {2, 193, 42, 223},     // modes 0 to 6 and quit
          {2, 224, 42, 254},    {43, 224, 83, 254},   {84, 224, 124, 254}, {43, 193, 83, 223}, {84, 193, 124, 223},
          {125, 193, 165, 223}, {125, 224, 165, 254}, {84, 152, 124, 192},  // hero selection: middle, left, right
          {2, 152, 42, 192},    {43, 152, 83, 192},   {2, 129, 18, 149},    // hero sheet arrows
          {145, 76, 231, 136},                                              // name plate
          {144, 177, 164, 192},                                             // - and + buttons
          {130, 3, 150, 13},                                                // perks list arrows
          {124, 138, 164, 153},                                             // perks buy mark
          {14, 14, 114, 114},                                               // camp background field
          {233, 76, 254, 176},                                              // column strips
          {154, 2, 254, 32},                                                // top and bottom bars
          {154, 34, 254, 74},                                               // separator bars
      },
      {},
      0,
      false,
      {"OK", "Back", "Arms", "Skills", "Spells", "Scribe", "Trade", "Forge", "Mend", "Leave", "Reset", "Back", "OK"}};
}

SInterfaceSheet Campslots() {
  return {"campslots",
          {
              {14, 14, 114, 114},    // weapon cells
              {142, 14, 242, 114},   // quick item cells
              {14, 142, 114, 242},   // spell cells
              {157, 157, 227, 227},  // slot backdrop
          },
          {}};
}

// 8 × 8 rune glyphs of 32 × 32 texels.
SInterfaceSheet Modifiers() {
  SInterfaceSheet sheet{"modifiers2", {}, {}};
  for (int32_t r = 0; r < 8; ++r)
    for (int32_t c = 0; c < 8; ++c) sheet.regions.push_back({32 * c, 32 * r, 32 * c + 31, 32 * r + 31});
  return sheet;
}

// An inventory strip: cell, arrow and the six category buttons in each of
// the three sets' columns (u shifted by 0, 84 or 168 texels).
SInterfaceSheet Strip(const char* name) {
  SInterfaceSheet sheet{name, {{14, 14, 114, 114}, {142, 14, 192, 114}}, {}};
  // The sets' categories: the pack's (shifted 0), the spells' (84) and the
  // shop's (168).
  static const char* const kWords[3][6] = {{"Arms", "Armour", "Items", "Stuff", "Recipes", "All"},
                                           {"Spells", "Recipes", "Runes", "Scrolls", "Wands", "All"},
                                           {"Arms", "Armour", "Items", "Stuff", "Recipes", "All"}};
  sheet.words = {"", ""};
  for (int32_t set = 0; set < 3; ++set)
    for (int32_t xi = 0; xi < 2; ++xi)
      for (int32_t yi = 0; yi < 3; ++yi) {
        const int32_t x = 2 + 42 * xi + 84 * set, y = 130 + 42 * yi;
        sheet.regions.push_back({x, y, x + 40, y + 40});
        sheet.words.push_back(kWords[set][xi * 3 + yi]);
      }
  return sheet;
}

SInterfaceSheet Scrollbar() {
  return {"Scrollbar",
          {
              {8, 4, 32, 252},     // track
              {40, 8, 80, 120},    // thumb
              {40, 128, 80, 176},  // arrows (one upside down)
          },
          {}};
}

SInterfaceSheet Cross() {
  return {"cross",
          {
              {0, 0, 128, 128},     // quest place marker
              {4, 164, 72, 252},    // quest state 3
              {72, 164, 140, 252},  // quest state 2: 68 texels to the right
          },
          {}};
}

// A quarter of a camp table's picture: its four 100-texel cells.
SInterfaceSheet Quarter(const std::string& name, uint32_t quarter) {
  return {name,
          {{28, 28, 127, 127}, {128, 28, 228, 127}, {28, 128, 127, 228}, {128, 128, 228, 228}},
          {},
          4 * quarter,
          true};
}

// A quarter of the hero selection's picture: one field, each quarter its own
// colour, so that a quarter drawn in another's place shows.
SInterfaceSheet PictureQuarter(uint32_t quarter) {
  return {"campm" + std::to_string(quarter + 1), {{28, 28, 228, 228}}, {}, quarter, true};
}

std::vector<SInterfaceSheet> MakeSheets() {
  std::vector<SInterfaceSheet> sheets = {SaveLoad(),
                                         Battle(),
                                         Scrollbar(),
                                         Campinfo(),
                                         Campslots(),
                                         Modifiers(),
                                         Strip("Inventory01"),
                                         Strip("Inventory02"),
                                         Strip("InventoryM01"),
                                         Cross()};
  for (const char* table : {"camp", "trade", "repair", "constritem", "constrspell"})
    for (uint32_t q = 0; q < 4; ++q) sheets.push_back(Quarter(table + std::to_string(q + 1), q));
  for (uint32_t q = 0; q < 4; ++q) sheets.push_back(PictureQuarter(q));
  return sheets;
}

// The texels a figure over the rectangle samples: the corners' texel
// centres, both ends included.
SPictureRect Texels(const SPictureRect& r) {
  return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1) + 1, std::max(r.y0, r.y1) + 1};
}

void PaintLargestFirst(CPicturePainter& picture, const SInterfaceSheet& sheet, const std::vector<SPictureRect>& regions,
                       uint32_t firstColour, const std::vector<std::string>& words = {}) {
  std::vector<size_t> order(regions.size());
  std::iota(order.begin(), order.end(), size_t(0));
  auto area = [&](size_t i) {
    const SPictureRect r = Texels(regions[i]);
    return (r.x1 - r.x0) * (r.y1 - r.y0);
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return area(a) > area(b); });
  for (size_t i : order) {
    const SPictureRect r = Texels(regions[i]);
    const uint32_t colour = SheetRegionColour(sheet, firstColour + uint32_t(i));
    picture.Fill(r, colour);
    // A bevel, so that a panel or a button reads as one: light above and to
    // the left, dark below and to the right. Small pieces (markers, a
    // texel the screens read) stay flat.
    if (r.x1 - r.x0 < 8 || r.y1 - r.y0 < 8) continue;
    const uint32_t light = BlendArgb(colour, 0xFFFFFFFFu, 0.35f), dark = BlendArgb(colour, 0xFF000000u, 0.35f);
    picture.Fill({r.x0, r.y0, r.x1, r.y0 + 1}, light);
    picture.Fill({r.x0, r.y0, r.x0 + 1, r.y1}, light);
    picture.Fill({r.x0 + 1, r.y1 - 1, r.x1, r.y1}, dark);
    picture.Fill({r.x1 - 1, r.y0 + 1, r.x1, r.y1}, dark);
    const std::string word = i < words.size() ? words[i] : std::string();
    if (word.empty() || r.x1 - r.x0 < 16 || r.y1 - r.y0 < 12) continue;
    // Dark ink on a light plate, light ink on a dark one; a size to fill the
    // plate's height, smaller where the word is long.
    const uint32_t c = colour;
    const bool lightPlate = (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF) > 3 * 0x80;
    const int points = std::min(14, (r.y1 - r.y0) * 3 / 5);
    LetterPicture(picture, {r.x0 + 3, r.y0 + 3, r.x1 - 3, r.y1 - 3}, word, points,
                  lightPlate ? 0xFF2A2018u : 0xFFF4ECD8u);
  }
}

}  // namespace

const std::vector<SInterfaceSheet>& SampleInterfaceSheets() {
  static const std::vector<SInterfaceSheet> sheets = MakeSheets();
  return sheets;
}

const SInterfaceSheet* FindInterfaceSheet(const std::string& name) {
  for (const SInterfaceSheet& sheet : SampleInterfaceSheets())
    if (sheet.name == name) return &sheet;
  return nullptr;
}

uint32_t InterfaceRegionColour(uint32_t n) {
  // The sample's palette: stone, parchment, wood, iron and a deep red. Each
  // has a blue of its own, and within one the red and the green step by
  // 0x11 apart: every number its own colour, all of one quiet family.
  static constexpr uint32_t kBases[5][3] = {
      {0x77, 0x77, 0x66}, {0xBB, 0xAA, 0x99}, {0x77, 0x55, 0x33}, {0x55, 0x66, 0x88}, {0x99, 0x33, 0x22}};
  // 47 is prime to 125: neighbours take different families.
  const uint32_t p = (n % 125 * 47 + 31) % 125;
  const uint32_t* base = kBases[p % 5];
  const uint32_t step = p / 5;  // 0 to 24
  const uint32_t r = base[0] + (step % 5) * 0x11 - 0x22, g = base[1] + (step / 5) * 0x11 - 0x22;
  return 0xFF000000u | r << 16 | g << 8 | base[2];
}

int32_t SheetPlateX(const SPictureRect& r) { return std::min(r.x0, r.x1) + 2; }
int32_t SheetPlateY(const SPictureRect& r) { return std::min(r.y0, r.y1) + 2; }

uint32_t SheetRegionColour(const SInterfaceSheet& sheet, uint32_t n) {
  if (!sheet.parchment) return InterfaceRegionColour(n);
  // Lighter or darker, and a little warmer (more red): one parchment in 16
  // shades.
  const uint32_t step = n % 16, light = (step % 4) * 0x11, warm = (step / 4) * 0x11;
  return 0xFF000000u | (0x99 + light + warm) << 16 | (0x88 + light) << 8 | (0x66 + light);
}

CPicturePainter PaintInterfaceSheet(const SInterfaceSheet& sheet) {
  CPicturePainter picture(kSide, kSide, kInterfaceSheetGround);
  PaintLargestFirst(picture, sheet, sheet.ownRegions, sheet.firstColour + uint32_t(sheet.regions.size()),
                    sheet.ownWords);
  PaintLargestFirst(picture, sheet, sheet.regions, sheet.firstColour, sheet.words);
  return picture;
}

void AddSampleInterfaceArt(CResWriter& archive) {
  auto add = [&](const std::string& name, const CPicturePainter& p) {
    // The interface reads texel row y at v = 1 - y / 256, and v = 0 is the
    // texture's first row: the picture is stored bottom row first.
    std::vector<uint32_t> rows;
    rows.reserve(p.Pixels().size());
    for (int32_t y = p.Height() - 1; y >= 0; --y)
      rows.insert(rows.end(), p.Pixels().begin() + ptrdiff_t(y) * p.Width(),
                  p.Pixels().begin() + ptrdiff_t(y + 1) * p.Width());
    const std::vector<uint8_t> mmp = WriteMmp(p.Width(), p.Height(), rows, kTexFormat4444, 1);
    archive.Add(name + ".mmp", mmp.data(), mmp.size());
  };
  for (const SInterfaceSheet& sheet : SampleInterfaceSheets()) add(sheet.name, PaintInterfaceSheet(sheet));
  add("numbers", PaintNumbers(kSide));
}
