// The sample content's zones in the server world: they load, their objects
// and units stand where the description puts them, their scripts compile and
// they step.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/BaseManager.h"
#include "foundation/GameSettings.h"
#include "foundation/Isaac.h"
#include "objects/MapObject.h"
#include "objects/MapObjectRecords.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitServer.h"
#include "platform/Paths.h"
#include "rules/Effect.h"
#include "rules/EffectSpell.h"
#include "rules/ItemDatabase.h"
#include "rules/SpellDatabase.h"
#include "rules/SpellManager.h"
#include "platform/TempFolder.h"
#include "tools/SampleContent.h"
#include "tools/SampleTexts.h"
#include "tools/SampleZones.h"
#include "world/WorldServer.h"

namespace {

class SampleZonesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_Folder = new plat::TempFolder("zones");
    s_Written = WriteSampleContent(s_Folder->GetPath(), &s_Error);
  }
  static void TearDownTestSuite() {
    delete s_Folder;
    s_Folder = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(s_Written) << s_Error;
    plat::SetWorkPath(s_Folder->GetPath());
    plat::ClearPathCache();
    g_GameSettings = CGameSettings();
    ASSERT_EQ(world.Create(), 1);
    ASSERT_EQ(g_unitDatabase.Load(g_ResourcesPath, "database.res"), 1);
    // The kits the units carry.
    ASSERT_TRUE(LoadItemDatabase(g_ResourcesPath.c_str(), "database.res"));
    CSpellManager::LoadSpells(g_ResourcesPath.c_str(), "database.res");
  }
  void TearDown() override {
    world.Destroy();
    g_unitDatabase.Clear();
    g_ItemDatabase.Reset();
    g_SpellDatabase.Reset();
    g_GameSettings = CGameSettings();
    plat::SetWorkPath("");
    plat::ClearPathCache();
  }

  // A "Human Hero" of side 0 placed as a zone places its units, under the
  // player's command so that it walks nowhere on its own.
  CUnit* PlaceHero(float x, float y) {
    CMEUnit record;
    record.id = 900;
    record.factoryType = g_unitDatabase.GetUnitKindByName("Human Hero");
    record.unitPrototype = "Human Hero";
    record.figureName = "unhuma";
    record.position = {x, y, world.GetGroundHeight(x, y)};
    record.logicCount = 1;
    record.logic[0].logicType = 4;
    if (world.AddObject(record) == -1) return nullptr;
    return dynamic_cast<CUnit*>(world.FindObject(900));
  }

  static plat::TempFolder* s_Folder;
  static bool s_Written;
  static std::string s_Error;
  CWorldServer world;
};
plat::TempFolder* SampleZonesTest::s_Folder = nullptr;
bool SampleZonesTest::s_Written = false;
std::string SampleZonesTest::s_Error;

TEST_F(SampleZonesTest, TheFirstZoneHoldsItsSceneryAndItsEnemies) {
  ASSERT_EQ(world.NewZone("zone1.mpr", "zone1.mob", "gz1g"), 1);
  for (int32_t id : {101, 107, 111, 113, 121}) {
    CMapObject* object = world.FindObject(id);
    ASSERT_NE(object, nullptr) << id;
    // The server keeps scenery heights above the ground (each client adds
    // its own ground): on the hills is 0, and the eye is the figure's
    // middle over the ground there.
    EXPECT_EQ(object->m_Position.z, 0.0f) << id << " stands on the hills";
    const Vec3 eye = object->GetEyePoint();
    EXPECT_NEAR(eye.z - world.GetGroundHeight(eye.x, eye.y), object->m_Bounds.centre.z, 1e-3f) << id;
  }
  EXPECT_EQ(world.FindObject(121)->m_FigureName, "house01");
  for (int32_t id : {201, 202}) {
    auto* beast = dynamic_cast<CUnit*>(world.FindObject(id));
    ASSERT_NE(beast, nullptr) << id;
    EXPECT_EQ(beast->GetKind(), 51) << "the beast kind's type code";
  }
  EXPECT_EQ(world.FindObject(201)->m_Position.x, 30.0f) << "at the near end of its rounds";
  EXPECT_EQ(world.FindObject(202)->m_ScriptName, "beast2");

  // A thousand steps of the zone on its own.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(world.Segment(), 1) << i;
}

// The zone's beasts are hostile to side 0 and keep watch by their logic
// records: a hero within their sight is noticed, one far away is not. The
// eyes are the figure's height above the ground, so the hills hide no one
// near.
TEST_F(SampleZonesTest, TheFirstZonesBeastsNoticeAHeroWithinTheirSight) {
  const struct {
    float x, y;
    bool noticed;
  } cases[] = {
      {70, 70, true},   // before it, over the hills
      {74, 74, true},   // to its sides
      {66, 74, true},   // and the other side
      {30, 74, false},  // four times its sight away
  };
  // The guard strolls about its post at random, at times out of a near
  // hero's sight for long: one seed makes every run see the same strolls.
  uint32_t seed[256];
  for (uint32_t i = 0; i < 256; ++i) seed[i] = 7919u + i;
  IsaacSeed(g_IsaacState, seed);
  for (const auto& c : cases) {
    ASSERT_EQ(world.NewZone("zone1.mpr", "zone1.mob", "gz1g"), 1);
    auto* guard = dynamic_cast<CUnit*>(world.FindObject(202));
    ASSERT_NE(guard, nullptr);
    CUnit* hero = PlaceHero(c.x, c.y);
    ASSERT_NE(hero, nullptr) << c.x;
    world.ActivateObjectsAround(hero->m_Position, 60.0f);
    CUnitAI& ai = guard->GetServer()->ai;
    bool noticed = false;
    for (int step = 0; step < 1000 && !noticed; ++step) {
      ASSERT_EQ(world.Segment(), 1) << step;
      noticed = ai.m_Senses.Sees(hero) && ai.m_EnemyInSight;
    }
    EXPECT_EQ(noticed, c.noticed) << "a hero at " << c.x << " " << c.y;
  }
}

