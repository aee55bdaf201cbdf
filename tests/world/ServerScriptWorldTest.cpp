// The zone's script run by the server world against a small zone: its
// commands reach the world's units, alarms, water, levers and players, and
// its functions read them back.
#include <gtest/gtest.h>

#include <map>

#include "foundation/MemorySave.h"
#include "net/Party.h"
#include "net/Player.h"
#include "objects/LeverObject.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "rules/PartyRoster.h"
#include "rules/QuestDatabase.h"
#include "tests/rules/RulesTestWorld.h"
#include "tests/objects/UnitFixture.h"
#include "tests/world/ServerWorldFixture.h"
#include "rules/Effect.h"
#include "world/ServerPlayerHalf.h"
#include "world/SessionServices.h"

namespace {

// A server world over the small stone zone, with one unit, one lever and one player. Tests hand
// script text to Run and then look at the world's own state. The globals u, l and s named at the
// end of SetUp outlive later compiles, so the tests use them without declaring them again.
class ServerScriptWorldTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.ok);
    ASSERT_TRUE(work.MakeStoneZone());
    ASSERT_EQ(world.Create(), 1);
    ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", nullptr), 1);
    world.SetGameKind(CWorldServer::kGameSingle);

    unit = Place({10, 10, 0});
    ASSERT_NE(unit, nullptr);

    lever = dynamic_cast<CLeverObject*>(world.GetMapObjectManager()->CreateMapObject(kCodeLever));
    ASSERT_NE(lever, nullptr);
    // The test holds its own reference, so the pointer stays good whatever the world does with the
    // lever; TearDown gives it back.
    lever->AddRef();
    // Three positions, so the valid states are 0 to 2; the clamping test relies on this.
    lever->stateCount = 3;
    lever->PlacePosition({30, 30, 0});
    world.EnterWorld(lever, true);

    // The record SetWaterLevel finds by its id 3. With 1.0 as the level to start from, a script
    // call for level 5 in 4 steps gives (5 - 1) / 4 = 1.0 for each step.
    world.m_MaterialLevels.m_Records.push_back({3, 0, 1.0f, 0});
    player = world.GetPlayerManager()->NewPlayer();
    ASSERT_NE(player, nullptr);
    // Comes last because the script text is built from the keys of the unit and the lever, which
    // must exist by then.
    NameObjects();
  }
  // Units drop their player and the test's references go while the world still stands; only then
  // is it destroyed. The quest database is global, so a quest left in it would reach the next
  // test.
  void TearDown() override {
    for (CUnit* each : units) {
      each->SetPlayer(nullptr);
      each->Release();
    }
    if (lever) lever->Release();
    world.Destroy();
    g_QuestDatabase.Clear();
  }

  // Adds a hero at the point and keeps a reference to it in units, in order of placing, so
  // units[0] is the fixture's own unit. Returns null when the object made is not a unit, which
  // callers check.
  CUnit* Place(const Vec3& at) {
    auto* placed = dynamic_cast<CUnit*>(world.GetMapObjectManager()->CreateMapObject(kCodeHero));
    if (!placed) return nullptr;
    placed->AddRef();
    const SUnitParams record = FixtureRecord();
    placed->SetUnitParams(&record);
    placed->PlacePosition(at);
    world.EnterWorld(placed, true);
    placed->UpdateMoveLayerAndRadius();
    units.push_back(placed);
    return placed;
  }

  // Compiles the text as the zone's script and runs one step of it.
  void Run(const CString& text) {
    // A failed compile ends only this function, as a gtest ASSERT returns from the function it
    // stands in. The calling test goes on with the world unchanged by the script.
    CScript& script = world.m_WorldScript;
    ASSERT_TRUE(script.Compile(text)) << script.FormatError();
    script.RunThreads();
  }
  // The unit, the lever and stone 100 in the script's globals u, l and s.
  void NameObjects() {
    Run("GlobalVars( u : object, l : object, s : object ) WorldScript( u = GetObject(" +
        std::to_string(unit->GetKey()) + ") l = GetObject(" + std::to_string(lever->GetKey()) +
        ") s = GetObject(100) )");
  }
  // Reads from the party of the only player, which scripts address as player 0. A variable that
  // was deleted reads as 0.
  float Variable(const char* name) { return player->GetParty().m_Variables.Get(name); }

  // The order of these members counts: they are destroyed in reverse, so the world goes before its
  // work folder and the unit database.
  CUnitDatabaseScope database;
  CServerWorkFolder work;
  CWorldServer world;
  std::vector<CUnit*> units;
  CUnit* unit = nullptr;
  CLeverObject* lever = nullptr;
  CPlayer* player = nullptr;
};

