// Heroes entering and leaving the zone: the party's personages become units
// of the zone, and on leaving the units are written back into them; the
// items a player uses, loots and shares out.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "foundation/CheckedFloat.h"
#include "foundation/LogChannels.h"
#include "foundation/StringUtils.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/MapObjectRecords.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitServer.h"
#include "rules/ItemDatabase.h"
#include "rules/QuestDatabase.h"
#include "world/GameSession.h"
#include "world/ItemSrcInfo.h"
#include "world/ScenarioTable.h"
#include "world/ServerPlayerHalf.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {

// Carries a player's heroes between the party, which outlasts a zone, and the units that stand in
// it, with the personage's unitKey tying the two together. On entry CreateHeroes builds a unit
// from each personage; on leaving SyncPartyFromUnits writes items, parameters and modes back and
// takes the living units out. In between, RefreshPartyFromUnits updates the party while the units
// stay, and m_HeldInParty remembers what it added so that TakeBackHeldItems can undo it before
// those items are added again. The remaining methods move items, money, experience and briefing
// results between units, players and parties.
constexpr float kPi = 3.14159265358979f;
// A half's view point with this z keeps the client's current view.
constexpr float kKeepView = -1313.0f;
// Heroes without deploy info stand this far apart behind the entry point.
constexpr float kHeroSpacing = 1.2f;
// Where the first zone's opening scene plays.
const Vec3 kFirstZoneEntry = {54, 138, 0};
constexpr int kQuestItemClassId = 20;

// The two modes in which heroes stand in the zone as units; in any other mode EnterZone makes none
// and LeaveZone writes none back.
bool IsGameOrBriefing(int32_t mode) { return mode == CWorldServer::kZoneGame || mode == CWorldServer::kZoneBriefing; }

// A turn by a about the z axis is stored as z = sin(a/2) and w = cos(a/2), so twice the atan2
// gives a back: a quarter turn has both near 0.707, atan2 gives pi/4 and the result is pi/2. Tilt
// about x or y is ignored.
float AngleOf(const CQuaternion& q) { return 2.0f * std::atan2(q.z, q.w); }

// The target world makes the copy, and a party counts as a world here, so the same call serves
// both directions. An empty slot gives null.
CItem* CopyInto(CWorld& world, CItem* item) { return item ? world.CreateItem(item) : nullptr; }

// The unit kind of the humanoid heroes, which wear the hero body parts.
constexpr int32_t kHumanoidKind = 50;

// The personage's four lists become copies, made in the party, of the unit's
// items; with `markOrigins` each unit item learns its party copy's id (a
// quick item used up in the zone then uses up the party's copy too).
void CopyUnitItems(CUnit& unit, CPersonage& personage, CParty& party, bool markOrigins) {
  // The lists are rebuilt rather than merged, so a second call for the same unit does not double
  // the personage's items.
  personage.ClearLists();
  auto copy = [&](const CItemList& from, CItemList& to, bool countedOnly) {
    for (const CItemPtr& item : from) {
      if (!item || (countedOnly && item->m_Count <= 0)) continue;
      CItem* made = CopyInto(party, item.Get());
      if (!made) continue;
      // Set by hand so that the copy holds what the unit's item has left, whatever count it was
      // created with.
      made->m_Count = item->m_Count;
      to.emplace_back(made);
      if (markOrigins) item->SetOrigin(new CItemSrcInfo(made->GetKey()));
    }
  };
  copy(unit.weapons, personage.weapons, false);
  copy(unit.equipment, personage.equipment, false);
  // On leaving, quick items with nothing left are dropped; a refresh keeps them, so that even a
  // used-up item in the zone has its party copy to point to.
  copy(unit.quickItems, personage.quickItems, !markOrigins);
  copy(unit.spells, personage.spells, false);
}

// Takes out of the party inventory what the last refresh put there for the
// held items.
void TakeBackHeldItems(CPlayer& player) {
  CServerPlayerHalf* half = ServerHalfOf(&player);
  if (!half) return;
  CItemList& inventory = player.m_Party.m_Inventory;
  for (const CServerPlayerHalf::SHeldShare& share : half->m_HeldInParty) {
    // The entry may have left the inventory since the refresh; its record is then passed over.
    auto it = std::find_if(inventory.begin(), inventory.end(),
                           [&](const CItemPtr& item) { return item && item->GetKey() == share.partyItemId; });
    if (it == inventory.end()) continue;
    // An entry the refresh created goes whole. One that was there before only gives back the
    // share: a stack of 5 that took in 3 held items stands at 8 and returns to 5, and the max
    // stops at 0 if some were used up meanwhile.
    if (share.made)
      inventory.erase(it);
    else
      (*it)->m_Count = std::max(0, (*it)->m_Count - share.amount);
  }
  // The records are spent; kept, they would take the same share off again at the next call.
  half->m_HeldInParty.clear();
}

