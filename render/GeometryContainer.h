#pragma once
// Geometry containers: the mesh of one named model as named parts (a body, a
// head, a weapon), each blended once for the container's three morph
// parameters. The parts share six growable arrays and a part is a range in
// each; every part added lies behind every earlier one in all six. The
// geometry manager (render/GeometryManager.h) fills, caches and shares them.
//
// Drawing goes through the device's mesh path, lighting through the
// transform library, shadows through the 2D library's triangle rasteriser.
#include <cstdint>
#include <map>

#include "foundation/AArray.h"
#include "foundation/ObjectBase.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "platform/Display.h"
#include "render/PositionBlock.h"
#include "render/BoundingVolume.h"
#include "render/FigData.h"
#include "render/TLPipeline.h"

class CDXDirectDrawSurface;
class CGeometryManager;
class CLight;
class CMaterial;
class CModelResourceEntry;
struct SShadowTriangle;

// What is known of a part by name, kept even when the part is removed.
struct SPartView {
  // From the part's figure data: the texture id and the material id its
  // object's client half groups it by.
  int32_t surfaceKind = 0;
  int32_t surfaceParam = 0;
  SBoundingVolume bounds;
  // The last draw's rectangle; all zero when it recorded none.
  plat::Rect screen{0, 0, 0, 0};
};

// Where a part lies in the six shared arrays: first element and count of each.
struct SPartRange {
  uint32_t firstPosition, positionCount;
  uint32_t firstNormal, normalCount;
  uint32_t firstTexCoord, texCoordCount;
  uint32_t firstCorner, cornerCount;
  uint32_t firstPair, pairCount;
  uint32_t firstIndex, indexCount;
};
static_assert(sizeof(SPartRange) == 48);

// Flags of the drawing operations; all of them pass to the device as well.
constexpr uint32_t kGeometryDrawScreenRect = 1;  // record the part's screen rectangle
constexpr uint32_t kGeometryDrawSpecular = 8;    // specular render state on for the draw
// The device's specular-enable render state.
constexpr uint32_t kRenderStateSpecular = 29;

class IGeometry : public CRefCount {
 public:
  using ColourArray = CAArray<uint32_t>;
  using OffsetArray = CAArray<Vec3>;

  ~IGeometry() override = default;
  virtual void UpdateScreenBounds() = 0;
  virtual bool HasPart(const CString& name) const = 0;
  // Appends every part name in name order.
  virtual void GetPartNames(CStringArray& names) const = 0;
  // Non-zero when the part is present or was loaded.
  virtual int LoadPart(const CString& name) = 0;
  virtual bool RemovePart(const CString& name) = 0;
  virtual bool GetPartArrays(const CString& name, const SPositionBlock** positions, const SFigCorner** corners,
                             const uint16_t** indices, int32_t* positionBlocks, int32_t* indexCount) const = 0;
  virtual bool FillColors(const CString& name, uint32_t diffuse, uint32_t specular, ColourArray& diffuseOut,
                          ColourArray& specularOut) const = 0;
  virtual bool LightPart(const CString& name, CLight* const* lights, int32_t lightCount, const CMaterial& material,
                         uint8_t alpha, ColourArray& diffuseOut, ColourArray& specularOut) const = 0;
  // Draws: 2 for a missing part or one wholly outside the view, else 1.
  virtual int DrawDisplaced(const CString& name, uint32_t flags, ColourArray& diffuse, ColourArray& specular,
                            const OffsetArray& offsets, float uShift, float vShift) = 0;
  virtual int Draw(const CString& name, uint32_t flags, ColourArray& diffuse, ColourArray& specular, float uShift,
                   float vShift) = 0;
  virtual int DrawDisplacedTwoPass(const CString& name, uint32_t flags, CDXDirectDrawSurface* first,
                                   CDXDirectDrawSurface* second, ColourArray& diffuse, ColourArray& specular,
                                   const OffsetArray& offsets, float uShift, float vShift) = 0;
  virtual int DrawTwoPass(const CString& name, uint32_t flags, CDXDirectDrawSurface* first,
                          CDXDirectDrawSurface* second, ColourArray& diffuse, ColourArray& specular, float uShift,
                          float vShift) = 0;
  // Vertices written to `out` (two floats each): 4 x the part's blocks.
  virtual int ProjectPositions(const CString& name, const OffsetArray& offsets, const float matrix[16], float* out,
                               const STLProjection& projection) = 0;
  // `projected` starts at the part's first vertex; `scratch` carries the
  // caller's target bitmap and receives each triangle's six records.
  virtual int RasterizePart(const CString& name, const float* projected, SShadowTriangle& scratch) = 0;

  const CString& GetModelName() const { return m_ModelName; }
  const SPartView* FindView(const CString& name) const;
  SPartView& ViewOf(const CString& name) { return m_Views[name]; }
  const plat::Rect& GetScreenBounds() const { return m_ScreenBounds; }

