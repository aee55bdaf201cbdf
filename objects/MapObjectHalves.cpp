/*
 * Supplies the two halves that a map object can carry: one applies the rules, the other turns
 * replicated state into particles, sounds and a light. The server half changes params and the
 * owner's effect list, then marks the owner's channels so that the change is sent. The client half
 * gets the resulting list through OnEffectsUpdated and reconciles its shows and sounds with it,
 * while its Segment advances timers and positions between updates. Both reach the object through
 * owner, which CMapObject::SetHalf sets and clears, so many methods check it for null.
 */
#include "objects/MapObjectHalves.h"

#include <algorithm>
#include <new>

#include "foundation/BaseManager.h"
#include "foundation/ClientHalfManager.h"
#include "foundation/GameSettings.h"
#include "foundation/Isaac.h"
#include "foundation/Save.h"
#include "audio/SoundManager.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/StringArray.h"
#include "objects/UnitClient.h"
#include "objects/TorchObject.h"
#include "environment/ParticleManager.h"
#include "environment/Terrain.h"
#include "render/FigureHalf.h"
#include "render/Light.h"
#include "world/WorldBase.h"

namespace {

// Must agree with the function of the same name in MapObject.cpp: that one decides resizing when
// an effect is added, this one when it expires. A kind missing here would leave the object at its
// changed size.
bool IsScaleKind(int kind) { return kind == 29 || kind == 30 || kind == 37 || kind == 38; }

// The quest light hangs 2 units above the object's position; creating and moving the light both
// use this.
Vec3 Raised(const Vec3& p) { return {p.x, p.y, p.z + 2.0f}; }

}  // namespace

// ---------------------------------------------------------------------------
// SMapObjectParams

void SMapObjectParams::Clear() {
  // Flags outlive a clear, also when Create and Destroy of the server half call it.
  const uint32_t keep = flags;
  *this = SMapObjectParams{};
  flags = keep;
}

// Read takes the fields in this same order, and no version is checked, so the two must change
// together.
void SMapObjectParams::Write(CSave& stream) const {
  stream.Write<uint32_t>(flags);
  stream.Write<int32_t>(regenTicks);
  for (float v : {hitPoints, maxHitPoints, hitPointRegen, mana, maxMana, manaRegen}) stream.Write<float>(v);
  for (const SProtection& p : protection) {
    stream.Write<float>(p.base);
    stream.Write<float>(p.current);
  }
}

void SMapObjectParams::Read(CSave& stream) {
  stream.Read(flags);
  stream.Read(regenTicks);
  for (float* v : {&hitPoints, &maxHitPoints, &hitPointRegen, &mana, &maxMana, &manaRegen}) stream.Read(*v);
  for (SProtection& p : protection) {
    stream.Read(p.base);
    stream.Read(p.current);
  }
}

void SAttackInfo::Init() {
  // With shares at 1, a damage of 10 counts as 10 against each damage type until the caller lowers
  // some of them.
  for (float& share : damageShare) share = 1.0f;
  weaponState = 0;
  hitResult = 3.4028236e36f;
  damage = 3.4028236e36f;
  factor = 1.0f;
  bodyPart = 6;
  noReaction = 0;
  backstabPower = 0;
  calledShot = 0;
  padding[0] = padding[1] = padding[2] = 0;
}

// ---------------------------------------------------------------------------
// CMapObjectServer

int CMapObjectServer::Create() {
  owner = nullptr;
  params.Clear();
  return 1;
}

void CMapObjectServer::Destroy() {
  params.Clear();
  partNames.clear();
  owner = nullptr;
}

void CMapObjectServer::SetParams(const SMapObjectParams& record) {
  // Only marks channel 0. The rounded copy in the owner's m_Stats follows when RecalcParams runs,
  // as FlushUpdateAndNotify does before writing.
  params = record;
  if (owner) owner->MarkChanged(0);
}

int CMapObjectServer::ApplyDamage(SMapObjectParams& objectParams, const SAttackInfo& attack) {
  for (int t = 0; t < kDamageTypes; ++t) {
    // Protection is taken off per type: damage 10 with shares 1 and 0.5 against protections 3 and
    // 6 costs 7 + 0 hit points. The second type gives -1, which is skipped so that strong
    // protection does not heal.
    const float y = attack.damageShare[t] * attack.damage - objectParams.protection[t].current;
    if (y > 0) objectParams.hitPoints -= y;
  }
  // Hit points stop at five times the maximum below zero: with a maximum of 20 they go no lower
  // than -100.
  objectParams.hitPoints = std::max(objectParams.hitPoints, -5.0f * objectParams.maxHitPoints);
  return 1;
}

