#pragma once
// CObject3D: the base of every map object. It carries a figure (a set of parts
// driven by an animation system) with its bounds, attached particle emitters,
// three visual parameters that morph the figure, and a 3D half (kind 70) that
// draws it on the client. The server's 3D half only answers.
#include <array>
#include <cstdint>
#include <vector>

#include "foundation/SmartPtr.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "objects/AdbLayout.h"
#include "foundation/ObjectBase.h"
#include "render/AnimationSystem.h"
#include "render/Base3D.h"
#include "render/BoundingVolume.h"
#include "render/Figure.h"
#include "render/GeometryContainer.h"
#include "render/Material.h"
#include "render/Shader.h"
#include "render/Texture.h"

class CModelResourceEntry;
class CObject3D;
class CLight;
class CParticle;

constexpr int32_t kHalf3D = 70;         // 'F'
constexpr int32_t kHalfMapObject = 71;  // 'G'
constexpr int32_t kHalfUnit = 72;       // 'H'
constexpr int32_t kHalfPlayer = 73;     // 'I'
constexpr int32_t kHalfTorch = 75;      // 'K'

// Object flag bits of the 3D object.
constexpr uint32_t kObjNoShadow = 0x8;
constexpr uint32_t kObjPartsShown = 0x20;
constexpr uint32_t kObjNoDraw = 0x40;
constexpr uint32_t kObjFigureLoaded = 0x80;
constexpr uint32_t kObjStaticLoaded = 0x200;
constexpr uint32_t kObjAllLit = 0x400;
constexpr uint32_t kObjNoEdgeFade = 0x800;
constexpr uint32_t kObjFigureFlag = 0x1000;

// Part flags.
constexpr uint32_t kPartMade = 0x4;
constexpr uint32_t kPartStatic = 0x8;
constexpr uint32_t kPartLit = 0x10;        // drawn lit (its lighting is kept)
constexpr uint32_t kPartShownRect = 0x40;  // joins the object's screen rectangle
constexpr uint32_t kPartUnlit = 0x80;      // not counted when all parts must be lit
constexpr uint32_t kPartBridges = 0x400;
constexpr uint32_t kPartCrown = 0x90;
constexpr uint32_t kPartEmpty = 0x890;

// The part flags that a part or node name's prefix brings.
uint32_t PartFlagsOfName(const char* name);
// Whether objects of the class cast shadows under the settings ("ShadowQuality"
// and the class's own shadow setting).
bool ObjectCastsShadows(int classId);
// The direction a shadow falls: the sun's direction plus the pull of the
// lights near the point (each weighted by its brightness), raised to at least
// 20 degrees below the horizon. Unit length.
Vec3 ShadowDirection(const Vec3& sun, const std::vector<const CLight*>& lights, const Vec3& at);

// The 3D half of an object.
class CObject3DSpecific : public CGameBase {
 public:
  int Create() override {
    owner = nullptr;
    return 1;
  }
  void Destroy() override { owner = nullptr; }

  virtual int OnPartAdded(CFigure* part) = 0;
  virtual int TakePart(const char* name) = 0;
  virtual int OnPartRemoved(CFigure* part) = 0;
  virtual CFigure* FindPartExact(const char* name) = 0;
  virtual CFigure* FindPartById(int32_t id) = 0;
  virtual void GetScale(float& x, float& y, float& z) = 0;
  virtual int Draw(void* context, void* rect) = 0;
  virtual int DrawShadow(void* context) = 0;
  virtual int ReloadTextures() = 0;
  virtual int HitTestPoint(const void* point) = 0;
  virtual int HitTestRect(const void* rect) = 0;
  virtual int HitTestParts(const void* point) = 0;
  virtual void Reserved() {}
  virtual void PushTint(bool push) = 0;

  CObject3D* owner = nullptr;
};

class CObject3DServer : public CObject3DSpecific {
 public:
  const char* GetClassName() const override { return "CObject3DServer"; }
  int GetClassId() const override { return 56; }
  int OnPartAdded(CFigure*) override { return 0; }
  int TakePart(const char*) override { return 0; }
  int OnPartRemoved(CFigure*) override { return 0; }
  CFigure* FindPartExact(const char*) override { return nullptr; }
  CFigure* FindPartById(int32_t) override { return nullptr; }
  void GetScale(float& x, float& y, float& z) override { x = y = z = 1.0f; }
  int Draw(void*, void*) override { return 0; }
  int DrawShadow(void*) override { return 0; }
  int ReloadTextures() override { return 0; }
  int HitTestPoint(const void*) override { return 0; }
  int HitTestRect(const void*) override { return 0; }
  int HitTestParts(const void*) override { return 0; }
  void PushTint(bool) override {}
};

