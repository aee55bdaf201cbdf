/*
 * Checks that object files written by the tools' writer become the right objects, relations, wind
 * and script in a server world, and that damaged files are refused whole. Each test fills record
 * structures, writes them as a file in the work folder and reads it through the fixture's Load,
 * then looks the results up in the world by id. The fixture first creates a world with a flat
 * zone, so object counts are compared with the count before loading. Loading as from a save
 * follows other rules than loading a new zone, and one test covers both. Settings and rule
 * databases are global and shared by the tests.
 */
#include "objects/MEObjectsLoader.h"

#include <gtest/gtest.h>

#include "objects/Unit.h"

#include <cstring>
#include <functional>

#include "foundation/GameSettings.h"
#include "objects/LeverObject.h"
#include "objects/MapObject.h"
#include "objects/MapObjectHalves.h"
#include "objects/TorchObject.h"
#include "objects/Traps.h"
#include "objects/MapObjectManager.h"
#include "platform/Files.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"
#include "objects/UnitServer.h"
#include "tests/world/ServerWorldFixture.h"
#include "tools/ChunkWriter.h"
#include "tools/MobWriter.h"

namespace {

// A server world in the flat stone zone of the fixture; further object files
// are read into it directly.
class MEObjectsLoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.ok);
    ASSERT_TRUE(work.MakeStoneZone());
    ASSERT_EQ(world.Create(), 1);
    // This zone comes with an object file of its own, so the world need not be empty when a test
    // begins.
    ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", nullptr), 1);
  }
  void TearDown() override { world.Destroy(); }

  // Reads the file into the world; the loader's result.
  bool Load(const char* path, int fromSave, CMEObjectsLoader** keep = nullptr) {
    CGameMOBFile file;
    // The ASSERT macros return without a value and cannot be used in a function returning bool, so
    // a file that does not open is only recorded here.
    EXPECT_TRUE(file.Open(path));
    loader = std::make_unique<CMEObjectsLoader>(world, file);
    const bool loaded = loader->Load(fromSave);
    // The fixture owns the loader, and the next Load replaces it; a pointer handed out through
    // keep must not be used after that.
    if (keep) *keep = loader.get();
    return loaded;
  }

  static bool WriteBytes(const char* path, const std::vector<uint8_t>& bytes) {
    return plat::WriteWholeFile(path, bytes.data(), bytes.size());
  }

  CServerWorkFolder work;
  CWorldServer world;
  std::unique_ptr<CMEObjectsLoader> loader;
};

// The records differ in x, so a test can tell which of two with the same id was kept.
void Stone(CMEObject& r, int32_t id, float x) {
  r.id = id;
  r.factoryType = kCodeStone;
  r.position = {x, 30.0f, 0};
  r.special = 1;
}