int CMapObjectServer::TakeDamage(const SAttackInfo& attack) {
  ApplyDamage(params, attack);
  // A half without an owner still takes the damage, but there is no object to mark or remove.
  if (!owner) return 1;
  owner->MarkChanged(0);
  if (IsDead()) {
    // Clearing the effects also marks channel 3, so the clients drop theirs. The object is only
    // flagged for removal here, not deleted, so the caller may go on using it.
    owner->RemoveAllSpellEffects();
    owner->m_Flags |= kObjRemove;
  }
  return 1;
}

// Uses the rounded value, so it agrees with the whole number that the clients test: 0.4 rounds to
// 0 and is dead, 0.6 rounds to 1 and is alive.
int CMapObjectServer::IsDead() { return StatFromFloat(params.hitPoints) <= 0; }

int CMapObjectServer::IsDestroyed() { return params.hitPoints < -5.0f * params.maxHitPoints; }

int CMapObjectServer::Segment() {
  if (!owner) return 0;
  std::vector<CSpellEffect>& effects = owner->m_Effects;
  // The index advances only past effects that go on; after an erase the next effect has moved into
  // the same slot.
  for (size_t i = 0; i < effects.size();) {
    if (effects[i].Tick()) {
      ++i;
      continue;
    }
    // Kept before the erase, which destroys the record.
    const int kind = effects[i].kind;
    effects.erase(effects.begin() + std::ptrdiff_t(i));
    const bool scaleChanged = IsScaleKind(kind);
    // Runs after the erase because ApplyEffectScale looks at the effects still in the list; a
    // second effect of the same kind keeps the size.
    if (scaleChanged) owner->ApplyEffectScale();
    owner->MarkChanged(3);
    owner->OnEffectsChanged(scaleChanged);
    owner->UpdateStateFlags();
    // Kinds 25 and 28 share the flag, so it falls only when both are gone.
    if (!owner->HasSpellEffect(25) && !owner->HasSpellEffect(28)) owner->SetFlag24(0);
  }
  return 0;
}

void CMapObjectServer::Save(CSave& stream) {
  params.Write(stream);
  stream.WriteString(textureName);
  stream.WriteString(skinName);
  SaveStringArray(stream, partNames);
}

int CMapObjectServer::Load(CSave& stream) {
  params.Read(stream);
  stream.ReadCStringInto(textureName);
  stream.ReadCStringInto(skinName);
  CStringArray names;
  const int loaded = LoadStringArray(stream, names, kMaxPartNames);
  // The names are added to those the half already holds; Destroy is what empties the list.
  partNames.insert(partNames.end(), names.begin(), names.end());
  return loaded;
}

// ---------------------------------------------------------------------------
// CMapObjectClientSpecific

namespace {

// A null folder means no sound from the folder scheme. Kind 32 has one because PlayEffectSound
// names its files itself.
struct SKindValue {
  int kind;
  int32_t particle;
  const char* folder;
};

// Particle type (0: the default 8211) and sound folder of each effect kind.
constexpr SKindValue kKindTable[] = {
    {9, 8215, "magic\\Fireshield"},  {10, 8214, "magic\\Lightsheild"},  {11, 8213, "magic\\PoisonShield"},
    {12, 8260, "magic\\Eaglesight"}, {13, 8261, "magic\\Infravision"},  {14, 8262, "magic\\Detectlife"},
    {15, 0, "magic\\Invisibility"},  {16, 8268, "magic\\Silence"},      {17, 0, "magic\\Lichdom"},
    {25, 0, "magic\\Stun"},          {26, 8218, "magic\\Antimagic"},    {29, 0, "magic\\Strengthen"},
    {30, 0, "magic\\Weaken"},        {31, 8264, "magic\\Regeneration"}, {32, 8265, nullptr},
    {33, 8267, "magic\\Speed"},      {34, 8266, "magic\\Slow"},         {37, 0, "magic\\Enlarge"},
    {38, 0, "magic\\Shrink"},
};

// A position as the sound manager takes it.
struct SPoint {
  // Gives the three coordinates as an array. As a temporary it lives until the end of the call it
  // is passed to, so the callee may read the pointer only during that call.
  explicit SPoint(const Vec3& at) : v{at.x, at.y, at.z} {}
  float v[3];
};

// An effect sound at a point: a 3D sound of the effects group, priority 0,
// played once; -1 without a sound manager.
int32_t Play3D(CSoundManager* sound, const CString& name, const Vec3& at, float nearDist, float farDist) {
  return sound ? sound->PlaySound3D(name.c_str(), 0, SPoint(at).v, nearDist, farDist, 0, 0) : -1;
}

// A two-sound stream: the first once, then the second looping.
int32_t FirstThenLoopSecond(int32_t previous, int32_t) { return previous < 0 ? 0 : 1 | kStreamSelectLoop; }

// Null for a kind outside the table, such as 19 or 28; both callers handle that.
const SKindValue* FindKind(int kind) {
  for (const SKindValue& entry : kKindTable)
    if (entry.kind == kind) return &entry;
  return nullptr;
}

// Kinds that show once, with the largest power among their effects.
bool ShowsOnce(int kind) {
  // Kinds left out, such as 15, 17 and 37, get one show per effect even when several are active.
  return (kind >= 9 && kind <= 14) || kind == 16 || kind == 19 || kind == 25 || kind == 26 ||
         (kind >= 29 && kind <= 34);
}

void ScaleTo(CParticle* emitter, float scale) {
  // Passes the ratio to the present scale: from 0.5 to 1.0 it asks for 2. An emitter at scale 0 is
  // left alone, since the ratio would divide by zero.
  if (emitter->scale != 0.0f) emitter->Scale(scale / emitter->scale);
}

}  // namespace

