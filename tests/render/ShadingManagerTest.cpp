#include "render/ShadingManager.h"

#include <gmock/gmock.h>

#include "DXTestFixture.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

class ShadingManagerTest : public DXLayerTest {
 protected:
  // A device running `textures` stages at once with every stage operation
  // but the bump-mapping ones (as the OpenGL device offers).
  CPtr<CDXDirect3D> MakeDeviceWith(uint32_t textures) {
    plat::DeviceCaps& caps = rec.devices[0].caps;
    caps.maxSimultaneousTextures = textures;
    caps.textureOpCaps = 0;
    for (uint32_t op = plat::kTopDisable; op <= plat::kTopBlendCurrentAlpha; ++op)
      caps.textureOpCaps |= plat::TextureOpCap(op);
    return MakeDevice();
  }

  // The calls between the last BeginStateBlock before `handle` was made and
  // its EndStateBlock.
  std::vector<std::string> BlockOf(uint32_t handle) {
    std::vector<std::string> block, current;
    for (const std::string& line : rec.log) {
      if (line == "BeginStateBlock") {
        current.clear();
        continue;
      }
      if (line == "  -> block " + std::to_string(handle)) return block;
      if (line == "EndStateBlock")
        block = current;
      else
        current.push_back(line);
    }
    return {};
  }
};

std::string Stage(uint32_t stage, uint32_t state, uint32_t value) {
  return "SetTextureStageState " + std::to_string(stage) + " " + std::to_string(state) + " " + std::to_string(value);
}
std::string State(uint32_t state, uint32_t value) {
  return "SetRenderState " + std::to_string(state) + " " + std::to_string(value);
}
std::vector<std::string> Disabled(uint32_t stage) {
  return {Stage(stage, plat::kTssColorOp, plat::kTopDisable), Stage(stage, plat::kTssAlphaOp, plat::kTopDisable)};
}

TEST_F(ShadingManagerTest, PassSplittingFollowsTheDeviceAndTheOneStageFlag) {
  struct {
    const char* name;
    uint32_t textures;
    bool oneStage;
    int32_t effect;
    int32_t passes, firstPassStages;
  } const cases[] = {
      // Everything fits: one pass running every stage.
      {"effect 1 on eight stages", 8, false, 1, 1, 2},
      {"effect 5 on eight stages", 8, false, 5, 1, 3},
      // A device of one texture draws effect 1 in two passes.
      {"effect 1 on one stage", 1, false, 1, 2, 1},
      // One stage per pass: effect 5 in three, the first with no stage of its own.
      {"effect 5 one stage a pass", 8, true, 5, 3, 1},
      {"effect 0 one stage a pass", 8, true, 0, 1, 0},
      {"effect 8", 8, false, 8, 1, 0},
      // The bump operations are missing: stage 1 ends the first pass.
      {"effect 6 without bump mapping", 8, false, 6, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPtr<CDXDirect3D> device = MakeDeviceWith(c.textures);
    CPtr<CShadingManager> manager = new CShadingManager(device, c.oneStage);
    CShadingEffect* effect = manager->GetDefault(c.effect);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetIndex(), c.effect);
    EXPECT_EQ(effect->GetPassCount(), c.passes);
    EXPECT_EQ(effect->GetFirstPassStages(), c.firstPassStages);
  }
}

