/*
 * Packs the geometry of many named parts into six shared arrays (positions, normals, texture
 * coordinates, corners, pairs, indices), where a part is only a record of its first element and
 * count in each. Adding a part appends to the arrays, and removing one closes the gaps and shifts
 * the records behind it. To draw, a caller first has the colour arrays filled by lighting or by a
 * flat colour, then passes them to a draw call, which points a mesh description at the part's
 * ranges and hands it to the device. The draw leaves a screen rectangle in the part's view, and
 * the container's screen bounds are merged from those rectangles. Device access goes through the
 * manager, so a container without one can still light and project but not draw.
 */
#include "render/GeometryContainer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/FatalError.h"
#include "render/DXDirect3D.h"
#include "render/Figure.h"
#include "render/FigureHalf.h"
#include "render/GeometryManager.h"
#include "render/GraphicsProcessor.h"
#include "render/Material.h"
#include "render/ModelResourceEntry.h"

namespace {

// Shared by every container and only grown, so that drawing allocates
// nothing once they are large enough. Main thread only.
CAArray<SPositionBlock>& DisplacedScratch() {
  static CAArray<SPositionBlock> scratch;
  return scratch;
}

// The floats of block `first` on; null for an array never filled.
const float* BlockFloats(const CAArray<SPositionBlock>& array, uint32_t first) {
  // The offset is added before the cast because `first` counts blocks, not floats: a block is
  // sixteen floats, so block 2 begins at float 32.
  return array.GetData() ? reinterpret_cast<const float*>(array.GetData() + first) : nullptr;
}

// Never shrinks, so the array may be longer than the part now in it; users go by the part's own
// block count, not by GetSize.
void GrowTo(CAArray<SPositionBlock>& array, int32_t size) {
  if (array.GetSize() < size) array.SetSize(size);
}

// Records where the items land and how many there are. With 10 elements present and a count of 4,
// `first` becomes 10, `stored` 4 and the size 14. A negative count is stored as 0, and an empty
// range still gets the current end as its `first`.
template <class T>
void AppendRange(CAArray<T>& array, const T* items, int32_t count, uint32_t& first, uint32_t& stored) {
  first = uint32_t(array.GetSize());
  stored = uint32_t(std::max(count, 0));
  if (stored == 0) return;
  array.SetSize(array.GetSize() + int32_t(stored));
  // GetData is asked again after SetSize, since growing may move the storage.
  std::memcpy(static_cast<void*>(array.GetData() + first), items, sizeof(T) * stored);
}

// An empty range can have a `first` equal to the array's size, which is no element, so RemoveAt is
// skipped for it.
void RemoveRange(auto& array, uint32_t first, uint32_t count) {
  if (count) array.RemoveAt(int32_t(first), int32_t(count));
}

}  // namespace

const SPartView* IGeometry::FindView(const CString& name) const {
  auto it = m_Views.find(name);
  return it != m_Views.end() ? &it->second : nullptr;
}

CGeometryContainer::CGeometryContainer(CGeometryManager* manager, const CString& name, float first, float second,
                                       float third, CModelResourceEntry* model)
    : m_Morph{first, second, third},
      m_Manager(manager),
      m_Model(model),
      m_Pipeline(manager ? manager->GetPipeline() : GetTLPipeline()) {
  m_ModelName = name;
  // Paired with Forget in the destructor; the manager knows the container for as long as both are
  // joined.
  if (m_Manager) m_Manager->Adopt(this);
}

CGeometryContainer::~CGeometryContainer() {
  if (m_Manager) m_Manager->Forget(this);
}

// Afterwards the destructor no longer calls Forget, LoadPart gives 0 for a part not yet held, and
// drawing returns 2. The pipeline is replaced too, because the old one came from the manager;
// lighting and projection go on with the new one.
void CGeometryContainer::DetachManager() {
  m_Manager = nullptr;
  m_Pipeline = GetTLPipeline();
}

// Only the three values change; parts already in the arrays keep the positions they were added
// with.
void CGeometryContainer::SetMorph(float first, float second, float third) {
  m_Morph[0] = first;
  m_Morph[1] = second;
  m_Morph[2] = third;
}