TEST_F(MEObjectsLoaderTest, AWriterMadeFileLoadsIntoTheServerWorld) {
  CMEObject first, again, freshA, freshB, plain;
  Stone(first, 200, 5.0f);
  Stone(again, 200, 6.0f);
  // An id of -1 asks for a fresh one, so two such records must not replace each other.
  Stone(freshA, -1, 7.0f);
  Stone(freshB, -1, 8.0f);
  Stone(plain, 201, 9.0f);
  plain.special = 0;
  plain.visual[0] = 0.25f;
  plain.visual[1] = 0.75f;
  plain.state = 0;
  CMEUnit unit;
  unit.id = 300;
  unit.factoryType = kCodeUnit1;
  unit.side = 1;
  CMELight light;
  light.id = 301;
  CMETorch torch;
  torch.id = 302;
  torch.factoryType = kCodeTorch;
  torch.position = {12, 12, 0};
  torch.flameOffset = {0, 0, 1};
  CMEMagicTrap magic;
  magic.id = 303;
  magic.factoryType = kCodeMagicTrap;
  magic.position = {14, 14, 0.5f};
  magic.side = 33;  // side 1: hostile to side 2
  magic.areas = {{14, 14, 2}};
  magic.outline = {{1, 1}};
  magic.trapValue = 0;
  magic.trapFlag = true;
  CMELever lever;
  lever.id = 304;
  lever.factoryType = kCodeLever;
  lever.position = {16, 16, 0};
  lever.positionCount = 3;
  lever.leverPosition = 2;
  lever.lock = {8, 12, 0};
  lever.cyclic = true;
  CMEUnit moco;  // id 2 of this figure takes no logic records
  moco.id = 2;
  moco.factoryType = kCodeUnit1;
  moco.figureName = "unmoco2";
  CMEObject trap;  // a trap written back comes as a plain object
  Stone(trap, 305, 18.0f);
  trap.factoryType = kCodeTrap;
  SMobContent content;
  content.settings.windDirection = {0, -1, 0};
  content.settings.windForce = 5.0f;
  content.settings.hour = 15.0f;
  content.sides.relation[1][2] = 2;
  content.sides.names[1] = "Orcs";
  content.script = "GlobalVars( q : float ) WorldScript( q = 3 Sleep(1) )";
  // Order matters for id 200: first stands before again, and the later one has to win.
  content.records = {&first, &plain, &unit, &freshA, &light, &again, &freshB, &torch, &magic, &lever, &trap, &moco};
  ASSERT_TRUE(WriteMobFile("maps\\more.mob", content));

  const int32_t before = world.m_AllObjects.GetCount();
  CMEObjectsLoader* l = nullptr;
  ASSERT_TRUE(Load("maps\\more.mob", 0, &l));
  // Twelve records give ten objects: the second record of id 200 takes the place of the first, and
  // the light is kept among the effects.
  EXPECT_EQ(world.m_AllObjects.GetCount(), before + 10) << "200 once, 201, two units, both records of id -1, 302-305";
  auto logicOf = [&](int32_t key) -> size_t {
    CMapObject* o = world.FindObject(key);
    CUnitServer* server = o && o->GetClassId() == CUnit::kClassId ? static_cast<CUnit*>(o)->GetServer() : nullptr;
    // 99 stands for no unit or no server half, so a failed lookup cannot pass for a unit with no
    // logic records.
    return server ? server->ai.m_LogicRecords.size() : 99;
  };
  EXPECT_EQ(logicOf(300), 5u);
  EXPECT_EQ(logicOf(2), 0u) << "the unit of id 2 and figure unmoco2 gets none";
  ASSERT_NE(world.FindObject(200), nullptr);
  EXPECT_EQ(world.FindObject(200)->m_Position.x, 6.0f) << "the later record of an id wins";
  CMapObject* p = world.FindObject(201);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->m_Visual[1], 0.75f);
  EXPECT_NE(p->m_Flags & kObjNoShadow, 0u) << "state 0 sets flag bit 3";
  EXPECT_EQ(l->m_Unmade[CMEBasicObject::kUnit], 0);
  ASSERT_NE(world.FindObject(300), nullptr);
  EXPECT_EQ(world.FindObject(300)->GetClassId(), CUnit::kClassId);
  const auto* placed = static_cast<CUnit*>(world.FindObject(300));
  EXPECT_EQ(placed->side, 1);
  // Bit 2 stands for side 2, giving 1 << 2 = 4. The unit can only have this mask if the file's
  // relations are applied before it takes its side.
  EXPECT_EQ(placed->hostileSides, 0x4u) << "the file's relations: side 1 is hostile to side 2";
  EXPECT_EQ(l->m_Unmade[CMEBasicObject::kLight], 0) << "a light is made as an effect";
  EXPECT_TRUE(world.m_Effects.Contains(301));
  EXPECT_EQ(world.m_WindStrength, g_GameSettings.m_DefaultWindForce) << "capped by the setting";
  EXPECT_EQ(world.m_WindDirection.y, -1.0f);
  EXPECT_NEAR(world.GetHour(), 15.0f, 1e-4);
  EXPECT_EQ(world.m_Diplomacy.Get(1, 2), CDiplomacy::kHostile);
  // Relations are kept per direction: the file makes side 1 hostile to side 2 and says nothing of
  // the reverse.
  EXPECT_EQ(world.m_Diplomacy.Get(2, 1), CDiplomacy::kNeutral);
  EXPECT_EQ(l->m_Sides.names[1], "Orcs");

  auto* t = dynamic_cast<CTorchObject*>(world.FindObject(302));
  ASSERT_NE(t, nullptr);
  const CTorchObjectSpecific& fire = *t->GetTorchHalf();
  // The test sets none of these values except the light's offset, which is the record's flame
  // offset.
  EXPECT_EQ(fire.particleType, 8193);
  EXPECT_EQ(fire.particleScale, 0.7f);
  EXPECT_FLOAT_EQ(fire.lightRadius, 7.0f);
  EXPECT_EQ(fire.lightColour[0], 0.8f);
  EXPECT_EQ(fire.lightOffset.z, 1.0f);
  EXPECT_EQ(fire.soundName, "nature\\fire\\small.wav");
  EXPECT_TRUE(world.m_ActiveObjects.Contains(302));

  auto* m = dynamic_cast<CMagicTrapObject*>(world.FindObject(303));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sideMask, 1u << 2) << "the sides its side is hostile to";
  ASSERT_EQ(m->areas.size(), 1u);
  // The single outline point becomes a single target.
  ASSERT_EQ(m->targets.size(), 1u);
  EXPECT_EQ(m->reload, 0);
  EXPECT_EQ(m->singleVictim, 1);
  EXPECT_EQ(m->m_Position.z, 0.5f);
  EXPECT_EQ(m->m_Flags & kObjAIFiled, 0u) << "magic traps stay out of the AI grid";
  EXPECT_TRUE(world.m_ActiveObjects.Contains(303));

  auto* v = dynamic_cast<CLeverObject*>(world.FindObject(304));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->state, 2);
  EXPECT_EQ(v->stateCount, 3);
  EXPECT_EQ(v->cyclic, 1);
  EXPECT_EQ(v->GetKeyId(), 12);
  // Position 2 of 3 is the far end: 2 / (3 - 1) = 1.
  EXPECT_EQ(v->m_Visual[1], 1.0f) << "the second visual parameter follows the state";
  EXPECT_TRUE(world.m_ActiveObjects.Contains(304));

  // The factory type picks the class, not the kind of record, so a plain object record can still
  // make a trap.
  EXPECT_NE(dynamic_cast<CTrapObject*>(world.FindObject(305)), nullptr);
  EXPECT_TRUE(world.m_ActiveObjects.Contains(305));
  EXPECT_EQ(world.m_WorldScript.GetError().code, 0) << world.m_WorldScript.FormatError();
  EXPECT_EQ(world.m_WorldScript.GetGlobals().floatValues.size(), 1u) << "the file's script was compiled";

  // From a save: no script, no wind; 0xD000 leaves the relations alone.
  world.m_WorldScript.Reset();
  world.SetWind({1, 0, 0}, 0.1f);
  world.m_Diplomacy.Reset();
  content.applySides = 0;
  content.records.clear();
  ASSERT_TRUE(WriteMobFile("maps\\more.mob", content));
  ASSERT_TRUE(Load("maps\\more.mob", 1));
  EXPECT_TRUE(world.m_WorldScript.GetGlobals().floatValues.empty());
  EXPECT_EQ(world.m_WindStrength, 0.1f);
  EXPECT_EQ(world.m_Diplomacy.Get(1, 2), CDiplomacy::kNeutral);
}