// The client's 3D half: the object's parts sorted into two material groups
// (group 0 the object's texture, group 1 its skin), each a texture with the
// materials of its parts; the textures and wounds they draw with; the shadow
// state; the scale and the shimmer and tint values the map-object halves drive.
class CObject3DClientSpecific : public CObject3DSpecific {
 public:
  // Bits of the half's own word.
  static constexpr uint32_t kShadowDue = 0x8;    // the shadow is rendered again once
  static constexpr uint32_t kShadowSeen = 0x20;  // the shadow is visible whatever the camera says
  // Texture flag of a tree's textures.
  static constexpr uint32_t kTreeTextureFlag = 0x2000;

  struct SMaterialUse {
    int32_t id = 0;
    CSmartPtr<CMaterial> material;
    std::vector<CFigure*> parts;              // each held
    std::vector<std::array<float, 3>> saved;  // PushTint's stack of the material's colour
  };
  struct SMaterialGroup {
    CSmartPtr<CTexture> texture;
    std::vector<int32_t> textureIds;
    std::vector<SMaterialUse> materials;
  };

  ~CObject3DClientSpecific() override { ReleaseGroups(); }
  const char* GetClassName() const override { return "CObject3DClientSpecific"; }
  int GetClassId() const override { return 55; }
  int Create() override;
  void Destroy() override;
  // Sorts the part into the group of its texture id and the material of its
  // material id; 1 when a group holds the texture id.
  int OnPartAdded(CFigure* part) override;
  // Takes the part of that exact name out of the material lists.
  int TakePart(const char* name) override;
  int OnPartRemoved(CFigure* part) override;
  CFigure* FindPartExact(const char* name) override;
  CFigure* FindPartById(int32_t id) override;
  void GetScale(float& x, float& y, float& z) override {
    x = m_Scale[0];
    y = m_Scale[1];
    z = m_Scale[2];
  }
  int Draw(void* context, void* rect) override;
  int DrawShadow(void* context) override;
  int ReloadTextures() override;
  int HitTestPoint(const void* point) override;
  int HitTestRect(const void* rect) override;
  int HitTestParts(const void* point) override;
  void PushTint(bool push) override;

  // The group textures by name ("none" or empty keeps a group's texture).
  void SetTextures(const CString& texture, const CString& skin);
  // The texture kept for a texture code: its group's, made on first use;
  // null when the world has no texture manager.
  CTexture* GetTexture(int32_t textureId);
  // The material kept for the texture code's group and the material code,
  // made through the world's material manager on first use; null without one.
  CMaterial* GetMaterial(int32_t textureId, int32_t materialId);
  // Every material in use takes its description from the world's material manager.
  void ApplyMaterials();
  // The wounds texture of the name over group 0's texture, and its shader; 0
  // when its pixels cannot be reloaded (the wounds are dropped then).
  int CreateWoundsTexture(const char* name);
  // The object's lights go to the light manager: a figure's lights are the
  // emitters the object carries, which the light manager reaches through the
  // object, so registering counts (and marks the shadow due, since the
  // lighting that casts it changed).
  void RegisterLights() {
    ++m_LightRegistrations;
    m_Bits |= kShadowDue;
  }
  int32_t m_LightRegistrations = 0;
  // The shadow's texture and projected geometry go (the shadow is rendered
  // again when next drawn); counted.
  void FreeShadowBuffers();
  int32_t m_ShadowFrees = 0;
  // The shadow must be rendered again: a moving object, a static one whose
  // parts were not all lit, or a due shadow.
  bool NeedsShadowUpdate() const;
  // The shadow may be seen though the object is outside the view.
  bool IsShadowVisible() const;
  // The opacity the unit's half gives the materials (their alpha); a unit's
  // shadow is drawn with 128 x it.
  // The materials in use take it as their diffuse alpha, and the parts are
  // lit again with it.
  void SetOpacity(float opacity);
  float GetOpacity() const { return m_Alpha; }
  // The side of the shadow's picture in pixels.
  static constexpr int32_t kShadowSide = 64;
  // The materials' alpha swings between 0.2 and 0.7.
  void Shimmer(float dt);
  void EndShimmer() { SetOpacity(1.0f); }
  // Every material's specular colour swings in red (its specular bit set);
  // EndTint clears the colour and the bit.
  void Tint(float dt);
  void EndTint();