// Merges the views' rectangles: {10, 20, 50, 60} and {30, 5, 90, 40} give {10, 5, 90, 60}.
void CGeometryContainer::UpdateScreenBounds() {
  // Starts inside out, so that the first rectangle replaces all four sides. If no view has a
  // rectangle it stays so, with left greater than right, which is how an empty result can be told.
  m_ScreenBounds = {2000000000, 2000000000, -2000000000, -2000000000};
  for (const auto& [name, view] : m_Views) {
    const plat::Rect& r = view.screen;
    // DrawPart stores all zeros for a part without a screen rectangle; merging that would drag the
    // bounds to the screen's corner.
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) continue;
    m_ScreenBounds.left = std::min(m_ScreenBounds.left, r.left);
    m_ScreenBounds.top = std::min(m_ScreenBounds.top, r.top);
    m_ScreenBounds.right = std::max(m_ScreenBounds.right, r.right);
    m_ScreenBounds.bottom = std::max(m_ScreenBounds.bottom, r.bottom);
  }
}

// Appends to the list without clearing it first.
void CGeometryContainer::GetPartNames(CStringArray& names) const {
  for (const auto& [name, range] : m_Parts) names.push_back(name);
}

// A part already held counts as success and is not loaded again.
int CGeometryContainer::LoadPart(const CString& name) {
  if (HasPart(name)) return 1;
  return m_Manager ? m_Manager->LoadPart(*this, name) : 0;
}

const SPartRange* CGeometryContainer::FindRange(const CString& name) const {
  auto it = m_Parts.find(name);
  return it != m_Parts.end() ? &it->second : nullptr;
}

// Closes the gap in all six arrays and moves the later parts' records down. Pointers into the
// arrays obtained earlier, as from GetPartArrays, no longer fit afterwards.
bool CGeometryContainer::RemovePart(const CString& name) {
  auto it = m_Parts.find(name);
  if (it == m_Parts.end()) return false;
  // A copy, because erasing the entry ends the record while its numbers are still needed below.
  const SPartRange gone = it->second;
  m_Parts.erase(it);
  RemoveRange(m_Positions, gone.firstPosition, gone.positionCount);
  RemoveRange(m_Normals, gone.firstNormal, gone.normalCount);
  RemoveRange(m_TexCoords, gone.firstTexCoord, gone.texCoordCount);
  RemoveRange(m_Corners, gone.firstCorner, gone.cornerCount);
  RemoveRange(m_Pairs, gone.firstPair, gone.pairCount);
  RemoveRange(m_Indices, gone.firstIndex, gone.indexCount);
  // Parts lie in the arrays in the order they were added, the same in all
  // six. A part added later starts behind the removed one in every array
  // where the removed one had elements, one added earlier starts behind it
  // in none; comparing a single array would misjudge parts beside an empty
  // range there.
  auto behind = [&gone](const SPartRange& r) {
    // If the removed part had no pairs, the next part has the same firstPair but a greater
    // firstPosition, and is still found. For a part empty in all six arrays the answer does not
    // matter, as only zeros are subtracted.
    return r.firstPosition > gone.firstPosition || r.firstNormal > gone.firstNormal ||
           r.firstTexCoord > gone.firstTexCoord || r.firstCorner > gone.firstCorner || r.firstPair > gone.firstPair ||
           r.firstIndex > gone.firstIndex;
  };
  // With position ranges A 0 to 2, B 3 to 4 and C from 5, removing B takes 2 from C's start,
  // giving 3, and leaves A alone.
  for (auto& [other, r] : m_Parts) {
    if (!behind(r)) continue;
    r.firstPosition -= gone.positionCount;
    r.firstNormal -= gone.normalCount;
    r.firstTexCoord -= gone.texCoordCount;
    r.firstCorner -= gone.cornerCount;
    r.firstPair -= gone.pairCount;
    r.firstIndex -= gone.indexCount;
  }
  return true;
}

// Each output may be null when it is not wanted, and none is written for an unknown part. The
// pointers lead into the shared arrays, so they hold only until parts are added or removed.
// positionBlocks counts blocks of four vertices, indexCount single indices.
bool CGeometryContainer::GetPartArrays(const CString& name, const SPositionBlock** positions,
                                       const SFigCorner** corners, const uint16_t** indices, int32_t* positionBlocks,
                                       int32_t* indexCount) const {
  const SPartRange* r = FindRange(name);
  if (!r) return false;
  if (positions) *positions = m_Positions.GetData() + r->firstPosition;
  if (corners) *corners = m_Corners.GetData() + r->firstCorner;
  if (indices) *indices = m_Indices.GetData() + r->firstIndex;
  if (positionBlocks) *positionBlocks = int32_t(r->positionCount);
  if (indexCount) *indexCount = int32_t(r->indexCount);
  return true;
}