TEST_F(ShadingManagerTest, BlocksHoldTheStagesOfTheFirstPassAndTheBlendOfEachFurtherPass) {
  CPtr<CDXDirect3D> device = MakeDeviceWith(8);
  CPtr<CShadingManager> manager = new CShadingManager(device, true);

  // Effect 5 one stage a pass: stage 0's record is disabled and sets nothing;
  // stage 1 ends the program; then the add pass and the modulate-2x pass.
  const CShadingEffect* five = manager->GetDefault(5);
  ASSERT_EQ(five->GetPassCount(), 3);
  EXPECT_THAT(BlockOf(five->GetPasses()[0]), ElementsAreArray(Disabled(1)));
  EXPECT_THAT(BlockOf(five->GetPasses()[1]),
              ElementsAre(State(plat::kRsSrcBlend, plat::kBlendOne), State(plat::kRsDestBlend, plat::kBlendOne)));
  EXPECT_THAT(BlockOf(five->GetPasses()[2]), ElementsAre(State(plat::kRsSrcBlend, plat::kBlendDestColor),
                                                         State(plat::kRsDestBlend, plat::kBlendSrcColor)));

  // Effects 0 and 8 disable stage 0: the vertex colours only.
  EXPECT_THAT(BlockOf(manager->GetDefault(0)->GetPasses()[0]), ElementsAreArray(Disabled(0)));
  EXPECT_THAT(BlockOf(manager->GetDefault(8)->GetPasses()[0]), ElementsAreArray(Disabled(0)));

  // Effect 2 in one pass on a full device: stage 1 modulates the texture's
  // replicated alpha with the current colour.
  rec.log.clear();
  CPtr<CDXDirect3D> full = MakeDeviceWith(8);
  CPtr<CShadingManager> fullManager = new CShadingManager(full, false);
  std::vector<std::string> expected = {
      Stage(1, plat::kTssColorOp, plat::kTopModulate),
      Stage(1, plat::kTssColorArg1, plat::kTaTexture | plat::kTaAlphaReplicate),
      Stage(1, plat::kTssColorArg2, plat::kTaCurrent),
      Stage(1, plat::kTssAlphaOp, plat::kTopDisable),
      Stage(1, plat::kTssAlphaArg1, plat::kTaTexture),
      Stage(1, plat::kTssAlphaArg2, plat::kTaCurrent),
  };
  for (const std::string& line : Disabled(2)) expected.push_back(line);
  EXPECT_EQ(BlockOf(fullManager->GetDefault(2)->GetPasses()[0]), expected);
}

TEST_F(ShadingManagerTest, RegisterRemoveAndLookUp) {
  CPtr<CDXDirect3D> device = MakeDeviceWith(8);
  CPtr<CShadingManager> manager = new CShadingManager(device, false);

  EXPECT_EQ(manager->GetDefault(9), nullptr);
  EXPECT_EQ(manager->GetDefault(-1), nullptr);
  SShadingDescription description;
  EXPECT_FALSE(manager->GetDefaultDescription(9, &description));
  ASSERT_TRUE(manager->GetDefaultDescription(3, &description));
  EXPECT_EQ(description, CShadingManager::DescribeDefault(3));

  // A second effect under a taken default number is fatal.
  EXPECT_EQ(FatalTextOf([&] { manager->Register(CShadingManager::DescribeDefault(1), 1, false); }),
            "Can't register default effect 1\n Already exist");

  // An effect under another key keeps its description until removed.
  SShadingDescription custom;
  SStageRecord& record = custom.AddStage();
  record.enabled = 1;
  record.colorOp = plat::kTopSelectArg1;
  record.colorArg1 = plat::kTaDiffuse;
  record.alphaOp = plat::kTopSelectArg1;
  record.alphaArg1 = plat::kTaDiffuse;
  CShadingEffect* effect = manager->Register(custom, 100, false);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(manager->Find(effect), effect);
  SShadingDescription stored;
  ASSERT_TRUE(manager->GetDescription(effect, &stored));
  EXPECT_EQ(stored, custom);
  CPtr<CShadingEffect> held = effect;
  const uint32_t block = effect->GetPasses()[0];
  rec.log.clear();
  manager->Remove(held);
  EXPECT_THAT(rec.Calls("DeleteStateBlock"), ElementsAre("DeleteStateBlock " + std::to_string(block)));
  EXPECT_EQ(manager->Find(held), nullptr);
  EXPECT_FALSE(manager->GetDescription(held, &stored));

  // Removing a default frees its number.
  CPtr<CShadingEffect> one = manager->GetDefault(1);
  manager->Remove(one);
  EXPECT_EQ(manager->GetDefault(1), nullptr);
  EXPECT_NE(manager->Register(CShadingManager::DescribeDefault(1), 1, false), nullptr);

  // The manager deletes every block it still holds when it goes: one a
  // default, three for each bump effect the device cannot run at once.
  rec.log.clear();
  manager.Release();
  EXPECT_EQ(rec.Count("DeleteStateBlock"), 7u + 2u * 3u);
}

TEST_F(ShadingManagerTest, FailuresOfTheDeviceAreFatal) {
  CPtr<CDXDirect3D> device = MakeDeviceWith(8);
  rec.failures["GetCaps"] = plat::kDxFail;
  EXPECT_THAT(FatalTextOf([&] { CPtr<CShadingManager> manager = new CShadingManager(device, false); }),
              HasSubstr("Can't get device caps\n"));
  rec.failures.clear();
  rec.failures["BeginStateBlock"] = plat::kDxFail;
  EXPECT_THAT(FatalTextOf([&] { CPtr<CShadingManager> manager = new CShadingManager(device, false); }),
              HasSubstr("Can't begin state block\n"));
}

}  // namespace
