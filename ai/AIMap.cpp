/*
 * Turns a zone's terrain archive into the grids the rest of the AI works on: cell heights, liquid
 * depth and flags, tile kinds, and the slope and cost tables. Loading reads the terrain header
 * first, because the height scale and the tile tables it yields are needed to convert each 64 x 64
 * cell section. The tile descriptions and the normals come from a second archive, and the
 * passability evaluation of the whole map runs last, or waits in an open batch. Init puts this
 * state back to that of a 1 x 1 map, for the constructor and for Reset alike.
 */
#include "ai/AIMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "environment/TerrainArchive.h"
#include "foundation/FatalError.h"
#include "foundation/MappedResource.h"
#include "foundation/RegFile.h"
#include "platform/Crt.h"
#include "platform/Files.h"
#include "world/WorldBase.h"

namespace {

constexpr int32_t kCostTableA[16] = {-1,   25600, 30700, 35800, 12280, 14320, 16380, 3580,
                                     4095, 4605,  5120,  1638,  1842,  2048,  1024,  1228};
constexpr int32_t kCostTableC[16] = {-1, 512, 614, 716, 614, 716, 819, 716, 819, 921, 1024, 819, 921, 1024, 1024, 1228};

// The footprint lists, in the order the evaluation and the queries name them.
enum { kPlus, kDiamond, kDisc, kSquare, kRounded5, kRounded7 };

// Appends to every list but the plus, so the lists must come in empty. The resulting sizes are
// plus 5, diamond 13, disc 29, square 9, rounded5 21 and rounded7 37; only the plus starts with
// the centre cell, the others run from the lowest dx up.
void BuildFootprints(std::vector<SUnitLockOffset> lists[6]) {
  lists[kPlus] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (int dx = -3; dx <= 3; ++dx)
    for (int dy = -3; dy <= 3; ++dy) {
      const int ax = std::abs(dx), ay = std::abs(dy);
      if (ax + ay <= 2) lists[kDiamond].push_back({dx, dy});
      if ((ax <= 2 && ay <= 2) || (ax == 3 && dy == 0) || (dx == 0 && ay == 3)) lists[kDisc].push_back({dx, dy});
      if (ax <= 1 && ay <= 1) lists[kSquare].push_back({dx, dy});
      if (ax <= 2 && ay <= 2 && !(ax == 2 && ay == 2)) lists[kRounded5].push_back({dx, dy});
      if (ax + ay < 5) lists[kRounded7].push_back({dx, dy});
    }
}

}  // namespace

// Gives a direction from 1 to 8 in steps of 45 degrees. The angle rounds to a = -4..4, and 6 - a
// is wrapped below 8: (0, -1) has a = -2, so 8 wraps to 0 and gives 1; (1, 0) gives 7. Both ends
// of the range, a = 4 and a = -4, meet at 3, and a zero vector reads as (1, 0).
int DirectionOfVector(float vx, float vy) {
  const int a = plat::RoundToInt(std::atan2(double(vy), double(vx)) * (4.0 / 3.14159265358979323846));
  const int b = 6 - a;
  return (b < 8 ? b : b - 8) + 1;
}

float AIObjectRadius(CMapObject* object) {
  CUnit* unit = AsAIUnit(object);
  return unit ? unit->outerRadius : 0.0f;
}

int AIObjectLayer(CMapObject* object) {
  CUnit* unit = AsAIUnit(object);
  // The mask keeps the layer within 0..7, the range of the pass nibbles and of the per-layer
  // arrays.
  return unit ? (unit->moveLayer & 7) : 0;
}

CAIMap::CAIMap() {
  // Built here and not in Init, since the lists are appended to and a Reset would double them.
  BuildFootprints(m_Footprints);
  Init();
}

CAIMap::~CAIMap() = default;