TEST_F(ServerScriptWorldTest, CommandsChangeTheZone) {
  // A frame number set by hand, so the alarm's stamp can be told from a default value.
  world.m_FrameNumber = 40;
  Run("WorldScript( MoveToPoint(u, 18, 10) InvokeAlarm(2, 7, 8) SetWaterLevel(3, 5, 4) "
      "SwitchLeverState(l, 2) AddUnitUnderControl(0, u) SetCP(s, 25, 20, 0) GiveMoney(0, 25) "
      "SetDiplomacy(1, 4, -1) )");

  // No world step has run, so only the order given to the AI can be seen here, not a changed
  // position.
  EXPECT_EQ(unit->GetServer()->ai.m_State, kAIMoving) << "the unit's AI took the move";
  // Alarms are kept as start points under the same index: InvokeAlarm(2, 7, 8) fills entry 2 with
  // x 7, y 8 and the current frame.
  const CWorldServer::SStartPoint& alarm = world.m_StartPoints[2];
  EXPECT_EQ(alarm.used, 1);
  EXPECT_EQ(alarm.frame, 40);
  EXPECT_EQ(alarm.x, 7.0f);
  EXPECT_EQ(alarm.y, 8.0f);
  EXPECT_EQ(world.m_MaterialLevels.m_Records[0].stepsLeft, 4);
  EXPECT_FLOAT_EQ(world.m_MaterialLevels.m_Records[0].step, 1.0f);
  EXPECT_EQ(lever->state, 2);
  EXPECT_EQ(unit->GetPlayer(), player);
  CMapObject* stone = world.FindObject(100);
  ASSERT_NE(stone, nullptr);
  EXPECT_EQ(stone->m_Position.x, 25.0f) << "moved in the object grid";
  // The grid cell has to follow the position. A cell above 40 for x 25 also shows that cells are
  // narrower than one unit of distance.
  EXPECT_GT(stone->m_AICell[0], 40);
  EXPECT_EQ(player->GetParty().m_Money, 25);
  EXPECT_EQ(world.m_Diplomacy.Get(1, 4), CDiplomacy::kHostile);

  // A second raise of the same alarm is forced too; alarm 0 clears the others.
  Run("WorldScript( InvokeAlarm(0, 1, 1) )");
  EXPECT_EQ(world.m_StartPoints[0].used, 1);
  EXPECT_EQ(world.m_StartPoints[2].used, 0);
}

