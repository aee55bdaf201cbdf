/*
 * Turns the bytes of a figure file into an SFigData of counts and offsets, then blends its morph
 * variants into bounds, positions or a whole mesh. ParseFigData runs the layout pass before the
 * index pass, because the second reads through offsets that the first has shown to lie inside the
 * data. The blending functions and ReadFigMesh make no range checks of their own, so they need an
 * SFigData that parsed successfully. SFigData only points at the caller's bytes, which must
 * outlive it. The last two functions turn a failed parse into a message and then into a refusal or
 * the end of the program.
 */
#include "render/FigData.h"

#include <bit>
#include <cstdio>

#include "foundation/FatalError.h"
#include "foundation/LittleEndian.h"
#include "foundation/LogChannels.h"

// Streams are used in place as the little-endian records they are.
static_assert(std::endian::native == std::endian::little);

namespace {

// Six variants of 40 bytes, the same as BoundsSize(6).
constexpr size_t kLegacyBoundsSize = 240;

// Ten floats a variant: three vec3s (36 bytes) and the radius (4 bytes).
size_t BoundsSize(int variants) { return size_t(variants) * 40; }
// Three rows of four floats a variant. The w row is not stored, so this is 48 bytes where a block
// in memory takes 64.
size_t StoredBlockSize(int variants) { return size_t(variants) * 48; }

bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// Reads the FIG header's counts, or the headerless layout's counted streams,
// into `out`, checking that every stream lies inside the data.
class CFigLayoutReader {
 public:
  CFigLayoutReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

  // A count-prefixed stream at the cursor (headerless layout).
  bool Counted(size_t element, int32_t& count, size_t& at) {
    uint32_t n = 0;
    if (!U32(n)) return false;
    return Stream(n, element, count, at);
  }
  // `n` elements of `element` bytes at the cursor.
  bool Stream(uint32_t n, size_t element, int32_t& count, size_t& at) {
    // The product is taken in 64 bits so that a large count cannot wrap, and it is compared with
    // the bytes left so that no sum with the cursor can wrap either. The outputs and the cursor
    // change only on success.
    if (uint64_t(n) * element > m_Size - m_At) return false;
    count = int32_t(n);
    at = m_At;
    m_At += size_t(n) * element;
    return true;
  }
  bool U32(uint32_t& value) {
    if (m_Size - m_At < 4) return false;
    value = FromLittle<uint32_t>(m_Data + m_At);
    m_At += 4;
    return true;
  }
  bool Skip(size_t bytes) {
    if (m_Size - m_At < bytes) return false;
    m_At += bytes;
    return true;
  }
  size_t At() const { return m_At; }
  // Makes no check. The other methods subtract the cursor from the size, which would wrap if it
  // stood past the end, so both callers compare the size with the target before they seek.
  void Seek(size_t at) { m_At = at; }