  const SMaterialGroup& Group(int i) const { return m_Groups[i]; }
  // The group a texture id goes to: 0 for 1-16 but 2, 5, 10 and 12, else 1.
  static int GroupOfTextureId(int32_t id);

  SMaterialGroup m_Groups[2];
  std::vector<int32_t> m_TexturesInUse;
  std::vector<CMaterial*> m_MaterialsInUse;  // held by their groups
  CSmartPtr<CTexture> m_ShadowTexture;
  float m_ShadowRect[4] = {0, 0, 0, 0};
  // The projected shadow's sphere relative to the object; radius < 0: none.
  Vec3 m_ShadowCentre = {0, 0, 0};
  float m_ShadowRadius = -1.0f;
  // The shadow's picture (4-4-4-4, alpha only) and its geometry on the
  // ground in world coordinates; how often it was rendered.
  std::vector<uint16_t> m_ShadowPixels;
  CAArray<SPositionBlock> m_ShadowPositions;
  CAArray<STexCoord> m_ShadowCoords;
  CAArray<uint16_t> m_ShadowIndices;
  int32_t m_ShadowVertexCount = 0;
  int32_t m_ShadowIndexCount = 0;
  int32_t m_ShadowRenders = 0;
  CSmartPtr<CTexture> m_WoundsTexture;
  CPtr<SShader> m_WoundsShader;
  uint32_t m_Bits = 0;
  CString m_TextureName;
  CString m_SkinName;
  float m_ShimmerTime = 0;
  uint32_t m_LastDraw = 0;
  float m_Scale[3] = {1, 1, 1};
  float m_Alpha = 1.0f;  // the alpha every material takes
  float m_Tint = 0.0f;   // the red tint every material takes
  bool m_Tinted = false;
  int32_t m_PushedTints = 0;  // PushTint(true) calls not yet undone
  // The screen rectangle of the last draw (left, top, right, bottom), and
  // of each drawn part with part flag 6; empty when right < left.
  float m_ScreenRect[4] = {0, 0, -1, -1};
  std::vector<std::array<float, 4>> m_PartRects;

 private:
  void ReleaseGroups();
  // The parts are lit again at their next draw (a material changed).
  void RelightParts();
  CWorldBase* World() const;
  // The group of the texture code, which takes the code (and makes its
  // texture) on first use.
  SMaterialGroup& UseTexture(int32_t textureId);
  // The group's material of the code, made on first use.
  SMaterialUse& UseMaterial(SMaterialGroup& group, int32_t materialId);
  // Casts the parts' silhouettes along the direction into the picture and
  // the texture, and projects the texture onto the ground and the bridges
  // under the object.
  void RenderShadow(const Vec3& direction);
  void ProjectShadow(const Vec3& direction, float originX, float originY, float side, float groundZ);
};

// The record header and records of a figure's .adb table.
struct SAdbRecord {
  static constexpr uint32_t kSize = adb::kRecordSize;
  static constexpr uint32_t kNameSize = adb::kNameSize;
  const uint8_t* data;
  CString Name() const;
  uint32_t Flags() const;
  int32_t Chance() const;
  uint32_t Kind() const { return (Flags() >> adb::kKindShift) & 0xF; }
  uint32_t Index() const { return (Flags() >> adb::kIndexShift) & 0xFF; }
};

// The .adb table in place (objects/AdbLayout.h).
class CAdbTable {
 public:
  static constexpr uint32_t kHeader = adb::kHeaderSize;
  // Null unless the entry holds its header and every record it counts.
  static const CAdbTable* Check(const void* entry, int size);

  int32_t Count() const;
  float Value(int i) const;  // i = 0, 1, 2: the floats at 32, 36 and 40
  SAdbRecord Record(int i) const { return {Bytes() + kHeader + uint32_t(i) * SAdbRecord::kSize}; }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};

bool AdbFlagsMatch(uint32_t record, uint32_t wanted);

class CObject3D : public CBase3D {
 public:
  CObject3D();
  ~CObject3D() override;

  int Create() override;
  void Destroy() override;
  void Detach() override { ReleaseParticles(); }

  virtual int IsPartShown(CFigure*) { return 1; }
  virtual int AttachHalf(CGameBase* half);
  virtual void Assign(const CObject3D& other);
  virtual int IsInvisible() { return 0; }
  virtual int Draw(void* context);
  virtual int DrawMeasured(void* context);
  virtual int DrawShadow(void* context);
  // The sight value of the object changed (units act on it).
  virtual void UpdateSightRange(float) {}
  virtual int ReloadFigure();

