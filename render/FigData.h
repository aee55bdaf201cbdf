#pragma once
// Figure data (".fig"): the three layouts of a figure file, parsed and
// checked once here for every reader (the figure classes, the geometry
// manager and the bounds look-up), the blending of morphed values, and the
// mesh a read produces.
//
// A figure file is a little-endian byte block; its first three bytes choose
// the layout.
//
// "FIG" layouts. A 40-byte header: the magic ("FIG8", or "FIG" and any other
// byte), uint32 counts B (position blocks), N (normal blocks), T (texture
// coordinates), I (triangle indices), C (corners), P (lighting pairs), a
// reserved word that is not read, int32 surface parameter, int32 surface
// kind. Then the header bounds, the B position blocks, N normal blocks of 64
// bytes, T texture coordinates of 8 bytes, I triangle indices of 2 bytes, C
// corners of 6 bytes and P pairs of 4 bytes. "FIG8" stores eight variants of
// every morphed value, any other fourth byte one:
//   bounds  centre, box minimum, box maximum as vec3s, then the radius; in
//           "FIG8" each vec3 is eight consecutive vec3 variants and the radius
//           eight floats (320 bytes), else 40 bytes.
//   blocks  no w row: in "FIG8" 384 bytes, the x row (four floats) of variant
//           0, then of variants 1 to 7, then the y rows of the eight variants,
//           then the z rows; else 48 bytes, x row, y row, z row.
//
// Headerless layout (no magic; six variants): int32 surface parameter, int32
// surface kind, the bounds as above in six variants (240 bytes), then each
// stream after its own uint32 count: position blocks (288 bytes, rows as in
// "FIG8" with six variants), normal blocks, texture coordinates, 52-byte
// records that are skipped, corners, lighting pairs, and last the triangle
// indices.
//
// Blending with morph parameters a, b, c and lerp(p, q, t) = p + (q - p) t,
// each lerp rounded to float32:
//   eight  lerp(lerp(lerp(V0, V1, a), lerp(V2, V3, a), b),
//               lerp(lerp(V4, V5, a), lerp(V6, V7, a), b), c)
//   six    lerp(lerp(lerp(V0, V1, a), V2, b), lerp(lerp(V3, V4, a), V5, b), c)
// so variant k of eight is the corner a = k & 1, b = k & 2, c = k & 4.
//
// What a file must hold to be read (a file failing any is damaged): every
// stream lies inside the data; I is a multiple of 3; C is at most 65536 (a
// triangle index is 16 bits); every triangle index names a corner; every
// corner names a position (below 4B), a normal slot (below 4N: the colour
// arrays hold four per normal block) and a texture coordinate (below T);
// every lighting pair names a position and a normal slot.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/AArray.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "render/BoundingVolume.h"
#include "render/TLPipeline.h"

enum class EFigLayout : int32_t {
  kSingle,      // "FIG" and any fourth byte but '8'
  kEight,       // "FIG8"
  kHeaderless,  // older files, six variants
};

// One corner: an output vertex of drawing.
struct SFigCorner {
  uint16_t position;
  uint16_t normal;  // also the slot of its diffuse and specular colour
  uint16_t texCoord;
};
static_assert(sizeof(SFigCorner) == 6);

struct SFigTexCoord {
  float u, v;
};
static_assert(sizeof(SFigTexCoord) == 8);

// The bounds a figure file stores in its header (box corners are offsets
// from the centre).
struct SFigHeaderBounds {
  Vec3 centre = {0, 0, 0};
  Vec3 min = {0, 0, 0};
  Vec3 max = {0, 0, 0};
  float radius = 0;
};

namespace fig {
constexpr size_t kHeaderSize = 40;
constexpr size_t kBlockFloats = 16;  // a position or normal block in memory
constexpr size_t kNormalBlockSize = 64;
constexpr size_t kLegacyRecordSize = 52;
constexpr uint32_t kMaxCorners = 65536;
}  // namespace fig

// A checked figure file: its layout, counts and where each stream lies.
struct SFigData {
  const uint8_t* data = nullptr;
  size_t size = 0;
  EFigLayout layout = EFigLayout::kSingle;
  int32_t surfaceParam = 0;
  int32_t surfaceKind = 0;
  int32_t positionBlocks = 0, normalBlocks = 0, texCoords = 0, indices = 0, corners = 0, pairs = 0;
  // Byte offsets of the header bounds and of each stream; `end` is one past
  // the last byte read.
  size_t boundsAt = 0, positionsAt = 0, normalsAt = 0, texCoordsAt = 0, indicesAt = 0, cornersAt = 0, pairsAt = 0,
         end = 0;

  // 1, 6 or 8.
  int Variants() const;
  const uint8_t* Normals() const { return data + normalsAt; }
  const uint8_t* TexCoords() const { return data + texCoordsAt; }
  const uint8_t* Indices() const { return data + indicesAt; }
  const uint8_t* Corners() const { return data + cornersAt; }
  const uint8_t* Pairs() const { return data + pairsAt; }
};

// Parses and checks a figure file; 1 when it can be read, else 0 with the
// reason in `why` (when not null).
int ParseFigData(const void* data, size_t size, SFigData& out, std::string* why = nullptr);

float FigLerp(float p, float q, float t);
float FigBlend8(const float v[8], float a, float b, float c);
float FigBlend6(const float v[6], float a, float b, float c);
// `count` variants: 1 (taken as stored), 6 or 8.
float FigBlend(const float* v, int count, float a, float b, float c);
// A vec3 stored as `count` consecutive variants (12 bytes each, unaligned
// bytes allowed), blended.
Vec3 FigBlendVec3(const uint8_t* variants, int count, float a, float b, float c);