TEST_F(SampleZonesTest, TheMainMenuAndTheTownLoad) {
  ASSERT_EQ(world.NewZone("ZoneMainMenuNew.mpr", "ZoneMainMenuNew.mob", nullptr), 1);
  CMapObject* model = world.FindObject(2);
  ASSERT_NE(model, nullptr) << "the menu screen finds its model by key 2";
  EXPECT_EQ(model->m_FigureName, "menumodel");
  ASSERT_EQ(world.NewZone("town1.mpr", "town1.mob", "bz1g"), 1);
  auto* elder = dynamic_cast<CUnit*>(world.FindObject(NameToKey("elder")));
  ASSERT_NE(elder, nullptr);
  EXPECT_EQ(elder->m_ScriptName, "elder");
  // The elder's house stands behind him.
  CMapObject* house = world.FindObject(302);
  ASSERT_NE(house, nullptr);
  EXPECT_EQ(house->m_FigureName, "house01");
}

// The hero's "heal" is a Healing spell: it shows its sparkle on the hero,
// a light and its sound.
TEST_F(SampleZonesTest, TheHerosHealShowsItsSparkleLightAndSound) {
  ASSERT_EQ(world.NewZone("zone1.mpr", "zone1.mob", "gz1g"), 1);
  world.SetZoneMode(CWorldServer::kZoneGame);
  CUnit* hero = PlaceHero(70, 70);
  ASSERT_NE(hero, nullptr);
  CSmartPtr<CSpell> heal = world.GetSpellManager()->CreateSpellFromString("heal");
  ASSERT_TRUE(heal.Get());
  EXPECT_EQ(heal->GetPrototypeIndex(), CUnitServer::kHealingPrototype);
  world.CastSpell(heal, hero, hero->m_Position, hero, hero->m_Position, 0);
  ASSERT_EQ(world.m_SpellEffects.size(), 1u);
  EXPECT_EQ(world.m_SpellEffects.front()->Kind(), CUnitServer::kHealingPrototype);
  int sparkles = 0, lights = 0, sounds = 0;
  for (const auto& entry : world.m_Effects.GetMap()) {
    if (auto* particle = dynamic_cast<CEffectParticle*>(entry.second))
      sparkles += particle->m_Type == 8198 && particle->m_Attached == hero->GetKey() ? 1 : 0;
    if (auto* light = dynamic_cast<CEffectPointLight*>(entry.second)) lights += light->m_Range < 0 ? 1 : 0;
    if (auto* sound = dynamic_cast<CEffectSound*>(entry.second))
      sounds += CString(sound->m_Name) == "magic\\Healing\\start.wav" ? 1 : 0;
  }
  EXPECT_EQ(sparkles, 1);
  EXPECT_EQ(lights, 1) << "a light of negative range";
  EXPECT_EQ(sounds, 1);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(world.Segment(), 1);
  EXPECT_TRUE(world.m_SpellEffects.empty());
}

TEST_F(SampleZonesTest, EveryZoneScriptCompiles) {
  std::vector<SSampleZone> zones;
  std::string error;
  ASSERT_TRUE(ReadSampleZones(FindSampleText("zones.txt"), zones, &error)) << error;
  int scripts = 0, briefings = 0;
  for (const SSampleZone& zone : zones) {
    if (!zone.script.empty()) {
      ++scripts;
      EXPECT_EQ(world.m_WorldScript.Compile(zone.script, zone.name), 1) << world.m_WorldScript.FormatError();
    }
    if (!zone.briefingScript.empty()) {
      ++briefings;
      EXPECT_EQ(world.m_WorldScript.Compile(zone.briefingScript, zone.name), 1) << world.m_WorldScript.FormatError();
    }
  }
  EXPECT_GT(scripts, 0);
  EXPECT_GT(briefings, 0) << "the town's";
}

// An object keyed by its name needs the name; with it, the key is the name's.
TEST_F(SampleZonesTest, AnObjectKeyedByItsNameTakesTheNamesKey) {
  std::vector<SSampleZone> zones;
  std::string error;
  EXPECT_FALSE(ReadSampleZones("zone z flat 1 1\nunit - 4 4 Beast\n", zones, &error));
  EXPECT_NE(error.find("needs name="), std::string::npos) << error;
  ASSERT_TRUE(ReadSampleZones("zone z flat 1 1\nunit - 4 4 Beast name=Mira\n", zones, &error)) << error;
  ASSERT_EQ(zones.at(0).objects.size(), 1u);
  EXPECT_EQ(zones[0].objects[0].id, NameToKey("mira"));
}

}  // namespace