// A quest item a game zone wants: its record names the zone, or its key
// opens one of the zone's locked objects.
bool IsWantedInZone(const CItem& item, const CString& zoneName, const std::vector<int32_t>& lockedKeys) {
  const auto* quest = dynamic_cast<const CItemQuest*>(&item);
  if (!quest) return false;
  // The zone names are compared without regard to case. An item without a shape record, or whose
  // record does not name the zone, can still qualify by its key below.
  if (const SIDBQuestItemShape* shape = GetQuestItemShape(item.GetShapeIndex()))
    for (const CString& zone : shape->list22)
      if (EqualNoCase(zone.c_str(), zoneName.c_str())) return true;
  return std::find(lockedKeys.begin(), lockedKeys.end(), quest->m_QuestItemId) != lockedKeys.end();
}

}  // namespace

// Hands out the address of the list inside the player's server half, so a caller fills or clears
// it in place and must not keep it longer than the half. Null when there is no such half.
std::vector<SDeployUnitInfo>* CWorldServer::KeptDeploy(CPlayer* player) {
  CServerPlayerHalf* half = ServerHalfOf(player);
  return half ? &half->m_Deploy : nullptr;
}

void CWorldServer::EnterZone(CPlayer* player, std::vector<SDeployUnitInfo>* deploy, int runScripts) {
  if (!player) return;
  // Done in each mode but the edge zone, and also when no heroes are created below.
  GiveZoneQuestItems(player);
  CParty& party = player->m_Party;
  if (IsGameOrBriefing(m_ZoneMode) && m_ZoneInPlay) {
    // In a hosted game each party comes in at entry 0 of this zone, whatever zone and entry it
    // carried, so the exit lookup below works with this zone's record.
    if (m_GameKind == kGameHosted) {
      party.m_ZoneName = m_ZoneName;
      party.m_Entry = 0;
    }
    // A quarter of the width is the middle if two cells go to a unit of length: 256 cells give x =
    // 64.
    const Vec3 centre = {float(m_AIMap.Width()) / 4.0f, float(m_AIMap.Height()) / 4.0f, 0.0f};
    Vec3 entry = centre;
    const SZoneExit* exit = nullptr;
    if (const SScenarioZone* zone = g_ScenarioTable.FindZone(party.m_ZoneName.c_str()))
      if (party.m_Entry >= 0 && size_t(party.m_Entry) < zone->exits.size()) exit = &zone->exits[size_t(party.m_Entry)];
    // The deploy area holds two opposite corners as x, y, x, y, and the entry is their midpoint.
    // Without a known zone or a valid entry number the heroes start at the map's centre.
    if (exit) {
      entry.x = (exit->deployArea[0] + exit->deployArea[2]) / 2.0f;
      entry.y = (exit->deployArea[1] + exit->deployArea[3]) / 2.0f;
    }
    // The direction from the centre to the entry, less a quarter turn: an entry straight along +x
    // gives 0 - pi/2. Without an exit both differences are 0 and the result is -pi/2 as well. An
    // exit's own deploy angle overrides this.
    float angle = std::atan2(entry.y - centre.y, entry.x - centre.x) - kPi / 2.0f;
    if (exit && exit->hasDeployAngle) angle = exit->deployAngle;
    CreateHeroes(player, party.m_Personages, entry, CQuaternion(angle, Vec3{0, 0, 1}), deploy);
    // Kept places serve one entry only; left in the list they would put the heroes at old
    // positions the next time.
    if (deploy) deploy->clear();
    if (CPlayerSpecific* half = player->GetSpecific(); half && half->m_ViewPoint.z != kKeepView)
      half->SendPosition(entry, exit ? exit->viewAngle : 0.0f, m_ZoneMode);
  }
  player->m_GameTimeFrame = m_FrameNumber;
  // Comes after CreateHeroes because the outcome depends on the number of living heroes among the
  // player's units.
  if (m_ZoneMode == kZoneBriefing) UpdateMercenaryVariables();
  if (runScripts) {
    m_ScriptRunning = 1;
    for (int i = 0; i < 5; ++i) m_WorldScript.RunThreads();
  }
}