// Leaves the footprints, the reference search switch and the benchmark counters as they are, so
// these outlive a Reset.
void CAIMap::Init() {
  m_ZoneCounter = 0;
  m_Loaded = false;
  m_BatchOpen = false;
  m_RefreshGraph = false;
  m_AreaPlacedTick = INT32_MIN;
  m_GraphRebuildPending = false;
  // An inverted, empty rectangle: the first one merged in by min and max replaces it whole, as
  // 5..9 gives min(10000, 5) = 5 and max(0, 9) = 9.
  m_PendingX0 = 10000;
  m_PendingX1 = 0;
  m_PendingY0 = 10000;
  m_PendingY1 = 0;
  std::memset(m_CostTables, 0, sizeof m_CostTables);
  std::memset(m_Slope, 0, sizeof m_Slope);
  std::memset(m_SlopeLayer0, 0, sizeof m_SlopeLayer0);
  for (SAITileKind& kind : m_TileKinds) kind = SAITileKind();
  m_HeightOverrides.clear();
  m_HeightOverrides.reserve(100);
  m_HeightScale = 1.0f;
  m_MaxHeight = 511.0f;
  m_Objects.Init(0, 0, this);
  m_TileSet = SAITileSet();
  m_RaisedSet = SAITileSet();
  m_DynamicLocks.Resize(1, 1, 0);
  m_StaticLocks.Clear();
  m_DynamicLockManager.Clear();
  m_Cells.Resize(1, 1, SAIMapCell{});
  m_TileWords.Resize(1, 1, kTileNone);
  m_Scratch.Resize(1, 1, 0);
  m_Forward = CAIGridSearch();
  m_Reverse = CAIGridSearch();
  // The assignments above replaced both searches whole, so each is given its map and its direction
  // again.
  m_Forward.Attach(this, false);
  m_Reverse.Attach(this, true);
  m_Graph = CAIGraph();
  m_Hearing.Reset();
  m_Hearing.SetMap(this);
  m_MaterialTypes.clear();
  m_TileTableKinds.clear();
  m_TileIndexLimit = 0;
  std::memset(m_Normals, 0, sizeof m_Normals);
  m_PinMatrix.Reset();
}

void CAIMap::Reset() { Init(); }

void CAIMap::Update(int32_t frame) { m_Hearing.Expire(frame); }

void CAIMap::SaveDynamic(CSave& stream) { m_Hearing.Save(stream); }

int CAIMap::LoadDynamic(CSave& stream, int32_t loadFrame) {
  m_AreaPlacedTick = loadFrame;
  return m_Hearing.Load(stream);
}

// A cell is half a unit wide and the rounding finds the one whose centre is nearest: cell 3 spans
// 1.5 to 2.0, and x = 1.6 gives round(2.7) = 3. A point that is not finite leaves cx and cy
// unwritten, while one off the map still sets them.
bool CAIMap::PointToCell(float x, float y, int& cx, int& cy) const {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  cx = plat::RoundToInt(2.0 * double(x) - 0.5);
  cy = plat::RoundToInt(2.0 * double(y) - 0.5);
  return IsCellOnMap(cx, cy);
}

void CAIMap::ClearMarks(int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, Width());
  y1 = std::min(y1, Height());
  // The inner max turns a reversed span into an empty one: x0 = 10 with x1 = 4 fills from 10 to
  // 10. Without it the fill would start beyond its end and run on through memory.
  for (int y = y0; y < y1; ++y) std::fill(m_Scratch.Row(y) + x0, m_Scratch.Row(y) + std::max(x0, x1), 0);
}

// Needs m_HeightScale set. Entry 511 + d prices a height step of d units between cells half a
// world unit apart, hence the factor 2 in the tangent. With a maxHeight of 100 the scale is 5.11,
// so steps up to 2 stay within 40 degrees and steps up to 4 within layer 0's 60.
void CAIMap::FillSlopeTables() {
  const double degrees = 180.0 / 3.14159265358979323846;
  for (int d = -511; d <= 511; ++d) {
    const float a = float(std::atan(2.0f * float(std::abs(d)) / m_HeightScale) * degrees);
    const float s = std::sin(a / float(degrees));
    m_SlopeLayer0[511 + d] = a > 60.0f ? -1 : 1024;
    if (a > 40.0f) {
      m_Slope[511 + d] = -1;
    } else if (d >= 0) {
      const float k = 1.0f + s * s;
      // 1024 is the price of level ground. At 30 degrees s * s is 0.25, so a positive step costs
      // 1.5625 x 1024 = 1600 and a negative one 1024 / 1.25, rounded to 819.
      m_Slope[511 + d] = plat::RoundToInt(k * k * 1024.0f);
    } else {
      m_Slope[511 + d] = plat::RoundToInt(1024.0f / (1.0f + s * s));
    }
  }
}

int CAIMap::Load(const char* path) {
  const std::string where = path ? path : "";
  if (!plat::FileExists(where)) return 0;
  CMappedResource archive;
  archive.OpenResource(where.c_str(), 0);
  return LoadArchive(archive, where);
}

int CAIMap::LoadImage(const void* image, size_t size, const char* path) {
  CMappedResource archive;
  archive.AttachImage(image, size);
  return LoadArchive(archive, path ? path : "");
}