int32_t CMapObjectClientSpecific::ParticleTypeOf(int kind) {
  const SKindValue* entry = FindKind(kind);
  return entry && entry->particle ? entry->particle : 8211;
}

const char* CMapObjectClientSpecific::SoundFolderOf(int kind) {
  const SKindValue* entry = FindKind(kind);
  return entry ? entry->folder : nullptr;
}

CMapObjectClientSpecific::~CMapObjectClientSpecific() {
  // By now the owner may be gone, so this depends on the sound manager remembered in
  // m_SoundManager.
  StopSounds();
  ReleaseShows();
  if (questLight) {
    CLight* light = questLight;
    questLight = nullptr;
    light->Release();
  }
}

int CMapObjectClientSpecific::Create() {
  reserved[0] = reserved[1] = 0;
  // Drops shows left from earlier use; the sound records are cleared by Destroy.
  ReleaseShows();
  warningSound = -1;
  owner = nullptr;
  return 1;
}

void CMapObjectClientSpecific::Destroy() {
  reserved[0] = reserved[1] = 0;
  ReleaseShows();
  RemoveQuestLight();
  // A pooled half must not carry this object's streams into the next one.
  StopSounds();
  // Cleared last, because the steps above may still look up the world through owner.
  owner = nullptr;
}

void CMapObjectClientSpecific::StopSounds() {
  // Fetched once for the whole pass. Without a manager nothing can be stopped, but the records are
  // still cleared; -1 marks a record that holds no stream.
  CSoundManager* sound = SoundManager();
  for (SMOSpellEffectSound& record : sounds)
    if (record.stream != -1 && sound) sound->StopStream(record.stream);
  sounds.clear();
  if (warningSound != -1 && sound) sound->StopSound(warningSound);
  warningSound = -1;
}

void CMapObjectClientSpecific::ReleaseShows() {
  for (SMOSpellEffectShow& show : shows)
    if (show.emitter) {
      show.emitter->Stop();
      // Gives back the reference that SyncEffectShows took with AddRef.
      show.emitter->Release();
    }
  shows.clear();
}

CSoundManager* CMapObjectClientSpecific::SoundManager() {
  // Remembered: the owner lets go of its half before the half is destroyed,
  // and the half must still stop its streams then.
  CWorld* world = owner ? owner->GetWorld() : nullptr;
  // Refreshed on each call while the owner is in a world, otherwise the last known manager is
  // returned.
  if (CWorldBase* base = world ? world->AsWorldBase() : nullptr) m_SoundManager = base->GetSoundManager();
  return m_SoundManager;
}

// Reads the replicated statistics, since the client half has no rule values of its own. Without an
// owner the object does not count as dead.
int CMapObjectClientSpecific::IsDead() { return owner && owner->m_Stats.hitPoints <= 0; }

int CMapObjectClientSpecific::IsDestroyed() {
  // With a maximum of 20, -101 counts as destroyed and -100 does not.
  return owner && int32_t(owner->m_Stats.hitPoints) < -5 * int32_t(owner->m_Stats.maxHitPoints);
}