// A normal block holds four normals, so 3 blocks give 12 colours. Only the sizes are set here; the
// callers fill in the values. For an unknown part both arrays stay as they were.
const SPartRange* CGeometryContainer::SizeColours(const CString& name, ColourArray& diffuse,
                                                  ColourArray& specular) const {
  const SPartRange* r = FindRange(name);
  if (!r) return nullptr;
  const int32_t n = 4 * int32_t(r->normalCount);
  diffuse.SetSize(n);
  specular.SetSize(n);
  return r;
}

bool CGeometryContainer::FillColors(const CString& name, uint32_t diffuse, uint32_t specular, ColourArray& diffuseOut,
                                    ColourArray& specularOut) const {
  if (!SizeColours(name, diffuseOut, specularOut)) return false;
  std::fill(diffuseOut.begin(), diffuseOut.end(), diffuse);
  std::fill(specularOut.begin(), specularOut.end(), specular);
  return true;
}

// Diffuse colours are computed per vertex by the pipeline from positions, normals, pairs and
// lights, while one specular value is shared by the whole part.
bool CGeometryContainer::LightPart(const CString& name, CLight* const* lights, int32_t lightCount,
                                   const CMaterial& material, uint8_t alpha, ColourArray& diffuseOut,
                                   ColourArray& specularOut) const {
  const SPartRange* r = SizeColours(name, diffuseOut, specularOut);
  if (!r) return false;
  const SMaterialDesc& desc = material.m_Desc;
  const float emissive[3] = {desc.emissive.r, desc.emissive.g, desc.emissive.b};
  if (m_Pipeline)
    m_Pipeline->LightVertices(BlockFloats(m_Positions, r->firstPosition), int32_t(r->positionCount),
                              BlockFloats(m_Normals, r->firstNormal), int32_t(r->normalCount), diffuseOut.GetData(),
                              m_Pairs.GetData() + r->firstPair, int32_t(r->pairCount), lights, lightCount, emissive);
  // Alpha sits in the top byte whether or not the material uses specular. Alpha 255 with specular
  // 1.0, 0.5, 0.0 gives 0xFFFF7F00, since 127.5 is cut to 127.
  uint32_t specular = uint32_t(alpha) << 24;
  if (material.m_Flags & CMaterial::kUseSpecular) {
    // The mask keeps a channel within its own byte, so that it cannot spill into its neighbour
    // when the three are combined.
    auto channel = [](float v) { return uint32_t(int32_t(v * 255.0f)) & 0xFF; };
    specular |= channel(desc.specular.r) << 16 | channel(desc.specular.g) << 8 | channel(desc.specular.b);
  }
  std::fill(specularOut.begin(), specularOut.end(), specular);
  return true;
}

// Without offsets this points straight at the part's stored positions. With offsets it points at
// the shared scratch array, which the next displaced call of any container overwrites, so the
// result must be used at once. The stored positions are never changed.
const float* CGeometryContainer::PositionsFor(const SPartRange& range, const OffsetArray& offsets) {
  if (offsets.IsEmpty() || range.positionCount == 0) return BlockFloats(m_Positions, range.firstPosition);
  const SPositionBlock* own = m_Positions.GetData() + range.firstPosition;
  CAArray<SPositionBlock>& scratch = DisplacedScratch();
  GrowTo(scratch, int32_t(range.positionCount));
  SPositionBlock* out = scratch.GetData();
  const uint32_t vertices = 4 * range.positionCount;
  for (uint32_t j = 0; j < vertices; ++j) {
    // A block keeps four x, then four y, z and w, so vertex 6 is lane 2 of block 1.
    const uint32_t b = j / 4, k = j % 4;
    const SPositionBlock& in = own[b];
    Vec3 shift = {0, 0, 0};
    // Vertices past the end of the offsets stay where they are, so a short offset array is
    // allowed.
    if (j < uint32_t(offsets.GetSize())) shift = offsets[int32_t(j)];
    out[b].x[k] = in.x[k] + shift.x;
    out[b].y[k] = in.y[k] + shift.y;
    out[b].z[k] = in.z[k] + shift.z;
    out[b].w[k] = in.w[k];  // the part's w
  }
  return reinterpret_cast<const float*>(out);
}

