#include <gtest/gtest.h>

#include "objects/AppearanceTable.h"
#include "objects/MapObjectManager.h"
#include "objects/UnitStandIns.h"
#include "render/GeometryManager.h"
#include "rules/ItemDatabase.h"
#include "tests/objects/UnitFixture.h"
#include "tests/render/GeometryFixture.h"
#include "tests/world/ClientWorldFixture.h"

namespace {

int32_t ArmourCode(int shape) { return int32_t(shape) << 16; }
CString Layer(int shape) { return CWorldClient::ArmorTextureName(ArmourCode(shape), "unhuma"); }

// Armour shapes 0-3 of slots 0-3 with models 10-13, and one sword of model 4.
struct SItemShapes {
  CItemDatabase saved = g_ItemDatabase;
  SItemShapes() {
    g_ItemDatabase.Reset();
    g_ItemDatabase.materials.records.resize(1);
    g_ItemDatabase.materials.records[0].code = "ir";
    g_ItemDatabase.armors.records.resize(4);
    for (int i = 0; i < 4; ++i) {
      g_ItemDatabase.armors.records[size_t(i)].shapeClass = i;
      g_ItemDatabase.armors.records[size_t(i)].model = 10 + i;
    }
    g_ItemDatabase.weapons.records.resize(1);
    g_ItemDatabase.weapons.records[0].shapeClass = 0;
    g_ItemDatabase.weapons.records[0].model = 4;
  }
  ~SItemShapes() { g_ItemDatabase = saved; }
};

}  // namespace

TEST(HeroAppearanceTest, TexturesLayerTheSkinTheBodyAndTheLowerLayerOrderFirst) {
  CClientWorldFixture fixture;
  ASSERT_TRUE(fixture.ok);
  CUnitDatabaseScope units;
  SItemShapes shapes;
  g_ItemDatabase.armors.records[1].layerOrder = 5;  // slot 1 goes over slot 2
  g_ItemDatabase.armors.records[2].layerOrder = 2;

  SAppearanceSet dressed;
  dressed.prototype = 0;
  dressed.unit = 7;
  dressed.armour = {ArmourCode(0), ArmourCode(1), ArmourCode(2), ArmourCode(3), -1, -1, -1};
  SAppearanceSet shared;  // its look is worn by several units: named after its type
  shared.prototype = 0;
  shared.armour = {-1, -1, ArmourCode(2)};
  SAppearanceSet bare;  // no equipment slots: no textures
  bare.prototype = 0;
  CTextureManager* textures = g_WorldClient.GetTextureManager();
  ASSERT_NE(textures, nullptr);
  textures->m_Saved.clear();
  g_WorldClient.CreateAppearanceTextures({}, {dressed, shared, bare});

  ASSERT_EQ(textures->m_Saved.size(), 4u);
  const CString skin = "unhumaskin_00.mmp";
  struct SExpected {
    const char* name;
    int32_t size;
    CStringArray layers;
  };
  const SExpected expected[] = {
      {"mo7p", 256, {skin, Layer(3), Layer(2), Layer(1)}},
      {"mo7s", 128, {Layer(0)}},
      {"prot0p", 256, {skin, Layer(2)}},
      {"prot0s", 128, {}},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(textures->m_Saved[i].name, expected[i].name);
    EXPECT_EQ(textures->m_Saved[i].size, expected[i].size) << expected[i].name;
    EXPECT_EQ(textures->m_Saved[i].format, 0x5551) << expected[i].name;
    EXPECT_EQ(textures->m_Saved[i].layers, expected[i].layers) << expected[i].name;
  }
  EXPECT_NE(Layer(1), Layer(2)) << "the names tell the layers apart";
}

namespace {

CUnitDatabase UnitsWithHair(int32_t heroHair) {
  CUnitDatabase units = SampleUnits();
  units.prototypes[0].hairNumber = heroHair;
  return units;
}

const CStringArray kPlainRows = {"hd", "bd",  "rh1", "rh2", "rh3", "lh1", "lh2", "lh3",
                                 "hp", "rl1", "rl2", "rl3", "ll1", "ll2", "ll3"};

CStringArray WithHair(const char* hair, CStringArray names, size_t at) {
  names.insert(names.begin() + long(at), hair);
  return names;
}

}  // namespace

TEST(HeroAppearanceTest, ALooksPartNamesAreItsArmouredPartsAndWeaponsThenThePlainRows) {
  SItemShapes shapes;
  const std::vector<int32_t> armour = {ArmourCode(0), ArmourCode(1), ArmourCode(3), -1, int32_t(0xFFFF0000u)};
  const std::vector<int32_t> weapons = {0, -1, 0x0000FFFF};  // the sword; none; no material
  const CStringArray body = {"bd.armor11",  "rh1.armor11", "rh2.armor11", "rh3.armor11",
                             "lh1.armor11", "lh2.armor11", "lh3.armor11", "rh3.sword04"};
  struct SCase {
    int32_t hair;
    CStringArray armoured, plain;
  } cases[] = {
      {3, WithHair("hr.03.armor10", WithHair("hd.armor10", body, 0), 0), WithHair("hr.03", kPlainRows, 0)},
      {-1, WithHair("hd.armor10", body, 0), kPlainRows},  // no hair: no hair part of either kind
  };
  for (const SCase& c : cases) {
    CUnitDatabaseScope units(UnitsWithHair(c.hair));
    CStringArray armoured, plain;
    BuildAppearancePartNames(0, armour, weapons, armoured, plain);
    EXPECT_EQ(armoured, c.armoured) << "hair " << c.hair << ": slot 3 changes no part, bad codes give none";
    EXPECT_EQ(plain, c.plain) << "hair " << c.hair;
  }
  CUnitDatabaseScope units;
  CStringArray armoured, plain;
  BuildAppearancePartNames(99, {ArmourCode(0)}, {}, armoured, plain);
  EXPECT_EQ(armoured, CStringArray{"hd.armor10"}) << "an unknown type has no hair";
}