void CMapObjectClientSpecific::ShowHitNumbers(int amount, int flags) {
  if (!owner || owner->IsDead()) return;
  CWorldBase* world = owner->GetWorld() ? owner->GetWorld()->AsWorldBase() : nullptr;
  if (world && (owner->m_Flags & kObjInUnitGroup)) world->ShowHitNumbers(owner->GetKey(), amount, flags);
}

void CMapObjectClientSpecific::OnEffectsUpdated(int initial) {
  // Both passes compare against the same list, the one that channel 3 has just replaced.
  SyncEffectShows(initial);
  SyncEffectSounds(initial);
}

// Plays a burst and keeps no reference to its emitter. Power 8 gives scale 0.5, or -0.5 when
// negated. The caller must have checked owner.
void CMapObjectClientSpecific::OneShot(int kind, int power, bool negate) {
  CParticleManager* particles = ParticleManagerOf(owner->GetWorld());
  if (!particles) return;
  CParticle* emitter = particles->Add(kind == 17 ? 8216 : 8219);
  emitter->AttachTo(owner);
  const float scale = float(power) / 16.0f;
  emitter->Scale(negate ? -scale : scale);
}

// Works in three passes: merge the effects into the wanted shows, match them with the present
// shows or start new ones, then end the shows that nothing matched. Running it again with an
// unchanged list changes nothing.
void CMapObjectClientSpecific::SyncEffectShows(int initial) {
  if (!owner) return;
  struct SMerged {
    int kind, power;
  };
  std::vector<SMerged> merged;
  for (const CSpellEffect& e : owner->m_Effects) {
    if (ShowsOnce(e.kind)) {
      auto it = std::find_if(merged.begin(), merged.end(), [&](const SMerged& m) { return m.kind == e.kind; });
      if (it != merged.end()) {
        // Two effects of kind 9 with powers 4 and 12 become one show of power 12.
        it->power = std::max(it->power, int(e.power));
        continue;
      }
    }
    merged.push_back({e.kind, e.power});
  }
  for (SMOSpellEffectShow& show : shows) show.matched = 0;

  for (const SMerged& m : merged) {
    auto same = std::find_if(shows.begin(), shows.end(), [&](const SMOSpellEffectShow& s) {
      // Skipping matched shows lets two equal effects of kind 17 claim two separate shows.
      return !s.matched && s.kind == m.kind && s.power == m.power;
    });
    if (same != shows.end()) {
      same->matched = 1;
      continue;
    }
    // Same kind but another power: the running emitter is rescaled instead of restarted. Shows
    // without an emitter do not qualify, so there the old show ends and a new one starts.
    auto kindOnly = std::find_if(shows.begin(), shows.end(), [&](const SMOSpellEffectShow& s) {
      return !s.matched && s.kind == m.kind && s.emitter;
    });
    if (kindOnly != shows.end()) {
      kindOnly->power = m.power;
      ScaleTo(kindOnly->emitter, float(m.power) / 16.0f);
      kindOnly->matched = 1;
      continue;
    }
    // Created as matched, so that the last pass does not remove it at once.
    SMOSpellEffectShow show{uint8_t(m.kind), m.power, nullptr, 1};
    switch (m.kind) {
      case 15: owner->m_Flags |= kObjInvisible; break;
      case 25: owner->m_Flags |= kObjStunned; break;
      case 17:
      case 29:
      case 30:
        // Skipped for an object that has just been created with the effect already on it. Kind 30
        // plays negated here; when an effect ends, the signs are the other way round.
        if (!initial) OneShot(m.kind, m.power, m.kind == 30);
        break;
      case 28:
      case 37:
      case 38: break;
      default:
        if (CParticleManager* particles = ParticleManagerOf(owner->GetWorld())) {
          show.emitter = particles->Add(ParticleTypeOf(m.kind));
          // The show's own reference, so that its pointer stays valid until Stop and Release.
          show.emitter->AddRef();
          show.emitter->AttachTo(owner);
          ScaleTo(show.emitter, float(m.power) / 16.0f);
          // Runs the emitter 30 steps ahead, so that on a new object it appears in full flow
          // instead of starting up.
          if (initial)
            for (int i = 0; i < 30; ++i) show.emitter->Segment();
        }
        break;
    }
    shows.push_back(show);
  }

  auto othersOfKind = [&](size_t self, int kind) {
    // Counts unmatched shows as well. If two shows of kind 15 end together, the first is erased
    // quietly and the second, now alone, clears the flag.
    for (size_t j = 0; j < shows.size(); ++j)
      if (j != self && shows[j].kind == kind) return true;
    return false;
  };
  for (size_t i = 0; i < shows.size();) {
    SMOSpellEffectShow& show = shows[i];
    if (show.matched) {
      ++i;
      continue;
    }
    auto* half3D = dynamic_cast<CObject3DClientSpecific*>(owner->GetHalf3D());
    if (show.kind == 15 && !othersOfKind(i, 15)) {
      owner->m_Flags &= ~kObjInvisible;
      if (half3D) half3D->EndShimmer();
    } else if (show.kind == 25 && !othersOfKind(i, 25)) {
      owner->m_Flags &= ~kObjStunned;
      if (half3D) half3D->EndTint();
    } else if ((show.kind == 17 || show.kind == 29 || show.kind == 30) && !owner->IsDead()) {
      // The closing burst is the reverse of the opening one: kind 29 ends negated, kind 30 does
      // not. A dead object gets none.
      OneShot(show.kind, show.power, show.kind != 30);
    }
    if (show.emitter) {
      show.emitter->Stop();
      show.emitter->Release();
    }
    // The reference show is invalid from here on; the index stays, as the next entry has moved
    // into this slot.
    shows.erase(shows.begin() + std::ptrdiff_t(i));
  }
}

