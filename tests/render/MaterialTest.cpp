/*
 * Checks how material descriptions get from the archive into the manager's table and from there
 * into materials. Each test works in its own temporary folder, where the archive is either absent
 * or written before the manager is created. Describe looks a code up in the table, and a missing
 * or damaged entry yields the default. CreateMaterial and ApplyMaterialDesc copy such a
 * description into a material, while CreateByKind makes one without the table mark.
 */
#include "render/Material.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "tools/MaterialWriter.h"
#include "tools/ResWriter.h"
#include "world/WorldBase.h"

namespace {

// A work folder with a "res\" folder as the resources path.
class MaterialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetWorkPath(m_Folder.GetPath());
    plat::ClearPathCache();
    ASSERT_TRUE(plat::MakeFolder("res\\"));
    // The resources path is a global shared by the whole test program, so TearDown has to put the
    // old value back.
    m_OldResources = g_ResourcesPath;
    g_ResourcesPath = "res\\";
  }
  void TearDown() override {
    g_ResourcesPath = m_OldResources;
    plat::SetWorkPath("");
    plat::ClearPathCache();
  }

  static SMaterialDesc Desc(float v) {
    SMaterialDesc d;
    float* f = &d.diffuse.r;
    // The description is treated as 17 floats in a row from diffuse.r. Each gets its own value,
    // 0.1 to 0.26 for Desc(0.1f), so a shifted or swapped field cannot pass.
    for (int i = 0; i < 17; ++i) f[i] = v + float(i) / 100;
    return d;
  }
  // Bytewise, so it is exact: values that differ only by rounding count as different.
  static bool Same(const SMaterialDesc& a, const SMaterialDesc& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

  plat::TempFolder m_Folder{"materials"};
  CString m_OldResources;
};

}  // namespace

TEST_F(MaterialTest, WithoutTheArchiveEveryClassTakesTheDefaultAndMagicStillShines) {
  CMaterialManager manager;
  ASSERT_EQ(manager.Create(), 1);
  const SMaterialDesc def = CMaterialManager::DefaultDesc();
  for (const auto& row : CMaterialManager::kTable) {
    SMaterialDesc expected = def;
    // Code 23 is the one row that differs from the default; its alpha stays 0.
    if (row.code == 23) expected.emissive = {1, 1, 1, 0};
    EXPECT_TRUE(Same(manager.Describe(row.code), expected)) << row.code;
  }
  EXPECT_FLOAT_EQ(def.diffuse.a, 1.0f);
  EXPECT_FLOAT_EQ(def.power, 5.0f);
  // A code without a row is entered all zero and keeps it.
  EXPECT_TRUE(Same(manager.Describe(24), SMaterialDesc{}));
  EXPECT_TRUE(Same(manager.Describe(99), SMaterialDesc{}));
  manager.Destroy();
}

TEST_F(MaterialTest, EntriesAreReadAfterTheirNamesAndShortOnesFallBackToTheDefault) {
  CResWriter res;
  res.Add("leather.mat", MatEntry("leather", Desc(0.1f)));
  // The names in the entries have 7, 13 and 1 characters, so the record starts at a different
  // offset in each, and a reader using a fixed offset would fail.
  res.Add("metal.mat", MatEntry("a longer name", Desc(0.5f)));
  res.Add("magic.mat", MatEntry("m", Desc(0.2f)));
  std::string cut = MatEntry("wood", Desc(0.3f));
  // A record cut this way must be dropped whole; keeping the floats that did arrive would mix file
  // and default values.
  cut.pop_back();  // one byte short of the record
  res.Add("wood.mat", cut);
  res.Add("stone.mat", std::string("\xff\xff", 2));  // a name longer than the entry
  ASSERT_TRUE(res.WriteFile("res\\materials.res"));

  CMaterialManager manager;
  ASSERT_EQ(manager.Create(), 1);
  EXPECT_TRUE(Same(manager.Describe(17), Desc(0.1f)));
  EXPECT_TRUE(Same(manager.Describe(19), Desc(0.5f)));
  EXPECT_TRUE(Same(manager.Describe(25), Desc(0.5f))) << "19 and 25 share metal.mat";
  SMaterialDesc magic = Desc(0.2f);
  // Only red, green and blue are forced to 1; the alpha still comes from the file.
  magic.emissive.r = magic.emissive.g = magic.emissive.b = 1.0f;
  EXPECT_TRUE(Same(manager.Describe(23), magic)) << "self-lit whatever the file says";
  EXPECT_TRUE(Same(manager.Describe(18), CMaterialManager::DefaultDesc()));
  EXPECT_TRUE(Same(manager.Describe(22), CMaterialManager::DefaultDesc()));
  EXPECT_TRUE(Same(manager.Describe(20), CMaterialManager::DefaultDesc())) << "no entry";
  manager.Destroy();
}

TEST_F(MaterialTest, MaterialsFromTheManagerCarryTheTableAndOnlyThoseAreMarked) {
  CMaterialManager manager;
  ASSERT_EQ(manager.Create(), 1);
  CMaterial* made = manager.CreateMaterial(23);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetKind(), 23);
  EXPECT_TRUE(made->m_Flags & CMaterial::kFromTable);
  EXPECT_FLOAT_EQ(made->m_Desc.emissive.g, 1.0f);
  EXPECT_EQ(made->GetName(), "none");
  EXPECT_EQ(made->m_TextureName, "none");

  CGameBase* plain = manager.CreateByKind(40);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetKind(), 40);
  // Made by kind alone, a material lacks the table mark but still starts with an opaque diffuse
  // colour.
  EXPECT_FALSE(plain->m_Flags & CMaterial::kFromTable);
  EXPECT_FLOAT_EQ(static_cast<CMaterial*>(plain)->m_Desc.diffuse.a, 1.0f);

  EXPECT_EQ(manager.ApplyMaterialDesc(nullptr, 17), 0);
  // A code without a row still counts as success and overwrites everything, here also the glow
  // that code 23 had given.
  EXPECT_EQ(manager.ApplyMaterialDesc(made, 24), 1);
  EXPECT_TRUE(Same(made->m_Desc, SMaterialDesc{})) << "code 24 has no row: black, power 0";
  // Both materials are given up before the manager is destroyed.
  delete plain;
  made->Release();
  manager.Destroy();
}
