#include <gtest/gtest.h>

#include "rules/ItemDatabase.h"
#include "tests/objects/UnitFixture.h"
#include "tests/world/ClientWorldFixture.h"

namespace {

int32_t ArmourCode(int shape) { return int32_t(shape) << 16; }
CString Layer(int shape) { return CWorldClient::ArmorTextureName(ArmourCode(shape), "unhuma"); }

}  // namespace

TEST(HeroAppearanceTest, TexturesLayerTheSkinTheBodyAndTheLowerLayerOrderFirst) {
  CClientWorldFixture fixture;
  ASSERT_TRUE(fixture.ok);
  CUnitDatabaseScope units;
  struct SRestore {
    CItemDatabase items = g_ItemDatabase;
    ~SRestore() { g_ItemDatabase = items; }
  } restore;
  g_ItemDatabase.Reset();
  g_ItemDatabase.materials.records.resize(1);
  g_ItemDatabase.materials.records[0].code = "ir";
  g_ItemDatabase.armors.records.resize(4);
  for (int i = 0; i < 4; ++i) {
    g_ItemDatabase.armors.records[size_t(i)].shapeClass = i;
    g_ItemDatabase.armors.records[size_t(i)].model = 10 + i;
  }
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
  g_WorldClient.CreateAppearanceTextures({dressed, shared, bare});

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
