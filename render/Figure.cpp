/*
 * Gives figures their geometry, saves and restores them, and projects and rasterizes their
 * triangles. CFigure keeps views, a pointer and a count each, into an SFigMesh held by the loaded
 * classes. LoadData goes through Dispatch, which parses the file and calls the class's reader;
 * that fills the mesh, and UseMesh points the views at it. Whatever moves or frees a mesh array
 * must therefore set the views again before they are used. CFigureLoaded copies its data, while
 * CFigureMapLoaded may point into the file's bytes, which must then outlive it.
 */
#include "render/Figure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/Save.h"
#include "render/FigureHalf.h"
#include "render/GraphicsProcessor.h"
#include "render/TLPipeline.h"

// ---------------------------------------------------------------------------
// CFigure

CFigure::CFigure() { Init(); }

CFigure::~CFigure() {
  if (m_ClientHalf) {
    // The back pointer is cut before the release, because the half may live on through other
    // references and must not point at a destroyed figure.
    m_ClientHalf->m_Figure = nullptr;
    m_ClientHalf->Release();
    m_ClientHalf = nullptr;
  }
}

// Drops the client half without releasing it, so it must not run while one is attached: its
// reference would be lost and its back pointer would stay. Names, vertex offsets and colour arrays
// are left alone.
int CFigure::Init() {
  m_HeaderRadius = 0;
  m_ClientHalf = nullptr;  // a reset, not a release
  m_Flags = 0;
  m_SurfaceParam = m_SurfaceKind = 0;
  m_Positions = {};
  m_Normals = {};
  m_TexCoords = {};
  m_Corners = {};
  m_Pairs = {};
  m_Indices = {};
  m_TextureOffset[0] = m_TextureOffset[1] = 0;
  m_Spare = 0;
  m_UnlitDiffuse = m_UnlitSpecular = 0xFFFFFFFFu;
  m_Volume = SBoundingVolume{};
  return 1;
}

// Empties the views but not the mesh behind them; the loaded classes clear that in their own
// Clear. Resetting the flags lets a later LoadData read again.
void CFigure::Clear() {
  m_Name.clear();
  m_Folder.clear();
  m_VertexOffsets.RemoveAll();
  m_Diffuse.RemoveAll();
  m_Specular.RemoveAll();
  m_Positions = {};
  m_Normals = {};
  m_TexCoords = {};
  m_Corners = {};
  m_Pairs = {};
  m_Indices = {};
  m_SurfaceParam = m_SurfaceKind = 0;
  m_Owner = nullptr;
  Set3DClientSpecific(nullptr);
  m_Flags = 0;
}

// Takes a reference on the new half and gives up the one on the old. Passing the current half
// changes nothing, and null detaches.
void CFigure::Set3DClientSpecific(CFigureSpecific* half) {
  if (half == m_ClientHalf) return;
  if (half) {
    half->AddRef();
    half->m_Figure = this;
  }
  CFigureSpecific* old = m_ClientHalf;
  // The member is switched before the old half is released, so that the figure no longer refers to
  // it if the release destroys it.
  m_ClientHalf = half;
  if (old) {
    old->m_Figure = nullptr;
    old->Release();
  }
}

// Keeps a copy of the matrix in the figure, taken after the base class has updated the transform.
void CFigure::UpdateWorldTransform(const CQuaternion& parent, const Vec3& parentPosition) {
  CBase3D::UpdateWorldTransform(parent, parentPosition);
  float m[4][4];
  GetWorldMatrix(m);
  std::memcpy(m_WorldMatrix, m, sizeof(m_WorldMatrix));
}

namespace {

// The count is in elements, not bytes. An empty view writes only its count and its data pointer is
// not touched.
template <class T>
void WriteStream(CSave& stream, const SFigView<T>& view, size_t elementSize) {
  stream.Write<uint32_t>(uint32_t(view.count));
  if (view.count > 0) stream.Write(view.data, uint32_t(elementSize * size_t(view.count)));
}

void WriteVec3(CSave& stream, const Vec3& v) {
  for (float f : {v.x, v.y, v.z}) stream.Write<float>(f);
}

}  // namespace