 private:
  const uint8_t* m_Data;
  size_t m_Size;
  size_t m_At = 0;
};

bool ParseFigLayout(const uint8_t* data, size_t size, SFigData& out, std::string* why) {
  CFigLayoutReader in(data, size);
  // The size test comes first so that the magic is not read past a very short block; the fourth
  // byte is read only after the full header is known to be there.
  if (size >= 3 && data[0] == 'F' && data[1] == 'I' && data[2] == 'G') {
    if (size < fig::kHeaderSize) return Fail(why, "shorter than its header");
    out.layout = data[3] == '8' ? EFigLayout::kEight : EFigLayout::kSingle;
    uint32_t counts[6];
    // The counts fill bytes 4 to 27, and the word at 28 is passed over before the two surface
    // words.
    for (int i = 0; i < 6; ++i) counts[i] = FromLittle<uint32_t>(data + 4 + 4 * i);
    out.surfaceParam = FromLittle<int32_t>(data + 32);
    out.surfaceKind = FromLittle<int32_t>(data + 36);
    const int variants = out.Variants();
    in.Seek(fig::kHeaderSize);
    out.boundsAt = in.At();
    if (!in.Skip(BoundsSize(variants))) return Fail(why, "its bounds pass the end");
    // Order: positions, normals, texture coordinates, indices, corners, pairs.
    if (!in.Stream(counts[0], StoredBlockSize(variants), out.positionBlocks, out.positionsAt) ||
        !in.Stream(counts[1], fig::kNormalBlockSize, out.normalBlocks, out.normalsAt) ||
        !in.Stream(counts[2], sizeof(SFigTexCoord), out.texCoords, out.texCoordsAt) ||
        !in.Stream(counts[3], 2, out.indices, out.indicesAt) ||
        !in.Stream(counts[4], sizeof(SFigCorner), out.corners, out.cornersAt) ||
        !in.Stream(counts[5], sizeof(STLLightingPair), out.pairs, out.pairsAt))
      return Fail(why, "a count passes the end");
  } else {
    // Anything without the magic is taken for this layout, so arbitrary bytes reach this branch
    // and only the size, count and index checks can reject them.
    out.layout = EFigLayout::kHeaderless;
    if (size < 8 + kLegacyBoundsSize) return Fail(why, "shorter than its header");
    out.surfaceParam = FromLittle<int32_t>(data);
    out.surfaceKind = FromLittle<int32_t>(data + 4);
    out.boundsAt = 8;
    in.Seek(8 + kLegacyBoundsSize);
    // The 52-byte records are counted only to move the cursor past them. The chain below must keep
    // the file's order, since each stream starts where the one before it ended.
    int32_t skipped = 0;
    size_t skippedAt = 0;
    if (!in.Counted(StoredBlockSize(6), out.positionBlocks, out.positionsAt) ||
        !in.Counted(fig::kNormalBlockSize, out.normalBlocks, out.normalsAt) ||
        !in.Counted(sizeof(SFigTexCoord), out.texCoords, out.texCoordsAt) ||
        !in.Counted(fig::kLegacyRecordSize, skipped, skippedAt) ||
        !in.Counted(sizeof(SFigCorner), out.corners, out.cornersAt) ||
        !in.Counted(sizeof(STLLightingPair), out.pairs, out.pairsAt) || !in.Counted(2, out.indices, out.indicesAt))
      return Fail(why, "a count passes the end");
  }
  // Bytes after the last stream are allowed; they are simply not part of the figure.
  out.end = in.At();
  return true;
}

// Reads each index, corner and pair once, so its cost grows with the file. Once it passes,
// triangles, corners and pairs can be followed without further tests.
bool CheckFigIndices(const SFigData& f, std::string* why) {
  if (f.indices % 3 != 0) return Fail(why, "its index count is no multiple of 3");
  if (uint32_t(f.corners) > fig::kMaxCorners) return Fail(why, "more than 65536 corners");
  // A block holds four lanes, so two position blocks allow positions 0 to 7.
  const uint32_t positions = uint32_t(f.positionBlocks) * 4, normals = uint32_t(f.normalBlocks) * 4;
  for (int32_t i = 0; i < f.indices; ++i)
    if (FromLittle<uint16_t>(f.Indices() + 2 * size_t(i)) >= uint32_t(f.corners))
      return Fail(why, "a triangle names a corner it does not have");
  for (int32_t i = 0; i < f.corners; ++i) {
    // The offsets 0, 2 and 4 below follow the field order of SFigCorner. Values are fetched from
    // bytes, not through a typed pointer, because a stream may start at any address.
    const uint8_t* corner = f.Corners() + sizeof(SFigCorner) * size_t(i);
    if (FromLittle<uint16_t>(corner) >= positions || FromLittle<uint16_t>(corner + 2) >= normals ||
        FromLittle<uint16_t>(corner + 4) >= uint32_t(f.texCoords))
      return Fail(why, "a corner names a vertex, normal or texture coordinate it does not have");
  }
  for (int32_t i = 0; i < f.pairs; ++i) {
    const uint8_t* pair = f.Pairs() + sizeof(STLLightingPair) * size_t(i);
    if (FromLittle<uint16_t>(pair) >= positions || FromLittle<uint16_t>(pair + 2) >= normals)
      return Fail(why, "a lighting pair names a vertex or normal it does not have");
  }
  return true;
}

float LoadFloat(const uint8_t* at) { return FromLittle<float>(at); }

}  // namespace

int SFigData::Variants() const {
  switch (layout) {
    case EFigLayout::kEight: return 8;
    case EFigLayout::kHeaderless: return 6;
    default: return 1;
  }
}

// Resets `out` first, so nothing of an earlier parse survives. After a failure `out` may be partly
// filled, so callers must go by the return value; `why` is written only on failure.
int ParseFigData(const void* data, size_t size, SFigData& out, std::string* why) {
  out = SFigData{};
  if (!data) return Fail(why, "no data");
  out.data = static_cast<const uint8_t*>(data);
  out.size = size;
  return ParseFigLayout(out.data, size, out, why) && CheckFigIndices(out, why) ? 1 : 0;
}

// The parameter is not clamped, so values outside 0 to 1 extrapolate. With p = 2, q = 6 and t =
// 0.25 the result is 3.
float FigLerp(float p, float q, float t) {
  // Each step is a float32 operation (no contraction), so every lerp rounds.
  const float d = q - p;
  const float s = d * t;
  return p + s;
}

