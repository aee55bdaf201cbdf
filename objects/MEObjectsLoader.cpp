/*
 * Turns a zone's map-object file into world objects and gives units their stored properties.
 * CMEObjectsLoader::Load has ReadMapObjectChunk fill a record map, side table, script and
 * settings, and stops before touching the world if the chunk tree is damaged. It then sets wind
 * and time, applies the side relations, optionally evens out the visual parameters, and passes the
 * records to the world one by one before freeing them; the script is compiled last.
 * ApplyObjectProperties works separately, on one unit and its record, and writes the numbers
 * before handing out most of the items.
 */
#include "objects/MEObjectsLoader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "foundation/GameSettings.h"
#include "foundation/LittleEndian.h"
#include "foundation/LogChannels.h"
#include "objects/MapObject.h"
#include "objects/MapObjectHalves.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitParams.h"
#include "objects/UnitServer.h"
#include "objects/MapObjectManager.h"
#include "objects/VectorQuantizer.h"
#include "platform/LogFiles.h"
#include "world/WorldServer.h"

namespace {

constexpr int kSettingsLeaves = 5;

// The children of the file's first chunk.
class CContentReader : public CChunkTag {
 public:
  CContentReader(CChunkTag* parent, CMERecordMap& records, SSideTable& sides, CString& script, SZoneSettings* settings)
      : CChunkTag(parent), m_Records(records), m_Sides(sides), m_Script(script), m_Settings(settings) {}

  void OnChunk() override {
    switch (GetId()) {
      case kMobSettings: ReadSettings(); break;
      case kMobRecords: {
        CRecordsReader reader(this, m_Records);
        reader.ReadChildren();
        break;
      }
      case kMobPlainScript: m_Script = ReadString(); break;
      case kMobScrambledScript: m_Script = ReadScrambledString(); break;
      case kMobSides: ReadSides(); break;
      // When both marks occur the later one counts. m_Flag starts at 1, so a file with neither
      // applies its relations.
      case kMobApplySides: m_Flag = 1; break;
      case kMobKeepSides: m_Flag = 0; break;
      default: break;
    }
  }

  int Flag() const { return m_Flag; }

 private:
  class CRecordsReader : public CChunkTag {
   public:
    CRecordsReader(CChunkTag* parent, CMERecordMap& records) : CChunkTag(parent), m_Records(records) {}
    void OnChunk() override {
      std::unique_ptr<CMEBasicObject> record = MakeRecordForChunk(GetId());
      if (!record) return;  // an unknown record is skipped
      record->ReadFrom(*this);
      // A record whose reading ran into damage is not added, and is freed when the pointer leaves
      // scope.
      if (!IsDamaged()) m_Records.Add(std::move(record));
    }

   private:
    CMERecordMap& m_Records;
  };

  // The next leaf of this container, when it has room for one.
  bool NextLeaf(CChunkTag& leaf) { return LeftInChunk() >= kChunkHeaderSize && leaf.ReadHeader(); }

  void ReadSettings() {
    SZoneSettings read;
    CChunkTag leaf(this);
    // Leaves are told apart by position, not by id: the fourth and fifth go to unused[0] and
    // unused[1]. If the container ends early, the remaining fields keep the defaults of
    // SZoneSettings, and present is still set.
    for (int i = 0; i < kSettingsLeaves && NextLeaf(leaf); ++i) {
      switch (i) {
        case 0: read.windDirection = leaf.ReadVector(); break;
        case 1: read.windForce = leaf.ReadFloat(); break;
        case 2: read.hour = leaf.ReadFloat(); break;
        default: read.unused[i - 3] = leaf.ReadFloat(); break;
      }
      // Moves past whatever the read left over, so that the next header is read from the right
      // place.
      leaf.SkipRest();
    }
    read.present = true;
    if (m_Settings) *m_Settings = read;
  }

  void ReadSides() {
    CChunkTag leaf(this);
    if (!NextLeaf(leaf)) return;
    // The leaf's size includes its header. Unless 32 * 32 * 4 = 4096 bytes of content are there,
    // the relations stay as they were. Side 1's relation to side 2 starts at byte 4 * (1 * 32 + 2)
    // = 136.
    if (leaf.GetSize() - kChunkHeaderSize == SSideTable::kRawSize) {
      std::vector<uint8_t> bytes(SSideTable::kRawSize);
      if (leaf.ReadRaw(bytes.data(), SSideTable::kRawSize) == SSideTable::kRawSize)
        for (int a = 0; a < SSideTable::kSides; ++a)
          for (int b = 0; b < SSideTable::kSides; ++b)
            m_Sides.relation[a][b] = FromLittle<int32_t>(&bytes[size_t(4 * (a * SSideTable::kSides + b))]);
    }
    // Needed whether or not the relations were taken, since the names are found as the leaf after
    // this one.
    leaf.SkipRest();
    if (!NextLeaf(leaf)) return;
    CStringArray names;
    leaf.ReadStringList(names);
    leaf.SkipRest();
    // Names past the 32nd are dropped; a shorter list leaves the default names of the remaining
    // sides.
    for (size_t i = 0; i < names.size() && i < size_t(SSideTable::kSides); ++i) m_Sides.names[i] = names[i];
  }

