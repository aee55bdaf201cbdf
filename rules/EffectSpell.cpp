// The life of one applied spell at one target: its start, flight and lasting
// steps by kind, its hits and danger areas, and its zone-save record.
#include "rules/EffectSpell.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ai/AIMap.h"
#include "ai/AITileSet.h"
#include "foundation/Save.h"
#include "net/Player.h"
#include "objects/MapObjectHalves.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitServer.h"
#include "rules/SpellDatabase.h"
#include "world/ServerPlayer.h"
#include "world/WorldServer.h"

namespace {

// One tile set serves every spell effect; it is rebuilt at each use.
SAITileSet& SpellTileSet() {
  // MarkArea fills this set with MakeSector or MakeDisc directly before handing it to the map, so
  // nobody may keep a reference and expect the tiles of an earlier call to still be there.
  static SAITileSet set;
  return set;
}

const Vec3 kZero = {0, 0, 0};

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

float Clamp(float value, float low, float high) { return std::min(std::max(value, low), high); }

// r^0.33 - 0.2, for a ratio already clamped to 1..8.
float RatioFactor(float ratio) { return std::pow(ratio, 0.33f) - 0.2f; }

// Gives null for a null object, for another class id and for a failed cast, so callers can chain
// it straight onto m_Target or m_Caster and test once.
CUnit* AsUnit(CMapObject* object) {
  return object && object->GetClassId() == CWorldBase::kUnitClassId ? dynamic_cast<CUnit*>(object) : nullptr;
}

int32_t KeyOf(const CGameBase* object) { return object ? object->GetKey() : kKeyNone; }

// (-dy, dx, 0) scaled to the length, from the source towards the point; a
// point straight above the source turns as if aimed along x.
Vec3 CrossExtent(const Vec3& source, const Vec3& point, float length) {
  // With source (0,0), point (3,4) and length 10 the distance is 5, the scale 2 and the result
  // (-8, 6, 0): ten long and at right angles to the aim.
  float dx = point.x - source.x, dy = point.y - source.y;
  // Without this the square root would be 0 and the division below would yield no usable extent;
  // with it the result is (0, length, 0).
  if (dx == 0 && dy == 0) dx = 1;
  const float scale = length / std::sqrt(dx * dx + dy * dy);
  return {-dy * scale, dx * scale, 0};
}

}  // namespace

CEffectSpell::~CEffectSpell() { ClearUp(); }

// The area must go first: MarkArea rebuilds the tiles from m_Main, which ReleaseAll empties.
// Repeated calls do nothing more, as both the mark and the slots are empty by then.
void CEffectSpell::ClearUp() {
  if (m_AreaMarked) MarkArea(Kind(), 0);
  ReleaseAll();
  m_Caster.Release();
  m_Target.Release();
}

// ClearUp has to run before the fields are wiped, because it still needs m_World to release
// effects and the spell's kind to find the marked tiles.
void CEffectSpell::Reset() {
  ClearUp();
  m_World = nullptr;
  m_SpellFlags = 0;
  m_Position = kZero;
  m_TargetPoint = kZero;
  m_Phase = kStart;
  m_Spell.Destroy();
  m_Spell.SetTypeWord(0);
  m_Spell.m_Effect = CSpellEffect{};
  m_AreaMarked = 0;
  m_Timer = 0;
  m_Continuous = 0;
}

// Only stores what the spell needs; no effect is made and nobody is hit until the first Update
// runs StartStep. A null spell leaves m_Spell as it was, and a null world makes every Update
// return 0.
void CEffectSpell::Init(CWorldServer* world, CSpell* spell, CMapObject* caster, const Vec3& position,
                        CMapObject* target, const Vec3& targetPoint, int32_t continuous) {
  if (s_KeepStarts) s_Starts.push_back({spell, caster, position, target, targetPoint, continuous});
  if (spell) m_Spell.CopySpell(*spell);
  m_World = world;
  m_Position = position;
  m_TargetPoint = targetPoint;
  m_Caster = caster;
  m_Target = target;
  m_Phase = kStart;
  m_Continuous = uint8_t(continuous);
}

// Returns 1 while the spell lives. A step that sets kFinished still returns 1; the next call then
// clears the area and the held effects and returns 0, so ending takes one Update more than the
// step that decides it.
int CEffectSpell::Update() {
  if (!m_World) return 0;
  const int kind = Kind();
  switch (m_Phase) {
    case kStart: StartStep(kind); return 1;
    case kFlight: FlightStep(kind); return 1;
    case kLasting: LastingStep(kind); return 1;
    default: break;
  }
  // An area whose removal already ran is not removed twice.
  if (m_AreaMarked) MarkArea(kind, 0);
  // This drops the effects still held, such as the light that was left to rise during an
  // afterglow.
  ReleaseAll();
  return 0;
}

// False tells the caller that the spell has lost its target. Losing the caster only empties
// m_Caster, and the spell goes on without one. The target is tested first, so a unit that is both
// gives false.
bool CEffectSpell::OnObjectRemoved(CMapObject* object) {
  if (!object) return true;
  if (object == m_Target.Get()) return false;
  if (object == m_Caster.Get()) m_Caster.Release();
  return true;
}

// Does nothing without a caster, for a caster that is no unit, or for a unit without a server
// half.
void CEffectSpell::SendCasterEvent(int32_t code) {
  CUnit* unit = AsUnit(m_Caster);
  if (CUnitServer* server = unit ? unit->GetServer() : nullptr) server->SendPlayerEvent(code);
}

// ---------------------------------------------------------------------------
// Factors

float CEffectSpell::GetPowerFactor() const {
  // The result lies between 0.8 (ratio 1 or less) and about 1.79 (ratio 8 or more). Strength 20
  // over base 10 is ratio 2, giving about 1.06. A missing prototype or a base of 0 gives a plain
  // 1.
  const SSpellPrototype* p = m_Spell.GetPrototype();
  const float base = p ? p->baseEffectValue : 0;
  if (base == 0) return 1.0f;
  return RatioFactor(Clamp(m_Spell.m_Effect.strength / base, 1, 8));
}