// Parameter a joins neighbours, b joins those pairs and c joins the two halves. With a = 1, b = 0,
// c = 1 the halves give v[1] and v[5], and the result is v[5].
float FigBlend8(const float v[8], float a, float b, float c) {
  const float e = FigLerp(FigLerp(v[0], v[1], a), FigLerp(v[2], v[3], a), b);
  const float f = FigLerp(FigLerp(v[4], v[5], a), FigLerp(v[6], v[7], a), b);
  return FigLerp(e, f, c);
}

// Each half is a triangle of three variants: a moves between the first two and b moves towards the
// third, so at b = 1 parameter a no longer matters.
float FigBlend6(const float v[6], float a, float b, float c) {
  const float e = FigLerp(FigLerp(v[0], v[1], a), v[2], b);
  const float f = FigLerp(FigLerp(v[3], v[4], a), v[5], b);
  return FigLerp(e, f, c);
}

float FigBlend(const float* v, int count, float a, float b, float c) {
  if (count == 8) return FigBlend8(v, a, b, c);
  if (count == 6) return FigBlend6(v, a, b, c);
  return v[0];
}

// Gathers one axis of all variants at a time, since FigBlend wants its values side by side. The y
// of variant 2 is at byte 2 x 12 + 4 = 28. The local array limits `count` to 8.
Vec3 FigBlendVec3(const uint8_t* variants, int count, float a, float b, float c) {
  float out[3];
  for (int axis = 0; axis < 3; ++axis) {
    float v[8] = {};
    for (int k = 0; k < count; ++k) v[k] = LoadFloat(variants + 12 * size_t(k) + 4 * size_t(axis));
    out[axis] = FigBlend(v, count, a, b, c);
  }
  return {out[0], out[1], out[2]};
}

// Each field's variants lie together, so the fields start at 0, 12n, 24n and 36n bytes. With eight
// variants that is 0, 96, 192 and 288.
SFigHeaderBounds FigHeaderBounds(const SFigData& fig, float a, float b, float c) {
  const int n = fig.Variants();
  const uint8_t* at = fig.data + fig.boundsAt;
  SFigHeaderBounds out;
  out.centre = FigBlendVec3(at, n, a, b, c);
  out.min = FigBlendVec3(at + 12 * size_t(n), n, a, b, c);
  out.max = FigBlendVec3(at + 24 * size_t(n), n, a, b, c);
  float radius[8];
  for (int k = 0; k < n; ++k) radius[k] = LoadFloat(at + 36 * size_t(n) + 4 * size_t(k));
  out.radius = FigBlend(radius, n, a, b, c);
  return out;
}

void BlendFigPositions(const SFigData& fig, float a, float b, float c, float* out) {
  const int n = fig.Variants();
  const uint8_t* block = fig.data + fig.positionsAt;
  for (int32_t i = 0; i < fig.positionBlocks; ++i, block += StoredBlockSize(n), out += fig::kBlockFloats) {
    // Row r of variant v, lane k, at float r x 4n + 4v + k.
    for (int row = 0; row < 3; ++row)
      for (int lane = 0; lane < 4; ++lane) {
        float v[8];
        // With eight variants, row 1 of variant 2 in lane 3 is float 32 + 8 + 3 = 43, at byte 172.
        for (int k = 0; k < n; ++k) v[k] = LoadFloat(block + 4 * (size_t(row) * 4 * n + 4 * size_t(k) + lane));
        out[row * 4 + lane] = FigBlend(v, n, a, b, c);
      }
    for (int lane = 0; lane < 4; ++lane) out[12 + lane] = 1.0f;
  }
}

// Runs the full parse, index checks included, although only the bounds are used. The result is the
// stored bounds, not a box measured from the vertices as ReadFigMesh gives for a figure with
// positions.
int ReadFigureBounds(const void* data, size_t size, float a, float b, float c, SBoundingVolume& volume,
                     std::string* why) {
  SFigData fig;
  if (!ParseFigData(data, size, fig, why)) return 0;
  const SFigHeaderBounds bounds = FigHeaderBounds(fig, a, b, c);
  volume.centre = bounds.centre;
  volume.radius = bounds.radius;
  volume.min = bounds.min;
  volume.max = bounds.max;
  volume.flags |= SBoundingVolume::kSphereValid | SBoundingVolume::kBoxValid;
  return 1;
}

void SFigMesh::Clear() {
  surfaceParam = surfaceKind = 0;
  hasHeaderBounds = false;
  header = {};
  volume = {};
  positions.RemoveAll();
  normals.RemoveAll();
  texCoords.Clear();
  corners.Clear();
  pairs.Clear();
  indices.Clear();
  diffuse.RemoveAll();
  specular.RemoveAll();
}

