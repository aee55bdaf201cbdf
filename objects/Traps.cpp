/*
 * Steps the two kinds of trap in the server world and saves and restores them. The mechanical trap
 * searches around itself in Segment and, when a unit is found, runs a script line and drops its
 * armed bit. The magic trap's Segment chooses by the sign of the reload value between FireAtAll,
 * paced by a countdown, and UpdateVictims, which remembers who already stands inside. Both collect
 * units through CollectVictims and cast through Fire, which winds the countdown up again. Outside
 * a server world ServerWorldOf gives null, and a step does no more than the map object's own.
 */
#include "objects/Traps.h"

#include <algorithm>
#include <charconv>

#include "foundation/Save.h"
#include "objects/Unit.h"
#include "rules/Spell.h"
#include "rules/SpellManager.h"
#include "world/WorldServer.h"

namespace {

// "%g" of the "C" locale, whatever locale the process runs under.
CString FormatG(float value) {
  // Six significant digits with sign, point and exponent, such as "-1.23457e+38", stay far below
  // 32 characters, so the conversion cannot run out of room. to_chars writes no terminating zero,
  // which is why the string is built from a start and an end pointer.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::general, 6);
  return CString(buffer, result.ptr);
}

CWorldServer* ServerWorldOf(CMapObject& object) {
  CWorld* world = object.GetWorld();
  return world && world->IsServer() ? dynamic_cast<CWorldServer*>(world) : nullptr;
}

// Bytes of the stream that a count of `unit`-sized entries may take.
bool FitsStream(CSave& stream, int32_t count, uint32_t unit, int32_t bound) {
  // The product is taken in 64 bits so that a large count cannot wrap round, and a position past
  // the end counts as no bytes left. With 100 bytes left, 8 entries of 12 bytes (96) fit and 9
  // (108) do not.
  if (count < 0 || count > bound) return false;
  const uint32_t size = stream.GetSize(), position = stream.GetPosition();
  return uint64_t(count) * unit <= uint64_t(size > position ? size - position : 0);
}

}  // namespace

CGeneralTrapObject::~CGeneralTrapObject() = default;

// ---------------------------------------------------------------------------
// The mechanical trap

CTrapObject::~CTrapObject() { CMapObject::Destroy(); }

int CTrapObject::Create() {
  CMapObject::Create();
  m_Flags &= ~kObjNoDraw;
  m_Reserved = 0;
  return 1;
}

// For the point 1.5, 2, 0 the line reads Worldscript( CreateParticleSource( 100, 1.5, 2, 0, 1,
// "Mushroom")).
CString CTrapObject::TriggerLine(float x, float y, float z) {
  return "Worldscript( CreateParticleSource( 100, " + FormatG(x) + ", " + FormatG(y) + ", " + FormatG(z) +
         ", 1, \"Mushroom\"))";
}

int CTrapObject::Segment() {
  CMapObject::Segment();
  CWorldServer* world = ServerWorldOf(*this);
  if (!(m_Flags & kObjArmed) || !world) return 0;
  // Units only, never the trap itself: trees and stones within reach, or the
  // trap's own filing, would set it off as soon as it is armed.
  std::vector<CUnit*> found;
  world->m_AIMap.Objects().CollectObjectsInRadius(m_Position, found, kReach);
  const bool someone = std::any_of(found.begin(), found.end(), [this](CUnit* unit) {
    return unit && unit != static_cast<CMapObject*>(this) && unit->GetClassId() == CUnit::kClassId;
  });
  // An empty search ends the wait after a unit has set the trap: while the setter stands within
  // reach the bit holds the trap back, the first step without a unit clears it, and the next unit
  // to come sets the trap off.
  if (!someone) {
    m_Flags &= ~kObjArmedByUnit;
    return 0;
  }
  // A trap that a unit set waits until nobody stands on it.
  if (m_Flags & kObjArmedByUnit) return 0;
  const float ground = world->GetGroundHeight(m_Position.x, m_Position.y);
  // The second script runs a line at once, like the console's lines.
  world->m_WeatherScript.Compile(TriggerLine(m_Position.x, m_Position.y, ground), "trap");
  world->m_WeatherScript.RunThreads();
  // Disarming after the line has run makes the trap go off once; it stays quiet until something
  // arms it again.
  m_Flags &= ~kObjArmed;
  return 0;
}

bool CTrapObject::TryUnlock(const SLockInfo*, int) {
  if (!(m_Flags & kObjArmed)) return false;
  m_Flags &= ~kObjArmed;
  return true;
}

int CTrapObject::Load(CSave& stream) {
  if (!CMapObject::Load(stream)) return 0;
  m_Reserved = stream.Read<int32_t>();
  return stream.ok ? 1 : 0;
}