TEST_F(MEObjectsLoaderTest, AutomaticQuantizationGivesAFigureAtMostFourVisualSets) {
  // The vector gets its full size at once because the content keeps pointers to its elements;
  // growing it later would leave them dangling.
  std::vector<CMEObject> records(6);
  SMobContent content;
  for (int i = 0; i < 6; ++i) {
    CMEObject& r = records[size_t(i)];
    r.id = 400 + i;
    r.factoryType = kCodeStone;
    r.position = {5.0f + float(i), 30.0f, 0};
    // Six different sets, 0 to 0.5 in steps of 0.1, are more than the four allowed, so some must
    // be merged.
    for (float& v : r.visual) v = 0.1f * float(i);
    content.records.push_back(&r);
  }
  ASSERT_TRUE(WriteMobFile("maps\\q.mob", content));
  g_GameSettings.m_AutomaticQuantization = 0;
  ASSERT_TRUE(Load("maps\\q.mob", 0));
  EXPECT_EQ(world.FindObject(403)->m_Visual[0], 0.3f) << "as stored";
  // The stones are removed so that the second pass sees only objects made under the new setting.
  for (int i = 0; i < 6; ++i) world.RemoveObject(400 + i);
  g_GameSettings.m_AutomaticQuantization = 1;
  ASSERT_TRUE(Load("maps\\q.mob", 0));
  std::vector<float> distinct;
  for (int i = 0; i < 6; ++i) {
    const float v = world.FindObject(400 + i)->m_Visual[0];
    if (std::find(distinct.begin(), distinct.end(), v) == distinct.end()) distinct.push_back(v);
  }
  EXPECT_LE(distinct.size(), 4u);
  // The stored 0.3 of id 403 has to change as well, which shows that values are replaced by those
  // of a shared set.
  EXPECT_NE(world.FindObject(403)->m_Visual[0], 0.3f);
}