// The order of the fields is the order in which LoadTransform reads them, so the two must change
// together. Positions are saved as full 64-byte blocks, already blended, so a restore needs no
// morph parameters.
void CFigure::SaveTransform(CSave& stream) {
  stream.Write<uint32_t>(uint32_t(m_Name.size()));
  if (!m_Name.empty()) stream.Write(m_Name.data(), uint32_t(m_Name.size()));
  WriteStream(stream, m_Positions, 64);
  WriteStream(stream, m_Normals, 64);
  WriteStream(stream, m_TexCoords, sizeof(SFigTexCoord));
  // An empty count in the place of the stream that LoadTransform reads and drops.
  stream.Write<uint32_t>(0);
  WriteStream(stream, m_Corners, sizeof(SFigCorner));
  WriteStream(stream, m_Pairs, sizeof(STLLightingPair));
  WriteStream(stream, m_Indices, sizeof(uint16_t));
  WriteVec3(stream, m_HeaderCentre);
  WriteVec3(stream, m_HeaderMin);
  WriteVec3(stream, m_HeaderMax);
  stream.Write<float>(m_HeaderRadius);
  stream.Write<int32_t>(m_SurfaceParam);
  stream.Write<int32_t>(m_SurfaceKind);
}

// The four views are copied as pointers, so both figures share the arrays and these must outlive
// this figure too. The texture offset is not taken over but starts at zero.
void CFigure::CopyFigure(const CFigure& other) {
  Copy(other);
  m_Name = other.m_Name;
  m_TexCoords = other.m_TexCoords;
  m_Corners = other.m_Corners;
  m_Pairs = other.m_Pairs;
  m_Indices = other.m_Indices;
  m_Spare = other.m_Spare;
  m_HeaderCentre = other.m_HeaderCentre;
  m_HeaderMin = other.m_HeaderMin;
  m_HeaderMax = other.m_HeaderMax;
  m_HeaderRadius = other.m_HeaderRadius;
  m_SurfaceParam = other.m_SurfaceParam;
  m_SurfaceKind = other.m_SurfaceKind;
  m_TextureOffset[0] = m_TextureOffset[1] = 0;
}

// The base class has no mesh to fill, so it ignores the data and only marks itself loaded.
int CFigure::LoadData(const void*, size_t, float, float, float) {
  m_Flags |= kDataLoaded;
  return 1;
}

template <class Reader>
int CFigure::Dispatch(const void* data, size_t size, float a, float b, float c, Reader&& reader) {
  // A loaded figure reports success without looking at the data, so loading other data needs a
  // Clear first. A failed parse leaves the flag unset and the mesh untouched, and the load can be
  // tried again.
  if (m_Flags & kDataLoaded) return 1;
  SFigData fig;
  if (!data || !ParseFigData(data, size, fig)) return 0;
  // Through the virtual readers, so each class reaches its own.
  if (fig.layout == EFigLayout::kHeaderless)
    reader.ReadLegacy(fig, a, b, c);
  else
    reader.ReadFig(fig, a, b, c);
  m_Flags |= kDataLoaded;
  return 1;
}

void CFigure::ReadMesh(SFigMesh& mesh, const SFigData& fig, float a, float b, float c, bool inPlace) {
  // Clearing first keeps old volume flags out of the new mesh. From here until UseMesh the
  // figure's views may point at freed arrays.
  mesh.Clear();
  ReadFigMesh(fig, a, b, c, inPlace, mesh);
  UseMesh(mesh);
}