// Builds a unit for each personage in list order and gathers one script command per unit made, run
// together at the end when the units exist. The player may be null, as in CreateSingleHero, and so
// may the deploy list. The order inside the loop matters: place, owner, parameters, items,
// recalculation, modes, and the weapon last.
void CWorldServer::CreateHeroes(CPlayer* player, std::vector<CPersonage>& personages, const Vec3& entry,
                                const CQuaternion& orientation, const std::vector<SDeployUnitInfo>* deploy) {
  CString script = "WorldScript(";
  const float dx = entry.x - kFirstZoneEntry.x, dy = entry.y - kFirstZoneEntry.y;
  // 300 is a squared distance, so the entry must lie within about 17.3 of the scene's place. An
  // entry at (60, 150) gives 36 + 144 = 180 and counts; one at (54, 156) gives 324 and does not.
  const bool firstZone = ::strncasecmp(m_MapPath.c_str(), "zone1", 5) == 0 && dx * dx + dy * dy < 300.0f;
  const float angle = AngleOf(orientation);
  CMEUnit record;
  record.factoryType = kCodeHero;
  for (size_t i = 0; i < personages.size(); ++i) {
    CPersonage& personage = personages[i];
    record.id = personage.unitKey;
    record.unitPrototype = personage.prototypeName;
    std::copy(std::begin(personage.visual), std::end(personage.visual), record.visual);
    // One record serves all the heroes in turn, so the part names of a humanoid must not carry
    // over to a hero of another kind.
    record.description.clear();
    const SUnitPrototype* prototype = g_unitDatabase.FindPrototype(personage.prototypeName.c_str());
    // The kind's figure is the hero's body: its skeleton gives the unit its
    // height, and so the eyes it sees and is seen with.
    const SUnitKind* kind = prototype ? g_unitDatabase.GetKind(prototype->kindIndex) : nullptr;
    record.figureName = kind ? kind->figureName : CString("none");
    // A kind is found only through a prototype, so the prototype needs no check of its own here.
    if (kind && kind->typeCode == kHumanoidKind) record.description = HeroPartNames(prototype->hairNumber);
    // A unit that already stands in the zone under this key makes room for the new one, which is
    // added under the same id.
    if (FindObject(personage.unitKey)) RemoveObject(personage.unitKey);
    const SDeployUnitInfo* placed = nullptr;
    // If a unit is listed twice, the later entry wins.
    if (deploy)
      for (const SDeployUnitInfo& info : *deploy)
        if (info.unitId == personage.unitKey) placed = &info;
    if (placed) {
      record.position = placed->position;
      record.orientation = placed->orientation;
    } else {
      // The first hero stands on the entry itself and the others line up against the facing: with
      // angle 0 the third is 2.4 back along x. The index counts heroes with deploy info too, so
      // their spots in the line stay empty.
      const float along = float(i) * kHeroSpacing;
      record.position = {entry.x + along * std::cos(angle + kPi), entry.y + along * std::sin(angle + kPi), entry.z};
      record.orientation = orientation;
    }
    record.object = nullptr;
    const int32_t id = AddObject(record);
    auto* unit = dynamic_cast<CUnit*>(FindObject(id));
    // A personage whose unit could not be made is skipped and gets no script command either.
    if (!unit) continue;
    CUnitServer* server = unit->GetServer();
    // This is the motivation that the follow loop further down asks for again.
    if (server) server->ai.PushUMPlayer();
    // The unit is off the AI map's list while its place is settled and goes back on below, so the
    // map takes it in at its final position and not where it was first added.
    m_AIMap.Objects().RemoveObject(unit);
    Vec3 free = unit->m_Position;
    // If no free cell is found, the unit stays where the record put it.
    if (m_AIMap.AdjustToFreeCell(unit, entry, free)) unit->PlacePosition(free);
    // An entry point has no height of its own: the hero stands on the ground there.
    unit->PlaceOnGround(unit->heightOffset);
    m_AIMap.Objects().AddObject(unit);
    unit->SetPlayer(player);
    unit->SetName(personage.displayName.c_str());
    unit->SetSwarm(personage.swarm);
    // A hero's protection is its armour's alone, not its kind's: cleared
    // before the record's recalculation brings the base into the current.
    unit->ClearBaseProtection();
    unit->SetUnitParams(&personage.params);  // derived values and full hit points from the record
    // Whatever the unit was created with goes first, so that it carries just the copies of the
    // personage's items.
    unit->DropAllItems();
    for (const CItemPtr& item : personage.weapons) unit->AddWeapon(CopyInto(*this, item.Get()));
    for (const CItemPtr& item : personage.equipment) unit->EquipArmor(CopyInto(*this, item.Get()));
    for (const CItemPtr& item : personage.quickItems)
      if (CItem* copy = CopyInto(*this, item.Get())) {
        // The count comes over as it was, but the charge is filled up: a half-empty quick item
        // enters the zone full.
        copy->m_Count = item->m_Count;
        copy->m_Charge = copy->m_MaxCharge;
        unit->AddQuickItem(copy);
      }
    for (const CItemPtr& item : personage.spells) unit->AddSpell(CopyInto(*this, item.Get()));
    // Waits until weapons, armour and the other items are on.
    if (server) server->RecalcSpeed();
    unit->RecalcParams();  // hit points and combat values from the personage's record
    // The voice and phrases: the prototype the hero was built from.
    unit->SetPrototypeByName(
        (personage.basePrototypeName.empty() ? personage.prototypeName : personage.basePrototypeName).c_str());
    if (placed) {
      // Where only crawling passes, the hero is already in the mode it left in.
      const bool held = m_AIMap.IsLockedBy(1, unit->m_Position);
      // The first mode is the one the unit is in, the second the one it is ordered to take. On a
      // locked cell both are the kept mode; elsewhere the unit starts in its present mode and
      // changes over.
      unit->SetMoveModes(held ? placed->moveMode : unit->moveMode, placed->moveMode);
    } else if (m_ZoneMode == kZoneGame && !firstZone) {
      // Without a kept place the hero takes up the mode ordered in its last game zone. Briefings
      // and the opening scene leave the mode alone.
      unit->SetMoveModes(unit->moveMode, personage.moveMode);
    }
    if (server) server->ResetAction();
    // The weapon the hero held ready: asked for after the reset, which would
    // otherwise put slot 0 in its place.
    if (server && IsGameOrBriefing(m_ZoneMode))
      server->SetWeaponToDraw(placed && m_ZoneMode != kZoneBriefing ? placed->stance : personage.activeQuickItem);
    // The fixed text takes 40 characters and a 32-bit key at most 11 with its sign, so 64 holds
    // the command and its end.
    char line[64];
    std::snprintf(line, sizeof(line), "AddObject( Heroes, GetObjectByID( \"%i\" ) )", int(unit->GetKey()));
    script += line;
  }
  // A pass of its own, because a hero may follow one that stands later in the list and had no unit
  // yet during the first loop. Keys of 0 or below mean that it follows nobody.
  if (m_ZoneMode == kZoneGame)
    for (const CPersonage& personage : personages) {
      CUnit* unit = personage.followedUnit > 0 ? GetUnit(personage.unitKey) : nullptr;
      CUnitServer* server = unit ? unit->GetServer() : nullptr;
      CUMPlayer* orders = server ? server->ai.GetPlayerMotivation() : nullptr;
      if (orders) orders->SetFollowTarget(server->ai, FindObject(personage.followedUnit));
    }
  if (firstZone && m_GameKind != kGameHosted) script += "PlayAnimation(GetObjectByName( \"hero\" ),\"uspecial25\")";
  script += ")";
  // Running the script at once puts the heroes in their group before the caller goes on. Without a
  // player the gathered text is dropped.
  if (player && m_WorldScript.Compile(script, "heroes")) m_WorldScript.RunThreads();
}