TEST_F(MEObjectsLoaderTest, DamagedFilesNeverCrashAndADamagedTreeMakesNothing) {
  CMEObject stone;
  Stone(stone, 500, 12.0f);
  CMEMagicTrap trap;
  trap.id = 501;
  trap.factoryType = kCodeMagicTrap;
  trap.side = 40;
  CMEUnit unit;
  unit.id = 502;
  SMobContent content;
  content.sides.relation[3][4] = 7;
  content.records = {&stone, &trap, &unit};
  ASSERT_TRUE(WriteMobFile("maps\\d.mob", content));
  std::vector<uint8_t> good;
  ASSERT_TRUE(plat::ReadWholeFile("maps\\d.mob", good));

  // The first chunk's content: settings (8 + 5 leaves), then the sides.
  const size_t sides = 8 + 8 + 20 + 4 * 12;
  // A header is an id and then a size, four bytes each, so adding 4 to a chunk's start reaches its
  // size. The copy goes through memcpy since these offsets need not be aligned for the type.
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  struct SCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool whole;
  } cases[] = {
      {"truncated", [](auto& b) { b.resize(b.size() - 5); }, false},
      {"a child larger than its parent", [&](auto& b) { put32(b, sides + 4, 0x7FFFFFF0u); }, false},
      {"a leaf cut short: the next header comes from its bytes", [&](auto& b) { put32(b, sides + 8 + 4, 4008); },
       false},
      {"as written", [](auto&) {}, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    ASSERT_TRUE(WriteBytes("maps\\d.mob", bytes));
    // The stone is removed and the relation set to hostile before each load, so neither result can
    // be left over from an earlier one.
    world.RemoveObject(500);
    world.m_Diplomacy.Set(3, 4, CDiplomacy::kHostile, 0);
    EXPECT_EQ(Load("maps\\d.mob", 0), c.whole);
    // One bad size anywhere refuses the whole file: the stone's own record is not touched by the
    // two header changes, yet it must not appear.
    EXPECT_EQ(world.FindObject(500) != nullptr, c.whole);
    if (c.whole) EXPECT_EQ(world.m_Diplomacy.Get(3, 4), CDiplomacy::kNeutral) << "relation 7 reads as neutral";
  }

  // Odd but whole: arrays counting more than they hold, raw leaves of
  // another size, a sixth logic record, an unknown record.
  CChunkWriter w;
  w.Begin(kMobContentChunk);
  w.Begin(kMobRecords);
  w.Begin(0xBBAB0000);
  w.Int(0xB002, 510);
  w.Int(0xB003, kCodeMagicTrap);
  // The count claims 2147483647 elements with four bytes behind it, so a reader has to limit it by
  // the leaf's size before allocating or copying.
  const int32_t huge[2] = {0x7FFFFFFF, 0};
  w.Data(0xBBAB0003, huge, sizeof(huge));
  w.Data(0xB00C, "abc", 3);
  w.End();
  w.Begin(0xBBBB0000);
  // One more than the five logic records a unit holds; the extra one must not be written past
  // them.
  for (int i = 0; i < 6; ++i) {
    w.Begin(0xBBBC0000);
    w.End();
  }
  w.Data(0xBBBB0004, "short", 5);
  w.End();
  w.Begin(0x1234);
  w.Int(0xB002, 999);
  w.End();
  // This ordinary stone comes last on purpose: it is only found if the reader steps over each odd
  // record before it by the right length.
  w.Begin(0xB001);
  w.Int(0xB002, 511);
  w.Int(0xB003, kCodeStone);
  w.End();
  w.End();
  w.End();
  ASSERT_TRUE(w.WriteFile("maps\\odd.mob"));
  EXPECT_TRUE(Load("maps\\odd.mob", 0));
  EXPECT_NE(world.FindObject(511), nullptr);
}