float CEffectSpell::GetAreaFactor() const {
  const SSpellPrototype* p = m_Spell.GetPrototype();
  // A prototype without a base area has nothing to compare the radius with.
  if (!p || !(p->baseArea > 0)) return 1.0f;
  // The circle's area is compared, not the radius: doubling the radius makes the ratio four times
  // as large. Radius 2 against a base area of 3.14 is ratio 4, which gives about 1.38.
  const float radius = m_Spell.m_Effect.radius;
  return RatioFactor(Clamp(3.1415927f * radius * radius / p->baseArea, 1, 8));
}

Vec3 CEffectSpell::GetRiseVelocity() const {
  const SSpellPrototype* p = m_Spell.GetPrototype();
  if (!p) return kZero;
  // The divisor is held at 1 or more, so a prototype with 0 there does not divide by zero and the
  // light rises by at most its own radius.
  return {0, 0, p->lightRadius / std::max(1.0f, p->lightRiseDivisor)};
}

Vec3 CEffectSpell::GetLightColour() const {
  const SSpellPrototype* p = m_Spell.GetPrototype();
  return p ? Vec3{p->lightColour[0], p->lightColour[1], p->lightColour[2]} : kZero;
}

// ---------------------------------------------------------------------------
// Hits

void CEffectSpell::BuildAttack(SUnitAttack& record) const {
  // Fills one record per hit from the spell's kind. A kind without a case below leaves type at -1,
  // so no damage share is set and the strength is not copied in.
  record = SUnitAttack{};
  record.factor = 1.0f;
  record.bodyPart = 6;
  record.hitResult = FLT_MAX;
  record.backstabPower = 1.0f;
  record.calledShot = 0;
  int type = -1, noReaction = 0;
  switch (Kind()) {
    case 0:
    case 3:
    case 40: type = 3; break;
    case 1:
    case 4:
    case 41: type = 5; break;
    case 2: type = 4; break;
    case 5:
    // Kinds 5 to 8 and 39 share their damage types with the kinds above but also set noReaction.
    case 8: type = 4, noReaction = 1; break;
    case 6:
    case 39: type = 3, noReaction = 1; break;
    case 7: type = 5, noReaction = 1; break;
    default: break;
  }
  if (type >= 0) {
    record.damageShare[type] = 1.0f;
    record.noReaction = noReaction;
    record.damage = m_Spell.m_Effect.strength;
  }
  // Lasting spells hit once in every four steps.
  const int32_t n = m_Spell.m_Effect.remaining;
  // Each hit gets 4/n of the strength: with 20 strength and 40 steps the factor is 0.1 and the
  // damage 2. A count of 1 or less leaves the full strength in each hit. The 4 here must match the
  // t % 4 tests in LastingStep.
  if (n > 1) {
    record.factor = 4.0f / float(n);
    record.damage = record.damage / float(n) * 4.0f;
  }
}

// The caster's CanAffect decides who is hit; once the caster is gone there is nobody to ask, and
// each unit passed in is hit.
void CEffectSpell::DeliverAttack(SUnitAttack& record, CUnit* unit) {
  if (!unit) return;
  CMapObject* caster = m_Caster;
  if (caster && !m_Spell.CanAffect(caster, unit)) return;
  // After the first hit of a lasting area the flag is set, and later hits name no attacker. The
  // caster itself is still handed over as the third argument.
  CUnit* attacker = (m_SpellFlags & kCasterCredited) ? nullptr : AsUnit(caster);
  // Each unit gets its own copy: a receiver may change what it is handed.
  SUnitAttack copy = record;
  unit->ReceiveAttack(&copy, attacker, caster);
}

void CEffectSpell::HitTarget() {
  SUnitAttack record;
  BuildAttack(record);
  if (CUnit* unit = AsUnit(m_Target)) DeliverAttack(record, unit);
}

// Gathers around m_Position, so callers must move m_Position to the centre of the area before they
// hit. It also uses m_World unchecked, which Update guarantees.
void CEffectSpell::CollectHittable(std::vector<CUnit*>& units) {
  units.clear();
  m_World->m_AIMap.Objects().CollectObjectsInRadius(m_Position, units, m_Spell.m_Effect.radius);
  // Rooted things on layer 0 (trees that walk, not at all) stand outside area hits.
  units.erase(std::remove_if(units.begin(), units.end(),
                             [](CUnit* unit) {
                               // Left out are units on layer 0 whose prototype has a mobility of
                               // 0.5 or more; a unit without a prototype stays in.
                               const SUnitPrototype* prototype = unit->GetPrototype();
                               return unit->moveLayer == 0 && prototype && prototype->mobility >= 0.5f;
                             }),
              units.end());
}

void CEffectSpell::HitArea() {
  SUnitAttack record;
  BuildAttack(record);
  std::vector<CUnit*> units;
  CollectHittable(units);
  for (CUnit* unit : units) DeliverAttack(record, unit);
}

// Hits the units within half a unit of a line through m_Position. How far the line reaches is set
// by the spell's radius in CollectHittable, not by the length of the direction.
void CEffectSpell::HitLine(const Vec3& direction) {
  const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  // A line without a horizontal direction has no plane to stand beside.
  if (!(length > 0)) return;
  SUnitAttack record;
  BuildAttack(record);
  std::vector<CUnit*> units;
  CollectHittable(units);
  for (CUnit* unit : units) {
    // This is the sideways distance times the length. With direction (4,0) a unit offset by (1,
    // 0.4) gives 1.6, and 1.6 * 2 / 4 = 0.8 is a hit; an offset of 0.6 sideways gives 1.2 and is
    // skipped. Dividing by the length lets the caller pass either a half extent or a full one.
    const float across =
        (unit->m_Position.x - m_Position.x) * -direction.y + (unit->m_Position.y - m_Position.y) * direction.x;
    if (std::fabs(across) * 2.0f / length > 1.0f) continue;
    DeliverAttack(record, unit);
  }
}

// ---------------------------------------------------------------------------
// Holders

void CEffectSpell::ReleaseSlot(CSmartPtr<CEffect>& slot) {
  // An empty slot is left alone, so the release methods can be called in any state. Without a
  // world only the slot's own hold is dropped.
  CEffect* effect = slot;
  if (!effect) return;
  // Only the effect itself leaves the world: one the world already dropped
  // is not looked for under its old key.
  if (m_World && m_World->m_Effects.Lookup(effect->GetKey()) == effect) m_World->ReleaseEffect(effect->GetKey());
  slot.Release();
}