// Takes the first .mp entry as the terrain and derives the section names from its base name. The
// steps below rely on FatalError not returning, as they go on to use what was just checked.
int CAIMap::LoadArchive(CMappedResource& archive, const std::string& path) {
  CStringArray headers;
  archive.ListEntryNames(headers, "*.mp");
  const std::string missing = "Unable to open file \"" + path + "\"";
  if (headers.empty()) FatalError("%s", missing.c_str());
  const std::string base = TerrainBaseName(headers[0]);
  int size = 0;
  const uint8_t* entry = static_cast<const uint8_t*>(archive.GetEntry((base + ".MP").c_str(), &size));
  if (!entry) FatalError("%s", missing.c_str());
  STerrainHeader header;
  if (!ReadTerrainHeader(entry, size_t(size), header)) {
    archive.CloseFile(const_cast<uint8_t*>(entry));
    FatalError("%s", ("Wrong file format: " + path).c_str());
  }

  m_MaxHeight = header.maxHeight;
  // Spreads world heights 0..maxHeight over 0..511 units: with a maxHeight of 100, a height of 20
  // becomes 102. The slope tables depend on it and so are refilled at once.
  m_HeightScale = 511.0f / header.maxHeight;
  FillSlopeTables();

  m_MaterialTypes.resize(header.materialCount);
  for (size_t i = 0; i < m_MaterialTypes.size(); ++i)
    m_MaterialTypes[i] = FromLittle<int32_t>(entry + header.MaterialsOffset() + i * kTerrainMaterialSize);
  m_TileTableKinds.resize(size_t(header.tileCount));
  for (size_t i = 0; i < m_TileTableKinds.size(); ++i) {
    // Only the low 5 bits of the low byte are kept; kinds past the table read 15.
    const uint8_t kind = entry[header.TilesOffset() + 4 * i] & 0x1F;
    m_TileTableKinds[i] = kind > 15 ? 15 : kind;
  }
  // The smaller of what the pages can hold and what the table lists, so an index below it is also
  // valid in m_TileTableKinds. The product is taken in 64 bits to keep a large page count from
  // overflowing.
  m_TileIndexLimit = std::min<int64_t>(int64_t(header.pageCount) * kTerrainTilesPerPage, header.tileCount);
  archive.CloseFile(const_cast<uint8_t*>(entry));

  LoadTileDescriptions();

  // A section is 64 x 64 cells, or 32 x 32 world units. The grids are sized and refilled before
  // any section is converted, since conversion changes only some bits of a cell's flags and tile
  // word and keeps the rest, such as kTileNone.
  const int width = header.sectionsX * 64, height = header.sectionsY * 64;
  m_Cells.Resize(width, height, SAIMapCell{});
  m_TileWords.Resize(width, height, kTileNone);
  m_Scratch.Resize(width, height, 0);

  for (int sy = 0; sy < header.sectionsY; ++sy)
    for (int sx = 0; sx < header.sectionsX; ++sx) {
      const std::string name = TerrainSectionName(base, sx, sy);
      int sectionSize = 0;
      const uint8_t* data = static_cast<const uint8_t*>(archive.GetEntry(name.c_str(), &sectionSize));
      if (!data) FatalError("%s", ("Unable to locate resource: " + name).c_str());
      ConvertSection(sx, sy, data, size_t(sectionSize), name);
      archive.CloseFile(const_cast<uint8_t*>(data));
    }

  m_Loaded = true;
  m_RefreshGraph = false;
  InitKindWords();
  for (int i = 0; i < 16; ++i) {
    m_CostTables[kCostA][i] = kCostTableA[i];
    // Entry 0 is -1 in all three tables; this one prices every other entry alike at 1024.
    m_CostTables[kCostB][i] = i == 0 ? -1 : 1024;
    m_CostTables[kCostC][i] = kCostTableC[i];
  }

  m_DynamicLocks.Resize(width, height, 0);
  m_Forward.Attach(this, false);
  m_Reverse.Attach(this, true);
  m_Graph.Resize(this);
  LoadNormals();
  m_Objects.Init(width, height, this);

  // With a batch open the evaluation is only noted, by widening the pending rectangle to the whole
  // map. Bounds are inclusive here, so a map two sections wide asks for 0..127.
  if (m_BatchOpen) {
    m_PendingX0 = std::min(m_PendingX0, 0);
    m_PendingX1 = std::max(m_PendingX1, width - 1);
    m_PendingY0 = std::min(m_PendingY0, 0);
    m_PendingY1 = std::max(m_PendingY1, height - 1);
  } else {
    UpdateRect(0, width - 1, 0, height - 1);
  }
  return 1;
}