void CTrapObject::Save(CSave& stream) {
  CMapObject::Save(stream);
  stream.Write<int32_t>(m_Reserved);
}

// ---------------------------------------------------------------------------
// The magic trap

CMagicTrapObject::~CMagicTrapObject() { CMagicTrapObject::Destroy(); }

// A new magic trap is armed, not drawn and open to all sides. The reload of 10 puts it in periodic
// mode, but without a spell Segment does nothing.
int CMagicTrapObject::Create() {
  CMapObject::Create();
  sideMask = 0xFFFFFFFFu;
  m_Flags |= kObjArmed | kObjNoDraw;
  spell.Release();
  areas.clear();
  targets.clear();
  victims.clear();
  reload = 10;
  countdown = 0;
  singleVictim = 0;
  return 1;
}

void CMagicTrapObject::Destroy() {
  spell.Release();
  areas.clear();
  targets.clear();
  victims.clear();
  CMapObject::Destroy();
}

CWorldServer* CMagicTrapObject::ServerWorld() { return ServerWorldOf(*this); }

// With a reload of 10, Fire sets the countdown to 10 and the tenth step after it brings it to 0
// and fires again. If nobody is found the countdown stays at 0, so the search repeats each step
// and the next unit to enter is hit without delay.
int CMagicTrapObject::Segment() {
  CMapObject::Segment();
  if (!ServerWorld() || !spell) return 1;
  if (reload > 0) {
    if (countdown > 0) --countdown;
    if (countdown <= 0) FireAtAll();
  } else {
    UpdateVictims();
  }
  return 1;
}

void CMagicTrapObject::CollectVictims(std::vector<CMapObject*>& list) {
  list.clear();
  CWorldServer* world = ServerWorld();
  if (!world) return;
  std::vector<CUnit*> found;
  for (const SMEArea& area : areas) {
    world->m_AIMap.Objects().CollectObjectsInRadius({area.x, area.y, 0}, found, area.radius);
    for (CUnit* unit : found) {
      if (!unit || unit->GetClassId() != CUnit::kClassId || unit->IsDead()) continue;
      // The remainder keeps the shift within the 32 bits of the mask: side 3 tests bit 3 (value
      // 8), and side 33 shares bit 1 with side 1.
      const uint32_t bit = 1u << (uint32_t(unit->side) % 32u);
      if (sideMask & bit) list.push_back(unit);
    }
  }
}

void CMagicTrapObject::FireAtAll() {
  if (!(m_Flags & kObjArmed)) return;
  std::vector<CMapObject*> list;
  CollectVictims(list);
  if (!list.empty()) Fire(std::move(list));
}

// Compares squared distances on the ground plane, so height does not matter. The edge is outside:
// at radius 5 a unit exactly 5 away does not count.
bool CMagicTrapObject::IsInsideAnArea(const CMapObject& object) const {
  for (const SMEArea& area : areas) {
    const float dx = object.m_Position.x - area.x, dy = object.m_Position.y - area.y;
    if (dx * dx + dy * dy < area.radius * area.radius) return true;
  }
  return false;
}

// Entry mode. Units that left, died or vanished are dropped first, even while the trap is
// disarmed, so a unit that walks out and returns counts as a newcomer. A unit found in two areas
// joins the victims at its first listing and is already known at the second, so it is fired at
// once per entry.
void CMagicTrapObject::UpdateVictims() {
  victims.remove_if([this](CMapObjectPtr& victim) {
    CMapObject* object = victim.Get();
    return !object || !IsInsideAnArea(*object) || object->IsDead();
  });
  if (!(m_Flags & kObjArmed)) return;
  std::vector<CMapObject*> found, newcomers;
  CollectVictims(found);
  for (CMapObject* object : found) {
    const bool known = std::any_of(victims.begin(), victims.end(),
                                   [object](const CMapObjectPtr& victim) { return victim.Get() == object; });
    if (known) continue;
    victims.emplace_back();
    victims.back() = object;
    newcomers.push_back(object);
  }
  if (!newcomers.empty()) Fire(std::move(newcomers));
}