TEST_F(MEObjectsLoaderTest, AUnitTakesItsStoredProperties) {
  // Spells, items and the unit's prototype are stored by name, so the rule databases have to be
  // filled before the file is loaded.
  ReadSampleRuleDatabases();
  CUnitDatabaseScope units;
  CMEUnit full, quickOnly;
  for (CMEUnit* u : {&full, &quickOnly}) {
    u->factoryType = kCodeUnit1;
    u->unitPrototype = "Beast";
    u->unitInfo.hasStats = 1;
    u->unitInfo.quickItems = {"spell container [heal]"};
    u->unitInfo.questItems = {"old key"};
    u->unitInfo.weapons = {"sword.iron", "no such sword"};
  }
  full.id = 600;
  full.position = {8, 8, 0};
  SMEUnitBlock& b = full.unitInfo.block;
  // The values differ from one another, so a field copied to the wrong place shows up in the
  // checks below.
  b.hitPoints = 40;
  b.maxHitPoints = 80;
  b.mana = 5;
  b.maxMana = 9;
  b.speed = 1.5f;
  b.params[0] = 2.0f;   // rate
  b.params[4] = 0.25f;  // the fourth mode factor
  b.reserved100 = 7;
  b.value104 = 3;
  b.value108 = 4;
  b.naturalAttack[2] = 3.0f;  // the fourth natural attack value
  b.naturalDamageShare[2] = 0.5f;
  b.armourLevel = 2;
  b.senses[0] = 12.0f;  // senseA[0]
  b.senses[6] = 3.0f;   // senseB[0]
  b.combatSkill[2] = 9;
  full.unitInfo.spells = {"heal"};
  full.unitInfo.equipment = {"cap.iron"};
  quickOnly.id = 601;
  quickOnly.position = {9, 8, 0};  // statistics with speed, maximum and rate 0: items only
  SMobContent content;
  content.records = {&full, &quickOnly};
  ASSERT_TRUE(WriteMobFile("maps\\units.mob", content));
  ASSERT_TRUE(Load("maps\\units.mob", 0));

  auto* unit = dynamic_cast<CUnit*>(world.FindObject(600));
  ASSERT_NE(unit, nullptr);
  ASSERT_NE(unit->GetServer(), nullptr);
  const SUnitParams& p = unit->GetServer()->params;
  EXPECT_EQ(p.speed, 1.5f);
  EXPECT_EQ(p.rate, 2.0f);
  // The file's arrays are offset against the unit's: params[0] is the rate and params[4] lands in
  // modeFactor[3], just as naturalAttack[2] lands in naturalAttack[3].
  EXPECT_EQ(p.modeFactor[3], 0.25f);
  EXPECT_EQ(p.zoneValue, 7);
  EXPECT_EQ(p.zoneValueA, 3);
  EXPECT_EQ(p.zoneValueC, 4);
  EXPECT_EQ(p.naturalAttack[3], 3.0f);
  EXPECT_EQ(p.naturalDamageShare[2], 0.5f);
  // The file stores one number for a sense, and it must fill both the base and the current value.
  EXPECT_EQ(p.senseA[0].base, 12.0f);
  EXPECT_EQ(p.senseA[0].current, 12.0f);
  EXPECT_EQ(p.senseB[0].current, 3.0f);
  EXPECT_EQ(p.combatSkill[2], 9);
  EXPECT_EQ(p.storedMaxHitPoints, 80.0f);
  const SMapObjectParams& o = static_cast<CMapObjectServer*>(unit->GetHalf())->params;
  EXPECT_EQ(o.hitPoints, 40.0f);
  EXPECT_EQ(o.maxHitPoints, 80.0f);
  EXPECT_EQ(o.maxMana, 9.0f);
  ASSERT_NE(unit->GetKindRecord(), nullptr);
  // Protection is not stored in the file: it is the armour level, here 2, times the value of the
  // unit's kind.
  EXPECT_EQ(o.protection[0].current, 2.0f * unit->GetKindRecord()->protection[0]);
  EXPECT_NE(unit->GetSpell(0), nullptr);
  EXPECT_NE(unit->GetQuickItem(0), nullptr);
  EXPECT_EQ(unit->questItems.size(), 1u);
  EXPECT_NE(unit->GetEquipped(0), nullptr);
  EXPECT_NE(unit->GetWeapon(0), nullptr);
  // The unknown name leaves its slot empty, and neither the load nor the sword before it suffers.
  EXPECT_EQ(unit->GetWeapon(1), nullptr) << "a name that makes nothing is skipped";

  auto* other = dynamic_cast<CUnit*>(world.FindObject(601));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->GetQuickItem(0), nullptr);
  EXPECT_EQ(other->questItems.size(), 1u);
  // The record names a sword too, but with speed, maximum and rate all 0 the rest of its
  // properties are passed over.
  EXPECT_EQ(other->GetWeapon(0), nullptr) << "only quick and quest items";
  // The databases are global and are emptied for the tests that follow; the objects made from them
  // go first.
  world.ClearObjects();
  g_SpellDatabase.Reset();
  g_ItemDatabase.Reset();
}