// The one path behind the four public draw calls, which differ only in offsets, surfaces and pass
// count. Returns 2 when the part or the device is missing, before any view is touched; otherwise
// the result of the mesh draw.
int CGeometryContainer::DrawPart(const CString& name, uint32_t flags, CDXDirectDrawSurface* first,
                                 CDXDirectDrawSurface* second, bool twoPass, ColourArray& diffuse,
                                 ColourArray& specular, const OffsetArray* offsets, float uShift, float vShift) {
  auto found = m_Parts.find(name);
  if (found == m_Parts.end()) return 2;
  CDXDirect3D* device = m_Manager ? m_Manager->GetDevice() : nullptr;
  if (!device) return 2;
  const SPartRange& r = found->second;
  static const OffsetArray kNoOffsets;
  SMeshDesc mesh;
  mesh.positions = PositionsFor(r, offsets ? *offsets : kNoOffsets);
  mesh.positionBlockCount = int32_t(r.positionCount);
  mesh.normals = BlockFloats(m_Normals, r.firstNormal);
  mesh.normalBlockCount = int32_t(r.normalCount);
  // The smaller size is used so that neither colour array is read past its end.
  mesh.colourCount = std::min(diffuse.GetSize(), specular.GetSize());
  mesh.diffuse = diffuse.GetData();
  mesh.specular = specular.GetData();
  // The pointers are cast to plain floats here and to words for the corners, but the counts beside
  // them stay in whole records.
  mesh.texCoords = reinterpret_cast<const float*>(m_TexCoords.GetData() + r.firstTexCoord);
  mesh.texCoordCount = int32_t(r.texCoordCount);
  mesh.corners = reinterpret_cast<const uint16_t*>(m_Corners.GetData() + r.firstCorner);
  mesh.cornerCount = int32_t(r.cornerCount);
  mesh.vertexWords = m_Pairs.GetData() ? m_Pairs.GetData() + r.firstPair : nullptr;
  mesh.vertexWordCount = int32_t(r.pairCount);
  mesh.indices = m_Indices.GetData() ? m_Indices.GetData() + r.firstIndex : nullptr;
  mesh.indexCount = int32_t(r.indexCount);
  mesh.uShift = uShift;
  mesh.vShift = vShift;
  mesh.alpha = 255;
  mesh.flags = flags;

  const int result = DrawMeshWithSpecular(device, twoPass, first, second, mesh);

  // The view is made on the part's first draw. Without the flag, or when the draw returned 2, the
  // rectangle is zeroed; otherwise one from an earlier draw would stay in the screen bounds.
  SPartView& view = m_Views[name];
  if ((flags & kGeometryDrawScreenRect) && result != 2)
    view.screen = device->m_LastScreenRect;
  else
    view.screen = {0, 0, 0, 0};
  return result;
}

// The offsets hold one shift per vertex and apply to this draw alone.
int CGeometryContainer::DrawDisplaced(const CString& name, uint32_t flags, ColourArray& diffuse, ColourArray& specular,
                                      const OffsetArray& offsets, float uShift, float vShift) {
  return DrawPart(name, flags, nullptr, nullptr, false, diffuse, specular, &offsets, uShift, vShift);
}

int CGeometryContainer::Draw(const CString& name, uint32_t flags, ColourArray& diffuse, ColourArray& specular,
                             float uShift, float vShift) {
  return DrawPart(name, flags, nullptr, nullptr, false, diffuse, specular, nullptr, uShift, vShift);
}

int CGeometryContainer::DrawDisplacedTwoPass(const CString& name, uint32_t flags, CDXDirectDrawSurface* first,
                                             CDXDirectDrawSurface* second, ColourArray& diffuse, ColourArray& specular,
                                             const OffsetArray& offsets, float uShift, float vShift) {
  return DrawPart(name, flags, first, second, true, diffuse, specular, &offsets, uShift, vShift);
}

int CGeometryContainer::DrawTwoPass(const CString& name, uint32_t flags, CDXDirectDrawSurface* first,
                                    CDXDirectDrawSurface* second, ColourArray& diffuse, ColourArray& specular,
                                    float uShift, float vShift) {
  return DrawPart(name, flags, first, second, true, diffuse, specular, nullptr, uShift, vShift);
}