void CMagicTrapObject::Fire(std::vector<CMapObject*> list) {
  CWorldServer* world = ServerWorld();
  if (list.empty() || !spell || !world) return;
  // The trap's own z is a height above the ground, so the ground height is added to get the point
  // the spell starts from.
  const Vec3 from = {m_Position.x, m_Position.y, world->GetGroundHeight(m_Position.x, m_Position.y) + m_Position.z};
  if ((spell->m_SpellFlags & kCastAtVictims) || targets.empty()) {
    // Keeps the last unit collected: of A, B and C only C is hit. The list must not be empty here,
    // which the check at the top ensures.
    if (singleVictim) list.erase(list.begin(), list.end() - 1);
    for (CMapObject* victim : list) world->CastSpell(spell.Get(), nullptr, from, victim, victim->m_Position, 0);
  } else {
    for (const CPlot2D& point : targets)
      world->CastSpell(spell.Get(), nullptr, from, nullptr, {point.x, point.y, 0}, 0);
  }
  countdown = reload;
}

void CMagicTrapObject::ForgetObjects(const CGoneObjects& gone) {
  victims.remove_if([&](const CMapObjectPtr& victim) { return gone.Contains(victim.Get()); });
}

// The world must be reachable through GetWorld beforehand, or no spell is made and the trap stays
// idle. The record's trapValue becomes the reload, so zero or less selects entry mode.
void CMagicTrapObject::InitFromRecord(const CMEMagicTrap& record) {
  sideMask = uint32_t(record.targetSides);
  CSmartPtr<CSpell> made;
  if (CWorld* world = GetWorld(); world && world->GetSpellManager())
    made = world->GetSpellManager()->CreateSpellFromString(record.spellName);
  spell = made.Get();
  PlacePosition(record.castPoint);
  areas = record.areas;
  targets = record.outline;
  victims.clear();
  reload = record.trapValue;
  countdown = 0;
  singleVictim = record.trapFlag ? 1 : 0;
}

// Load reads the same order. Each list is preceded by its count, and an area takes 12 bytes, a
// victim 4 and a point 8, the sizes Load checks the counts against.
void CMagicTrapObject::Save(CSave& stream) {
  CMapObject::Save(stream);
  stream.Write<int32_t>(spell ? spell->GetKey() : kKeyNone);
  stream.Write<int32_t>(int32_t(areas.size()));
  for (const SMEArea& a : areas) {
    stream.Write<float>(a.x);
    stream.Write<float>(a.y);
    stream.Write<float>(a.radius);
  }
  stream.Write<int32_t>(int32_t(victims.size()));
  for (const CMapObjectPtr& victim : victims) victim.Save(stream);
  stream.Write<int32_t>(int32_t(targets.size()));
  for (const CPlot2D& p : targets) {
    stream.Write<float>(p.x);
    stream.Write<float>(p.y);
  }
  stream.Write<int32_t>(reload);
  stream.Write<int32_t>(countdown);
  stream.Write<int32_t>(singleVictim);
  stream.Write<uint32_t>(sideMask);
}

int CMagicTrapObject::Load(CSave& stream) {
  if (!CMapObject::Load(stream)) return 0;
  const int32_t spellKey = stream.Read<int32_t>();
  spell.Release();
  if (spellKey != kKeyNone)
    if (CWorld* world = GetWorld(); world && world->GetSpellManager())
      spell = dynamic_cast<CSpell*>(world->GetSpellManager()->Find(spellKey));

  int32_t count = stream.Read<int32_t>();
  // The count is checked before memory is taken for it, so a damaged stream ends the load instead
  // of asking for a huge list.
  if (!FitsStream(stream, count, 12, kMaxListEntries)) return 0;
  areas.assign(size_t(count), SMEArea{});
  for (SMEArea& a : areas) {
    stream.Read(a.x);
    stream.Read(a.y);
    stream.Read(a.radius);
  }
  count = stream.Read<int32_t>();
  if (!FitsStream(stream, count, 4, kMaxListEntries)) return 0;
  victims.clear();
  // Only the server steps traps, and only units are victims: a key of
  // anything else (the trap itself among them) is not held.
  const bool server = ServerWorld() != nullptr;
  // Entries that are not kept are still read, so that the fields after the list are found at their
  // place.
  for (int32_t i = 0; i < count; ++i) {
    CMapObjectPtr victim;
    victim.Load(stream, server ? GetWorld() : nullptr);
    CMapObject* object = victim.Get();
    if (object && object != this && object->GetClassId() == CUnit::kClassId) victims.push_back(victim);
  }
  count = stream.Read<int32_t>();
  if (!FitsStream(stream, count, 8, kMaxListEntries)) return 0;
  targets.assign(size_t(count), CPlot2D{});
  for (CPlot2D& p : targets) {
    stream.Read(p.x);
    stream.Read(p.y);
  }
  reload = stream.Read<int32_t>();
  countdown = stream.Read<int32_t>();
  singleVictim = stream.Read<int32_t>();
  sideMask = stream.Read<uint32_t>();
  return stream.ok ? 1 : 0;
}