// The old effect leaves the world before the new one takes the slot, so a slot stands for at most
// one live effect. Passing null just empties it.
void CEffectSpell::Hold(CSmartPtr<CEffect>& slot, CEffect* effect) {
  ReleaseSlot(slot);
  slot = effect;
}

// Holds and registers in one go, so an effect given to SetMain must not be registered by its maker
// too. MakeMissile and the lightning makers go through here; MakeLight and PlaySoundSequence use
// their own slots.
void CEffectSpell::SetMain(CEffect* effect) {
  Hold(m_Main, effect);
  if (effect && m_World) m_World->RegisterObject(effect);
}

void CEffectSpell::ReleaseMain() { ReleaseSlot(m_Main); }
void CEffectSpell::ReleaseSound() { ReleaseSlot(m_Sound); }

void CEffectSpell::ReleaseAll() {
  ReleaseSlot(m_Main);
  ReleaseSlot(m_Sound);
  ReleaseSlot(m_Light);
}

int32_t CEffectSpell::SpellDuration() const {
  // A spell from a damaged save keeps its steps within what timers count.
  return std::clamp(m_Spell.m_Effect.remaining, -1, int32_t(1) << 30);
}

void CEffectSpell::RiseLight() {
  // Most lasting lights are made standing still; this sets them moving up once the spell proper is
  // over.
  if (m_Light) m_Light->SetVelocity(GetRiseVelocity());
}

void CEffectSpell::Afterglow() {
  // The test comes before the count, so the end falls in the call that finds -81. Kinds that enter
  // with -1 thus keep their light for about 80 more steps.
  if (m_Timer < -80) m_Phase = kFinished;
  --m_Timer;
}

// ---------------------------------------------------------------------------
// Effect makers

CEffect* CEffectSpell::PlaySound(const char* name, const Vec3& point, const Vec3& velocity, float nearDistance,
                                 float farDistance) {
  auto* sound = m_World ? dynamic_cast<CEffectSound*>(MakeEffect(*m_World, CEffectSound::kClassId)) : nullptr;
  if (!sound) return nullptr;
  sound->SetPosition(point);
  sound->m_Near = nearDistance;
  sound->m_Far = farDistance;
  sound->m_FadeIn = 1;
  sound->SetName(name);
  sound->SetVelocity(velocity);
  sound->m_Loop = 0;
  m_World->RegisterObject(sound);
  return sound;
}

// Unlike PlaySound, this goes into m_Sound and replaces the sequence held before. If the effect
// cannot be made, the method returns early and the old sequence stays.
CEffect* CEffectSpell::PlaySoundSequence(const Vec3& point, const Vec3& velocity, const char* leadIn, const char* name,
                                         int32_t count, float nearDistance, float farDistance) {
  auto* sequence = m_World ? dynamic_cast<CEffectSoundSeq*>(MakeEffect(*m_World, CEffectSoundSeq::kClassId)) : nullptr;
  if (!sequence) return nullptr;
  sequence->SetPosition(point);
  sequence->SetVelocity(velocity);
  sequence->m_Far = farDistance;
  sequence->m_Near = nearDistance;
  sequence->m_FadeIn = 1;
  sequence->m_LeadIn = leadIn ? leadIn : "";
  sequence->m_Names.clear();
  // A count of 0 or less means the name is one finished file name, taken as it stands.
  if (count <= 0) {
    sequence->m_Names.emplace_back(name ? name : "");
  } else {
    // With count 5, "magic\\Firework\\%i.wav" gives the names 1.wav to 5.wav. Numbers above
    // kMaxNames are dropped, and a pattern without "%i" is entered unchanged each time.
    const int32_t names = std::min(count, int32_t(CEffectSoundSeq::kMaxNames));
    // The pattern takes the number at its "%i".
    const CString pattern = name ? name : "";
    const size_t at = pattern.find("%i");
    for (int32_t i = 1; i <= names; ++i) {
      CString entry = pattern;
      if (at != CString::npos) entry.replace(at, 2, std::to_string(i));
      sequence->m_Names.push_back(entry);
    }
  }
  Hold(m_Sound, sequence);
  m_World->RegisterObject(sequence);
  return sequence;
}

// A spell holds one light: the blast's light takes the place of the one that flew with the
// missile. Some callers pass a negative range on purpose, so it is not clamped here.
CEffect* CEffectSpell::MakeLight(const Vec3& point, const Vec3& colour, float range, const Vec3& velocity) {
  auto* light = m_World ? dynamic_cast<CEffectPointLight*>(MakeEffect(*m_World, CEffectPointLight::kClassId)) : nullptr;
  if (!light) return nullptr;
  light->m_Colour = colour;
  light->SetPosition(point);
  light->m_Range = range;
  light->SetVelocity(velocity);
  light->m_LightFlags = 2112;
  Hold(m_Light, light);
  m_World->RegisterObject(light);
  return light;
}

// The missile knows its target and shooter by key, not by pointer. FlightStep later watches its
// m_Finished to know when it has arrived.
CEffect* CEffectSpell::MakeMissile(const Vec3& start, CMapObject* target, int32_t particleType, float particleSize,
                                   const char* soundName, const Vec3& colour, float lightRange) {
  auto* missile = m_World ? dynamic_cast<CEffectArrow*>(MakeEffect(*m_World, CEffectArrow::kClassId)) : nullptr;
  if (!missile) return nullptr;
  missile->m_LightColour = colour;
  missile->m_LightRange = lightRange;
  missile->SetPosition(start);
  missile->SetTarget(KeyOf(target));
  missile->m_ParticleType = particleType;
  missile->m_ParticleSize = particleSize;
  // A name too long for the buffer is cut and still ends in a zero byte; a null name becomes an
  // empty one.
  std::snprintf(missile->m_SoundName, sizeof missile->m_SoundName, "%s", soundName ? soundName : "");
  if (CMapObject* caster = m_Caster) {
    missile->m_Shooter = caster->GetKey();
    missile->m_FromHand = 1;
  }
  SetMain(missile);
  return missile;
}