// Does not clear `mesh` first: flag bits already in its volume survive, because the new ones are
// or-ed in. CFigure::ReadMesh clears it beforehand.
void ReadFigMesh(const SFigData& fig, float a, float b, float c, bool inPlace, SFigMesh& mesh) {
  mesh.surfaceParam = fig.surfaceParam;
  mesh.surfaceKind = fig.surfaceKind;
  const SFigHeaderBounds bounds = FigHeaderBounds(fig, a, b, c);
  mesh.hasHeaderBounds = fig.layout != EFigLayout::kHeaderless;
  mesh.header = mesh.hasHeaderBounds ? bounds : SFigHeaderBounds{};
  mesh.volume.centre = bounds.centre;
  mesh.volume.radius = bounds.radius;
  mesh.volume.min = bounds.min;
  mesh.volume.max = bounds.max;
  mesh.volume.flags |= SBoundingVolume::kSphereValid | SBoundingVolume::kBoxValid;

  mesh.positions.SetSize(fig.positionBlocks * int32_t(fig::kBlockFloats));
  BlendFigPositions(fig, a, b, c, mesh.positions.GetData());
  // Must follow the assignment of the stored bounds, which it replaces; without blocks there is
  // nothing to measure and they stand.
  if (fig.positionBlocks > 0)
    GetTLPipeline()->ComputeBounds(&mesh.volume, mesh.positions.GetData(), fig.positionBlocks);

  mesh.normals.SetSize(fig.normalBlocks * int32_t(fig::kBlockFloats));
  // Normals have one variant in every layout, so they are copied without blending.
  if (fig.normalBlocks)
    std::memcpy(mesh.normals.GetData(), fig.Normals(), fig::kNormalBlockSize * size_t(fig.normalBlocks));
  // One colour for each normal lane, so that a corner's normal number is also its colour number.
  mesh.diffuse.SetSize(fig.normalBlocks * 4);
  mesh.specular.SetSize(fig.normalBlocks * 4);
  const uint32_t specular = fig.layout == EFigLayout::kHeaderless ? 0xFF000000u : 0u;
  for (uint32_t& colour : mesh.diffuse) colour = 0;
  for (uint32_t& colour : mesh.specular) colour = specular;

  // Alignment is tested for each stream on its own, so with `inPlace` some may point into the file
  // while others are copies.
  mesh.texCoords.Use(fig.TexCoords(), fig.texCoords, inPlace);
  mesh.indices.Use(fig.Indices(), fig.indices, inPlace);
  mesh.corners.Use(fig.Corners(), fig.corners, inPlace);
  mesh.pairs.Use(fig.Pairs(), fig.pairs, inPlace);
}

void MirrorFigMesh(SFigMesh& mesh, int axis) {
  // Any axis but 1 mirrors x. Rows are four floats, so x is floats 0 to 3 of a block and y floats
  // 4 to 7.
  const int row = axis == 1 ? 1 : 0;
  for (CAArray<float>* blocks : {&mesh.positions, &mesh.normals})
    for (int i = 0; i + int(fig::kBlockFloats) <= blocks->GetSize(); i += int(fig::kBlockFloats))
      for (int lane = 0; lane < 4; ++lane) (*blocks)[i + row * 4 + lane] = -(*blocks)[i + row * 4 + lane];
  if (mesh.indices.Count() < 3) return;
  // Owned copies a stream that is in place, so the file's bytes are not written. The stream's
  // pointer can change here, and views of it must be set again.
  uint16_t* indices = mesh.indices.Owned();
  // A triangle 0, 1, 2 becomes 1, 0, 2.
  for (int32_t i = 0; i + 2 < mesh.indices.Count(); i += 3) std::swap(indices[i], indices[i + 1]);
}

SFigAssetResult CheckFigData(const void* data, int size, const char* entryName, SFigData& out) {
  char text[1024];
  if (!data) {
    std::snprintf(text, sizeof(text), "Can't open file \"%s\"\n", entryName ? entryName : "");
    return SFigAssetResult::Missing(text);
  }
  std::string why;
  // A negative size counts as 0, which the parser refuses as too short; a plain cast would make it
  // huge. The empty result means found.
  if (ParseFigData(data, size_t(size < 0 ? 0 : size), out, &why)) return {};
  std::snprintf(text, sizeof(text), "Damaged figure file \"%s\": %s.\n", entryName ? entryName : "", why.c_str());
  return SFigAssetResult::Damaged(text);
}

// A damaged entry is fatal even when the host named it, since only the missing status takes the
// refusal path.
int AcceptFigAsset(const SFigAssetResult& result, bool namedByHost) {
  if (result.Found()) return 1;
  if (result.status == EFigAssetStatus::kMissing && namedByHost) {
    LogChannel(kLogNet) << "The host named content this client lacks: " << result.text;
    return 0;
  }
  FatalError("%s", result.text.c_str());
}