// Works in an order that matters: heights and depths, then ground kinds, then liquid flags, which
// need the depths, then second tiles, which need the flags.
void CAIMap::ConvertSection(int sx, int sy, const uint8_t* data, size_t size, const std::string& name) {
  CTerrainSection section;
  if (!section.Attach(data, size)) FatalError("%s", ("Wrong format resource: " + name).c_str());
  const int cx0 = 64 * sx, cy0 = 64 * sy;
  auto heightUnits = [&](float world) {
    const int32_t v = plat::RoundToInt(double(world * m_HeightScale));
    return v < 0 ? 0 : (v > 511 ? 511 : v);  // also NaN (INT32_MIN) and an overflow to 0
  };
  // The four cells of vertex quad (i, j) take half of their own corner and a
  // quarter of the two neighbouring corners.
  auto quadValues = [&](bool liquid, int i, int j, float out[4]) {
    const float mh = m_MaxHeight;
    const float a = TerrainVertexHeight(section.Height(liquid, i, j), mh);
    // i + 1 and j + 1 reach 32, so 33 x 33 vertices are read and neighbouring sections each bring
    // their own copy of the shared edge.
    const float b = TerrainVertexHeight(section.Height(liquid, i + 1, j), mh);
    const float c = TerrainVertexHeight(section.Height(liquid, i, j + 1), mh);
    const float d = TerrainVertexHeight(section.Height(liquid, i + 1, j + 1), mh);
    // The weights add up to 1, so a flat quad keeps its height. Corners a = 8, b = c = 4, d = 0
    // give 6, 4, 4 and 2.
    out[0] = a / 2 + b / 4 + c / 4;
    out[1] = b / 2 + a / 4 + d / 4;
    out[2] = c / 2 + a / 4 + d / 4;
    out[3] = d / 2 + b / 4 + c / 4;
  };
  for (int j = 0; j < 32; ++j)
    for (int i = 0; i < 32; ++i) {
      float ground[4], surface[4] = {};
      quadValues(false, i, j, ground);
      if (section.HasLiquid()) quadValues(true, i, j, surface);
      for (int k = 0; k < 4; ++k) {
        // Bit 0 of k steps in x and bit 1 in y, matching the order of the corners a, b, c, d in
        // quadValues.
        SAIMapCell& cell = Cell(cx0 + 2 * i + (k & 1), cy0 + 2 * j + (k >> 1));
        cell.height = uint16_t(heightUnits(ground[k]));
        if (section.HasLiquid()) {
          int32_t depth = plat::RoundToInt(double((surface[k] - ground[k]) * m_HeightScale));
          // Depth has six bits, so 63 stands for 63 units or more. At a scale of 5.11, liquid 2
          // deep stores 10 and liquid 20 deep stores 63.
          if (depth > 62) depth = 63;
          if (depth < 0) depth = 0;  // NaN too
          cell.flags = uint8_t((cell.flags & ~kCellDepthMask) | depth);
        }
      }
    }
  auto kindOf = [&](uint16_t value) -> uint32_t {
    const int64_t index = value & kTerrainTileIndexMask;
    return index < m_TileIndexLimit ? m_TileTableKinds[size_t(index)] : 15;
  };
  // Calls fn for the 4 x 4 cells, 2 x 2 world units, that one tile covers.
  auto forTileCells = [&](int tx, int ty, auto&& fn) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) fn(cx0 + 4 * tx + x, cy0 + 4 * ty + y);
  };
  for (int ty = 0; ty < 16; ++ty)
    for (int tx = 0; tx < 16; ++tx) {
      const uint32_t kind = kindOf(section.GroundTile(tx, ty));
      forTileCells(tx, ty, [&](int x, int y) { TileWord(x, y) = (TileWord(x, y) & ~kTileKindMask) | kind; });
    }
  if (section.HasLiquid())
    for (int ty = 0; ty < 16; ++ty)
      for (int tx = 0; tx < 16; ++tx) {
        const uint16_t material = section.LiquidMaterial(tx, ty);
        const bool liquid = material != kTerrainNoTile && material < m_MaterialTypes.size() &&
                            (m_MaterialTypes[material] == 2 || m_MaterialTypes[material] == 3);
        forTileCells(tx, ty, [&](int x, int y) {
          SAIMapCell& cell = Cell(x, y);
          // Where the flag is cleared the depth bits stay, so a depth above 0 alone does not mean
          // the cell counts as liquid.
          if (liquid && (cell.flags & kCellDepthMask) > 0)
            cell.flags |= kCellLiquid;
          else
            cell.flags &= ~kCellLiquid;
        });
      }
  if (section.HasSecondTiles())
    for (int ty = 0; ty < 16; ++ty)
      for (int tx = 0; tx < 16; ++tx) {
        const uint16_t value = section.SecondTile(tx, ty);
        if (value == kTerrainNoTile) continue;
        const uint32_t kind = kindOf(value);
        forTileCells(tx, ty, [&](int x, int y) {
          const SAIMapCell& cell = Cell(x, y);
          // A second tile replaces the ground kind only under flagged liquid; on dry cells the
          // ground tile's kind stands. A section without liquid has no flagged cells, so its
          // second tiles change nothing.
          if ((cell.flags & kCellLiquid) && (cell.flags & kCellDepthMask) > 0)
            TileWord(x, y) = (TileWord(x, y) & ~kTileKindMask) | kind;
        });
      }
}