void CFigure::UseMesh(SFigMesh& mesh) {
  m_SurfaceParam = mesh.surfaceParam;
  m_SurfaceKind = mesh.surfaceKind;
  // The FIG layouts keep their header bounds; the older layout's go to the
  // volume only.
  if (mesh.hasHeaderBounds) {
    m_HeaderCentre = mesh.header.centre;
    m_HeaderMin = mesh.header.min;
    m_HeaderMax = mesh.header.max;
    m_HeaderRadius = mesh.header.radius;
  }
  // The bounds' own bits are set; the bits a part's name brought stay.
  const uint32_t kept = m_Volume.flags;
  // The assignment replaces the flags as well, which is why the old ones were saved and are or-ed
  // back in.
  m_Volume = mesh.volume;
  m_Volume.flags |= kept;
  // Positions and normals stay in the mesh, so it must not resize them while these views are in
  // use.
  m_Positions.Set(mesh.positions.GetData(), mesh.PositionBlockCount());
  m_Normals.Set(mesh.normals.GetData(), mesh.NormalBlockCount());
  m_TexCoords.Set(mesh.texCoords.Data(), mesh.texCoords.Count());
  m_Corners.Set(mesh.corners.Data(), mesh.corners.Count());
  m_Pairs.Set(mesh.pairs.Data(), mesh.pairs.Count());
  m_Indices.Set(mesh.indices.Data(), mesh.indices.Count());
  // The colour arrays change hands without a copy, and the figure's old ones, now in the mesh, are
  // freed below. The mesh needs new colour arrays before another UseMesh, or the figure would
  // receive empty ones.
  m_Diffuse.Swap(mesh.diffuse);
  m_Specular.Swap(mesh.specular);
  mesh.diffuse.RemoveAll();
  mesh.specular.RemoveAll();
}

// Copies the offsets, so the caller's array may go afterwards. A count of zero or less removes
// them, and OffsetPositions then returns the stored blocks.
void CFigure::SetVertexOffsets(const Vec3* offsets, int32_t count) {
  count = std::max(count, 0);
  m_VertexOffsets.SetSize(count);
  for (int32_t i = 0; i < count; ++i) m_VertexOffsets[i] = offsets[i];
}

// Measures the stored positions without the vertex offsets. A figure without blocks keeps the
// bounds it has.
void CFigure::RecomputeBounds() {
  if (m_Positions.count > 0) GetTLPipeline()->ComputeBounds(&m_Volume, m_Positions.data, m_Positions.count);
}

// Only widens the box it is given, so several figures can be gathered into one; the caller must
// set the starting values.
void CFigure::GetWorldBox(float& maxX, float& maxY, float& maxZ, float& minX, float& minY, float& minZ) const {
  const Vec3& p = m_LocalPosition;
  // Compares squares to avoid a root: 1e8 is 10000 squared, so a figure whose local position is
  // farther out than that leaves the box unchanged.
  if (p.x * p.x + p.y * p.y + p.z * p.z > 1e8f) return;
  float m[4][4];
  GetWorldMatrix(m);
  const Vec3 lo = m_Volume.BoxMin(), hi = m_Volume.BoxMax();
  for (int k = 0; k < 8; ++k) {
    // The bits of k choose the corner: k = 5 takes the high x, low y and high z. All eight are
    // needed, since under a rotation any of them can be the extreme one.
    const float x = (k & 1) ? hi.x : lo.x, y = (k & 2) ? hi.y : lo.y, z = (k & 4) ? hi.z : lo.z;
    // Points are row vectors here, with the translation in the fourth row of the matrix.
    const float wx = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
    const float wy = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
    const float wz = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
    maxX = std::max(maxX, wx);
    maxY = std::max(maxY, wy);
    maxZ = std::max(maxZ, wz);
    minX = std::min(minX, wx);
    minY = std::min(minY, wy);
    minZ = std::min(minZ, wz);
  }
}