  void Set3DClientSpecific(CObject3DSpecific* half);
  CObject3DSpecific* GetHalf3D() const { return m_Half3D; }

  int LoadFigure(const char* name, const CStringArray& partNames, int loadNow);
  int LoadFigures(const char* name, const CStringArray& partNames, int loadNow);
  CFigure* LoadPart(const char* partName, CModelResourceEntry* model, int loadNow);
  int SetFigure(const char* name);
  // The loaded parts read anew at the current visual parameters, the bones
  // morphed to them and the box taken again; the animation runs on. For a
  // world without shared geometry (the server's), after a size change.
  void ReloadFigureAtScale();
  // The box over every part: each part's position plus its volume's box
  // (pending parts at the origin). Nothing changes without parts.
  void UpdateBounds();
  // The same box from each part's own placement, its turn included,
  // so that it holds the figure as animated. Only once the figure is loaded.
  void UpdateBoundsFromFigures();

  int AddPart(CFigure* part);
  int DetachPart(CFigure* part);
  CFigure* FindPartExact(const char* name);
  CFigure* FindPartByName(const char* prefix);
  CFigure* FindPartById(int32_t id);
  int RemovePartByName(const char* name);
  void CollectPartsByPrefix(const char* prefix, std::vector<CFigure*>& list);
  int FindNodeName(const char* name) const;
  void SetPartFlags(uint32_t bits);
  void ClearPartFlags(uint32_t bits);

  void AddParticle(CParticle* emitter);
  void RemoveParticle(CParticle* emitter);
  void ReleaseParticles();

  void SetAnimationSystem(CAnimationSystem2* system);
  CAnimationSystem2* GetAnimationSystem() const { return m_Animation; }
  void PlayAnimation(const char* name);
  int SetAnimation(int, const char* name);
  void StopAnimation();
  int AttachToNode(CFigure* part);
  Vec3 GetPartPosition(const CFigure& part);

  // The figure's .adb table, fetched once through the owning manager; null
  // when it is missing or shorter than its header and records.
  const CAdbTable* GetAdbTable();
  // The next GetAdbTable fetches the table again (another figure's).
  void ForgetAdbTable() {
    m_Adb = nullptr;
    m_AdbFetched = false;
  }
  const uint8_t* GetAdbRecord(int i);
  const uint8_t* FindPartSlot(int i);
  float GetAdbSpeedFactor(float t);
  const uint8_t* PickAdbRecord(uint32_t flags);
  const uint8_t* PickAdbRecordExact(uint32_t flags);

  const float* GetVisual() const { return m_Visual; }

  CSmartPtr<CObject3DSpecific> m_Half3D;
  CSmartPtr<CAnimationSystem2> m_Animation;
  int32_t m_Reserved[2] = {0, 0};
  CString m_FigureName;
  std::vector<CParticle*> m_Particles;
  float m_Visual[3] = {0, 0, 0};
  std::vector<CFigure*> m_Parts;
  std::vector<CFigure*> m_PendingParts;
  CGeometryContainer* m_Geometry = nullptr;
  Vec3 m_Offset;  // the pivot vector
  // Scales the pivot vector into the offset the animation's root subtracts
  // (1.0 but for the interface's fake units).
  float m_SizeFactor = 1.0f;
  CStringArray m_NodeNames;
  struct SBounds {
    uint32_t flags = 0;
    Vec3 centre = {0, 0, 0};
    float radius = 0;
    Vec3 half = {0, 0, 0};
    Vec3 negHalf = {0, 0, 0};
  } m_Bounds;
  std::vector<SBoundingVolume> m_Volumes;

  static Vec3 s_DefaultOffset;

 protected:
  void SetGeometry(CGeometryContainer* container);
  // Picks one of the candidates as the .adb rules say.
  const uint8_t* PickOf(std::vector<SAdbRecord>& candidates, bool byChance);
  // 0 ... n-1 from (n x R / 32767) mod n, R the C library's rand over the
  // generator of the object's side.
  int32_t PickRandomBelow(int32_t n);

 private:
  // The bounds become the box lo .. hi (relative to the object).
  void SetBoundsBox(const Vec3& lo, const Vec3& hi);

  const CAdbTable* m_Adb = nullptr;
  bool m_AdbFetched = false;
};