// A relation the script sets during play reaches the units of the side at
// once, one-sided, and is taken back the same way.
TEST_F(ServerScriptWorldTest, ARelationSetDuringPlayReachesTheUnitsOfTheSide) {
  CUnit* ally = Place({12, 10, 0});
  CUnit* foe = Place({14, 10, 0});
  ASSERT_TRUE(ally && foe);
  unit->SetSide(1);
  ally->SetSide(1);
  foe->SetSide(4);
  // A side's number is its bit in the mask. All three start hostile to side 12 (0x1000), so a
  // change to another side must leave that bit alone; hostility to side 4 adds 1 << 4, giving
  // 0x1010.
  for (CUnit* each : {unit, ally, foe}) each->SetEnemyMask(0x1000);
  Run("WorldScript( SetDiplomacy(1, 4, -1) )");
  EXPECT_EQ(unit->hostileSides, 0x1010u);
  EXPECT_EQ(ally->hostileSides, 0x1010u);
  EXPECT_EQ(foe->hostileSides, 0x1000u) << "side 4's view of side 1 stays";
  Run("WorldScript( SetDiplomacy(1, 4, 0) )");
  EXPECT_EQ(unit->hostileSides, 0x1000u) << "neutral clears the bit, keeps the others";
  // Side 12 is the bit all units started with, so side 1's units drop to 0 while the unit of side
  // 4 keeps 0x1000.
  Run("WorldScript( SetDiplomacy(1, 12, 1) )");
  EXPECT_EQ(ally->hostileSides, 0u) << "allied clears it too";
  EXPECT_EQ(foe->hostileSides, 0x1000u);
  EXPECT_EQ(world.m_Diplomacy.Get(1, 12), CDiplomacy::kAllied);
}

TEST_F(ServerScriptWorldTest, FunctionsReadTheZone) {
  unit->SetPlayer(player);
  CPersonage* hero = player->GetParty().AddPersonage("hero", "Human Hero", "");
  ASSERT_NE(hero, nullptr);
  // The link between the party's hero and the unit in the zone is this key; GetUnitOfPlayer(0, 0)
  // is expected to return the unit, and index 1, with no second hero, gives 0.
  hero->unitKey = unit->GetKey();
  world.SetStartPoint(1, {5, 6, 0}, 1);
  lever->Switch(1, 0);
  // The send pass's choices: the player fights and its client was sent the lever.
  auto* half = dynamic_cast<CServerPlayerHalf*>(player->GetSpecific());
  ASSERT_NE(half, nullptr);
  // Level 2 makes the player count as in danger and not in safety; player 3 does not exist and
  // reads as 0 for danger.
  half->m_AlertLevel = 2;
  // IsUnitVisible answers from what was sent to a client, so the lever put in here is visible and
  // the stone is not.
  half->SentObjects().Add(lever);
  unit->aiClass = 3;
  player->lootCount = 2;
  // Beside the plain reads, the rows fix the answers for wrong arguments: a unit asked for a lever
  // state gives 0, a lever asked for an AI class gives -1, and an unknown object or player gives
  // 0.
  struct {
    const char* expression;
    float value;
  } cases[] = {
      {"GetLeverState(l)", 1},
      {"GetLeverState(u)", 0},
      {"IsAlarm(1)", 1},
      {"IsAlarm(3)", 0},
      {"AlarmPosY(1)", 6},
      {"GetPlayer(u)", 0},
      {"GroupSize(GetPlayerUnits(0))", 1},
      {"GroupSize(GetPlayerUnits(1))", 0},
      {"GetX(GetObject(101))", 11},
      {"GetObjectID(GetObject(999))", 0},
      {"GetMercsNumber(0)", 0},
      {"GetMercsNumber(3)", 0},
      {"GetObjectID(GetUnitOfPlayer(0, 0))", float(unit->GetKey())},
      {"GetObjectID(GetUnitOfPlayer(0, 1))", 0},
      {"IsPlayerInDanger(0)", 1},
      {"IsPlayerInSafety(0)", 0},
      {"IsPlayerInDanger(3)", 0},
      {"IsUnitVisible(l)", 1},
      {"IsUnitVisible(s)", 0},
      {"GroupSize(PlayerSee(0))", 2},
      {"GetAIClass(u)", 3},
      {"GetAIClass(l)", -1},
      {"GetLootItemsCount(0)", 2},
      {"GetLootItemsCount(3)", 0},
  };
  // A script hands nothing back to C++, so the value travels through the party variable v, which
  // is overwritten on each round.
  for (const auto& c : cases) {
    Run(CString("WorldScript( GSSetVar(0, \"v\", ") + c.expression + ") )");
    EXPECT_EQ(Variable("v"), c.value) << c.expression;
  }
}

