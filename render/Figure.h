#pragma once
// Figures: one drawable mesh placed in 3D (a map object's body, a part of a
// unit's skeleton, a tree crown, the sky dome, a 3D widget of the interface).
//
// A figure keeps its mesh in the form the transform library consumes: the
// positions and normals in blocks of four (render/PositionBlock.h), texture
// coordinates, corners, lighting pairs and a triangle list, each seen through
// a view (pointer and count), plus the bounds, one diffuse and one specular
// colour per normal slot, optional per-vertex offsets and a world matrix.
//
// The data comes from figure files (render/FigData.h) blended for three morph
// parameters at load time: another body shape needs another figure.
//   CFigureLoaded     copies every stream into arrays of its own;
//   CFigureMapLoaded  copies positions and normals and uses the other four
//                     streams in place in the figure data, which must outlive
//                     it (the figure manager's archives stay mapped);
//   CI3DFigure        a loaded figure of the 3D interface (interface/I3DFigure.h).
#include <cstdint>

#include "foundation/AArray.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "render/Base3D.h"
#include "render/BoundingVolume.h"
#include "render/FigData.h"

class CFigureSpecific;
class CObject3D;
class CSave;
class IGraphicsProcessor;
struct SShadowTriangle;

// A view of one mesh stream: what drawing, lighting and saving read.
template <class T>
struct SFigView {
  const T* data = nullptr;
  int32_t count = 0;

  void Set(const T* d, int32_t n) {
    data = n > 0 ? d : nullptr;
    count = n > 0 ? n : 0;
  }
};

class CFigure : public CBase3D {
 public:
  // Bits of the figure's flag word (CGameBase::m_Flags).
  static constexpr uint32_t kColoursValid = 0x10;  // drawing lights only while clear
  static constexpr uint32_t kDataLoaded = 0x20;    // readers return at once while set
  static constexpr uint32_t kOnScreen = 0x40;      // the last draw put it on the screen
  static constexpr uint32_t kHidden = 0x80;
  static constexpr uint32_t kUnlit = 0x100;  // the unlit colours fill the colour arrays
  // Bits the objects keep on their parts (objects/Object3D.h).
  static constexpr uint32_t kPartMade = 0x4;
  static constexpr uint32_t kPartStatic = 0x8;

  CFigure();
  ~CFigure() override;

  // Create is the figure's Init: a reset that frees nothing.
  int Create() override { return Init(); }
  // Destroy is the figure's Clear.
  void Destroy() override { Clear(); }
  CString GetName() const override { return m_Name; }
  const char* GetClassName() const override { return "CFigure"; }
  int GetClassId() const override { return 68; }
  void UpdateWorldTransform(const CQuaternion& parent, const Vec3& parentPosition) override;
  // The whole figure, as drawn: views, header bounds, surface words.
  void SaveTransform(CSave& stream) override;

  int Init();
  // Empties name and folder, frees offsets and colours, nulls the views,
  // zeroes the surface words, lets the client half go, clears the flags.
  virtual void Clear();
  // Shares the other figure's topology (texture coordinates, corners, pairs,
  // indices: the other must outlive this one) and takes its placement, name,
  // spare word, header bounds and surface words.
  virtual void CopyFigure(const CFigure& other);
  // Reads figure data for the morph parameters; the base only marks the
  // figure loaded. 1 when read (or already loaded), 0 for damaged data.
  virtual int LoadData(const void* data, size_t size, float a, float b, float c);

  void SetName(const char* name) { m_Name = name ? name : ""; }
  void SetFolder(const char* folder) { m_Folder = folder ? folder : ""; }
  const CString& GetFolder() const { return m_Folder; }
  void SetOwner(CObject3D* owner) { m_Owner = owner; }
  CObject3D* GetOwner() const { return m_Owner; }
  // Replaces the client half: the old one loses its back pointer and is
  // released, the new one points back here and is held.
  void Set3DClientSpecific(CFigureSpecific* half);
  CFigureSpecific* GetClientSpecific() const { return m_ClientHalf; }
  bool IsLoaded() const { return (m_Flags & kDataLoaded) != 0; }

  void SetVertexOffsets(const Vec3* offsets, int32_t count);
  // The bounds of the position blocks (the library's ComputeBounds).
  void RecomputeBounds();
  // Widens (max x, y, z, min x, y, z) by the world box of the bounds; an
  // object beyond 1e8 squared distance leaves them as they are.
  void GetWorldBox(float& maxX, float& maxY, float& maxZ, float& minX, float& minY, float& minZ) const;
  // The position blocks with the vertex offsets added: the figure's own
  // blocks when it has none, else a copy in `scratch`.
  const float* OffsetPositions(CAArray<float>& scratch) const;
  // Number of vertices drawing and projection report: four per block.
  int32_t VertexCount() const { return m_Positions.count * 4; }
  // The positions (offsets added) projected for the shadow pass: two floats
  // a vertex into `out`, which holds VertexCount() of them. Returns the
  // vertex count.
  int32_t ProjectPositions(const float matrix[16], float* out, const STLProjection& projection) const;
  // Hands every triangle to the 2D library's shadow rasteriser (its second
  // one for a record whose selector is non-zero): each corner's projected
  // position from `projected` (as ProjectPositions wrote them) and its
  // texture coordinate as round(u x 255), round(v x 255). Nothing is drawn
  // without a library. Returns the vertex count.
  int32_t RasterizeTriangles(IGraphicsProcessor* graphics, const float* projected, SShadowTriangle& record) const;

