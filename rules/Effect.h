#pragma once
// World effects: small replicated presentation objects (sounds, lights,
// particle emitters, lightning, missiles, a sight display, a tornado and the
// hero's bird). The server world owns them and sends their state to every
// player near them; on the client the same classes turn that state into
// sounds, lights, emitters, bolts, fog and figures.
#include <cstdint>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/Types.h"
#include "foundation/UpdateHistory.h"
#include "foundation/Vector.h"
#include "objects/AttackInfo.h"
#include "render/Base3D.h"

class CLight;
class CLightning;
class CMapObject;
class CParticle;
class CSave;
class CVisibilityFog;
class CWorldBase;
class CWorldClient;
class CWorldServer;

class CEffect : public CBase3D {
 public:
  // Flag word values.
  static constexpr uint32_t kRemoved = 0x1;
  static constexpr uint32_t kChanged = 0x2;
  static constexpr float kDefaultRange = 100.0f;

  int Create() override;
  void Destroy() override { Reset(); }
  int Segment() override { return 1; }
  int Load(CSave&) override { return 1; }
  void Save(CSave&) override {}

  virtual void Reset();
  virtual float GetRange() { return kDefaultRange; }
  // The point whose distance decides a player's range; the keys of the
  // objects the player knows (sorted; null: every object) matter only to
  // attached particles.
  virtual Vec3 GetPosition(const std::vector<int32_t>* known);
  virtual bool ReadState(int isUpdate, CUpdateHistory& history) = 0;
  virtual void WriteState(CUpdateHistory& history) = 0;
  virtual void Apply(int isUpdate) = 0;

  void SetChanged();
  void UpdateMoving();
  void SetVelocity(const Vec3& velocity);
  void SetPosition(const Vec3& position) { PlacePosition(position); }

  // The changed state coded against the history (a changed effect only, once:
  // the mark is cleared, so every player of a step gets the same bytes).
  void RecordState();
  bool ApplyState(int isUpdate, CMemorySave& stream);
  // The bytes of the two records: the whole state, and the last change.
  CMemorySave& FullStateBytes() { return m_History.ReferenceDifference(); }
  CMemorySave& ChangeBytes() { return m_History.PreviousDifference(); }
  CUpdateHistory& History() { return m_History; }

  // The effect's world as each side sees it (null on the other side).
  CWorldBase* World() const;
  CWorldServer* ServerWorld() const;
  CWorldClient* ClientWorld() const;

  int32_t m_StartFrame = 0;
  Vec3 m_Velocity = {0, 0, 0};
  int32_t m_Moving = 0;
  int32_t m_ChangeStamp = -1;

 protected:
  // Common end of a read: the recorded state consumed exactly and the packet
  // whole; then the position is taken and the presentation runs.
  bool FinishRead(CUpdateHistory& history, int isUpdate, const Vec3& position);
  static bool StateConsumed();
  // Moves by the velocity when moving; true when it moved.
  bool Advance();

  CUpdateHistory m_History;
};

class CEffectSound : public CEffect {
 public:
  static constexpr int kClassId = 72;
  const char* GetClassName() const override { return "CEffectSound"; }
  int GetClassId() const override { return kClassId; }
  void Reset() override;
  int Segment() override;
  float GetRange() override { return m_Far; }
  bool ReadState(int isUpdate, CUpdateHistory& history) override;
  void WriteState(CUpdateHistory& history) override;
  void Apply(int isUpdate) override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  void SetName(const char* name);

  char m_Name[256] = {};
  float m_Near = 0;
  float m_Far = 0;
  int32_t m_Loop = 1;
  uint8_t m_FadeIn = 0;
  int32_t m_Handle = -1;
  uint8_t m_Pending = 1;
};

class CEffectAmbientSound : public CEffect {
 public:
  static constexpr int kClassId = 73;
  static constexpr int kMaxNames = 255;
  const char* GetClassName() const override { return "CEffectAmbientSound"; }
  int GetClassId() const override { return kClassId; }
  void Reset() override;
  float GetRange() override { return m_Far; }
  bool ReadState(int isUpdate, CUpdateHistory& history) override;
  void WriteState(CUpdateHistory& history) override;
  void Apply(int isUpdate) override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  // A list too long to send is refused (logged); false then.
  bool SetNames(const CStringArray& names);

  CStringArray m_Names;
  float m_Near = 0;
  float m_Far = 0;
  int32_t m_ParamA = 0;
  int32_t m_ParamB = 0;
  int32_t m_Slot = -1;
};

class CEffectSoundSeq : public CEffect {
 public:
  static constexpr int kClassId = 99;
  static constexpr int kMaxNames = 256;
  const char* GetClassName() const override { return "CEffectSoundSeq"; }
  int GetClassId() const override { return kClassId; }
  void Reset() override;
  int Segment() override;
  float GetRange() override { return m_Far; }
  bool ReadState(int isUpdate, CUpdateHistory& history) override;
  void WriteState(CUpdateHistory& history) override;
  void Apply(int isUpdate) override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;