TEST_F(MEObjectsLoaderTest, TheFirstChunkMayCarryItsScriptScrambled) {
  CChunkWriter w;
  w.Begin(kMobContentChunk);
  w.ScrambledString(kMobScrambledScript, 4321, "GlobalVars( r : float ) WorldScript( r = 4 Sleep(1) )");
  w.End();
  ASSERT_TRUE(w.WriteFile("maps\\scrambled.mob"));
  // With the globals cleared, the one float counted below can only come from this file's script.
  world.m_WorldScript.Reset();
  ASSERT_TRUE(Load("maps\\scrambled.mob", 0));
  EXPECT_EQ(world.m_WorldScript.GetError().code, 0) << world.m_WorldScript.FormatError();
  EXPECT_EQ(world.m_WorldScript.GetGlobals().floatValues.size(), 1u);
}

TEST_F(MEObjectsLoaderTest, AnEmptyFileIsAnEmptyZoneAndLogLinesAreBounded) {
  // No bytes at all count as a whole file without records, unlike a file cut off inside a chunk.
  ASSERT_TRUE(WriteBytes("maps\\empty.mob", {}));
  EXPECT_TRUE(Load("maps\\empty.mob", 0));

  const std::string longText(5000, 'x');
  WriteLog("%s/%d", longText.c_str(), 7);
  WriteLog("line %d", 2);
  std::string log;
  ASSERT_TRUE(plat::ReadWholeFile("log.log", log));
  // A line is cut at 1023 characters and still gets its newline, so the /7 is lost and the next
  // line starts cleanly. The whole log is compared, so a message from the load above would fail
  // this too.
  EXPECT_EQ(log, std::string(1023, 'x') + "\nline 2\n");
}

}  // namespace