CEffect* CEffectSpell::MakeTargetLightning(const Vec3& start, CMapObject* target, CMapObject* caster, float power,
                                           uint8_t boltFlag) {
  if (!target || !m_World) return nullptr;
  auto* bolt = dynamic_cast<CEffectLightning*>(MakeEffect(*m_World, CEffectLightning::kClassId));
  if (!bolt) return nullptr;
  Vec3 end = target->m_Position;
  // The bolt ends above the ground under the target, not at the target's own z: ground at 10 and a
  // half height of 1 give 11.2.
  end.z = m_World->GetCellHeight(end.x, end.y) + 1.2f * target->m_Bounds.half.z;
  bolt->SetEnds(start, end, power * 5.0f);
  bolt->SetAnchors(caster ? caster->GetKey() : kKeyNone, target->GetKey());
  bolt->SetBoltFlag(boltFlag);
  SetMain(bolt);
  return bolt;
}

// For kind 7 the two ends are more than looks: MarkArea and LastingStep read them back from the
// bolt to find the tiles and the line of hits.
CEffect* CEffectSpell::MakeLightning(const Vec3& start, const Vec3& end, float width) {
  auto* bolt = m_World ? dynamic_cast<CEffectLightning*>(MakeEffect(*m_World, CEffectLightning::kClassId)) : nullptr;
  if (!bolt) return nullptr;
  bolt->SetEnds(start, end, width);
  SetMain(bolt);
  return bolt;
}

CEffect* CEffectSpell::MakeSightDisplay(int32_t first, int32_t second) {
  auto* display =
      m_World ? dynamic_cast<CEffectShowVisibility*>(MakeEffect(*m_World, CEffectShowVisibility::kClassId)) : nullptr;
  if (!display) return nullptr;
  display->SetUnits(first, second);
  display->SetPosition(kZero);
  SetMain(display);
  return display;
}

// The particle is neither registered nor held yet. The caller must either pass it to SetMain,
// which ties it to the spell, or register it itself, which lets it outlive the spell. The kind is
// a class id, which is how kind 6 gets a CEffectWall.
CEffectParticle* CEffectSpell::MakeParticle(int32_t kind, int32_t type, const Vec3& point, float size, float intensity,
                                            const Vec3& velocity) {
  auto* particle = m_World ? dynamic_cast<CEffectParticle*>(MakeEffect(*m_World, kind)) : nullptr;
  if (!particle) return nullptr;
  particle->SetPosition(point);
  particle->m_Type = type;
  particle->m_Size = size;
  particle->SetVelocity(velocity);
  particle->m_Intensity = intensity;
  return particle;
}

// ---------------------------------------------------------------------------
// Danger areas

void CEffectSpell::MarkArea(int kind, int place) {
  // Placing and removing both rebuild the tiles from m_Main and m_Position, so neither may change
  // while an area is marked, and the area must be removed before m_Main is released. Kinds other
  // than 6, 7 and 8 mark nothing.
  CEffect* main = m_Main;
  if (!main || !m_World) return;
  CAIMap& map = m_World->m_AIMap;
  SAITileSet& set = SpellTileSet();
  if (kind == 6) {
    auto* wall = dynamic_cast<CEffectWall*>(main);
    if (!wall) return;
    set.MakeSector(map, m_Position, 0.5f, wall->m_Extent);
  } else if (kind == 7) {
    auto* bolt = dynamic_cast<CEffectLightning*>(main);
    if (!bolt) return;
    // The ends lie one extent to either side of the centre, so half their difference is the extent
    // itself, the same measure the wall keeps in m_Extent.
    set.MakeSector(map, m_Position, 0.5f, (bolt->m_End - bolt->m_Start) * 0.5f);
  } else if (kind == 8) {
    set.MakeDisc(map, m_Position, m_Spell.m_Effect.radius);
  } else {
    return;
  }
  if (place) {
    map.PlaceAreaTiles(set);
    m_AreaMarked = 1;
  } else {
    map.RemoveAreaTiles(set);
    m_AreaMarked = 0;
  }
}

// ---------------------------------------------------------------------------
// Phase steps

Vec3 CEffectSpell::SourcePoint() {
  CMapObject* caster = m_Caster;
  return caster ? caster->GetEyePoint() : m_Position;
}