void CMapObjectClientSpecific::SyncEffectSounds(int initial) {
  if (!owner) return;
  std::vector<int> kinds;
  // One record per kind, whatever the number or power of its effects, so a second effect of the
  // same kind starts no second sound.
  for (const CSpellEffect& e : owner->m_Effects)
    if (std::find(kinds.begin(), kinds.end(), int(e.kind)) == kinds.end()) kinds.push_back(e.kind);
  for (SMOSpellEffectSound& record : sounds) record.matched = 0;
  for (int kind : kinds) {
    auto it = std::find_if(sounds.begin(), sounds.end(),
                           [&](const SMOSpellEffectSound& r) { return !r.matched && r.kind == kind; });
    if (it != sounds.end()) {
      it->matched = 1;
      continue;
    }
    // Stored before playing, because PlayEffectSound may write a stream number or a countdown into
    // the record.
    sounds.push_back({kind, -1, -1, 0, 1});
    PlayEffectSound(!initial, kind, "\\start.wav", sounds.back());
  }
  // Folder sounds have no ending on a dead object. The stream of kind 32 is still stopped, since
  // that branch ignores the play argument.
  const bool alive = !owner->IsDead();
  for (size_t i = 0; i < sounds.size();) {
    if (sounds[i].matched) {
      ++i;
      continue;
    }
    PlayEffectSound(alive, sounds[i].kind, "\\end.wav", sounds[i]);
    sounds.erase(sounds.begin() + std::ptrdiff_t(i));
  }
}

void CMapObjectClientSpecific::PlayEffectSound(bool play, int kind, const char* suffix, SMOSpellEffectSound& record) {
  const Vec3& at = owner->m_Position;
  if (kind == 19) {
    // Segment decrements before it tests, so 0 makes the first sound play on the next step.
    record.countdown = 0;
    return;
  }
  CSoundManager* sound = SoundManager();
  if (kind == 32) {
    // The stream number tells the two uses apart: without one the record is starting, with one it
    // is ending.
    if (record.stream == -1) {
      const CStringArray names = {"magic\\FeebleMind\\start.wav", "magic\\FeebleMind\\circle.wav"};
      record.stream = sound ? sound->PlayStream(names, 0, SPoint(at).v, kNear, kFar, 0, 0, &FirstThenLoopSecond) : -1;
    } else {
      if (sound) sound->StopStream(record.stream);
      record.stream = -1;
      Play3D(sound, "magic\\FeebleMind\\end.wav", at, kNear, kFar);
    }
    return;
  }
  const char* folder = SoundFolderOf(kind);
  // Folder and suffix join to a name such as magic\Slow\start.wav. Kinds without a folder stay
  // silent.
  if (play && folder) Play3D(sound, CString(folder) + suffix, at, kNear, kFar);
}