// Returns the stored blocks when there is nothing to add, else a moved copy in `scratch`. The
// result may point into `scratch`, which must live as long as the pointer is used.
const float* CFigure::OffsetPositions(CAArray<float>& scratch) const {
  const int32_t offsets = m_VertexOffsets.GetSize();
  if (offsets == 0 || m_Positions.count == 0) return m_Positions.data;
  const int32_t floats = m_Positions.count * 16;
  scratch.SetSize(floats);
  std::memcpy(scratch.GetData(), m_Positions.data, sizeof(float) * size_t(floats));
  // Offsets past the last block's lanes have no vertex to move.
  const int32_t n = std::min(offsets, m_Positions.count * 4);
  for (int32_t k = 0; k < n; ++k) {
    // Vertex 6 is lane 2 of block 1, so its x is float 16 + 2 = 18, with y at 22 and z at 26.
    float* lane = scratch.GetData() + (k / 4) * 16 + k % 4;
    lane[0] += m_VertexOffsets[k].x;
    lane[4] += m_VertexOffsets[k].y;
    lane[8] += m_VertexOffsets[k].z;
  }
  return scratch.GetData();
}

int32_t CFigure::ProjectPositions(const float matrix[16], float* out, const STLProjection& projection) const {
  if (m_Positions.count == 0) return 0;
  CAArray<float> scratch;
  GetTLPipeline()->ProjectPositions(matrix, OffsetPositions(scratch), out, m_Positions.count, projection);
  return VertexCount();
}

// Returns the vertex count whether or not anything was drawn.
int32_t CFigure::RasterizeTriangles(IGraphicsProcessor* graphics, const float* projected,
                                    SShadowTriangle& record) const {
  if (graphics && projected)
    RasterizeMeshTriangles(*graphics, projected, VertexCount(), m_TexCoords.data, m_TexCoords.count, m_Corners.data,
                           m_Corners.count, m_Indices.data, m_Indices.count, record);
  return VertexCount();
}

namespace {

struct STexel {
  int32_t u, v;
};

// Shared by every mesh and only grown, so that the shadow pass allocates
// nothing once it is large enough. Main thread only.
CAArray<STexel>& TexelScratch() {
  static CAArray<STexel> scratch;
  return scratch;
}

}  // namespace

// Tests every index against the counts passed in, because its arguments are bare arrays that need
// not come from a parsed file. A triangle with a bad index is left out and the rest are still
// drawn.
void RasterizeMeshTriangles(IGraphicsProcessor& graphics, const float* projected, int32_t vertexCount,
                            const SFigTexCoord* texCoords, int32_t texCoordCount, const SFigCorner* corners,
                            int32_t cornerCount, const uint16_t* indices, int32_t indexCount, SShadowTriangle& record) {
  if (!projected || !texCoords || !corners || !indices) return;
  CAArray<STexel>& texels = TexelScratch();
  // The array may be longer than this mesh needs, so later tests go by texCoordCount and not by
  // its size.
  if (texels.GetSize() < texCoordCount) texels.SetSize(texCoordCount);
  // Converted once for each coordinate, however many corners share it. A u of 0.5 gives 127.5,
  // which rounds away from zero to 128; values outside 0 to 1 are not clamped.
  for (int32_t i = 0; i < texCoordCount; ++i)
    texels[i] = {int32_t(std::lround(texCoords[i].u * 255.0f)), int32_t(std::lround(texCoords[i].v * 255.0f))};
  // A remainder of one or two indices at the end is ignored.
  for (int32_t t = 0; t + 2 < indexCount; t += 3) {
    bool whole = true;
    for (int k = 0; k < 3; ++k) {
      const uint16_t at = indices[t + k];
      // The order matters: the corner number must be proved in range before the corner is read.
      whole = at < cornerCount && corners[at].position < vertexCount && corners[at].texCoord < texCoordCount;
      if (!whole) break;
      const SFigCorner& c = corners[at];
      // Only the corners are written; the selector stays as the caller set it. If a later corner
      // fails, this partial record is not drawn, and the next whole triangle overwrites all three
      // corners.
      record.corners[k] = {projected[2 * c.position], projected[2 * c.position + 1], texels[c.texCoord].u,
                           texels[c.texCoord].v};
    }
    if (!whole) continue;
    if (record.selector != 0)
      graphics.RasterizeTriangleAlt(record);
    else
      graphics.RasterizeTriangle(record);
  }
}

// ---------------------------------------------------------------------------
// CFigureLoaded

CFigureLoaded::~CFigureLoaded() { m_Mesh.Clear(); }