// Runs once, in the first Update. Each case makes its effects, sets m_Timer and picks the next
// phase; a case that lacks the target it needs goes straight to kFinished.
void CEffectSpell::StartStep(int kind) {
  // Cleared so that the first hit of a lasting area names its attacker again.
  m_SpellFlags &= ~kCasterCredited;
  const Vec3 source = SourcePoint();
  const SSpellPrototype* p = m_Spell.GetPrototype();
  const float lightRadius = p ? p->lightRadius : 0;
  const float radius = m_Spell.m_Effect.radius;
  const int32_t duration = SpellDuration();
  const float power = GetPowerFactor();
  const Vec3 colour = GetLightColour();
  const Vec3 rising = GetRiseVelocity();
  CMapObject* target = m_Target;
  CMapObject* caster = m_Caster;
  auto light = [&](const Vec3& point, float range, const Vec3& velocity) { MakeLight(point, colour, range, velocity); };
  // For effects that run out by themselves: the world gets them, but no slot does, so they are not
  // removed with the spell.
  auto loose = [&](CEffectParticle* particle) {
    if (particle) m_World->RegisterObject(particle);
    return particle;
  };
  // Takes the point by value and puts it the given lift above the ground, leaving the caller's
  // point unchanged.
  auto cellUp = [&](Vec3 point, float lift) {
    point.z = m_World->GetCellHeight(point.x, point.y) + lift;
    return point;
  };

  if (kind > 41) {
    m_Phase = kFinished;
  } else {
    switch (kind) {
      case 0:
      case 40:
      case 2: {
        if (!AsUnit(target)) {
          m_Phase = kFinished;
          break;
        }
        const bool acid = kind == 2;
        // This limits the flight: if the missile has not arrived when the count runs out,
        // FlightStep ends the spell without a hit.
        m_Timer = 150;
        MakeMissile(source, target, acid ? 8210 : (kind == 0 ? 8209 : 8270), acid ? power * 0.4f : power,
                    acid ? "magic\\Acidray\\circle.wav" : "magic\\Firearrow\\circle.wav", colour, lightRadius);
        PlaySound(acid ? "magic\\Acidray\\start.wav" : "magic\\Firearrow\\start.wav", m_Position, kZero);
        m_Phase = kFlight;
        break;
      }
      case 1:
      case 41:
        // The hit falls in this same step, not when the bolt fades. From 7 the count reaches 0 in
        // the eighth lasting step, where the bolt is dropped and the light begins to rise.
        MakeTargetLightning(source, target, caster, power, kind == 41 ? 1 : 0);
        PlaySound("magic\\lightning\\start.wav", m_Position, kZero);
        if (target) {
          light(target->GetEyePoint(), lightRadius, kZero);
          HitTarget();
        }
        m_Timer = 7;
        m_Phase = kLasting;
        break;
      case 3: {
        float speed = m_Spell.m_Speed;
        if (speed <= 0) speed = 5.0f;
        const Vec3 d = {m_TargetPoint.x - m_Position.x, m_TargetPoint.y - m_Position.y, 0};
        const float length = std::sqrt(d.x * d.x + d.y * d.y);
        // Points from a damaged save may lie at any distance: the flight's
        // steps stay countable, and a distance that is no number lands at once.
        const float steps = std::nearbyint(length / speed * 15.0f);
        // Length 20 at speed 5 takes 60 steps, so the timer starts at 58. FlightStep blasts when
        // it finds -1, which is its 60th call; that is why 2 is taken off.
        m_Timer = (std::isfinite(steps) ? int32_t(std::min(steps, 16777216.0f)) : 0) - 2;
        // A fireball at its own target point does not move.
        const Vec3 velocity = length < 1e-6f ? kZero : d * (speed / 15.0f / length);
        CEffectParticle* flying = MakeParticle(CEffectParticle::kClassId, 8192, source, power * 0.3f, 1.0f, velocity);
        SetMain(flying);
        if (flying && caster) flying->m_HandUnit = caster->GetKey();
        m_TargetPoint.z = m_World->m_AIMap.GetSurfaceHeight(m_TargetPoint) + 1.0f;
        if (flying) flying->SetGoal(m_TargetPoint);
        // At speed 5 a flight shorter than 6.25 gets just the start sound; a longer one gets the
        // sequence, which the blast's ReleaseAll stops.
        if (speed * 1.25f > length)
          PlaySound("magic\\FireBall\\start.wav", m_Position, velocity);
        else
          PlaySoundSequence(m_Position, velocity, "magic\\Fireball\\start.wav", "magic\\Fireball\\circle.wav", -1);
        light(source, lightRadius, velocity);
        m_Phase = kFlight;
        break;
      }
      case 4: {
        m_TargetPoint.z = m_World->m_AIMap.GetSurfaceHeight(m_TargetPoint) - 3.0f;
        // Set before HitArea, which strikes around m_Position, and before the point is raised
        // again for the light: the bolt ends 3 below the surface, while the light hangs 2 above
        // it.
        m_Position = m_TargetPoint;
        MakeLightning(m_TargetPoint + Vec3{0, 0, 30}, m_Position, power * -7.0f);
        loose(MakeParticle(CEffectParticle::kClassId, 8240, m_TargetPoint, radius, power));
        PlaySound("magic\\InvokeLight\\start.wav", m_Position, kZero, 1000.0f, 1000.0f);
        m_TargetPoint.z += 5.0f;
        light(m_TargetPoint, lightRadius, rising);
        HitArea();
        m_Timer = 7;
        m_Phase = kLasting;
        break;
      }
      case 5:
        m_Position = m_TargetPoint;
        loose(MakeParticle(CEffectParticle::kClassId, 8204, m_TargetPoint, 1.0f, 1.0f));
        PlaySound("magic\\Acidcolumn\\start.wav", m_TargetPoint, kZero);
        light(m_TargetPoint, lightRadius, rising);
        // The damage is not dealt here but in LastingStep at 16, the fifteenth lasting step.
        m_Timer = 30;
        m_Phase = kLasting;
        break;
      case 6: {
        Vec3 w = m_TargetPoint;
        auto* wall = static_cast<CEffectWall*>(MakeParticle(CEffectWall::kClassId, 8208, w, power, power));
        SetMain(wall);
        // The extent must be set before the MarkArea at the end of this method, which shapes the
        // danger tiles from it. The wall stands across the line from source to point.
        if (wall) wall->SetExtent(CrossExtent(source, w, radius));
        m_Position = w;
        m_Timer = duration;
        m_Phase = kLasting;
        w = cellUp(w, 1.0f);
        light(w, lightRadius + radius, kZero);
        PlaySoundSequence(w, kZero, "magic\\Firewall\\start.wav", "magic\\Firewall\\circle.wav", -1);
        break;
      }
      case 7: {
        Vec3 w = m_TargetPoint;
        const Vec3 e = CrossExtent(source, w, radius);
        Vec3 a = w - e, b = w + e;
        // Each end follows the surface under it, so the bolt may slope. The hits are not affected,
        // as HitLine looks at the horizontal direction alone.
        a.z = m_World->m_AIMap.GetSurfaceHeight(a) + 1.0f;
        b.z = m_World->m_AIMap.GetSurfaceHeight(b) + 1.0f;
        MakeLightning(a, b, 0.0f);
        m_Position = w;
        m_Timer = duration;
        m_Phase = kLasting;
        w = cellUp(w, 1.0f);
        light(w, lightRadius + radius, kZero);
        PlaySoundSequence(w, kZero, nullptr, "magic\\Lightwall\\circle.wav", -1);
        break;
      }
      case 8: {
        const Vec3 w = cellUp(m_TargetPoint, 1.0f);
        SetMain(MakeParticle(CEffectParticle::kClassId, 8199, w, radius, power));
        PlaySoundSequence(w, kZero, "magic\\poison\\start.wav", "magic\\poison\\circle.wav", -1);
        light(w, lightRadius + radius, kZero);
        // The centre is needed both by the disc that MarkArea places below and by each later
        // HitArea.
        m_Position = w;
        m_Timer = duration;
        m_Phase = kLasting;
        break;
      }
      case 18: {
        const Vec3 w = cellUp(m_TargetPoint, 1.0f);
        SetMain(MakeParticle(CEffectParticle::kClassId, 8201, w, power, 1.0f));
        light(w, lightRadius, kZero);
        PlaySoundSequence(w, kZero, nullptr, "magic\\Firework\\%i.wav", 5);
        m_Position = w;
        m_Timer = duration;
        m_Phase = kLasting;
        break;
      }
      case 20: {
        const Vec3 w = cellUp(m_TargetPoint, 1.0f);
        m_Position = w;
        loose(MakeParticle(CEffectParticle::kClassId, 8216, m_TargetPoint, radius, 1.0f));
        light(w, radius, kZero);
        PlaySound("magic\\Clairvoyence\\start.wav", m_Position, kZero);
        m_Timer = duration;
        m_Phase = kLasting;
        break;
      }
      case 23:
        if (!caster || !target) {
          m_Phase = kFinished;
          break;
        }
        MakeSightDisplay(caster->GetKey(), target->GetKey());
        PlaySound("magic\\VisionFog\\start.wav", target->GetEyePoint(), kZero);
        m_Timer = duration;
        m_Phase = kLasting;
        break;
      case 24: {
        CUnit* unit = AsUnit(target);
        if (!unit) {
          m_Phase = kFinished;
          break;
        }
        CUnitServer* server = unit->GetServer();
        if (server) server->Heal(m_Spell.m_Effect.strength);
        CEffectParticle* sparkle = MakeParticle(CEffectParticle::kClassId, 8198, kZero, power, 1.0f);
        if (sparkle) sparkle->SetAttachObject(unit->GetKey());
        loose(sparkle);
        const SMapObjectParams* derived = server ? server->Derived() : nullptr;
        // Read after the healing, so a unit that this very heal filled up counts as whole too.
        const bool whole = derived && derived->hitPoints == derived->maxHitPoints;
        // A worn item healing a whole unit shows only its sparkle.
        if (!(m_Continuous && whole)) {
          PlaySound("magic\\Healing\\start.wav", unit->m_Position, kZero);
          light(m_TargetPoint, -lightRadius, rising);
        }
        m_Timer = 30;
        m_Phase = kLasting;
        break;
      }
      case 28: {
        Vec3 from = caster ? caster->m_Position : m_Position;
        from.z = m_World->GetCellHeight(from.x, from.y) + from.z;
        SetMain(MakeParticle(CEffectParticle::kClassId, 8217, from, 1.0f, 1.0f));
        const Vec3 w = cellUp(m_TargetPoint, -0.2f);
        loose(MakeParticle(CEffectParticle::kClassId, 8217, w, -1.0f, 1.0f));
        PlaySound("magic\\Teleport\\start.wav", w, kZero);
        light(w, lightRadius, kZero);
        // The 30 extra steps come before the move: a duration of 10 starts at 40, and LastingStep
        // moves the caster when the count reaches 10. A duration below 1 starts at 31 and moves at
        // 1, so the wait is the same 30 steps.
        m_Timer = duration < 1 ? 31 : duration + 30;
        m_Phase = kLasting;
        break;
      }
      case 39:
        m_Position = cellUp(m_TargetPoint, 1.0f);
        // For this kind the timer counts up from here and no step sets kFinished, so the spell
        // does not run out by itself.
        m_Timer = duration;
        m_Phase = kLasting;
        break;
      case 9:
      case 10:
      case 11:
      case 12:
      case 13:
      case 14:
      case 15:
      case 16:
      case 17:
      case 19:
      case 25:
      case 26:
      case 29:
      case 30:
      case 31:
      case 32:
      case 33:
      case 34:
      case 37:
      case 38:
        if (target) {
          // These kinds have no life of their own: a copy of the effect goes to the target, which
          // carries it from then on, and the spell is finished in its first step.
          CSpellEffect record = m_Spell.m_Effect;
          // The power factor runs from 0.8 to about 1.79, so this stores 12 to 28 sixteenths,
          // which fits in the byte; a factor of 1 is 16.
          record.power = uint8_t(int32_t(power * 16.0f));
          record.quiet = m_Continuous;
          target->AddSpellEffect(record);
        }
        m_Phase = kFinished;
        break;
      default:  // 22, 35 and the kinds the world never applies
        m_Phase = kFinished;
        break;
    }
  }
  // Comes last because it needs the m_Main and m_Position that the case has just set. For a spell
  // that made no main effect it does nothing.
  MarkArea(kind, 1);
}