  CMERecordMap& m_Records;
  SSideTable& m_Sides;
  CString& m_Script;
  SZoneSettings* m_Settings;
  int m_Flag = 1;
};

// A relation as the diplomacy takes it: anything but allied, neutral or
// hostile reads as neutral.
int CleanRelation(int32_t relation) { return relation >= 0 && relation <= 2 ? relation : 1; }

}  // namespace

// ---------------------------------------------------------------------------

void SSideTable::Reset() {
  for (int a = 0; a < kSides; ++a) {
    for (int b = 0; b < kSides; ++b) relation[a][b] = a == b ? 0 : 1;
    names[a] = "Player-" + std::to_string(a);
  }
}

void CMERecordMap::Add(std::unique_ptr<CMEBasicObject> record) {
  if (!record) return;
  if (record->id == -1) {
    m_Unnumbered.push_back(std::move(record));
    return;
  }
  // Records of id -1 have returned above, so this follows explicit ids alone and stays -1 while
  // none is larger.
  m_LargestId = std::max(m_LargestId, record->id);
  m_ById[record->id] = std::move(record);  // an earlier record of the id is freed
}

// The visitor may change a record but must not add or clear records, as that could invalidate the
// iteration.
void CMERecordMap::ForEach(const std::function<void(CMEBasicObject&)>& visit) {
  for (auto& [id, record] : m_ById) visit(*record);
  for (auto& record : m_Unnumbered) visit(*record);
}

void CMERecordMap::Clear() {
  m_ById.clear();
  m_Unnumbered.clear();
  m_LargestId = -1;
}

CMEBasicObject* CMERecordMap::Find(int32_t id) const {
  auto it = m_ById.find(id);
  return it != m_ById.end() ? it->second.get() : nullptr;
}

int ReadMapObjectChunk(CChunkFile& file, CMERecordMap& records, SSideTable& sides, CString& script,
                       SZoneSettings* settings) {
  // Without a readable first header the outputs stay untouched and the default flag is returned.
  // Otherwise they are filled while reading, so after damage they may hold part of the file; the
  // caller has to ask IsDamaged before using them.
  if (!file.ReadHeader()) return 1;
  CContentReader reader(&file, records, sides, script, settings);
  reader.ReadChildren();
  return reader.Flag();
}

// ---------------------------------------------------------------------------

CMEObjectsLoader::~CMEObjectsLoader() = default;

// Groups the placed objects by figure and replaces each visual triple with the nearest of its
// group's representatives, so that objects of one figure share fewer distinct shapes. Records with
// factory types from kCodeHero to kCodeUnit2 keep their own values. The grouped pointers are
// borrowed from the record map, which must not change meanwhile.
void CMEObjectsLoader::QuantizeVisuals(CMERecordMap& records) {
  std::map<CString, std::vector<CMEObject*>> byFigure;
  records.ForEach([&](CMEBasicObject& record) {
    if (record.type != CMEBasicObject::kObject) return;
    auto& placed = static_cast<CMEObject&>(record);
    if (placed.factoryType >= kCodeHero && placed.factoryType <= kCodeUnit2) return;
    byFigure[placed.figureName].push_back(&placed);
  });
  for (auto& [figure, group] : byFigure) {
    std::vector<Vec3> triples, representatives;
    for (CMEObject* r : group) triples.push_back({r->visual[0], r->visual[1], r->visual[2]});
    QuantizeVectors(triples, representatives, 2);
    // With no representative to choose from, the group keeps its values.
    if (representatives.empty()) continue;
    for (CMEObject* r : group) {
      const Vec3 nearest = NearestVector(representatives, {r->visual[0], r->visual[1], r->visual[2]});
      r->visual[0] = nearest.x;
      r->visual[1] = nearest.y;
      r->visual[2] = nearest.z;
    }
  }
}