// The mesh is freed first and the base class then drops the views into it.
void CFigureLoaded::Clear() {
  m_Mesh.Clear();
  CFigure::Clear();
}

// Passes itself as the reader, so that Dispatch calls this class's ReadFig or ReadLegacy.
int CFigureLoaded::LoadData(const void* data, size_t size, float a, float b, float c) {
  return Dispatch(data, size, a, b, c, *this);
}

// Reads with copies, so the file's bytes may be freed once the load returns.
void CFigureLoaded::ReadFig(const SFigData& fig, float a, float b, float c) { ReadMesh(m_Mesh, fig, a, b, c, false); }
void CFigureLoaded::ReadLegacy(const SFigData& fig, float a, float b, float c) {
  ReadMesh(m_Mesh, fig, a, b, c, false);
}

// Adopts a mesh already filled in m_Mesh. The loaded flag keeps a later LoadData from replacing
// it, and the colours are marked stale because the arrays are new.
void CFigureLoaded::TakeMesh() {
  UseMesh(m_Mesh);
  m_Flags = (m_Flags & ~kColoursValid) | kDataLoaded;
}

void CFigureLoaded::MirrorX() {
  MirrorFigMesh(m_Mesh, 0);
  // Positions and normals are negated where they lie, so their views still hold. The index view is
  // set again because mirroring may move that stream to an owned copy.
  m_Indices.Set(m_Mesh.indices.Data(), m_Mesh.indices.Count());
}

void CFigureLoaded::MirrorY() {
  MirrorFigMesh(m_Mesh, 1);
  m_Indices.Set(m_Mesh.indices.Data(), m_Mesh.indices.Count());
}

namespace {

// Reads a counted stream of `elementSize`-byte elements, refusing a count
// that passes the bytes left.
bool ReadCounted(CSave& stream, uint32_t elementSize, std::vector<uint8_t>& out, uint32_t& count) {
  count = 0;
  if (!stream.Read(count)) return false;
  // The position is capped at the size so that the subtraction cannot wrap below zero.
  const uint32_t left = stream.GetSize() - std::min(stream.GetPosition(), stream.GetSize());
  // Dividing the bytes left avoids a product that could overflow: with 100 bytes left and 64-byte
  // elements, only a count of 0 or 1 passes. The test comes before the resize, so a false count
  // cannot cause a huge allocation.
  if (count > left / elementSize) {
    count = 0;
    return false;
  }
  out.resize(size_t(count) * elementSize);
  return out.empty() || stream.Read(out.data(), uint32_t(out.size())) == out.size();
}

}  // namespace