// Kinds 0, 2 and 40 wait for their missile to report its arrival; kind 3 ignores its particle and
// goes by the timer alone.
void CEffectSpell::FlightStep(int kind) {
  const SSpellPrototype* p = m_Spell.GetPrototype();
  const float lightRadius = p ? p->lightRadius : 0;
  const float power = GetPowerFactor();
  const Vec3 colour = GetLightColour();
  const Vec3 rising = GetRiseVelocity();
  if (kind == 0 || kind == 40 || kind == 2) {
    if (CEffect* main = m_Main) {
      // The spell follows its missile, so the saved position is that of the missile in flight.
      m_Position = main->m_Position;
      auto* missile = dynamic_cast<CEffectArrowBase*>(main);
      if (missile && missile->m_Finished) {
        HitTarget();
        ReleaseAll();
        CMapObject* target = m_Target;
        // The target may have moved since the cast, so the blast is shown where it is now; if it
        // is gone, the point given at the cast serves.
        if (target) m_TargetPoint = target->m_Position;
        Vec3 blast = m_TargetPoint;
        CUnit* unit = AsUnit(target);
        blast.z = m_World->GetCellHeight(blast.x, blast.y) + (unit ? unit->GetEyeHeight() : 0.0f);
        CEffectParticle* particle =
            MakeParticle(CEffectParticle::kClassId, kind == 2 ? 8258 : 8257, blast, power * 0.7f, 1.0f);
        if (particle && target) particle->SetAttachObject(target->GetKey());
        if (particle) m_World->RegisterObject(particle);
        PlaySound(kind == 2 ? "magic\\Acidray\\end.wav" : "magic\\Firearrow\\end.wav", blast, kZero);
        MakeLight(blast, colour, 1.5f * lightRadius, rising * 1.5f);
        m_Timer = 35;
        m_Phase = kLasting;
      }
    }
    // Also runs in the step that has just set 35, so the lasting phase starts at 34. If the
    // missile is gone before it arrived, this count is what ends the spell.
    if (m_Timer-- < 0) m_Phase = kFinished;
    return;
  }
  if (kind != 3) return;
  if (m_Timer-- < 0) {
    // HitArea strikes around m_Position, which until now was still the place the fireball started
    // from.
    m_Position = m_TargetPoint;
    HitArea();
    ReleaseAll();
    CEffectParticle* blast =
        MakeParticle(CEffectParticle::kClassId, 8194, m_TargetPoint, std::max(GetAreaFactor(), power), 1.0f);
    if (blast) {
      m_World->RegisterObject(blast);
      blast->SetEmitterParams(power, m_Spell.m_Effect.radius);
    }
    PlaySound("magic\\fireball\\end.wav", m_TargetPoint, kZero);
    MakeLight(m_TargetPoint, colour, 1.5f * lightRadius, rising * 1.5f);
    // Units can hear the blast at the target point, but the call needs a caster with a server
    // half; without one the blast is not passed on.
    if (CUnit* caster = AsUnit(m_Caster))
      if (caster->GetServer()) m_World->m_AIMap.Hearing().PropagateSound(caster, 5.0f, 4, &m_TargetPoint);
    m_Timer = 35;
    m_Phase = kLasting;
  }
  // The flying particle goes one step before the blast.
  if (m_Timer < 0) ReleaseMain();
}