 protected:
  CString m_ModelName;
  std::map<CString, SPartView> m_Views;
  plat::Rect m_ScreenBounds{0, 0, 0, 0};
};

class CGeometryContainer : public IGeometry {
 public:
  CGeometryContainer(CGeometryManager* manager, const CString& name, float first, float second, float third,
                     CModelResourceEntry* model);
  ~CGeometryContainer() override;
  CGeometryContainer(const CGeometryContainer&) = delete;
  CGeometryContainer& operator=(const CGeometryContainer&) = delete;

  void UpdateScreenBounds() override;
  bool HasPart(const CString& name) const override { return m_Parts.count(name) != 0; }
  void GetPartNames(CStringArray& names) const override;
  int LoadPart(const CString& name) override;
  bool RemovePart(const CString& name) override;
  bool GetPartArrays(const CString& name, const SPositionBlock** positions, const SFigCorner** corners,
                     const uint16_t** indices, int32_t* positionBlocks, int32_t* indexCount) const override;
  bool FillColors(const CString& name, uint32_t diffuse, uint32_t specular, ColourArray& diffuseOut,
                  ColourArray& specularOut) const override;
  bool LightPart(const CString& name, CLight* const* lights, int32_t lightCount, const CMaterial& material,
                 uint8_t alpha, ColourArray& diffuseOut, ColourArray& specularOut) const override;
  int DrawDisplaced(const CString& name, uint32_t flags, ColourArray& diffuse, ColourArray& specular,
                    const OffsetArray& offsets, float uShift, float vShift) override;
  int Draw(const CString& name, uint32_t flags, ColourArray& diffuse, ColourArray& specular, float uShift,
           float vShift) override;
  int DrawDisplacedTwoPass(const CString& name, uint32_t flags, CDXDirectDrawSurface* first,
                           CDXDirectDrawSurface* second, ColourArray& diffuse, ColourArray& specular,
                           const OffsetArray& offsets, float uShift, float vShift) override;
  int DrawTwoPass(const CString& name, uint32_t flags, CDXDirectDrawSurface* first, CDXDirectDrawSurface* second,
                  ColourArray& diffuse, ColourArray& specular, float uShift, float vShift) override;
  int ProjectPositions(const CString& name, const OffsetArray& offsets, const float matrix[16], float* out,
                       const STLProjection& projection) override;
  int RasterizePart(const CString& name, const float* projected, SShadowTriangle& scratch) override;

  // Appends a copy of each stream as a new part; false (nothing changed)
  // when the part exists.
  bool AddPart(const CString& name, const SPositionBlock* positions, int32_t positionCount,
               const SPositionBlock* normals, int32_t normalCount, const SFigTexCoord* texCoords, int32_t texCoordCount,
               const SFigCorner* corners, int32_t cornerCount, const STLLightingPair* pairs, int32_t pairCount,
               const uint16_t* indices, int32_t indexCount);
  // Copies min(count, the part's blocks) blocks over its positions.
  bool SetPartPositions(const CString& name, const SPositionBlock* blocks, int32_t count);
  // 180 + the shared arrays' bytes + 48 a part.
  int64_t GetMemorySize() const;

  const float* GetMorph() const { return m_Morph; }
  void SetMorph(float first, float second, float third);
  CModelResourceEntry* GetModel() const { return m_Model; }
  CGeometryManager* GetManager() const { return m_Manager; }
  // The manager is going: from now on nothing is drawn or loaded.
  void DetachManager();
  const SPartRange* FindRange(const CString& name) const;
  int32_t GetPartCount() const { return int32_t(m_Parts.size()); }

 private:
  // The part's positions or, with offsets, the displaced copy in the shared
  // scratch; null for a missing part.
  const float* PositionsFor(const SPartRange& range, const OffsetArray& offsets);
  // The part's range with both colour arrays sized for it; null when missing.
  const SPartRange* SizeColours(const CString& name, ColourArray& diffuse, ColourArray& specular) const;
  // The draws' shared steps (two textures null: one pass).
  int DrawPart(const CString& name, uint32_t flags, CDXDirectDrawSurface* first, CDXDirectDrawSurface* second,
               bool twoPass, ColourArray& diffuse, ColourArray& specular, const OffsetArray* offsets, float uShift,
               float vShift);

  float m_Morph[3];
  CAArray<SPositionBlock> m_Positions;
  CAArray<SPositionBlock> m_Normals;
  CAArray<SFigTexCoord> m_TexCoords;
  CAArray<SFigCorner> m_Corners;
  CAArray<STLLightingPair> m_Pairs;
  CAArray<uint16_t> m_Indices;
  std::map<CString, SPartRange> m_Parts;
  CGeometryManager* m_Manager;  // not counted: it outlives what it caches
  CPtr<CModelResourceEntry> m_Model;
  ITLPipeline* m_Pipeline;
};
