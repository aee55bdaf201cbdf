/*
 * Reads the lifetimes and opacities of ground prints from a tagged database, then ages, projects,
 * draws and saves the prints themselves. Segment counts a print's life down and works out its
 * alpha. Draw projects the quad through IPrintGround only while m_Built is 0, then reuses the
 * stored geometry, so code that changes a print's shape must clear that flag to make it show. Save
 * and Load share one fixed field order, with subclass fields after the common ones, and Load
 * refuses values that would give an unbounded or endless print.
 */
#include "environment/TerrainPrints.h"

#include <algorithm>
#include <cmath>

#include "environment/EnvironmentRenderer.h"
#include "environment/Terrain.h"
#include "foundation/BareName.h"
#include "foundation/FatalError.h"
#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "objects/RuleArchive.h"
#include "platform/Crt.h"
#include "render/ShadowProjector.h"

// Empty until LoadPrintsDatabase has run, so lookups before that give null.
SPrintsTables g_PrintsTables;

namespace {

constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;

// The pointer returned points into the vector, so it dangles once the table is cleared or read
// again.
template <class D>
const D* FindByName(const std::vector<D>& table, const std::unordered_map<CString, size_t>& names,
                    const CString& name) {
  const auto it = names.find(name);
  return it == names.end() ? nullptr : &table[it->second];
}

// The map holds indices into the table, so it must be rebuilt whenever the table's contents
// change.
template <class D>
void BuildNames(const std::vector<D>& table, std::unordered_map<CString, size_t>& names) {
  names.clear();
  for (size_t i = 0; i < table.size(); ++i) names[table[i].name] = i;
}

// An absent block returns early with the caller's values untouched; EndBlock may only follow a
// BeginBlock that succeeded.
void SerializeTimes(CTagStream& stream, uint8_t tag, float& alpha, int32_t& life, int32_t& fadeSteps) {
  if (!stream.BeginBlock(tag)) return;
  stream.Serialize(1, alpha);
  stream.Serialize(2, life);
  stream.Serialize(3, fadeSteps);
  stream.EndBlock();
}

void SerializeDesc(CTagStream& stream, STPDesc& d) {
  stream.SerializeString(1, d.name);
  SerializeTimes(stream, 2, d.dayAlpha, d.dayLife, d.dayFadeSteps);
  SerializeTimes(stream, 3, d.nightAlpha, d.nightLife, d.nightFadeSteps);
}

void SerializeDesc(CTagStream& stream, SFPDesc& d) {
  // The cast picks the STPDesc overload; without it this function would call itself without end.
  SerializeDesc(stream, static_cast<STPDesc&>(d));
  if (!stream.BeginBlock(10)) return;
  for (uint8_t i = 0; i < 3; ++i) stream.Serialize(uint8_t(i + 1), d.extra[i]);
  stream.EndBlock();
}

// A table block: field 1 the count, then the descriptions as the following
// tag-1 blocks. A count beyond the blocks present reads only those.
template <class D>
void ReadTable(CTagStream& stream, uint8_t tag, std::vector<D>& table) {
  table.clear();
  if (!stream.BeginBlock(tag)) return;
  int32_t count = 0;
  stream.Serialize(1, count);
  // The count is itself a tag-1 field, hence the minus one. With a count of 5 and four tag-1
  // entries in all, present is 3 and the table gets 3 descriptions, so a wrong count can't force a
  // huge allocation.
  const int32_t present = std::max(stream.CountTags(1) - 1, 0);
  table.resize(size_t(std::clamp(count, 0, present)));
  int occurrence = 1;
  for (D& d : table) {
    // Occurrence 1 of tag 1 is the count, so the pre-increment makes the first description
    // occurrence 2.
    stream.SetOccurrence(++occurrence);
    if (stream.BeginBlock(1)) {
      SerializeDesc(stream, d);
      stream.EndBlock();
    }
  }
  // Back to the first occurrence, so that the selection made for the last description doesn't
  // carry over to later reads.
  stream.SetOccurrence(1);
  stream.EndBlock();
}

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

// ---------------------------------------------------------------------------
// The database

const STPDesc* SPrintsTables::FindBlood(const CString& name) const { return FindByName(blood, m_BloodNames, name); }
const SFPDesc* SPrintsTables::FindFoot(const CString& name) const { return FindByName(foot, m_FootNames, name); }
const STPDesc* SPrintsTables::FindFire(const CString& name) const { return FindByName(fire, m_FireNames, name); }

// Tables and maps go together: a name left in a map would index past the end of an emptied table.
void SPrintsTables::Clear() {
  blood.clear();
  foot.clear();
  fire.clear();
  m_BloodNames.clear();
  m_FootNames.clear();
  m_FireNames.clear();
}

void SPrintsTables::Read(const uint8_t* data, size_t size) {
  Clear();
  CMemorySave bytes;
  // Write takes a 32-bit length, so a larger size is capped rather than wrapped by the cast.
  if (data && size) bytes.Write(data, uint32_t(std::min<size_t>(size, UINT32_MAX)));
  bytes.Seek(0);
  CTagStream stream;
  stream.Open(bytes, true);
  ReadTable(stream, 1, blood);
  ReadTable(stream, 2, foot);
  ReadTable(stream, 3, fire);
  stream.Close();
  // Only now do the tables have their final size and names, which the maps are built from.
  BuildNames(blood, m_BloodNames);
  BuildNames(foot, m_FootNames);
  BuildNames(fire, m_FireNames);
}

void LoadPrintsDatabase(const char* path) {
  CMemorySave entry;
  // The path is joined as it stands, so it must end in its separator; null counts as an empty
  // path.
  ReadRuleArchiveEntry(CString(path ? path : "") + "database.res", "prints.db", "Can't open terrain prints database\n",
                       entry);
  g_PrintsTables.Read(entry.GetBuffer(), entry.GetSize());
}

// Half the life, held between 1 and 45: a life of 60 gives 30, 200 gives 45 and 1 gives 1. The
// lower bound keeps the blood print's constructor from dividing by zero.
int16_t BloodGrowSteps(int32_t life) { return int16_t(std::max(1, std::min(life / 2, 45))); }

// ---------------------------------------------------------------------------
// Prints

CTerrainPrints::CTerrainPrints(float x, float y, float halfWidth, float halfHeight, float angle, float alpha,
                               int32_t life, int32_t fadeSteps, uint32_t colour, uint8_t visible)
    : m_Visible(visible),
      m_X(x),
      m_Y(y),
      m_HalfWidth(halfWidth),
      m_HalfHeight(halfHeight),
      // The life is a 16-bit count: a longer one would wrap and never end.
      m_Life(int16_t(std::clamp(life, 0, 32767))),
      m_Angle(angle),
      m_InitialAlpha(alpha),
      m_Colour(colour),
      m_FadeSteps(fadeSteps) {}

CTerrainPrints::CTerrainPrints(const CTerrainPrints& other) = default;
CTerrainPrints::~CTerrainPrints() = default;

int CTerrainPrints::Segment() {
  if (m_Life > 0) --m_Life;
  m_HalfWidth += m_Grow;
  m_HalfHeight += m_Grow;
  // Full alpha until the life drops below the fade steps, then a straight line to 0. With an
  // initial alpha of 0.8 and 20 fade steps, a life of 20 gives 0.8 and 10 gives 0.4. Zero fade
  // steps never reach the division, since the life doesn't go below 0.
  m_Alpha = m_Life >= m_FadeSteps ? m_InitialAlpha : m_InitialAlpha * float(m_Life) / float(m_FadeSteps);
  return m_Life;
}

void CTerrainPrints::FreeBuffers() {
  m_Positions.RemoveAll();
  m_TexCoords.RemoveAll();
  m_Indices.RemoveAll();
  m_VertexCount = m_IndexCount = 0;
  m_Built = 0;
}

// Turns the quad by m_Angle about its centre, lays it flat at the walking height there and has the
// ground project it. At (10, 20) with half sizes 2 and 1 and no turn, the corners are (12, 19),
// (8, 19), (8, 21) and (12, 21).
void CTerrainPrints::Build(IPrintGround& ground) {
  const float c = std::cos(m_Angle), s = std::sin(m_Angle);
  const float z = ground.GetWalkHeight(m_X, m_Y);
  float quad[16];
  static constexpr float kSigns[4][2] = {{1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
  for (int k = 0; k < 4; ++k) {
    const float a = kSigns[k][0] * m_HalfWidth, b = kSigns[k][1] * m_HalfHeight;
    quad[k] = m_X + c * a - s * b;
    quad[4 + k] = m_Y + s * a + c * b;
    quad[8 + k] = z;
    quad[12 + k] = 1.0f;
  }
  ground.ProjectPrint(quad, {m_X, m_Y, z + 1.0f}, m_Positions, m_TexCoords, m_Indices);
  // Sixteen floats hold four vertices, so the count is limited by both arrays: 32 position floats
  // and 12 texture floats give min(6, 8) = 6.
  m_VertexCount = std::min(m_TexCoords.GetSize() / 2, m_Positions.GetSize() / 16 * 4);
  // Zeroing this count in the loop below also ends the loop; one bad index drops the whole print,
  // which Draw then skips as a success.
  m_IndexCount = m_Indices.GetSize();
  // Indices past the vertices would read outside them when drawn.
  for (int i = 0; i < m_IndexCount; ++i)
    if (m_Indices[i] >= m_VertexCount) m_IndexCount = 0;
  const float rc = std::cos(m_UVRotation), rs = std::sin(m_UVRotation);
  for (int i = 0; i < m_VertexCount; ++i) {
    float* t = &m_TexCoords[2 * i];
    const float u = t[0] - 0.5f, v = t[1] - 0.5f;
    // Turned about the middle of the 0-1 square first, then scaled and shifted into the print's
    // cell of the texture; the other order would turn it out of its cell.
    t[0] = (0.5f + rc * u - rs * v) * m_UVScale[0] + m_UVOffset[0];
    t[1] = (0.5f + rs * u + rc * v) * m_UVScale[1] + m_UVOffset[1];
    // Lifts z a little off the ground so the two surfaces don't fight for depth. Vertex 5 is lane
    // 1 of block 1, so its z is at 16 + 8 + 1 = 25.
    m_Positions[i / 4 * 16 + 8 + i % 4] += 0.01f;
  }
  // The spare lanes of the last block repeat vertex 0: so do their pairs.
  const int32_t lanes = m_Positions.GetSize() / 16 * 4;
  if (m_VertexCount > 0 && lanes > m_VertexCount) {
    m_TexCoords.SetSize(2 * lanes);
    for (int i = m_VertexCount; i < lanes; ++i) {
      m_TexCoords[2 * i] = m_TexCoords[0];
      m_TexCoords[2 * i + 1] = m_TexCoords[1];
    }
  }
  // Set even when nothing was projected, so an empty result isn't projected again at every draw.
  m_Built = 1;
}

int CTerrainPrints::Draw(IEnvironmentRenderer& renderer, IPrintGround& ground) {
  // A hidden or empty print counts as success; 0 is kept for a renderer failure.
  if (!m_Visible) return 1;
  if (!m_Built) Build(ground);
  if (m_IndexCount <= 0 || m_VertexCount <= 0) return 1;
  // Clamped because a loaded alpha is only checked to be finite. It replaces the colour's top
  // byte: 0.4 becomes 102, or 0x66.
  const int32_t a = std::clamp(plat::RoundToInt(double(m_Alpha) * 255.0), 0, 255);
  m_Colour = (m_Colour & 0x00FFFFFFu) | uint32_t(a) << 24;
  renderer.SetTexture(m_TextureName.c_str());
  return renderer.TransformAndDraw(m_Positions.GetData(), m_TexCoords.GetData(), m_VertexCount, m_Indices.GetData(),
                                   m_IndexCount, m_Colour, uint32_t(m_Fog) << 24)
             ? 1
             : 0;
}

// The order and widths must match LoadBase exactly, as the record carries no tags. The current
// alpha is left out because loading restarts it from the initial one.
void CTerrainPrints::SaveBase(CSave& stream) {
  stream.Write(m_X);
  stream.Write(m_Y);
  stream.Write(m_HalfWidth);
  stream.Write(m_HalfHeight);
  stream.Write(m_Grow);
  stream.Write(m_Life);
  stream.WriteString(m_TextureName);
  stream.Write(m_UVOffset[0]);
  stream.Write(m_UVOffset[1]);
  stream.Write(m_UVScale[0]);
  stream.Write(m_UVScale[1]);
  stream.Write(m_UVRotation);
  stream.Write(m_Angle);
  stream.Write(m_Fog);
  stream.Write(m_InitialAlpha);
  stream.Write(m_FadeSteps);
  stream.Write(m_Colour);
}

bool CTerrainPrints::LoadBase(CSave& stream) {
  bool ok = stream.Read(m_X) && stream.Read(m_Y) && stream.Read(m_HalfWidth) && stream.Read(m_HalfHeight) &&
            stream.Read(m_Grow) && stream.Read(m_Life);
  // The name: at most kMaxSavedName bytes with its zero.
  CString name;
  // Stays false if the size limit is reached before a zero byte, which refuses the record instead
  // of reading on through it.
  bool ended = false;
  while (ok && int(name.size()) < kMaxSavedName) {
    char ch = 0;
    if (stream.Read(&ch, 1) != 1) {
      ok = false;
      break;
    }
    if (ch == 0) {
      ended = true;
      break;
    }
    name.push_back(ch);
  }
  ok = ok && ended && IsBareName(name);
  ok = ok && stream.Read(m_UVOffset[0]) && stream.Read(m_UVOffset[1]) && stream.Read(m_UVScale[0]) &&
       stream.Read(m_UVScale[1]) && stream.Read(m_UVRotation) && stream.Read(m_Angle) && stream.Read(m_Fog) &&
       stream.Read(m_InitialAlpha) && stream.Read(m_FadeSteps) && stream.Read(m_Colour);
  // Fields read so far have already been overwritten, so after a failure the print must be
  // dropped, not used.
  if (!ok) return false;
  SetTexture(name.c_str());
  FreeBuffers();
  m_Alpha = m_InitialAlpha;
  const float fields[] = {m_X,           m_Y,          m_HalfWidth,  m_HalfHeight, m_Grow,  m_UVOffset[0],
                          m_UVOffset[1], m_UVScale[0], m_UVScale[1], m_UVRotation, m_Angle, m_InitialAlpha};
  if (!std::all_of(std::begin(fields), std::end(fields), Finite)) return false;
  // Segment only lowers a positive life, so a negative one would never arrive at the 0 that gets
  // the print removed.
  return m_Life > 0 && std::fabs(m_HalfWidth) <= kMaxSavedHalfSize && std::fabs(m_HalfHeight) <= kMaxSavedHalfSize;
}

// A print that grows without end would end up covering the zone: the half
// sizes it reaches by its last growing step stay within the bound too.
static bool GrowthBounded(const CTerrainPrints& print, int32_t growingSteps) {
  // The absolute value bounds shrinking as well, since a half size can pass through zero and grow
  // negative. A half size of 4 growing by 0.5 reaches 54 in 100 steps and passes; in 130 steps it
  // reaches 69 and is refused.
  const float reach = std::fabs(print.m_Grow) * float(std::max(growingSteps, 0));
  return std::fabs(print.m_HalfWidth) + reach <= CTerrainPrints::kMaxSavedHalfSize &&
         std::fabs(print.m_HalfHeight) + reach <= CTerrainPrints::kMaxSavedHalfSize;
}

// Segment adds m_Grow at every step here, so the whole remaining life counts as growing steps.
int CTerrainPrints::Load(CSave& stream) { return LoadBase(stream) && GrowthBounded(*this, m_Life) ? 1 : 0; }
void CTerrainPrints::Save(CSave& stream) { SaveBase(stream); }

CBloodPrints::CBloodPrints(float x, float y, float size, float targetSize, float alpha, int32_t life, int32_t fadeSteps,
                           int32_t variant, uint32_t colour, uint8_t noTracks, float uvRotation, float angle)
    : CTerrainPrints(x, y, size, size, angle, alpha, life, fadeSteps, colour, 1),
      m_GrowSteps(BloodGrowSteps(life)),
      m_BloodSet(variant >> 16),
      m_NoTracks(noTracks) {
  SetTexture("bloodprints");
  // Bit 0 of the variant picks the column and bits 1-15 the row of a quarter-size cell; the upper
  // 16 bits, the blood set, move it by halves. Variant 0x10003 gives u = 0.25 + 0.5 = 0.75 and v =
  // 0.25.
  m_UVOffset[0] = float(variant & 1) * 0.25f + float((variant >> 16) & 1) * 0.5f;
  m_UVOffset[1] = float((variant >> 1) & 0x7FFF) * 0.25f + float(variant >> 17) * 0.5f;
  m_UVScale[0] = m_UVScale[1] = 0.25f;
  m_UVRotation = uvRotation;
  // Spread evenly over the growing steps: from 0.5 to 2 in 30 steps adds 0.05 a step.
  m_Grow = (targetSize - size) / float(m_GrowSteps);
  m_Spin = life > 0 ? 30.0f / float(life) * kRadiansPerDegree : 0.0f;
}

int CBloodPrints::Segment() {
  // Lowered before the test, so a count of 30 gives exactly 30 growing steps (29 down to 0); the
  // next call reaches -1, where the count stays, and stops the growth.
  if (m_GrowSteps >= 0) --m_GrowSteps;
  if (m_GrowSteps >= 0)
    m_Built = 0;  // still growing: projected again
  else
    m_Grow = 0;
  m_Angle += m_Spin;
  // Must come last: the base step adds m_Grow, which has to be zero already once growth is over.
  return CTerrainPrints::Segment();
}

void CBloodPrints::Save(CSave& stream) {
  SaveBase(stream);
  stream.Write(m_Spin);
  stream.Write(m_GrowSteps);
  stream.Write(m_BloodSet);
  stream.Write(m_NoTracks);
}

int CBloodPrints::Load(CSave& stream) {
  if (!LoadBase(stream)) return 0;
  if (!(stream.Read(m_Spin) && stream.Read(m_GrowSteps) && stream.Read(m_BloodSet) && stream.Read(m_NoTracks)))
    return 0;
  // A pool grows while its count of growing steps lasts.
  return Finite(m_Spin) && GrowthBounded(*this, std::min<int32_t>(m_Life, m_GrowSteps)) ? 1 : 0;
}

CFootPrints::CFootPrints(float x, float y, float halfWidth, float halfHeight, float angle, float alpha, int32_t life,
                         int32_t fadeSteps, int32_t variant, float scale, uint8_t visible, int32_t bloodSet)
    : CTerrainPrints(x, y, halfWidth, halfHeight, angle, alpha, life, fadeSteps, 0xFFFFFFFFu, visible),
      m_BloodSet(bloodSet) {
  m_Factor = scale;
  // Set -1 uses the plain texture, while set 0 gives "footprints1" and set 2 "footprints3". The
  // sum is 64-bit so the largest set number can't overflow.
  SetTexture(bloodSet == -1 ? "footprints" : ("footprints" + std::to_string(int64_t(bloodSet) + 1)).c_str());
  // The low 3 bits pick one of eight columns, the upper 16 bits shift by half a column, and bits
  // 3-15 pick the row. Variant 0x1000A gives u = 0.25 + 0.0625 = 0.3125 and v = 0.125.
  m_UVOffset[0] = float(variant & 7) * 0.125f + float(variant >> 16) * 0.0625f;
  m_UVOffset[1] = float((variant >> 3) & 0x1FFF) * 0.125f;
  m_UVScale[0] = 0.0625f;
  m_UVScale[1] = 0.125f;
}

void CFootPrints::Save(CSave& stream) {
  SaveBase(stream);
  stream.Write(m_Factor);
  stream.Write(m_BloodSet);
}

int CFootPrints::Load(CSave& stream) {
  if (!LoadBase(stream) || !GrowthBounded(*this, m_Life)) return 0;
  return stream.Read(m_Factor) && stream.Read(m_BloodSet) && Finite(m_Factor) ? 1 : 0;
}

CFirePrints::CFirePrints(float x, float y, float halfWidth, float halfHeight, float angle, float alpha, int32_t life,
                         int32_t fadeSteps, int32_t quarter)
    : CTerrainPrints(x, y, halfWidth, halfHeight, angle, alpha, life, fadeSteps, 0xFFFFFFFFu, 1) {
  SetTexture("fireprints");
  // Bit 0 picks the column and bit 1 the row, and the turn is a right angle per unit: quarter 3
  // takes the cell at (0.5, 0.5) turned by 270 degrees.
  m_UVOffset[0] = float(quarter & 1) * 0.5f;
  m_UVOffset[1] = float((quarter >> 1) & 1) * 0.5f;
  m_UVScale[0] = m_UVScale[1] = 0.5f;
  m_UVRotation = float(quarter & 3) * 1.57079632679f;
}

// ---------------------------------------------------------------------------
// The ground under the prints

float CTerrainPrintGround::GetWalkHeight(float x, float y) { return m_Terrain ? m_Terrain->GetHeight(x, y, 0) : 0.0f; }

// The projector is finished even without a loaded terrain, so ProjectPrint can read its counts and
// simply finds whatever was laid.
void CTerrainPrintGround::LayOnGround(CShadowProjector& projector, const float quad[16]) {
  if (m_Terrain && m_Terrain->IsLoaded()) m_Terrain->ProjectOnto(projector, quad);
  projector.Finish();
}

void CTerrainPrintGround::ProjectPrint(const float quad[16], const Vec3& point, CAArray<float>& positions,
                                       CAArray<float>& texCoords, CAArray<uint16_t>& indices) {
  SPositionBlock block;
  // Copies across x, y, z and w in one go, relying on the block's sixteen floats lying next to
  // each other in that order.
  std::copy(quad, quad + 16, &block.x[0]);
  CAArray<SPositionBlock> blocks;
  CAArray<STexCoord> pairs;
  CShadowProjector projector;
  projector.Begin(&blocks, &pairs, &indices, block, {0, 0, -1}, point, 1.0f);
  LayOnGround(projector, quad);
  const int32_t vertices = projector.GetVertexCount();
  // Positions keep whole blocks, spare lanes included, while the pairs stop at the real vertices:
  // 6 vertices in 2 blocks give 32 and 12 floats. Build relies on that difference to count
  // vertices and fill the spare pairs.
  positions.SetSize(blocks.GetSize() * 16);
  for (int b = 0; b < blocks.GetSize(); ++b) std::copy(&blocks[b].x[0], &blocks[b].x[0] + 16, &positions[b * 16]);
  texCoords.SetSize(2 * std::min(vertices, pairs.GetSize()));
  for (int v = 0; v < texCoords.GetSize() / 2; ++v) {
    texCoords[2 * v] = pairs[v].u;
    texCoords[2 * v + 1] = pairs[v].v;
  }
}