TEST_F(ServerScriptWorldTest, VariablesAndPlayersThatDoNotExist) {
  // GSSetVarMax keeps the larger value: 2 against 3 leaves 3, and 4 against the unset b, which
  // counts as 0, stores 4. The commands for player 5, who does not exist, leave player 0's
  // variables and money alone.
  Run("WorldScript( GSSetVar(0, \"a\", 3) GSSetVarMax(0, \"a\", 2) GSSetVarMax(0, \"b\", 4) "
      "GSSetVar(5, \"a\", 9) GiveMoney(5, 10) )");
  EXPECT_EQ(Variable("a"), 3.0f) << "a smaller value leaves the larger";
  EXPECT_EQ(Variable("b"), 4.0f);
  Run("WorldScript( GSDelVar(0, \"a\") )");
  EXPECT_EQ(Variable("a"), 0.0f);
  EXPECT_EQ(player->GetParty().m_Money, 0);
}

TEST_F(ServerScriptWorldTest, LeversAndRemovals) {
  // The lever is disabled before it is switched and still changes, so the disabled state does not
  // hold back a script.
  Run("WorldScript( EnableLever(l, 0) SetScience(l, 7, 3, 1, 0, 0, 1) SwitchLeverState(l, 9) )");
  EXPECT_NE(lever->m_Flags & kObjArmed, 0u) << "disabled";
  // The four closing arguments 1, 0, 0, 1 are packed as bits, the outer two being set: 1 + 8 = 9.
  // The two before them are the key 7 and the level 3.
  EXPECT_EQ(lever->lock.flags, 9u);
  EXPECT_EQ(lever->lock.keyId, 7);
  EXPECT_EQ(lever->lock.level, 3);
  EXPECT_EQ(lever->state, 2) << "past the last position stays at the last";
  Run("WorldScript( EnableLever(l, 1) RemoveObjectFromServer(s) )");
  EXPECT_EQ(lever->m_Flags & kObjArmed, 0u);
  EXPECT_EQ(world.FindObject(100), nullptr);
}

// The name decides the object's key through NameToKey, so a second unit called guard meets the
// first one's key. The unknown kind makes no object and does not stop the script, as the command
// after it still takes effect.
TEST_F(ServerScriptWorldTest, AScriptAddsAUnitUnderItsNameKey) {
  Run("WorldScript( AddUnitToServer(\"guard\", \"Beast\", \"Gate guard\", 20, 12, 0) "
      "AddUnitToServer(\"ghost\", \"No such kind\", \"x\", 20, 14, 0) "
      "AddUnitToServer(\"guard\", \"Beast\", \"again\", 22, 12, 0) )");
  auto* added = dynamic_cast<CUnit*>(world.FindObject(NameToKey("guard")));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->name, "again") << "the unit that held the key makes way";
  // Half a unit of distance is allowed between the point asked for and the place the unit gets.
  EXPECT_NEAR(added->m_Position.x, 22.0f, 0.5f);
  EXPECT_FALSE(added->HasPlayer());
  EXPECT_GE(added->m_AICell[0], 0) << "in the object grid";
  EXPECT_EQ(world.FindObject(NameToKey("ghost")), nullptr);
}