namespace {

// "aiinfo.res" in the resources folder; missing is fatal, and so is damage
// (through the archive's own check).
void OpenAIInfo(CMappedResource& archive) {
  const CString archivePath = g_ResourcesPath + "aiinfo.res";
  if (!plat::FileExists(archivePath)) FatalError("Unable to read file aiinfo.res");
  archive.OpenResource(archivePath.c_str(), 0);
}

}  // namespace

// A kind without a section keeps the struct's defaults, with costMul 1, whereas a section that
// lacks CostMul sets it to -1.
void CAIMap::LoadTileDescriptions() {
  CMappedResource archive;
  OpenAIInfo(archive);
  int size = 0;
  void* image = archive.GetEntry("tileDesc.reg", &size);
  if (!image) FatalError("CAIMap::Load.\n Can't open file \"tileDesc.reg\"");
  CRegFile reg;
  if (!reg.Attach(image, size_t(size))) {
    archive.CloseFile(image);
    FatalError("CAIMap::Load.\n Can't open aiReg");
  }
  for (SAITileKind& kind : m_TileKinds) kind = SAITileKind();
  CStringArray sections;
  reg.GetSectionNames(sections);
  // In file order: later sections of the same kind win.
  std::vector<std::pair<const uint8_t*, std::string>> ordered;
  for (const std::string& name : sections) ordered.emplace_back(reg.FindValue(name.c_str(), nullptr, 0, nullptr), name);
  // The pointers lead into one image, so address order is file order. std::less gives a total
  // order on pointers, which a plain < does not promise.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return std::less<const uint8_t*>()(a.first, b.first); });
  for (const auto& [record, name] : ordered) {
    char* end = nullptr;
    const long index = std::strtol(name.c_str(), &end, 10);
    // strtol takes leading digits, so "7" and "07" name the same kind and the later one wins.
    // Names with no number, or one outside 0..15, are skipped.
    if (end == name.c_str() || index < 0 || index > 15) continue;
    SAITileKind& kind = m_TileKinds[index];
    int length = int(sizeof kind.name);
    reg.GetStringBuf(name.c_str(), "Name", kind.name, &length, "");
    kind.costMul = reg.GetInt(name.c_str(), "CostMul", -1);
    kind.speed = reg.GetInt(name.c_str(), "Speed", -1);
    // Percentages in the file, factors in memory: 50 becomes 0.5, and a missing value 1.0.
    kind.stepLook = float(reg.GetInt(name.c_str(), "StepLook", 100)) * 0.01f;
    kind.stepSmell = float(reg.GetInt(name.c_str(), "StepSmell", 100)) * 0.01f;
    kind.stepSound = float(reg.GetInt(name.c_str(), "StepSound", 100)) * 0.01f;
  }
  // The registry was attached to the archive's image, so it is closed before that image is
  // released.
  reg.Close();
  archive.CloseFile(image);
}

void CAIMap::LoadNormals() {
  m_Hearing.Reset();
  // One bucket per 8 world units plus one more: 128 cells are 64 units, giving 1 + 8 = 9. Width
  // and Height must already be those of the new zone.
  m_Hearing.SizeBuckets(1 + int(std::floor(Width() * 0.5f / 8.0f)), 1 + int(std::floor(Height() * 0.5f / 8.0f)));
  CMappedResource archive;
  OpenAIInfo(archive);
  int size = 0;
  void* data = archive.GetEntry("normal.dat", &size);
  // A longer entry is accepted and only its first 4096 bytes are used; a shorter one is fatal, as
  // the copy below would read past its end.
  if (!data || size < int(sizeof m_Normals)) {
    if (data) archive.CloseFile(data);
    FatalError("CAIMap::Load.\n Can't open file \"normal.dat\"");
  }
  std::memcpy(m_Normals, data, sizeof m_Normals);
  archive.CloseFile(data);
}