  // The chooser the stream player asks for its next entry, by the number of
  // names and whether a lead-in comes first.
  using Chooser = int32_t (*)(int32_t previous, int32_t played);
  static Chooser ChooserFor(int names, bool leadIn);

  CString m_LeadIn;
  CStringArray m_Names;
  float m_Near = 0;
  float m_Far = 0;
  uint8_t m_FadeIn = 0;
  int32_t m_Stream = -1;

 private:
  void MoveStream();
};

class CEffectPointLight : public CEffect {
 public:
  static constexpr int kClassId = 75;
  static constexpr uint32_t kMovingLight = 0x100;
  static constexpr uint32_t kNegativeRange = 0x400;
  const char* GetClassName() const override { return "CEffectPointLight"; }
  int GetClassId() const override { return kClassId; }
  void Reset() override;
  int Segment() override;
  bool ReadState(int isUpdate, CUpdateHistory& history) override;
  void WriteState(CUpdateHistory& history) override;
  void Apply(int isUpdate) override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  virtual float GetReach() { return m_Range + 100.0f; }

  Vec3 m_Colour = {0, 0, 0};
  float m_Range = 0;
  CLight* m_Light = nullptr;  // client, counted
  int32_t m_LightFlags = 0;

 private:
  void ReleaseLight();
};

class CEffectParticle : public CEffect {
 public:
  static constexpr int kClassId = 74;
  const char* GetClassName() const override { return "CEffectParticle"; }
  int GetClassId() const override { return kClassId; }
  void Reset() override;
  int Segment() override;
  Vec3 GetPosition(const std::vector<int32_t>* known) override;
  bool ReadState(int isUpdate, CUpdateHistory& history) override;
  void WriteState(CUpdateHistory& history) override;
  void Apply(int isUpdate) override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;

  void SetAttachObject(int32_t id);
  void SetEmitterParams(float intensity, float radius);
  void SetGoal(const Vec3& goal);
  // Segments a particle type lives; 0 for ever.
  static int32_t GetLifetime(int32_t type);
  void StartEmitter();
  void UpdateAttachment();

  Vec3 m_Relative = {0, 0, 0};
  int32_t m_Type = 0;
  float m_Size = 1.0f;
  float m_Intensity = 1.0f;
  float m_Radius = 1.0f;
  int32_t m_Attached = -1;
  Vec3 m_Goal = {0, 0, 0};
  CParticle* m_Emitter = nullptr;  // client, counted
  int32_t m_HandUnit = -1;

 protected:
  // The layout without the end test; the position read is returned.
  Vec3 ReadParticleFields(CUpdateHistory& history);
  void WriteParticleFields(CUpdateHistory& history);
  // Takes the position (a hand unit's hand when it has one) and applies.
  void TakePositionAndApply(int isUpdate, Vec3 position);
  void StopEmitter();
};

class CEffectWall : public CEffectParticle {
 public:
  static constexpr int kClassId = 90;
  const char* GetClassName() const override { return "CEffectWall"; }
  int GetClassId() const override { return kClassId; }
  void Reset() override;
  bool ReadState(int isUpdate, CUpdateHistory& history) override;
  void WriteState(CUpdateHistory& history) override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  void SetExtent(const Vec3& extent);

  Vec3 m_Extent = {0, 0, 0};
};

class CEffectLightning : public CEffect {
 public:
  static constexpr int kClassId = 77;
  const char* GetClassName() const override { return "CEffectLightning"; }
  int GetClassId() const override { return kClassId; }
  void Reset() override;
  int Segment() override;
  bool ReadState(int isUpdate, CUpdateHistory& history) override;
  void WriteState(CUpdateHistory& history) override;
  void Apply(int isUpdate) override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;

  void SetEnds(const Vec3& start, const Vec3& end, float width);
  void SetAnchors(int32_t startUnit, int32_t endObject);
  void SetBoltFlag(uint8_t flag);
  void UpdateEnds();

  Vec3 m_Start = {0, 0, 0};
  Vec3 m_End = {0, 0, 0};
  float m_Width = 1.0f;
  CLightning* m_Bolt = nullptr;  // client, counted
  int32_t m_EndObject = -1;
  int32_t m_StartUnit = -1;
  uint8_t m_BoltFlag = 0;
};

// Both missiles: fly at a target object.
class CEffectArrowBase : public CEffect {
 public:
  void Reset() override;
  // Aims at the target and sets the velocity; 1 while flying.
  int Steer();
  void SetTarget(int32_t id) {
    m_Target = id;
    m_Finished = 0;
  }
  virtual float Speed() const = 0;

  int32_t m_Finished = 0;
  int32_t m_Target = -1;
  uint8_t m_FromHand = 0;

 protected:
  // The shooter's hand when the missile leaves it, else the position read.
  Vec3 StartPoint(int32_t shooter, const Vec3& position) const;
};