int CMapObjectClientSpecific::Segment() {
  if (!owner) return 1;
  const Vec3& at = owner->m_Position;
  CSoundManager* sound = SoundManager();
  for (CSpellEffect& e : owner->m_Effects) {
    // The client only counts down to 0 and keeps the effect in the list; its removal arrives with
    // the next channel 3 update.
    if (e.remaining <= 0) continue;
    --e.remaining;
    // From 29 steps left onwards the warning repeats, but a new one waits until the last has
    // finished. Quiet effects and objects without a named key give none.
    if (e.remaining < 30 && e.quiet == 0 && IsNamedKey(owner->GetKey()) &&
        !(warningSound != -1 && sound && sound->IsPlaying(warningSound)))
      warningSound = Play3D(sound, "magic\\end1.wav", at, 8.0f, 20.0f);
  }
  for (SMOSpellEffectSound& record : sounds) {
    if (record.kind == 19) {
      if (--record.countdown < 0) {
        // Drawn from the client world's state (through its sound manager), never the rules'.
        if (sound) {
          const int32_t n = RandomInt(sound->RandomState(), 1, 3);
          Play3D(sound, "magic\\Stench\\" + std::to_string(n) + ".wav", at, kNear, kFar);
        }
        // From 16 the countdown needs 17 steps to fall below 0, so a sound plays on every 17th
        // step.
        record.countdown = 16;
      }
    } else if (record.kind == 32 && record.stream != -1) {
      // A looping stream stays where it was started unless it is moved, so it follows the object
      // here.
      if (sound) sound->SetStreamSlotPosition(record.stream, SPoint(at).v);
    }
  }
  if (questLight && !(questLight->m_Flags & CLight::kHidden)) {
    const Vec3 target = Raised(at);
    if (!VectorEquals(questLight->m_Position, target)) {
      // The terrain takes an offset from the light's old position, so this must come before the
      // position is overwritten below.
      TerrainMoveLight(questLight, {target.x - questLight->m_Position.x, target.y - questLight->m_Position.y,
                                    target.z - questLight->m_Position.z});
      questLight->m_Record.position = target;
      questLight->PlacePosition(target);
    }
  }
  return 1;
}

void CMapObjectClientSpecific::SetLightState(int state) {
  // State 2 removes the light and 1 shows it; other values, 0 among them, leave it as it is.
  if (state == 2) {
    RemoveQuestLight();
    return;
  }
  if (state != 1 || !owner) return;
  if (questLight) {
    // A light that is still held is only made visible again, without a second entry in the terrain
    // or in m_QuestLights.
    questLight->m_Flags &= ~CLight::kHidden;
    return;
  }
  CWorld* world = owner->GetWorld();
  CLightManager* lights = world ? world->GetLightManager() : nullptr;
  if (!lights) return;
  auto* light = static_cast<CLight*>(lights->CreateObject(CLight::kKindRanged, kKeyNone));
  if (!light) return;
  // The reference behind questLight, released in RemoveQuestLight or in the destructor.
  light->AddRef();
  const CGameSettings& settings = g_GameSettings;
  light->SetColorAndPosition({settings.m_QuestLightR, settings.m_QuestLightG, settings.m_QuestLightB},
                             Raised(owner->m_Position));
  light->m_Record.diffuse.a = 1.0f;
  light->SetRange(settings.m_QuestLightRadius);
  light->m_Flags |= CLight::kQuest;
  TerrainAddLight(light);
  // Stored as a key, which RemoveQuestLight must erase again while the light can still report it.
  lights->m_QuestLights.push_back(light->GetKey());
  questLight = light;
}

void CMapObjectClientSpecific::RemoveQuestLight() {
  if (!questLight) return;
  CLight* light = questLight;
  // Forgotten first, so that nothing called below finds a light that is on its way out. The local
  // pointer keeps the reference until Release, which must come last.
  questLight = nullptr;
  light->m_Flags |= CLight::kHidden;
  if (auto* lights = static_cast<CLightManager*>(light->GetManager()))
    std::erase(lights->m_QuestLights, light->GetKey());
  TerrainRemoveLight(light);
  light->Release();
}

// ---------------------------------------------------------------------------

void InstallMapObjectClientHalves() {
  // Registers the factories by kind code, so that halves can be made without the caller naming
  // their classes. Each call of a factory returns a new object.
  InstallFigureClientHalf();
  InstallUnitClientHalf();
  InstallPlayerClientHalf();
  CClientSpecificManager::SetHalfFactory(kHalf3D, []() -> CGameBase* { return new CObject3DClientSpecific; });
  CClientSpecificManager::SetHalfFactory(kHalfMapObject, []() -> CGameBase* { return new CMapObjectClientSpecific; });
  InstallTorchClientHalf();
}
