#pragma once
// CObject3D: the base of every map object. It carries a figure (a set of parts
// driven by an animation system) with its bounds, attached particle emitters,
// three visual parameters that morph the figure, and a 3D half (kind 70) that
// draws it on the client. The server's 3D half only answers.
#include <cstdint>
#include <vector>

#include "foundation/SmartPtr.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "objects/AdbLayout.h"
#include "objects/StandIns.h"
#include "render/GeometryContainer.h"

class CModelResourceEntry;
class CObject3D;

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
constexpr uint32_t kPartBridges = 0x400;
constexpr uint32_t kPartCrown = 0x90;
constexpr uint32_t kPartEmpty = 0x890;

// The part flags that a part or node name's prefix brings.
uint32_t PartFlagsOfName(const char* name);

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

// The client's 3D half. Its drawing (material groups, shadow, wounds) comes
// with the renderer; here it keeps the names, the scale and the shimmer and
// tint values that the map-object halves drive.
class CObject3DClientSpecific : public CObject3DSpecific {
 public:
  const char* GetClassName() const override { return "CObject3DClientSpecific"; }
  int GetClassId() const override { return 55; }
  int Create() override;
  int OnPartAdded(CFigure*) override { return 0; }
  int TakePart(const char*) override { return 0; }
  int OnPartRemoved(CFigure*) override { return 0; }
  CFigure* FindPartExact(const char* name) override;
  CFigure* FindPartById(int32_t id) override;
  void GetScale(float& x, float& y, float& z) override {
    x = m_Scale[0];
    y = m_Scale[1];
    z = m_Scale[2];
  }
  int Draw(void*, void*) override { return 1; }
  int DrawShadow(void*) override { return 1; }
  int ReloadTextures() override;
  int HitTestPoint(const void*) override { return 0; }
  int HitTestRect(const void*) override { return 0; }
  int HitTestParts(const void*) override { return 0; }
  void PushTint(bool) override {}

  void SetTextures(const CString& texture, const CString& skin);
  // (stand-in: the figure's lights go to the light manager once the renderer
  // keeps them; counted)
  void RegisterLights() { ++m_LightRegistrations; }
  int32_t m_LightRegistrations = 0;
  // (stand-in: the shadow's draw buffers go once shadows are drawn; counted)
  void FreeShadowBuffers() { ++m_ShadowFrees; }
  int32_t m_ShadowFrees = 0;
  // The materials' alpha swings between 0.2 and 0.7.
  void Shimmer(float dt);
  void EndShimmer() { m_Alpha = 1.0f; }
  void Tint(float dt);
  void EndTint() {
    m_Tint = 0.0f;
    m_Tinted = false;
  }

  CString m_TextureName;
  CString m_SkinName;
  float m_ShimmerTime = 0;
  uint32_t m_LastDraw = 0;
  float m_Scale[3] = {1, 1, 1};
  float m_Alpha = 1.0f;  // the alpha every material takes
  float m_Tint = 0.0f;   // the red tint every material takes
  bool m_Tinted = false;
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
  void UpdateBounds();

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
  Vec3 m_Offset;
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
  static const uint8_t* PickOf(std::vector<SAdbRecord>& candidates, bool byChance);

 private:
  const CAdbTable* m_Adb = nullptr;
  bool m_AdbFetched = false;
};