TEST(HeroAppearanceTest, UnitLooksMakeTheirFiguresFromTheirOwnOrTheBuiltPartNames) {
  CClientWorldFixture fixture;
  ASSERT_TRUE(fixture.ok);
  // Every part these looks can name, as a figure of the resources folder.
  CResWriter figures;
  const std::vector<uint8_t> quad = BuildFigFile(geomtest::QuadDesc(0, 0, 1, 1), '8');
  CStringArray human = kPlainRows;
  human.push_back("hd.armor10");
  for (const CString& part : human) figures.Add("unhuma" + part + ".fig", quad.data(), quad.size());
  for (const char* part : {"bd", "tail"}) figures.Add(std::string("unbeast") + part + ".fig", quad.data(), quad.size());
  ASSERT_TRUE(figures.WriteFile("res/figures.res"));
  g_WorldClient.CreateOverlays(nullptr);
  SItemShapes shapes;
  CUnitDatabaseScope units(UnitsWithHair(-1));
  SAppearanceSetEx named;  // a beast sent with its figure's parts
  named.prototype = 1;
  named.names = {"bd", "tail"};
  named.visual[0] = 0.25f;
  SAppearanceSetEx dressed;  // a human in a helmet: its parts are built
  dressed.prototype = 0;
  dressed.armour = {ArmourCode(0)};
  dressed.visual[2] = 0.75f;
  SAppearanceSetEx unknown;
  unknown.prototype = 77;
  unknown.names = {"bd"};
  g_WorldClient.CreateAppearanceTextures({named, unknown, dressed}, {});

  const auto& prepared = g_WorldClient.m_PreparedFigures;
  ASSERT_EQ(prepared.size(), 2u) << "an unknown unit type builds nothing";
  auto parts = [](const CGeometryContainer& c) {
    CStringArray names;
    c.GetPartNames(names);
    return names;
  };
  EXPECT_EQ(prepared[0]->GetModelName(), "unbeast");
  EXPECT_EQ(parts(*prepared[0]), (CStringArray{"bd", "tail"}));
  EXPECT_EQ(prepared[0]->GetMorph()[0], 0.25f);
  EXPECT_EQ(prepared[1]->GetModelName(), "unhuma");
  EXPECT_TRUE(prepared[1]->HasPart("hd.armor10"));
  EXPECT_TRUE(prepared[1]->HasPart("ll3"));
  EXPECT_EQ(prepared[1]->GetPartCount(), int32_t(1 + kPlainRows.size()));
  EXPECT_EQ(prepared[1]->GetMorph()[2], 0.75f);

  g_WorldClient.CreateAppearanceTextures({}, {});
  EXPECT_TRUE(prepared.empty()) << "the next zone entry lets the last one's figures go";
}

TEST(HeroAppearanceTest, UnitsFindTheirMouthTexturesOnceAndNotThoseThatCannotLoad) {
  CClientWorldFixture fixture;
  ASSERT_TRUE(fixture.ok);
  CUnitDatabaseScope units;
  CMapObjectManager* objects = g_WorldClient.GetMapObjectManager();
  CTextureManager* textures = g_WorldClient.GetTextureManager();
  ASSERT_TRUE(objects && textures);
  textures->m_Missing = {"unbeastmouth"};
  struct SCase {
    int32_t id, prototype;
    const char* figure;
    const char* texture;  // null: none kept
  } cases[] = {
      {60, 0, "unhuma", "unhumamouth_00"},  // a humanoid hero's carries its skin number
      {61, 1, "unbeast", nullptr},          // "unbeastmouth" has no pixels
      {62, 99, "unhuma", nullptr},          // no prototype: nothing asked
  };
  for (const SCase& c : cases) {
    auto* unit = dynamic_cast<CUnit*>(objects->CreateMapObject(kCodeHero, c.id));
    ASSERT_NE(unit, nullptr);
    unit->AddRef();
    unit->SetUserWord(c.prototype);
    unit->m_FigureName = c.figure;
    g_WorldClient.AddObject(unit);
  }
  textures->m_Registered.clear();
  g_WorldClient.LoadMouthTextures();
  g_WorldClient.LoadMouthTextures();
  for (const SCase& c : cases) {
    auto* unit = dynamic_cast<CUnit*>(g_WorldClient.GetObject(c.id));
    ASSERT_NE(unit, nullptr);
    auto* half = dynamic_cast<CUnitClientSpecific*>(unit->GetUnitHalf());
    ASSERT_NE(half, nullptr);
    CRenderResource* mouth = half->mouthTexture.Get();
    if (!c.texture) {
      EXPECT_EQ(mouth, nullptr) << c.id;
      continue;
    }
    ASSERT_NE(mouth, nullptr) << c.id;
    EXPECT_EQ(mouth->m_Name, c.texture);
    EXPECT_EQ(mouth->m_Kind, CUnitClientSpecific::kMouthTextureFormat);
  }
  using SRegistered = std::pair<int32_t, CString>;
  EXPECT_EQ(textures->m_Registered,
            (std::vector<SRegistered>{{61, "unhumamouth_00"}, {61, "unbeastmouth"}, {61, "unbeastmouth"}}))
      << "a kept texture is not asked for again; a failed one is";
}