namespace {

void Append(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

}  // namespace

// Everything is read into locals, and the figure changes only after the rebuilt image has parsed,
// so a refused record leaves it untouched.
void CFigureLoaded::LoadTransform(CSave& stream) {
  uint32_t nameLength = 0;
  std::vector<uint8_t> name, positions, normals, texCoords, skipped, corners, pairs, indices;
  uint32_t b = 0, n = 0, t = 0, s = 0, cc = 0, p = 0, i = 0;
  // Reads in the order SaveTransform writes, and the first failure stops the chain. The skipped
  // stream is counted in single bytes.
  bool ok = ReadCounted(stream, 1, name, nameLength) && ReadCounted(stream, 64, positions, b) &&
            ReadCounted(stream, 64, normals, n) && ReadCounted(stream, sizeof(SFigTexCoord), texCoords, t) &&
            ReadCounted(stream, 1, skipped, s) && ReadCounted(stream, sizeof(SFigCorner), corners, cc) &&
            ReadCounted(stream, sizeof(STLLightingPair), pairs, p) && ReadCounted(stream, sizeof(uint16_t), indices, i);
  // Centre, minimum, maximum and radius, in the order of the file's bounds, so they can be
  // appended in one piece.
  float bounds[10] = {};
  int32_t words[2] = {};
  for (float& f : bounds) ok = ok && stream.Read(f);
  for (int32_t& w : words) ok = ok && stream.Read(w);
  if (!ok) return;  // a short record leaves the figure as it was

  // The record is the figure as drawn: put it in the single-variant file
  // layout, so that the one check of figure data (every index inside its
  // stream) guards a restored figure too, and read it like a file.
  std::vector<uint8_t> image;
  // The first word is stored as the bytes F, I, G, 1, and any fourth byte but 8 selects one
  // variant. The counts follow the file header's order, with indices before corners, not the order
  // of the record.
  const uint32_t header[10] = {0x31474946u, b, n, t, i, cc, p, 0, uint32_t(words[0]), uint32_t(words[1])};
  Append(image, header, sizeof(header));
  Append(image, bounds, sizeof(bounds));
  // Only 48 of each 64 bytes go in, because the file layout has no w row; blending writes it back
  // as 1.0.
  for (uint32_t k = 0; k < b; ++k) Append(image, positions.data() + size_t(k) * 64, 48);  // x, y, z rows
  Append(image, normals.data(), normals.size());
  Append(image, texCoords.data(), texCoords.size());
  // The record holds the indices last, but this layout wants them before the corners.
  Append(image, indices.data(), indices.size());
  Append(image, corners.data(), corners.size());
  Append(image, pairs.data(), pairs.size());
  SFigData fig;
  if (!ParseFigData(image.data(), image.size(), fig)) return;
  // The morph parameters have no effect on a single variant. The streams must be copied, since the
  // image is a local that ends with this call.
  ReadMesh(m_Mesh, fig, 0, 0, 0, false);
  m_Name.assign(name.begin(), name.end());
  m_Flags = (m_Flags & ~kColoursValid) | kDataLoaded;
}

// ---------------------------------------------------------------------------
// CFigureMapLoaded

CFigureMapLoaded::~CFigureMapLoaded() { m_Mesh.Clear(); }

void CFigureMapLoaded::Clear() {
  m_Mesh.Clear();
  CFigure::Clear();
}

int CFigureMapLoaded::LoadData(const void* data, size_t size, float a, float b, float c) {
  return Dispatch(data, size, a, b, c, *this);
}

// Allows use in place, so the file's bytes must stay valid while the figure uses them. Positions,
// normals and misaligned streams are still copies.
void CFigureMapLoaded::ReadFig(const SFigData& fig, float a, float b, float c) { ReadMesh(m_Mesh, fig, a, b, c, true); }
void CFigureMapLoaded::ReadLegacy(const SFigData& fig, float a, float b, float c) {
  ReadMesh(m_Mesh, fig, a, b, c, true);
}

// ---------------------------------------------------------------------------
// Matrices

void TransformPoint3x4(float out[3], const float m[3][4], const float point[3]) {
  // The point is read before anything is written, so `out` may be the same array. Here points are
  // column vectors, with the translation in the fourth column.
  const float x = point[0], y = point[1], z = point[2];
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3];
}

// Divides the cofactors of the 3x3 part by its determinant. Returns 0 with `out` untouched when
// the determinant is exactly zero. The fourth row of `m` is not read and is taken as 0, 0, 0, 1.
int InvertAffine3x4(float out[4][4], const float m[4][4]) {
  // These first-row cofactors serve twice: for the determinant and as the first column of the
  // inverse.
  const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  if (det == 0.0f) return 0;
  const float inv = 1.0f / det;
  float r[3][3];
  r[0][0] = c00 * inv;
  r[1][0] = c01 * inv;
  r[2][0] = c02 * inv;
  r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
  r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
  r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
  r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
  r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
  r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[i][j] = r[i][j];
    // The new translation is the old one taken through the inverse and negated: a scale of 2 with
    // an x translation of 6 gives 0.5 and -3. The old translation is still read after rows of
    // `out` are written, so `out` must not be the same array as `m`.
    out[i][3] = -(r[i][0] * m[0][3] + r[i][1] * m[1][3] + r[i][2] * m[2][3]);
  }
  out[3][0] = out[3][1] = out[3][2] = 0;
  out[3][3] = 1;
  return 1;
}