// Held items go to the party first, then personages that do not come along are struck off, and
// only then are the remaining units written back and removed. The units must still exist at the
// second step, since it looks them up.
void CWorldServer::LeaveZone(CPlayer* player, std::vector<SDeployUnitInfo>* deployOut) {
  if (!player) return;
  if (IsGameOrBriefing(m_ZoneMode)) UpdateGameTime(0);
  CParty& party = player->m_Party;
  if (m_ZoneMode != kZoneEdge) {
    // The last refresh may already have put these items into the party; without this they would be
    // counted twice by the loop below.
    TakeBackHeldItems(*player);
    std::vector<CItemPtr> held;
    // The player's list is empty from here on, while the local one keeps the items alive until the
    // party has taken them.
    held.swap(player->items);
    for (const CItemPtr& item : held)
      if (item) party.AddItem(item.Get(), true, true);
    if (CPlayerSpecific* half = player->GetSpecific()) half->SendPartyUpdate();
  }
  if (!IsGameOrBriefing(m_ZoneMode) || !m_ZoneInPlay) return;
  const bool network = g_GameSession.IsNetworkGame();
  // A personage without a unit leaves the party in any game; one whose unit is dead leaves it only
  // outside a network game.
  std::erase_if(party.m_Personages, [&](const CPersonage& personage) {
    CUnit* unit = GetUnit(personage.unitKey);
    return !unit || (unit->IsDead() && !network);
  });
  SyncPartyFromUnits(party.m_Personages, party, deployOut);
}

// Follow targets are noted in a first pass, then each unit is written back and leaves. Places are
// appended to deployOut, which may be null and is not cleared here.
void CWorldServer::SyncPartyFromUnits(std::vector<CPersonage>& personages, CParty& party,
                                      std::vector<SDeployUnitInfo>* deployOut) {
  const bool network = g_GameSession.IsNetworkGame();
  // Before any hero leaves: a leaving hero is forgotten by its followers.
  if (m_ZoneMode == kZoneGame)
    for (CPersonage& personage : personages) {
      CUnit* unit = GetUnit(personage.unitKey);
      CMapObject* followed = unit && unit->GetServer() ? unit->GetServer()->ai.GetFollowedObject() : nullptr;
      // -1 stands for nobody; CreateHeroes takes up only keys above 0.
      personage.followedUnit = followed ? followed->GetKey() : -1;
    }
  for (CPersonage& personage : personages) {
    CUnit* unit = GetUnit(personage.unitKey);
    if (!unit) continue;
    CUnitServer* server = unit->GetServer();
    // The last two values return as moveMode and stance, which is how CreateHeroes reads them on
    // the next entry.
    if (deployOut)
      deployOut->push_back(
          {unit->GetKey(), unit->m_Position, unit->m_Orientation, unit->orderedMoveMode, unit->weaponToDraw});
    if (!unit->IsDead() || network) {
      CopyUnitItems(*unit, personage, party, false);
      if (server) server->CopyParams(personage.params);
      // A briefing does not overwrite these two, so the next game zone starts with the mode and
      // weapon of the last one.
      if (m_ZoneMode == kZoneGame) {
        personage.moveMode = unit->orderedMoveMode;
        personage.activeQuickItem = unit->weaponToDraw;
      }
      personage.swarm = unit->swarm;
      // Must follow CopyParams, which would bring the zone's body part states back in.
      personage.params.ResetBodyPartStates();
    }
    if (unit->IsDead())
      unit->SetPlayer(nullptr);  // stays as a corpse
    else
      RemoveObject(unit->GetKey());
  }
}