TEST_F(ServerScriptWorldTest, ScriptsMakeSoundsLightsParticlesAndLightning) {
  // The sound and the light both use id 1 and both live on, so ids of different kinds do not
  // clash. AttachParticles then finds its source by id 3.
  Run("WorldScript( CreateFX(1, 2, 0, 5, 20, \"birds.wav\") CreatePointLight(1, 4, 4, 0, 10, 255, 0, 0) "
      "CreateLightning(2, 0, 0, 0, 5, 5, 5, 1) CreateParticleSource(3, 1, 1, 0, 2, \"Fire\") "
      "AttachParticles(3, u) )");
  // One slot for each class id: a size of 4 means that each command made an effect of its own
  // kind.
  std::map<int, CGameBase*> made;  // by kind
  for (const auto& [key, effect] : world.m_Effects.GetMap()) made[effect->GetClassId()] = effect;
  ASSERT_EQ(made.size(), 4u);
  auto* sound = dynamic_cast<CEffectSound*>(made[CEffectSound::kClassId]);
  ASSERT_NE(sound, nullptr);
  EXPECT_STREQ(sound->m_Name, "birds.wav");
  EXPECT_EQ(sound->m_Far, 20.0f);
  auto* light = dynamic_cast<CEffectPointLight*>(made[CEffectPointLight::kClassId]);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->m_Range, 10.0f);
  // Script colours run from 0 to 255 and are stored from 0 to 1, so red 255 becomes 1.0.
  EXPECT_EQ(light->m_Colour.x, 1.0f);
  auto* bolt = dynamic_cast<CEffectLightning*>(made[CEffectLightning::kClassId]);
  ASSERT_NE(bolt, nullptr);
  EXPECT_EQ(bolt->m_End.z, 5.0f);
  auto* particle = dynamic_cast<CEffectParticle*>(made[CEffectParticle::kClassId]);
  ASSERT_NE(particle, nullptr);
  EXPECT_EQ(particle->m_Size, 2.0f);

  // Attached, the particle's place is an offset from the unit's.
  EXPECT_EQ(particle->GetPosition(nullptr).x, unit->m_Position.x + 1.0f);
  world.StepEffects();
  EXPECT_TRUE(world.m_Effects.Contains(sound->GetKey())) << "a sound played once lives one step";
  world.StepEffects();
  EXPECT_FALSE(world.m_Effects.Contains(sound->GetKey())) << "then it is over";
  // Only the sound has ended; the light, the lightning and the particle source are left.
  EXPECT_EQ(world.m_Effects.GetCount(), 3);
}

TEST_F(ServerScriptWorldTest, OnlyABareMovieNamePlays) {
  SetSessionServices(nullptr);
  Run("WorldScript( PlayMovie(\"intro.bik\") PlayMovie(\"..\\\\secret\") PlayMovie(\"a/b\") )");
  CRecordingSessionServices* services = RecordedServices();
  ASSERT_NE(services, nullptr);
  // The names with a backslash or a slash must not reach the services at all, so a single call is
  // recorded for three commands.
  const CStringArray movies = services->Calls("movie");
  ASSERT_EQ(movies.size(), 1u);
  EXPECT_EQ(movies[0], "movie intro.bik 0 skippable advances");
}

TEST_F(ServerScriptWorldTest, AQuestRewardIsSharedByThePlayersLivingHeroes) {
  SQuestRecord quest;
  quest.name = "q1";
  quest.exp = 30;
  ASSERT_TRUE(g_QuestDatabase.AddQuest(quest));
  CUnit* second = Place({12, 10, 0});
  CUnit* dead = Place({14, 10, 0});
  ASSERT_TRUE(second && dead);
  for (CUnit* each : units) each->SetPlayer(player);
  dead->SetDead(1);
  std::vector<float> before;
  // Taken in the order of units: index 0 is the fixture's unit, 1 is second and 2 is dead.
  for (CUnit* each : units) before.push_back(each->GetServer()->params.experience);

  Run("WorldScript( QuestComplete(0, \"unknown\") QuestComplete(5, \"q1\") QuestComplete(0, \"q1\") )");
  // The amount is not fixed here, only that it is above 0 and the same for both living heroes.
  const float gain = unit->GetServer()->params.experience - before[0];
  EXPECT_GT(gain, 0.0f);
  EXPECT_FLOAT_EQ(second->GetServer()->params.experience - before[1], gain) << "equal shares";
  EXPECT_EQ(dead->GetServer()->params.experience, before[2]) << "the dead take none";

  // A hero who fell since takes no share of the next reward.
  second->SetDead(1);
  const float secondBefore = second->GetServer()->params.experience;
  world.DistributeExperience(player, 15);
  EXPECT_GT(unit->GetServer()->params.experience - before[0], gain);
  EXPECT_EQ(second->GetServer()->params.experience, secondBefore);
}

