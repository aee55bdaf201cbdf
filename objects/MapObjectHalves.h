#pragma once
// The map-object halves (kind 71): on the server the rule values of an object
// (hit points, mana, armour), its texture and part names and the expiry of its
// spell effects; on the client the particles and sounds of its spell effects
// and the quest light that scripts switch on.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/GameBase.h"
#include "foundation/Types.h"
#include "objects/AttackInfo.h"

class CMapObject;
class CParticle;
class CSoundManager;
class CLight;

// The rule values of an object (88 bytes, saved whole).
struct SMapObjectParams {
  uint32_t flags;  // bit 0: built for a unit from its prototype
  int32_t regenTicks;
  float hitPoints;
  float maxHitPoints;
  float hitPointRegen;
  float mana;
  float maxMana;
  float manaRegen;
  struct SProtection {
    float base;
    float current;
  } protection[kDamageTypes];

  static constexpr uint32_t kSize = 88;
  // Zeroes everything but the flags word.
  void Clear();
  void Write(CSave& stream) const;
  void Read(CSave& stream);
};
static_assert(sizeof(SMapObjectParams) == 88);
static_assert(offsetof(SMapObjectParams, hitPoints) == 8 && offsetof(SMapObjectParams, protection) == 32);

class CMapObjectSpecific : public CGameBase {
 public:
  int Create() override {
    owner = nullptr;
    return 1;
  }
  void Destroy() override { owner = nullptr; }
  int Segment() override { return 0; }
  int Load(CSave&) override { return 1; }
  void Save(CSave&) override {}

  virtual void OnEffectsUpdated(int) {}
  virtual void OnRemoved() {}
  virtual int ReceiveAttack(void*, void*) { return 0; }
  virtual void ShowHitNumbers(int, int) {}
  virtual int IsDead() = 0;
  virtual int IsDestroyed() = 0;
  virtual void SetLightState(int) {}

  CMapObject* owner = nullptr;
};

class CMapObjectServer : public CMapObjectSpecific {
 public:
  static constexpr int kClassId = 57;
  // A sane bound on the part names of a saved object.
  static constexpr int32_t kMaxPartNames = 4096;

  CMapObjectServer() { params.Clear(); }
  const char* GetClassName() const override { return "CMapObjectServer"; }
  int GetClassId() const override { return kClassId; }
  int Create() override;
  void Destroy() override;
  int Segment() override;
  // 0 when the part-name count does not fit the bytes that remain.
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  int IsDead() override;
  int IsDestroyed() override;
  virtual int TakeDamage(const SAttackInfo& attack);

  void SetParams(const SMapObjectParams& record);
  static int ApplyDamage(SMapObjectParams& objectParams, const SAttackInfo& attack);

  SMapObjectParams params{};
  CString textureName;
  CString skinName;
  CStringArray partNames;
};

// One shown spell effect: its emitter, if any.
struct SMOSpellEffectShow {
  uint8_t kind;
  int32_t power;
  CParticle* emitter;  // counted
  uint8_t matched;
};

// One effect kind's sounds.
struct SMOSpellEffectSound {
  int32_t kind;
  int32_t reserved;
  int32_t stream;  // a looping effect sound, -1 none
  int32_t countdown;
  uint8_t matched;
};

class CMapObjectClientSpecific : public CMapObjectSpecific {
 public:
  static constexpr float kNear = 10.0f;
  static constexpr float kFar = 50.0f;

  CMapObjectClientSpecific() = default;
  ~CMapObjectClientSpecific() override;
  const char* GetClassName() const override { return "CMapObjectClientSpecific"; }
  int GetClassId() const override { return 58; }
  int Create() override;
  void Destroy() override;
  int Segment() override;
  void OnEffectsUpdated(int initial) override;
  void ShowHitNumbers(int amount, int flags) override;
  int IsDead() override;
  int IsDestroyed() override;
  void SetLightState(int state) override;

  void SyncEffectShows(int initial);
  void SyncEffectSounds(int initial);
  void PlayEffectSound(bool play, int kind, const char* suffix, SMOSpellEffectSound& record);

  // The particle type that shows an effect kind, and its sound folder (null
  // when none); any kind value is safe to ask about.
  static int32_t ParticleTypeOf(int kind);
  static const char* SoundFolderOf(int kind);

  int32_t reserved[2] = {0, 0};
  std::vector<SMOSpellEffectShow> shows;
  std::vector<SMOSpellEffectSound> sounds;
  CLight* questLight = nullptr;  // counted
  int32_t warningSound = -1;
  // The colour that marks the object (red, green, blue, alpha); a unit of a
  // player takes the player marker colour.
  float markerColour[4] = {0, 0, 0, 0};

 private:
  // Stops every looping stream and the warning sound.
  void StopSounds();
  // The owner's world's sound manager (the last one known when the half has
  // no owner), or null without audio.
  CSoundManager* SoundManager();

  CSoundManager* m_SoundManager = nullptr;
  void RemoveQuestLight();
  void ReleaseShows();
  void OneShot(int kind, int power, bool negate);
};

// Installs the client's makers of the 3D half (70), the map-object half (71),
// the unit half (72) and the torch half (75) in the client-specific manager;
// the client world calls it at start.
void InstallMapObjectClientHalves();