// Brings the party up to date while the heroes stay in the zone. Unlike SyncPartyFromUnits it
// removes no unit, and it marks each unit item with its party copy, which ConsumeItem relies on
// afterwards.
void CWorldServer::RefreshPartyFromUnits(CPlayer* player) {
  if (!player) return;
  CParty& party = player->m_Party;
  // The party takes the held items anew: what the last refresh added goes first.
  TakeBackHeldItems(*player);
  CServerPlayerHalf* half = ServerHalfOf(player);
  for (const CItemPtr& item : player->items) {
    if (!item) continue;
    // Growth of the inventory tells a new entry from an addition to an existing one;
    // TakeBackHeldItems erases the first and lowers the count of the second.
    const size_t before = party.m_Inventory.size();
    CItem* entry = party.AddItem(item.Get(), true, true);
    if (entry && half)
      half->m_HeldInParty.push_back({entry->GetKey(), item->m_Count, party.m_Inventory.size() > before});
  }
  for (CPersonage& personage : party.m_Personages) {
    CUnit* unit = GetUnit(personage.unitKey);
    // A dead or absent hero's personage keeps what was written into it before.
    if (!unit || unit->IsDead()) continue;
    CopyUnitItems(*unit, personage, party, true);
    if (CUnitServer* server = unit->GetServer()) server->CopyParams(personage.params);
  }
}

void CWorldServer::ClearPartyInventory(CPlayer* player) {
  if (player) player->m_Party.ClearInventory();
}

// Borrows CreateHeroes by filling a party that exists only during this call. The unit gets no
// player and joins no script group; an unknown prototype gives null.
CUnit* CWorldServer::CreateSingleHero(int32_t unitId, const char* prototype, const char* name, const Vec3& entry) {
  if (!prototype || !g_unitDatabase.FindPrototype(prototype)) return nullptr;
  CParty party;
  party.Init();
  CPersonage* personage = party.AddPersonage("", prototype, name ? name : "");
  // The personage was added without a key name, so the id is set here, before the unit is built
  // under it and looked up by it.
  personage->unitKey = unitId;
  CreateHeroes(nullptr, party.m_Personages, entry, CQuaternion(1, 0, 0, 0), nullptr);
  return GetUnit(unitId);
}

// Refuses with null on a missing key name, an unknown prototype or a key the party already has, so
// the same hero cannot join twice.
CUnit* CWorldServer::AddHeroToParty(CPlayer* player, const char* keyName, const char* prototype, const char* name,
                                    const Vec3& entry) {
  if (!player || !keyName || !*keyName || !prototype || !g_unitDatabase.FindPrototype(prototype)) return nullptr;
  CParty& party = player->m_Party;
  const int32_t key = NameToKey(keyName);
  if (party.FindPersonageByUnit(key)) return nullptr;
  CPersonage* personage = party.AddPersonage(keyName, prototype, name ? name : "");
  if (!personage) return nullptr;
  // CreateHeroes rebuilds each hero it is given; a list with the newcomer alone leaves the party's
  // other units untouched.
  std::vector<CPersonage> joining = {*personage};
  CreateHeroes(player, joining, entry, CQuaternion(1, 0, 0, 0), nullptr);
  m_WorldScript.RunThreads();
  return GetUnit(key);
}

// In a network game the whole party inventory goes to the player. Otherwise only quest items do:
// all of them outside a game zone, and in one just those that IsWantedInZone picks.
void CWorldServer::GiveZoneQuestItems(CPlayer* player) {
  if (!player || m_ZoneMode == kZoneEdge) return;
  CParty& party = player->m_Party;
  const bool network = g_GameSession.IsNetworkGame();
  // The keys the zone's locked objects want: their quest items come along.
  std::vector<int32_t> wantedKeys;
  if (!network && m_ZoneMode == kZoneGame)
    for (const auto& entry : m_AllObjects.GetMap()) {
      auto* object = dynamic_cast<CMapObject*>(entry.second);
      if (object && object->IsLocked() && object->GetKeyId() != 0) wantedKeys.push_back(object->GetKeyId());
    }
  // Gathered first and given after the loop, since GiveItems takes items out of the very inventory
  // being walked.
  std::vector<CItem*> taken;
  for (const CItemPtr& item : party.m_Inventory) {
    if (!item) continue;
    if (network || (item->GetClassId() == kQuestItemClassId &&
                    (m_ZoneMode != kZoneGame || IsWantedInZone(*item, m_ZoneName, wantedKeys))))
      taken.push_back(item.Get());
  }
  GiveItems(player, taken);
}