// The header bounds blended for (a, b, c).
SFigHeaderBounds FigHeaderBounds(const SFigData& fig, float a, float b, float c);
// The position blocks blended for (a, b, c) into 16 floats a block (x, y, z
// rows, w row 1.0); `out` holds 16 x positionBlocks floats.
void BlendFigPositions(const SFigData& fig, float a, float b, float c, float* out);

// The bounds look-up without loading: checks the file, then fills the
// volume's centre, radius and box from the blended header bounds and sets
// bits 0 and 1, leaving its other flag bits and further floats as they were.
// 0 (volume untouched) for a damaged file.
int ReadFigureBounds(const void* data, size_t size, float a, float b, float c, SBoundingVolume& volume,
                     std::string* why = nullptr);

// One stream of a mesh: used in place in the figure data, or an owned copy.
// In-place use needs the data aligned for the type; misaligned data is
// copied (archives hand out entries at any offset).
template <class T>
class CFigStream {
 public:
  const T* Data() const { return m_Data; }
  int32_t Count() const { return m_Count; }
  bool InPlace() const { return m_Data && m_Data != m_Own.GetData(); }

  void Use(const uint8_t* bytes, int32_t count, bool inPlace) {
    m_Count = count;
    if (inPlace && reinterpret_cast<uintptr_t>(bytes) % alignof(T) == 0) {
      m_Own.RemoveAll();
      m_Data = count ? reinterpret_cast<const T*>(bytes) : nullptr;
      return;
    }
    m_Own.SetSize(count);
    if (count) std::memcpy(m_Own.GetData(), bytes, sizeof(T) * size_t(count));
    m_Data = count ? m_Own.GetData() : nullptr;
  }
  // The stream as an owned array (copied first when it was in place).
  T* Owned() {
    if (InPlace()) Use(reinterpret_cast<const uint8_t*>(m_Data), m_Count, false);
    return m_Own.GetData();
  }
  void Clear() {
    m_Own.RemoveAll();
    m_Data = nullptr;
    m_Count = 0;
  }

 private:
  const T* m_Data = nullptr;
  int32_t m_Count = 0;
  CAArray<T> m_Own;
};

// What a figure read produces for one set of morph parameters: blended
// position blocks, normal blocks, the four other streams (owned, or in place
// for the map-loaded figures), the two colour arrays (four entries per normal
// block), the bounds and the surface words.
struct SFigMesh {
  int32_t surfaceParam = 0;
  int32_t surfaceKind = 0;
  // The FIG layouts keep their header bounds; the headerless layout's bounds
  // go to the volume only.
  bool hasHeaderBounds = false;
  SFigHeaderBounds header;
  SBoundingVolume volume;
  CAArray<float> positions;  // 16 floats a block
  CAArray<float> normals;    // 16 floats a block, the fourth row as stored
  CFigStream<SFigTexCoord> texCoords;
  CFigStream<SFigCorner> corners;
  CFigStream<STLLightingPair> pairs;
  CFigStream<uint16_t> indices;
  CAArray<uint32_t> diffuse;   // not filled by the read (lighting writes it)
  CAArray<uint32_t> specular;  // 0xFF000000 after a headerless read

  int32_t PositionBlockCount() const { return positions.GetSize() / int32_t(fig::kBlockFloats); }
  int32_t NormalBlockCount() const { return normals.GetSize() / int32_t(fig::kBlockFloats); }
  void Clear();
};

// Reads checked figure data into `mesh` for (a, b, c): surface words, header
// bounds into the volume (bits 0 and 1), the blended positions (whose box
// then replaces the volume's bounds when there are any), the normals and the
// colour arrays; the other four streams are copied, or with `inPlace` used
// in place where aligned (the data must then outlive the mesh).
void ReadFigMesh(const SFigData& fig, float a, float b, float c, bool inPlace, SFigMesh& mesh);
// Negates the x (axis 0) or y (axis 1) row of every position and normal
// block and swaps the first two indices of every triangle, so that the
// winding stays front-facing. Twice restores the mesh.
void MirrorFigMesh(SFigMesh& mesh, int axis);

// The outcome of looking up a figure, skeleton or model that an object
// needs, for the caller to act on.
enum class EFigAssetStatus : int32_t { kFound, kMissing, kDamaged };
struct SFigAssetResult {
  EFigAssetStatus status = EFigAssetStatus::kFound;
  CString text;  // for a failure, the message that names the entry

  bool Found() const { return status == EFigAssetStatus::kFound; }
  static SFigAssetResult Missing(const CString& text) { return {EFigAssetStatus::kMissing, text}; }
  static SFigAssetResult Damaged(const CString& text) { return {EFigAssetStatus::kDamaged, text}; }
};
// Checks figure data found (or not) under `entryName`: missing for null
// data, damaged (with the reason, naming the entry) when it cannot be read.
SFigAssetResult CheckFigData(const void* data, int size, const char* entryName, SFigData& out);
// What a loader does with a look-up's result: 1 when found. A damaged entry
// of the game's own content ends the program with its text. A missing one
// ends it too, unless the host of a network game named it (`namedByHost`):
// then this client cannot show what the host sent, so the host's input is
// refused (logged on NET, 0) and the caller ends the connection.
int AcceptFigAsset(const SFigAssetResult& result, bool namedByHost);