// Here t is the timer as the step found it, while the cases change m_Timer, so a test on t and one
// on m_Timer in the same case are one apart.
void CEffectSpell::LastingStep(int kind) {
  const int32_t t = m_Timer;
  const float radius = m_Spell.m_Effect.radius;
  const int32_t duration = SpellDuration();
  switch (kind) {
    case 0:
    case 2:
    case 3:
    case 24:
    case 40:
      --m_Timer;
      if (t < 0) m_Phase = kFinished;
      break;
    case 1:
    case 41:
      if (t == 0) {
        ReleaseMain();
        ReleaseSound();
        RiseLight();
      }
      Afterglow();
      break;
    case 4:
      // The bolt from the start goes in the first lasting step. At 5 a second one is made after
      // this release, and the next step drops it, so each bolt shows for just a moment.
      ReleaseMain();
      if (t == 5) MakeLightning(m_Position + Vec3{0, 0, 30}, m_Position, -7.0f);
      --m_Timer;
      if (t < 0) m_Phase = kFinished;
      break;
    case 5:
      --m_Timer;
      if (t < 0) m_Phase = kFinished;
      if (t == 16) HitArea();
      break;
    case 6:
    case 7:
    case 8:
      // With a duration of 40 the hits fall at 40, 36 and so on down to 0. Then -1 runs the ending
      // once, and the counts below it are the afterglow.
      if (t >= 0) {
        if (t % 4 == 0 && kind == 8) {
          HitArea();
          // Set after the hit, so the first one still names the attacker and the following ones do
          // not.
          m_SpellFlags |= kCasterCredited;
        } else if (t % 4 == 0 && m_Main) {
          if (auto* wall = dynamic_cast<CEffectWall*>(m_Main.Get()))
            HitLine(wall->m_Extent);
          else if (auto* bolt = dynamic_cast<CEffectLightning*>(m_Main.Get()))
            HitLine(bolt->m_End - bolt->m_Start);
          m_SpellFlags |= kCasterCredited;
        }
        --m_Timer;
      } else if (t == -1) {
        if (kind == 6) {
          // The end sound plays where the running sound was, so the place must be read before
          // ReleaseSound empties the slot.
          const Vec3 end = m_Sound ? m_Sound->m_Position : m_Position;
          // Must come before ReleaseMain, since the tiles are worked out from the wall. It also
          // clears m_AreaMarked, so Update does not remove them again.
          MarkArea(6, 0);
          ReleaseSound();
          ReleaseMain();
          PlaySound("magic\\Firewall\\end.wav", end, kZero);
          RiseLight();
        } else if (kind == 7) {
          RiseLight();
          MarkArea(7, 0);
          ReleaseSound();
          ReleaseMain();
        } else {
          PlaySound("magic\\poison\\end.wav", m_TargetPoint, kZero);
          RiseLight();
          MarkArea(8, 0);
          ReleaseSound();
          ReleaseMain();
        }
        // Counts from -1 to -2, which keeps the ending above from running a second time.
        Afterglow();
      } else {
        Afterglow();
      }
      break;
    case 18: {
      const int32_t u = --m_Timer;
      if (u >= 0) {
        m_World->ActivateObjectsAround(m_Position, radius + 5.0f);
        std::vector<CUnit*> units;
        m_World->m_AIMap.Objects().CollectObjectsInRadius(m_Position, units, radius);
        // The mark's value fades with the time left: with a duration of 100 and 50 steps to go it
        // is 0.5 * 250 + 50 = 175, and it falls to 50 in the last step. The test avoids dividing
        // by a duration of 0.
        const float share = duration > 0 ? float(u) / float(duration) : 0.0f;
        for (CUnit* unit : units)
          if (CUnitServer* server = unit->GetServer())
            server->ai.m_Senses.SetMark(m_Position, int32_t(share * 250.0f + 50.0f), -1);
      } else {
        if (t == 0) {
          PlaySound("magic\\Firework\\end.wav", m_Position, kZero);
          ReleaseMain();
          ReleaseSound();
          RiseLight();
        }
        // The count was already taken at the top of the case, so this makes the test itself
        // instead of calling Afterglow, which would count twice.
        if (m_Timer < -80) m_Phase = kFinished;
      }
      break;
    }
    case 20: {
      CUnit* caster = AsUnit(m_Caster);
      if (caster) {
        // The caster's player sees the units around the point while it lasts.
        if (IServerPlayer* player = caster->GetPlayer() ? ServerPlayerOf(caster->GetPlayer()) : nullptr) {
          std::vector<CUnit*> seen;
          m_World->m_AIMap.Objects().CollectObjectsInRadius(m_Position, seen, radius);
          std::vector<int32_t>& extra = player->ExtraVisible();
          for (CUnit* unit : seen)
            if (std::find(extra.begin(), extra.end(), unit->GetKey()) == extra.end()) extra.push_back(unit->GetKey());
        }
        m_World->ActivateObjectsAround(m_Position, radius + 5.0f);
      }
      --m_Timer;
      // Sight belongs to the caster, so the spell ends with it even if steps remain.
      if (m_Timer < 0 || !m_Caster) m_Phase = kFinished;
      // The closing effect starts 11 steps before the end. A spell that started with fewer steps
      // than that does not show it.
      if (t == 11) {
        if (CEffectParticle* particle = MakeParticle(CEffectParticle::kClassId, 8216, m_TargetPoint, -radius, 1.0f))
          m_World->RegisterObject(particle);
        PlaySound("magic\\Clairvoyence\\end.wav", m_Position, kZero);
      }
      break;
    }
    case 23: {
      --m_Timer;
      CMapObject* target = m_Target;
      // The display links two units, so it ends as soon as the target is dead or gone, whatever
      // the timer says.
      if (t < 0 || !target || target->IsDead()) m_Phase = kFinished;
      break;
    }
    case 28: {
      --m_Timer;
      CMapObject* caster = m_Caster;
      if (t < 0) {
        m_Phase = kFinished;
      } else if (!caster || caster->IsDead()) {
        // Reached before the move too, so a caster who dies during the wait is not moved.
        m_Phase = kFinished;
      } else if (m_Timer == std::max(duration, 1)) {
        // The caster keeps its own height; it must be in place before the map is asked whether the
        // point is free.
        m_TargetPoint.z = caster->m_Position.z;
        if (m_World->m_AIMap.IsPointFreeFor(caster, m_TargetPoint)) {
          m_World->m_AIMap.Objects().MoveObject(caster, m_TargetPoint);
          ReleaseMain();
          ReleaseSound();
          if (CUnit* unit = AsUnit(caster)) {
            // The spell's effect is put on the caster only after it has moved; a blocked move
            // leaves it without.
            unit->AddSpellEffect(m_Spell.m_Effect);
            if (CUnitServer* server = unit->GetServer()) server->ResetAction();
            RiseLight();
          }
        } else {
          // The spell is not cut short here: it tells the caster's player and lets the timer run
          // down to the usual end.
          SendCasterEvent(16);
        }
      }
      break;
    }
    case 39:
      // Stops at the largest value, since one more step would overflow.
      if (m_Timer < std::numeric_limits<int32_t>::max()) ++m_Timer;
      if (t % 4 == 0) HitArea();
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Zone save

void CEffectSpell::Save(CSave& stream) {
  auto writeVec = [&](const Vec3& v) {
    stream.Write<float>(v.x);
    stream.Write<float>(v.y);
    stream.Write<float>(v.z);
  };
  writeVec(m_Position);
  m_Caster.Save(stream);
  m_Target.Save(stream);
  writeVec(m_TargetPoint);
  stream.Write<int32_t>(m_Phase);
  m_Spell.Save(stream);
  stream.Write<uint32_t>(m_Spell.GetTypeWord());
  // Only the keys of the held effects are written, not the effects themselves. An empty slot is
  // written as kKeyNone.
  stream.Write<int32_t>(KeyOf(m_Main));
  stream.Write<int32_t>(KeyOf(m_Sound));
  stream.Write<int32_t>(KeyOf(m_Light));
  stream.Write<int32_t>(m_Timer);
  stream.Write<uint32_t>(m_SpellFlags);
  writeVec(m_Position);
}

int CEffectSpell::Load(CSave& stream, CWorldServer& world) {
  // Takes any earlier spell out of its old world before m_World is replaced.
  Reset();
  m_World = &world;
  auto readVec = [&] {
    Vec3 v;
    v.x = stream.Read<float>();
    v.y = stream.Read<float>();
    v.z = stream.Read<float>();
    return v;
  };
  m_Position = readVec();
  m_Caster.Load(stream, &world);
  m_Target.Load(stream, &world);
  m_TargetPoint = readVec();
  m_Phase = stream.Read<int32_t>();
  const int spellRead = m_Spell.Load(stream);
  // The type word stands after the spell in the record, so it is set once the spell itself has
  // been read.
  m_Spell.SetTypeWord(stream.Read<uint32_t>());
  CBaseManager* effects = world.GetEffectManager();
  auto effectOf = [&](int32_t key) -> CEffect* {
    // A key that finds nothing, or finds something that is no CEffect, leaves the slot empty. The
    // world's effects must therefore be in place before its spells are loaded.
    if (key == kKeyNone || !effects) return nullptr;
    return dynamic_cast<CEffect*>(effects->Find(key));
  };
  m_Main = effectOf(stream.Read<int32_t>());
  m_Sound = effectOf(stream.Read<int32_t>());
  m_Light = effectOf(stream.Read<int32_t>());
  // A damaged save's timer stays within what steps count, so counting it
  // down (or kind 39's up) cannot overflow; an afterglow's count below 0 stays.
  m_Timer = std::clamp(stream.Read<int32_t>(), -(int32_t(1) << 30), int32_t(1) << 30);
  m_SpellFlags = stream.Read<uint32_t>();
  m_Position = readVec();
  // The checks wait until the whole record has been read. A phase outside kStart to kFinished is
  // refused, as no step would handle it.
  if (!stream.ok || !spellRead || m_Phase < kStart || m_Phase > kFinished) {
    // Nothing of a refused record stays in the world.
    m_Main.Release();
    m_Sound.Release();
    m_Light.Release();
    // With no world, Update returns 0 for a refused record and does nothing else.
    m_World = nullptr;
    return 0;
  }
  // The mark is not part of the record, so the tiles are placed anew, which needs the kind,
  // position and main effect read above. A spell saved in its afterglow has no main effect any
  // more and marks nothing.
  MarkArea(Kind(), 1);
  return 1;
}