// Moves items from party to player by way of copies made in the zone. Each count is read before
// the party's item is removed, and the copies are handed over together.
void CWorldServer::GiveItems(CPlayer* player, const std::vector<CItem*>& items) {
  if (!player) return;
  std::vector<CItem*> copies;
  std::vector<CItemPtr> held;  // the party's items, until they are given
  for (CItem* item : items) {
    held.emplace_back(item);
    if (CItem* copy = CreateItem(item)) {
      copy->m_Count = item->m_Count;
      copies.push_back(copy);
    }
    player->m_Party.RemoveItem(item, true);
  }
  player->AddObjects(copies, 0);
}

// With a player, the living heroes share evenly: 100 among four gives 25 each. Without one, the
// square root of experience decides: heroes with 100 and 400 weigh 10 and 20, so of 90 the first
// gets 30 and the second 60. Unit and personage are both credited.
void CWorldServer::DistributeExperience(CPlayer* player, float amount) {
  if (amount == 0) return;
  if (player) {
    std::vector<CUnit*> heroes;
    for (const auto& entry : player->m_Units.Map())
      if (entry.second->GetKind() == kCodeHero && !entry.second->IsDead()) heroes.push_back(entry.second);
    if (heroes.empty()) return;
    const float share = amount / float(heroes.size());
    for (CUnit* hero : heroes) {
      if (CUnitServer* server = hero->GetServer()) server->AddExperience(share);
      if (CPersonage* personage = player->m_Party.FindPersonageByUnit(hero->GetKey()))
        personage->params.AddExperience(share);
    }
    if (CPlayerSpecific* half = player->GetSpecific()) half->SendLevelValues(share);
    return;
  }
  // A network game: each player's one hero by the root of its experience.
  struct SShare {
    CPlayer* player;
    CUnit* unit;
    float weight;
  };
  std::vector<SShare> shares;
  float total = 0;
  for (CGameBase* each : Players()) {
    auto* other = dynamic_cast<CPlayer*>(each);
    if (!other || !other->GetSpecific() || other->m_Party.m_Personages.size() != 1) continue;
    CUnit* unit = GetUnit(other->m_Party.m_Personages.front().unitKey);
    CUnitServer* server = unit ? unit->GetServer() : nullptr;
    if (!server) continue;
    // The max keeps a negative sum away from the root, which would give no number and spoil the
    // total.
    const float weight = std::sqrt(std::max(0.0f, server->params.experience + server->params.experiencePool));
    shares.push_back({other, unit, weight});
    total += weight;
  }
  // Keeps the division below from being by zero when the weights are all 0; each part is then 0.
  total = std::max(total, 0.01f);
  for (SShare& share : shares) {
    const float part = amount * share.weight / total;
    share.unit->GetServer()->AddExperience(part);
    share.player->m_Party.m_Personages.front().params.AddExperience(part);
    // Each sharing player hears of each hero's part, so three players make nine messages.
    for (const SShare& told : shares) told.player->GetSpecific()->SendHitNumber(share.unit->GetKey(), part);
  }
}

// Uses up one piece in the zone and one in the party copy: 3 and 3 become 2 and 2. Null does not
// mean that nothing was used, since an item without a party copy is lowered all the same.
CItem* CWorldServer::ConsumeItem(CUnit* unit, CItem* item) {
  if (!item || item->m_Count <= 0) return nullptr;
  --item->m_Count;
  CItem* copy = PartyCopyOf(unit, item);
  if (copy && copy->m_Count > 0) --copy->m_Count;
  return copy;
}

// Follows the id that a refresh stored in the unit's item. Null when the unit has no player or is
// not in the party, when the item was never marked, or when the party no longer has the copy.
CItem* CWorldServer::PartyCopyOf(CUnit* unit, const CItem* item) {
  CPlayer* player = unit ? unit->GetPlayer() : nullptr;
  if (!player || !item || !item->m_SrcInfo || !player->m_Party.FindPersonageByUnit(unit->GetKey())) return nullptr;
  CItemManager* manager = player->m_Party.m_ItemManager;
  return manager ? dynamic_cast<CItem*>(manager->Find(item->m_SrcInfo->m_PartyItemId)) : nullptr;
}