bool CMEObjectsLoader::Load(int fromSave) {
  CMERecordMap records;
  m_Sides.Reset();
  m_Settings = SZoneSettings{};
  m_Script.clear();
  m_ApplySides = 1;
  m_Unmade.clear();

  plat::File* file = m_File.GetFile();
  if (!file) return false;
  // An empty file skips the reading but not the steps after it: m_ApplySides is still 1, so the
  // default relations are set.
  if (file->GetSize() > 0) {
    m_ApplySides = ReadMapObjectChunk(m_File, records, m_Sides, m_Script, &m_Settings);
    if (m_File.IsDamaged()) {
      LogChannel(kLogEvent) << "Map objects: the chunk tree of the file is damaged; nothing is made" << std::endl;
      return false;
    }
  }

  // A restored zone keeps the wind and time of its save.
  if (m_Settings.present && !fromSave) {
    // The configured force is an upper limit: a file value of 0.8 with a limit of 0.5 gives 0.5.
    m_World.SetWind(m_Settings.windDirection, std::min(m_Settings.windForce, g_GameSettings.m_DefaultWindForce));
    m_World.SetTimeOfDay(m_Settings.hour);
  }
  // Unlike the wind, the time and the script, the relations are also set when a save is being
  // restored.
  if (m_ApplySides)
    for (int a = 0; a < SSideTable::kSides; ++a)
      for (int b = 0; b < SSideTable::kSides; ++b)
        m_World.m_Diplomacy.Set(a, b, CleanRelation(m_Sides.relation[a][b]), 1);
  // Has to come before the loop below, which makes the objects from these values.
  if (g_GameSettings.m_AutomaticQuantization) QuantizeVisuals(records);

  // Twelve records give 12 / 5 + 1 = 3, so progress 2, 3, 4 and 5 is reported after records 3, 6,
  // 9 and 12. The added 1 keeps the remainder from dividing by zero when there are few records.
  const size_t every = records.Count() / 5 + 1;
  size_t done = 0;
  // A record that made nothing is counted only while the world keeps both special and plain
  // objects.
  const bool keepsAll = m_World.m_KeepSpecialObjects && m_World.m_KeepPlainObjects;
  records.ForEach([&](CMEBasicObject& record) {
    if (record.type == CMEBasicObject::kMagicTrap) {
      auto& trap = static_cast<CMEMagicTrap&>(record);
      trap.castPoint = trap.position;
      const int row = trap.side % SSideTable::kSides;
      // One bit for each side hostile to the trap's side: hostility toward sides 2 and 5 gives 4 +
      // 32 = 36. It comes from the file's table even when m_ApplySides is 0, and must be stored
      // before AddObject receives the record.
      uint32_t mask = 0;
      for (int b = 0; b < SSideTable::kSides; ++b)
        if (CleanRelation(m_Sides.relation[row][b]) == 2) mask |= 1u << b;
      trap.targetSides = int32_t(mask);
    }
    const int32_t made = m_World.AddObject(record);
    if (made == -1 && keepsAll) ++m_Unmade[record.type];
    if (record.type == CMEBasicObject::kUnit && record.object) {
      auto& unit = static_cast<CMEUnit&>(record);
      auto* object = static_cast<CMapObject*>(unit.object);
      // The class id is checked before the cast; objects of another class get no logic records.
      CUnitServer* server =
          object->GetClassId() == CUnit::kClassId ? static_cast<CUnit*>(object)->GetServer() : nullptr;
      if (server && !(unit.id == 2 && unit.figureName == "unmoco2"))
        server->ai.SetLogicRecords(unit.logic, CMEUnit::kLogicRecords);
    }
    if (++done % every == 0) ReportLoadingProgress(int32_t(done / every + 1));
  });
  records.Clear();

  if (!m_Unmade.empty()) {
    std::ostringstream counts;
    int32_t total = 0;
    for (auto& [type, count] : m_Unmade) {
      counts << (total ? ", " : "") << "type " << type << ": " << count;
      total += count;
    }
    LogChannel(kLogEvent) << "Map objects: " << total << " records made nothing (" << counts.str() << ")" << std::endl;
  }
  // Compiled after the objects are made. A script that fails is logged, and Load still returns
  // true.
  if (!fromSave && !m_Script.empty() && !m_World.m_WorldScript.Compile(m_Script, "map objects"))
    LogChannel(kLogEvent) << "Map objects' script: " << m_World.m_WorldScript.FormatError() << std::endl;
  return true;
}

// ---------------------------------------------------------------------------
// Stored properties of a unit

namespace {

// Makes an item for each name and offers it to `take`; a name that makes
// nothing is logged, and an item nobody took goes back to its manager.
template <class Take>
void GiveItems(CWorldServer* world, const CStringArray& names, bool spells, Take take) {
  for (const CString& name : names) {
    // Without a server world nothing can be made, so each name ends in the log line below.
    CItem* made = !world   ? nullptr
                  : spells ? world->CreateSpellScroll(name.c_str())
                           : world->CreateItemByName(name.c_str());
    if (!made) {
      LogChannel(kLogEvent) << "Unit properties: no item \"" << name << "\"" << std::endl;
      continue;
    }
    CSmartPtr<CItem> held(made);
    take(made);
  }
}

}  // namespace

