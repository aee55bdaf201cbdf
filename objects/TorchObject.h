#pragma once
// A torch: a map object that carries a fire, a particle emitter, a point light
// and a looping sound, each at an offset from the object. The values live in
// the torch half (kind 75): on the server CTorchObjectSpecific only keeps
// them; on the client CTorchObjectClient turns them into an emitter, a light
// on the terrain and a sound. They travel in update channel 4.
#include <cstdint>

#include "foundation/GameBase.h"
#include "foundation/SmartPtr.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "objects/MapObject.h"

class CLight;
class CParticle;
class CSoundManager;
class CTorchObject;

class CTorchObjectSpecific : public CGameBase {
 public:
  static constexpr int kClassId = 66;
  // The fire of a torch record.
  static constexpr int32_t kFireParticle = 8193;

  CTorchObjectSpecific() { CTorchObjectSpecific::Create(); }
  ~CTorchObjectSpecific() override;
  const char* GetClassName() const override { return "CTorchObjectSpecific"; }
  int GetClassId() const override { return kClassId; }
  // Every value back to its start.
  int Create() override;
  void Destroy() override;
  int Segment() override { return 1; }
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;

  virtual void TurnOn() {}
  virtual void TurnOff() {}
  virtual void Prewarm() {}
  virtual void SetParticle(int32_t type, const Vec3& offset, float scale);
  virtual void SetLight(const Vec3& offset, float radius, const float colour[4]);
  virtual void SetSound(const CString& name);

  CTorchObject* owner = nullptr;  // not counted
  int32_t particleType = 0;
  CString soundName;
  float particleScale = 1.0f;
  float lightRadius = 10.0f;
  float lightColour[4] = {1, 1, 1, 1};
  Vec3 particleOffset = {0, 0, 0};
  Vec3 lightOffset = {0, 0, 0};
};

class CTorchObjectClient : public CTorchObjectSpecific {
 public:
  static constexpr int kClassId = 65;
  static constexpr float kSoundNear = 1.0f;
  static constexpr int kPrewarmSteps = 60;

  CTorchObjectClient() = default;
  ~CTorchObjectClient() override;
  const char* GetClassName() const override { return "CTorchObjectClientSpecific"; }
  int GetClassId() const override { return kClassId; }
  int Create() override;
  void Destroy() override;

  void TurnOn() override;
  void TurnOff() override;
  void Prewarm() override;
  void SetParticle(int32_t type, const Vec3& offset, float scale) override;
  void SetLight(const Vec3& offset, float radius, const float colour[4]) override;
  void SetSound(const CString& name) override;

  CLight* light = nullptr;       // counted
  CParticle* emitter = nullptr;  // counted
  int32_t soundHandle = -1;      // -1: none (the sound manager's handles start at 0)

 private:
  Vec3 At(const Vec3& offset) const;
  void StopSound();
  void PlayLooped(float farDistance);
  void ReleaseEmitter();
  void ReleaseLight();
  // The owner's world's sound manager (the last one known once the half has
  // no owner), or null without audio.
  CSoundManager* SoundManager();

  CSoundManager* m_SoundManager = nullptr;
};

class CTorchObject : public CMapObject {
 public:
  static constexpr int kClassId = 87;
  static constexpr int kChannel = 4;

  CTorchObject() { CTorchObject::Create(); }
  ~CTorchObject() override;
  const char* GetClassName() const override { return "CTorchObject"; }
  int GetClassId() const override { return kClassId; }

  int Create() override;
  void Destroy() override;
  // The torch has no step of its own (not even its map-object half's).
  int Segment() override { return 1; }
  // A half of kind 75 becomes the torch half; others go to the map object.
  int AttachHalf(CGameBase* half) override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  int IsSpecial() override { return 1; }
  int WriteUpdate() override;
  int ApplyUpdate(int flag) override;

  CTorchObjectSpecific* GetTorchHalf() const { return torchHalf.Get(); }

  CSmartPtr<CTorchObjectSpecific> torchHalf;
};

// Installs the client's maker of the torch half (75) in the client-specific
// manager, beside the map-object halves.
void InstallTorchClientHalf();