// Without the corpse flag the loot is rolled on the spot; with it, a record left in m_CorpseItems
// is handed over. A living unit that belongs to a player cannot be searched.
bool CWorldServer::LootCorpse(CUnit* unit, CPlayer* player) {
  if (!player || !unit) return false;
  if (unit->HasPlayer() && !unit->IsDead()) return false;
  if (!(unit->m_Flags & kUnitCorpseItems)) {
    std::vector<CSmartPtr<CItem>> rolled, made;
    int32_t money = 0;
    if (!m_LootRoller || !m_LootRoller->RollUnitLoot(this, unit, rolled, made, nullptr, &money)) return false;
    if (rolled.empty() && money == 0) return false;
    // In a network game the quest items go to the first player.
    auto* first = g_GameSession.IsNetworkGame() ? dynamic_cast<CPlayer*>(FindPlayer(0)) : nullptr;
    // Plain pointers, which rolled keeps alive until AddObjects has run.
    std::vector<CItem*> own, quest;
    for (const CSmartPtr<CItem>& item : rolled)
      if (item) (first && item->GetClassId() == kQuestItemClassId ? quest : own).push_back(item.Get());
    if (!quest.empty()) first->AddObjects(quest, 0);
    // Added in 64 bits, so that two large amounts cannot overflow before PartyMoney gets the sum.
    player->m_Party.m_Money = PartyMoney(int64_t(player->m_Party.m_Money) + money);
    if (!own.empty()) player->AddObjects(own, 0);
    return true;
  }
  // Only a record left for the searcher's player, or for anybody.
  const int32_t searcher =
      player->m_Party.m_Personages.empty() ? -1 : PlayerIndexOfHero(player->m_Party.m_Personages.front().unitKey);
  for (auto it = m_CorpseItems.begin(); it != m_CorpseItems.end(); ++it) {
    if (it->unitId != unit->GetKey() || (it->playerIndex != -1 && it->playerIndex != searcher)) continue;
    player->AddObjects(it->items, 0);
    player->m_Party.m_Money = PartyMoney(int64_t(player->m_Party.m_Money) + it->money);
    // The record holds its items by plain pointer, so its references are given up by hand, after
    // the player has received them.
    for (CItem* item : it->items) item->Release();
    // Erasing ends the use of the iterator, hence the return right after: one call hands over one
    // record.
    m_CorpseItems.erase(it);
    return true;
  }
  return false;
}

void CWorldServer::LootAll() {
  auto* first = dynamic_cast<CPlayer*>(FindPlayer(0));
  if (!first) return;
  // In key order, so that the loot rolls repeat; the search hands items
  // around, so the map is not walked while searching.
  std::vector<int32_t> dead;
  for (const auto& [id, object] : m_AllObjects.GetMap()) {
    auto* unit = dynamic_cast<CUnit*>(object);
    if (unit && unit->IsDead()) dead.push_back(id);
  }
  std::sort(dead.begin(), dead.end());
  // Looked up again by id, because an earlier search may have changed the map.
  for (int32_t id : dead)
    if (auto* unit = dynamic_cast<CUnit*>(m_AllObjects.Lookup(id))) LootCorpse(unit, first);
  RemoveObjects(dead);
}

// The player's own hero is taken off: three living heroes give 2, and none gives -1. An unknown
// player gives 0.
int32_t CWorldServer::CountCompanions(int32_t playerNumber) const {
  auto* player = dynamic_cast<CPlayer*>(FindPlayer(playerNumber));
  if (!player) return 0;
  int32_t living = 0;
  for (const auto& entry : player->m_Units.Map())
    if (entry.second->GetKind() == kCodeHero && !entry.second->IsDead()) ++living;
  return living - 1;
}

void CWorldServer::UpdateMercenaryVariables() {
  int32_t number = 0;
  for (CGameBase* each : Players()) {
    auto* player = dynamic_cast<CPlayer*>(each);
    CPlayerSpecific* half = player ? player->GetSpecific() : nullptr;
    // The number advances for skipped players too, so that it stays in step with the one
    // FindPlayer expects.
    const int32_t companions = CountCompanions(number++);
    if (!half) continue;
    std::vector<SVariableChange> changes;
    for (int32_t i = 1; i <= kMercenaries; ++i) {
      const CString name = "merc" + std::to_string(i);
      bool inParty = false;
      for (const CPersonage& personage : player->m_Party.m_Personages)
        if (personage.objectName == name) inParty = true;
      const auto value = [&](int32_t which) { return player->m_Party.m_Variables.Get(MercenaryVariable(which, i)); };
      changes.clear();
      MercenaryVariableChanges(i, inParty, m_ZoneName == MercenaryHome(i), value(10), value(0), value(8), companions,
                               changes);
      for (const SVariableChange& change : changes) half->SendVariable(change.name.c_str(), change.value);
    }
  }
}