void ApplyObjectProperties(const SMEUnitInfo& info, CUnit* unit) {
  if (!unit) return;
  auto* world = dynamic_cast<CWorldServer*>(unit->GetWorld());
  const SMEUnitBlock& b = info.block;
  auto quick = [unit](CItem* item) { unit->AddQuickItem(item); };
  auto quest = [unit](CItem* item) { unit->AddQuestItem(item); };
  // This path returns before DropAllItems, so the unit keeps what it carries and gains the quick
  // and quest items.
  if (info.hasStats == 0 || (b.speed == 0 && b.maxHitPoints == 0 && b.params[0] == 0)) {
    GiveItems(world, info.quickItems, false, quick);
    GiveItems(world, info.questItems, false, quest);
    return;
  }
  unit->DropAllItems();

  CMapObjectSpecific* objectHalf = unit->GetHalf();
  // The half is cast only after its class id matches; otherwise object stays null, and the hit
  // points, mana and armour below are skipped.
  SMapObjectParams* object = objectHalf && objectHalf->GetClassId() == CMapObjectServer::kClassId
                                 ? &static_cast<CMapObjectServer*>(objectHalf)->params
                                 : nullptr;
  const float maximum = float(b.maxHitPoints);
  if (object) {
    object->hitPoints = float(b.hitPoints);
    object->maxHitPoints = maximum;
    object->mana = float(b.mana);
    object->maxMana = float(b.maxMana);
  }
  if (CUnitServer* server = unit->GetServer()) {
    SUnitParams& p = server->params;
    p.ScaleParts(maximum);
    p.RestoreParts();
    p.storedMaxHitPoints = maximum;
    p.speed = b.speed;
    // rate, the four mode factors, namedMark and the two words after it
    p.rate = b.params[0];
    for (int i = 0; i < 4; ++i) p.modeFactor[i] = b.params[1 + i];
    p.namedMark = b.params[5];
    // The size is that of the destination, so the block must hold that many bytes from params[6]
    // on.
    std::memcpy(p.reserved72, &b.params[6], sizeof(p.reserved72));
    p.zoneValue = b.reserved100;
    p.zoneValueA = b.value104;
    p.zoneValueB = p.zoneValueC = b.value108;
    // The four stored values go to slots 0, 1, 3 and 4; slot 2 keeps what it had.
    p.naturalAttack[0] = b.naturalAttack[0];
    p.naturalAttack[1] = b.naturalAttack[1];
    p.naturalAttack[3] = b.naturalAttack[2];
    p.naturalAttack[4] = b.naturalAttack[3];
    p.naturalDamageMin = b.naturalDamageMin;
    p.naturalDamageRange = b.naturalDamageRange;
    std::copy(b.naturalDamageShare, b.naturalDamageShare + 7, p.naturalDamageShare);
    // Twelve stored senses, the first six for senseA and the rest for senseB; each number fills
    // both halves of its pair.
    for (int i = 0; i < 6; ++i) p.senseA[i] = {b.senses[i], b.senses[i]};
    for (int i = 0; i < 6; ++i) p.senseB[i] = {b.senses[6 + i], b.senses[6 + i]};
    std::copy(b.combatSkill, b.combatSkill + 3, p.combatSkill);
    server->RecalcCombatValues();
  }
  // The armour level scales the kind's protection against each damage type: level 20 with a factor
  // of 0.5 gives 10, as base and current value alike. A unit without a kind record keeps its
  // protection.
  if (object)
    if (const SUnitKind* kind = unit->GetKindRecord())
      for (int t = 0; t < kDamageTypes; ++t)
        object->protection[t].base = object->protection[t].current = float(b.armourLevel) * kind->protection[t];
  // Runs after the stored numbers are in place and before the items are handed out.
  unit->RecalcParams();
  unit->MarkChanged(0);

  GiveItems(world, info.spells, true, [unit](CItem* item) { unit->AddSpell(item); });
  GiveItems(world, info.quickItems, false, quick);
  GiveItems(world, info.questItems, false, quest);
  GiveItems(world, info.equipment, false, [unit](CItem* item) { unit->EquipArmor(item); });
  GiveItems(world, info.weapons, false, [unit](CItem* item) { unit->AddWeapon(item); });
}

// ---------------------------------------------------------------------------

void WriteLog(const char* format, ...) {
  // One shared buffer, as the game thread formats one line at a time.
  static char buffer[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to fit and still ends in a null. Calls must not overlap, since the buffer
  // is in use until AppendLogLine returns.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  plat::AppendLogLine(buffer);
}