// Returns the part's vertex count, four per block, with 0 for an unknown part; `out` must have
// room for that many projected vertices. RasterizePart takes this output.
int CGeometryContainer::ProjectPositions(const CString& name, const OffsetArray& offsets, const float matrix[16],
                                         float* out, const STLProjection& projection) {
  const SPartRange* r = FindRange(name);
  if (!r) return 0;
  if (r->positionCount && m_Pipeline)
    m_Pipeline->ProjectPositions(matrix, PositionsFor(*r, offsets), out, int32_t(r->positionCount), projection);
  return 4 * int32_t(r->positionCount);
}

// `projected` must come from ProjectPositions for the same part, because its length is worked out
// from the part's blocks and not passed in. The count is returned even when there is no graphics
// processor to draw with.
int CGeometryContainer::RasterizePart(const CString& name, const float* projected, SShadowTriangle& scratch) {
  const SPartRange* r = FindRange(name);
  if (!r) return 0;
  CDXDirect3D* device = m_Manager ? m_Manager->GetDevice() : nullptr;
  IGraphicsProcessor* graphics = device ? device->GetGraphicsProcessor() : nullptr;
  if (graphics)
    RasterizeMeshTriangles(*graphics, projected, 4 * int32_t(r->positionCount),
                           m_TexCoords.GetData() + r->firstTexCoord, int32_t(r->texCoordCount),
                           m_Corners.GetData() + r->firstCorner, int32_t(r->cornerCount),
                           m_Indices.GetData() + r->firstIndex, int32_t(r->indexCount), scratch);
  return 4 * int32_t(r->positionCount);
}

// Copies the caller's data to the end of all six arrays, which keeps the parts in one common
// order, as RemovePart requires. Corners and indices are stored unchanged and later used with
// pointers to the part's own start, so they need no rewriting when ranges move.
bool CGeometryContainer::AddPart(const CString& name, const SPositionBlock* positions, int32_t positionCount,
                                 const SPositionBlock* normals, int32_t normalCount, const SFigTexCoord* texCoords,
                                 int32_t texCoordCount, const SFigCorner* corners, int32_t cornerCount,
                                 const STLLightingPair* pairs, int32_t pairCount, const uint16_t* indices,
                                 int32_t indexCount) {
  // Checked before anything is appended; otherwise a duplicate would leave elements in the arrays
  // that no record owns.
  if (HasPart(name)) return false;
  SPartRange r{};
  AppendRange(m_Positions, positions, positionCount, r.firstPosition, r.positionCount);
  AppendRange(m_Normals, normals, normalCount, r.firstNormal, r.normalCount);
  AppendRange(m_TexCoords, texCoords, texCoordCount, r.firstTexCoord, r.texCoordCount);
  AppendRange(m_Corners, corners, cornerCount, r.firstCorner, r.cornerCount);
  AppendRange(m_Pairs, pairs, pairCount, r.firstPair, r.pairCount);
  AppendRange(m_Indices, indices, indexCount, r.firstIndex, r.indexCount);
  m_Parts.emplace(name, r);
  return true;
}

// Overwrites positions in place and never resizes, so the other parts' ranges stay valid. For a
// part of 3 blocks, 5 given blocks are cut to 3, and 2 given blocks leave the third as it was.
bool CGeometryContainer::SetPartPositions(const CString& name, const SPositionBlock* blocks, int32_t count) {
  const SPartRange* r = FindRange(name);
  if (!r) return false;
  const uint32_t n = std::min(uint32_t(std::max(count, 0)), r->positionCount);
  if (n) std::memcpy(static_cast<void*>(m_Positions.GetData() + r->firstPosition), blocks, sizeof(SPositionBlock) * n);
  return true;
}

// An estimate from fixed element sizes: 2 position blocks, 2 normal blocks and one part give 180 +
// 128 + 128 + 48 = 484 bytes. The shared scratch array and the views are not counted.
int64_t CGeometryContainer::GetMemorySize() const {
  return 180 + 64 * int64_t(m_Positions.GetSize()) + 64 * int64_t(m_Normals.GetSize()) +
         8 * int64_t(m_TexCoords.GetSize()) + 6 * int64_t(m_Corners.GetSize()) + 4 * int64_t(m_Pairs.GetSize()) +
         2 * int64_t(m_Indices.GetSize()) + 48 * int64_t(m_Parts.size());
}