// The briefing's name is matched against each mercenary's variable names. For mercenary 3,
// b.merc3.n1_3 or n3_3 takes him into the party, n2_3 strikes him from it but leaves his unit
// standing, and n10_3 removes both.
void CWorldServer::ApplyMercenaryBriefing(CPlayer* player, const char* briefing) {
  if (!player || !briefing) return;
  CPlayerSpecific* half = player->GetSpecific();
  CParty& party = player->m_Party;
  for (int32_t i = 1; i <= kMercenaries; ++i) {
    const CString name = "merc" + std::to_string(i);
    const int32_t key = NameToKey(name.c_str());
    if (MercenaryVariable(8, i) == briefing) {
      if (half) half->SendVariable(briefing, 0);
    } else if (MercenaryVariable(10, i) == briefing) {
      party.RemovePersonageOfUnit(key);
      RemoveObject(key);
    } else if (MercenaryVariable(2, i) == briefing) {
      party.RemovePersonageOfUnit(key);
    } else if (MercenaryVariable(1, i) == briefing || MercenaryVariable(3, i) == briefing) {
      // At 2, a mercenary who is later out of the party gets variable 3 raised rather than 1,
      // which belongs to the value 1.
      if (half) half->SendVariable(MercenaryVariable(0, i).c_str(), 2);
      CString prototype = "Human Hero";
      if (CUnit* unit = GetUnit(key))
        if (const SUnitPrototype* own = unit->GetPrototype()) prototype = own->name;
      if (!party.FindPersonageByUnit(key)) party.AddPersonage(name.c_str(), prototype.c_str(), "");
    }
  }
  // Last, since the new values depend on who is in the party now.
  UpdateMercenaryVariables();
}

// The player must not be null; OnBriefingComplete checks before calling.
void CWorldServer::ApplyBriefingRecord(CPlayer* player, const SBriefingRecord& record) {
  if (record.exp != 0) DistributeExperience(player, record.exp);
  player->m_Party.m_Money = PartyMoney(int64_t(player->m_Party.m_Money) + CheckedFloatToInt(record.money));
  std::vector<CItem*> given;
  for (const CString& itemName : record.giveItems)
    if (CItem* item = CreateItemByName(itemName.c_str())) given.push_back(item);
  if (!given.empty()) player->AddObjects(given, 0);
  for (const CString& itemName : record.removeItems) {
    // Made only to read its class and quest id; the smart pointer lets it go at the end of the
    // round.
    CSmartPtr<CItem> pattern(CreateItemByName(itemName.c_str()));
    if (pattern && pattern->GetClassId() == kQuestItemClassId)
      player->RemoveQuestItem(pattern->GetQuestIds().values[1]);
  }
  CPlayerSpecific* half = player->GetSpecific();
  // Without always, a variable that already has the value is left alone. The change goes through
  // the player's half if there is one, otherwise straight into the party.
  auto set = [&](const CStringArray& names, float value, bool always) {
    for (const CString& variable : names)
      if (always || player->m_Party.m_Variables.Get(variable.c_str()) != value) {
        if (half)
          half->SendVariable(variable.c_str(), value);
        else
          player->m_Party.m_Variables.Set(variable.c_str(), value);
      }
  };
  set(record.giveQuests, 1.0f, false);
  set(record.availableZones, 1.0f, false);
  set(record.completeQuests, 2.0f, true);
  set(record.completeZones, 2.0f, true);
}

void CWorldServer::OnBriefingComplete(int32_t playerNumber, const char* briefing) {
  // The name goes into script source: plain names only.
  if (!IsBriefingName(briefing)) {
    LogChannel(kLogEvent) << "Briefing name refused" << std::endl;
    return;
  }
  const CString name = briefing;
  const size_t first = name.find('.');
  const size_t second = first == CString::npos ? CString::npos : name.find('.', first + 1);
  // True for exactly two dots: b.merc3.n1_3 has three parts, and the text after the second dot,
  // n1_3, is the name looked up.
  const bool threeParts = second != CString::npos && name.find('.', second + 1) == CString::npos;
  if (g_GameSession.IsNetworkGame()) {
    if (threeParts) g_GameSession.SendChatCommand(name.substr(second + 1).c_str());
    return;
  }
  if (auto* player = dynamic_cast<CPlayer*>(FindPlayer(playerNumber))) {
    ApplyMercenaryBriefing(player, briefing);
    if (const SBriefingRecord* record =
            threeParts ? g_QuestDatabase.FindBriefing(name.substr(second + 1).c_str()) : nullptr)
      ApplyBriefingRecord(player, *record);
  }
  // Runs after the rewards are applied, and even if no such player was found.
  if (m_WorldScript.Compile(BriefingCompletionScript(playerNumber, briefing), "briefing")) {
    m_WorldScript.RunThreads();
    if (m_ZoneMode == kZoneBriefing)
      for (int i = 0; i < 5; ++i) m_WorldScript.RunThreads();
  }
}