  // The mesh views.
  SFigView<float> m_Positions;  // 16 floats a block: x, y, z, w rows
  SFigView<float> m_Normals;    // 16 floats a block
  SFigView<SFigTexCoord> m_TexCoords;
  SFigView<SFigCorner> m_Corners;
  SFigView<STLLightingPair> m_Pairs;
  SFigView<uint16_t> m_Indices;

  float m_TextureOffset[2] = {0, 0};
  uint32_t m_UnlitDiffuse = 0xFFFFFFFFu;
  uint32_t m_UnlitSpecular = 0xFFFFFFFFu;
  int32_t m_Spare = 0;
  float m_WorldMatrix[16] = {};
  CString m_Name;
  CString m_Folder;
  CAArray<Vec3> m_VertexOffsets;  // one a vertex, in position-index order
  CAArray<uint32_t> m_Diffuse;    // one per normal slot: written by lighting
  CAArray<uint32_t> m_Specular;
  int32_t m_SurfaceParam = 0;
  int32_t m_SurfaceKind = 0;
  Vec3 m_HeaderCentre = {0, 0, 0};
  Vec3 m_HeaderMin = {0, 0, 0};
  Vec3 m_HeaderMax = {0, 0, 0};
  float m_HeaderRadius = 0;
  // The culling bounds. Its flag word also keeps the bits a part's name
  // brings (objects/Object3D.h), which the AI locks and the bridges read.
  SBoundingVolume m_Volume;

 protected:
  // Parses the data and hands it to `read` (the layout's reader); 1 when
  // read or already loaded, 0 for damaged data.
  template <class Reader>
  int Dispatch(const void* data, size_t size, float a, float b, float c, Reader&& read);
  // Reads into `mesh` (`inPlace`: the four topology streams stay in the data
  // where it is aligned for them), points the views at it and takes its
  // colours, bounds and surface words; marks the figure loaded.
  void ReadMesh(SFigMesh& mesh, const SFigData& fig, float a, float b, float c, bool inPlace);
  // Points the views at the mesh and takes its colours (the mesh's colour
  // arrays are emptied), bounds and surface words.
  void UseMesh(SFigMesh& mesh);

 private:
  CFigureSpecific* m_ClientHalf = nullptr;
  CObject3D* m_Owner = nullptr;
};

// Copies every stream into arrays of its own.
class CFigureLoaded : public CFigure {
 public:
  ~CFigureLoaded() override;
  void Clear() override;
  int LoadData(const void* data, size_t size, float a, float b, float c) override;
  // Reads back what SaveTransform wrote, each count bounded by the bytes
  // left; the views and the bounds are set, so a restored figure draws.
  void LoadTransform(CSave& stream) override;

  // The readers of the two layout families.
  virtual void ReadFig(const SFigData& fig, float a, float b, float c);
  virtual void ReadLegacy(const SFigData& fig, float a, float b, float c);
  // Negate the x (y) row of every position and normal block and keep the
  // winding front-facing; twice restores the figure.
  virtual void MirrorX();
  virtual void MirrorY();

  // The figure's own mesh, for a maker other than the file readers (a
  // scene's mesh) to fill; TakeMesh then shows it as the figure and marks
  // the figure loaded.
  SFigMesh& Mesh() { return m_Mesh; }
  void TakeMesh();

 protected:
  SFigMesh m_Mesh;
};

// Copies positions and normals; the rest stays in the figure data.
class CFigureMapLoaded : public CFigure {
 public:
  ~CFigureMapLoaded() override;
  void Clear() override;
  int LoadData(const void* data, size_t size, float a, float b, float c) override;

  virtual void ReadFig(const SFigData& fig, float a, float b, float c);
  virtual void ReadLegacy(const SFigData& fig, float a, float b, float c);

 private:
  SFigMesh m_Mesh;
};

// The shadow rasteriser's walk over a mesh's triangles, for figures and
// geometry containers alike (see CFigure::RasterizeTriangles). `projected`
// holds two floats for each of vertexCount vertices. A triangle naming a
// corner, a position or a texture coordinate the mesh lacks is skipped.
void RasterizeMeshTriangles(IGraphicsProcessor& graphics, const float* projected, int32_t vertexCount,
                            const SFigTexCoord* texCoords, int32_t texCoordCount, const SFigCorner* corners,
                            int32_t cornerCount, const uint16_t* indices, int32_t indexCount, SShadowTriangle& record);

// Applies a 3x4 matrix (rotation rows with the translation in the fourth
// column) to a point.
void TransformPoint3x4(float out[3], const float m[3][4], const float point[3]);
// Inverts an affine 3x4 matrix by cofactors; 0 (out unwritten) when the
// determinant is exactly 0. The fourth row of out becomes (0, 0, 0, 1).
int InvertAffine3x4(float out[4][4], const float m[4][4]);