// A hero's kit copied into another party of the roster: place by place with
// the counts, made in that party, so that the party's image carries it.
TEST_F(ServerScriptWorldTest, CopiedItemsBelongToTheTargetPartyPlaceByPlace) {
  CSampleRulesScope rules;
  // Rebuilds the global roster when the test ends, also when an ASSERT leaves it early. Declared
  // after the sample rules, it is destroyed before them, so the roster is rebuilt while they are
  // still in force.
  struct SRosterScope {
    ~SRosterScope() {
      g_PartyRoster.Destroy();
      g_PartyRoster.Create();
    }
  } roster;
  CPartyList& list = g_PartyRoster.m_PartyList;
  list.AddParty("A");
  list.AddParty("B");
  CParty* a = list.FindByName("A");
  CParty* b = list.FindByName("B");
  ASSERT_TRUE(a && b && a != b);
  a->Init();
  b->Init();
  CPersonage* from = a->AddPersonage("x", "Nobody", "");
  CPersonage* to = b->AddPersonage("y", "Nobody", "");
  ASSERT_TRUE(from && to);
  CSmartPtr<CItem> sword(a->m_ItemManager->CreateItem("sword.iron"));
  ASSERT_NE(sword.Get(), nullptr);
  // Puts the item at index 1. A copy that skipped empty places would move it to index 0.
  from->quickItems.emplace_back();  // an empty place first
  from->AddToList1(sword.Get())->m_Count = 3;
  from->AddToList2(sword.Get());
  CSmartPtr<CItem> old(b->m_ItemManager->CreateItem("sword.iron"));
  // Filled only in the target, so an empty equipment list afterwards shows that the copy replaces
  // the old kit and does not add to it.
  to->AddToList3(old.Get());  // what the target held goes

  Run("WorldScript( CopyItems(0, \"A::x\", \"B::y\") )");
  ASSERT_EQ(to->quickItems.size(), 2u);
  EXPECT_EQ(to->quickItems[0].Get(), nullptr) << "the empty place stays";
  ASSERT_NE(to->quickItems[1].Get(), nullptr);
  EXPECT_EQ(to->quickItems[1]->m_Count, 3);
  ASSERT_EQ(to->weapons.size(), 1u);
  EXPECT_TRUE(to->equipment.empty());
  // Sharing the source's items would leave them with party A's manager, so the manager is checked
  // as well as the name.
  for (const CItem* item : {to->quickItems[1].Get(), to->weapons[0].Get()}) {
    EXPECT_EQ(item->GetManager(), b->m_ItemManager);
    EXPECT_EQ(item->GetName(), sword->GetName());
  }
  // The copies go with the party's image.
  CMemorySave image;
  b->Save(image, false);
  // Writing leaves the position at the end, so the image is rewound before it is loaded.
  image.Seek(0);
  CParty loaded;
  ASSERT_EQ(loaded.Load(image, false), 1);
  ASSERT_EQ(loaded.m_Personages.size(), 1u);
  const CPersonage& back = loaded.m_Personages[0];
  ASSERT_EQ(back.quickItems.size(), 2u);
  ASSERT_NE(back.quickItems[1].Get(), nullptr);
  EXPECT_EQ(back.quickItems[1]->m_Count, 3);
  ASSERT_EQ(back.weapons.size(), 1u);
  EXPECT_NE(back.weapons[0].Get(), nullptr);

  // A hero copied onto itself keeps its kit.
  Run("WorldScript( CopyItems(0, \"A::x\", \"A::x\") )");
  // Emptying the target before reading the source would lose the kit here, as both are the same
  // hero.
  EXPECT_EQ(from->quickItems.size(), 2u);
  EXPECT_EQ(from->weapons.size(), 1u);
}

}  // namespace