class CEffectArrow : public CEffectArrowBase {
 public:
  static constexpr int kClassId = 78;
  const char* GetClassName() const override { return "CEffectArrow"; }
  int GetClassId() const override { return kClassId; }
  float Speed() const override { return 0.6666667f; }
  void Reset() override;
  int Segment() override;
  bool ReadState(int isUpdate, CUpdateHistory& history) override;
  void WriteState(CUpdateHistory& history) override;
  void Apply(int isUpdate) override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  virtual void SyncParts();

  CEffectParticle m_Particle;
  CEffectPointLight m_Light;
  CEffectSound m_Sound;
  char m_SoundName[256] = {};
  Vec3 m_LightColour = {0, 0, 0};
  float m_LightRange = 0;
  int32_t m_ParticleType = 0;
  float m_ParticleSize = 1.0f;
  int32_t m_Shooter = -1;
};

class CEffectArrowFigure : public CEffectArrowBase {
 public:
  static constexpr int kClassId = 91;
  const char* GetClassName() const override { return "CEffectArrowFigure"; }
  int GetClassId() const override { return kClassId; }
  float Speed() const override { return 1.3333334f; }
  void Reset() override;
  int Segment() override;
  bool ReadState(int isUpdate, CUpdateHistory& history) override;
  void WriteState(CUpdateHistory& history) override;
  void Apply(int isUpdate) override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  virtual void UpdateFigure();

  CMapObject* m_Figure = nullptr;  // client, counted
  int32_t m_Shooter = -1;
  SUnitAttack m_Attack{};
};

// A unit's sight area shown on the client.
struct SSightGrid {
  int32_t originX = INT32_MAX;
  int32_t originY = INT32_MAX;
  int32_t width = 1;
  int32_t height = 1;
  std::vector<uint8_t> cells = std::vector<uint8_t>(1, 0);
  static constexpr int32_t kMaxSide = 2048;
};

class CEffectShowVisibility : public CEffect {
 public:
  static constexpr int kClassId = 94;
  const char* GetClassName() const override { return "CEffectShowVisibility"; }
  int GetClassId() const override { return kClassId; }
  void Reset() override;
  int Segment() override;
  bool ReadState(int isUpdate, CUpdateHistory& history) override;
  void WriteState(CUpdateHistory& history) override;
  void Apply(int isUpdate) override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  void SetUnits(int32_t first, int32_t second);

  int32_t m_First = -1;
  int32_t m_Second = -1;
  CVisibilityFog* m_Fog = nullptr;  // client, counted
  SSightGrid m_Grid;

 private:
  void ShowGrid();
};

class CEffectTornado : public CEffect {
 public:
  static constexpr int kClassId = 101;
  const char* GetClassName() const override { return "CEffectTornado"; }
  int GetClassId() const override { return kClassId; }
  void Reset() override;
  int Segment() override;
  bool ReadState(int isUpdate, CUpdateHistory& history) override;
  void WriteState(CUpdateHistory& history) override;
  void Apply(int isUpdate) override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  void SetPath(const Vec3& from, const Vec3& to);

  CParticle* m_Emitter = nullptr;  // client, counted
  int32_t m_Sound = -1;
  int32_t m_StepsLeft = 0;
  int32_t m_PathFrame = 0;
};

// The bird that circles an object on the client; never sent.
class CEffectMoshka : public CEffect {
 public:
  static constexpr int kClassId = 100;
  static constexpr int kMaxCandidates = 32;
  const char* GetClassName() const override { return "CEffectMoshka"; }
  int GetClassId() const override { return kClassId; }
  void Reset() override;
  int Segment() override;
  bool ReadState(int, CUpdateHistory&) override { return true; }
  void WriteState(CUpdateHistory&) override {}
  void Apply(int) override {}

  // Client world of the bird: it is made directly, so it is told its world.
  void SetClientWorld(CWorldClient* world) { m_ClientWorld = world; }
  void Spawn(int32_t objectId);
  void Fly(float time);
  // A point about the object from which the line to the object is clear.
  Vec3 PointNear(const Vec3& objectPosition);
  void SetDestination(const Vec3& point);

  CMapObject* m_Figure = nullptr;  // counted
  CParticle* m_Emitter = nullptr;  // counted
  int32_t m_Object = -1;
  float m_LastTime = 0;
  float m_Timer = 0;
  float m_AngleOffset = 0;
  float m_HeightOffset = 0;
  int32_t m_State = 0;

 private:
  CWorldClient* BirdWorld() const;
  float LineFactor(const Vec3& from, const Vec3& to) const;
  CWorldClient* m_ClientWorld = nullptr;
};

class CEffectManager : public CBaseManager {
 public:
  static constexpr int kClassId = 50;
  CGameBase* CreateByKind(int32_t kind) override;
  const char* GetClassName() const override { return "CEffectManager"; }
  int GetClassId() const override { return kClassId; }
};

// Makes an effect of the kind through the world's effect manager; null when
// the manager makes none. The caller fills it and registers it.
CEffect* MakeEffect(CWorldServer& world, int32_t kind);
// The same, registered at once.
CEffect* MakeRegisteredEffect(CWorldServer& world, int32_t kind);
