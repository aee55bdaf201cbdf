#include <gtest/gtest.h>

#include "objects/AppearanceTable.h"
#include "objects/MapObjectManager.h"
#include "objects/UnitClient.h"
#include "platform/Files.h"
#include "render/FigureManager.h"
#include "render/GeometryManager.h"
#include "render/Texture.h"
#include "rules/ItemDatabase.h"
#include "tests/objects/UnitFixture.h"
#include "tests/render/GeometryFixture.h"
#include "tests/world/ClientWorldFixture.h"
#include "tests/world/ItemShapesFixture.h"
#include "tools/PackedPictureWriter.h"
#include "tools/ResWriter.h"

namespace {

int32_t ArmourCode(int shape) { return int32_t(shape) << 16; }
CString Layer(int shape) { return CWorldClient::ArmorTextureName(ArmourCode(shape), "unhuma"); }

}  // namespace

namespace {

// A packed picture of the side: `rgb` on rows [top, bottom), nothing elsewhere.
std::vector<uint8_t> Band(int32_t side, int32_t top, int32_t bottom, uint32_t rgb) {
  std::vector<uint32_t> argb(size_t(side) * size_t(side), 0);
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = 0; x < side; ++x) argb[size_t(y) * size_t(side) + size_t(x)] = 0xFF000000u | rgb;
  return WritePackedTexture(side, side, argb, false);
}

// The 1-5-5-5 texel (x, y) of the top level of a converted texture file; 0
// when there is no such file.
uint32_t ConvertedTexel(const char* name, int32_t x, int32_t y, SMmpHeader* header) {
  std::vector<uint8_t> data;
  if (!plat::ReadWholeFile(std::string("textures\\") + name + ".mmp", data)) return 0;
  const SMmpHeader* h = CheckMmp(data.data(), data.size());
  if (!h) return 0;
  *header = *h;
  const uint8_t* at =
      data.data() + sizeof(SMmpHeader) + h->extraLength + 2 * (size_t(y) * size_t(h->width) + size_t(x));
  return uint32_t(at[0] | at[1] << 8);
}

uint32_t To1555(uint32_t rgb) {
  return 0x8000u | ((rgb >> 19) & 0x1F) << 10 | ((rgb >> 11) & 0x1F) << 5 | ((rgb >> 3) & 0x1F);
}

}  // namespace

TEST(HeroAppearanceTest, TexturesLayerTheSkinTheBodyAndTheLowerLayerOrderFirst) {
  CClientWorldFixture fixture;
  ASSERT_TRUE(fixture.ok);
  CUnitDatabaseScope units;
  SItemShapes shapes;
  g_ItemDatabase.armors.records[1].layerOrder = 5;  // slot 1 goes over slot 2
  g_ItemDatabase.armors.records[2].layerOrder = 2;
  // The skin covers all; each layer paints a band, overlapping the next.
  constexpr uint32_t kSkin = 0x808080, kBands[4] = {0xF80000, 0x00F800, 0x0000F8, 0xF8F800};
  CResWriter archive;
  const auto skin = Band(256, 0, 256, kSkin);
  archive.Add("unhumaskin_00.mmp", skin.data(), skin.size());
  const auto small = Band(128, 0, 64, kBands[0]);
  archive.Add(Layer(0), small.data(), small.size());
  for (int shape = 1; shape < 4; ++shape) {
    const auto band = Band(256, 50 * (3 - shape), 50 * (3 - shape) + 100, kBands[shape]);
    archive.Add(Layer(shape), band.data(), band.size());
  }
  ASSERT_TRUE(archive.WriteFile("res\\textures.res"));
  CTextureManager* textures = g_WorldClient.GetTextureManager();
  ASSERT_NE(textures, nullptr);
  ASSERT_TRUE(textures->OpenArchive("res\\textures.res"));

  SAppearanceSet dressed;
  dressed.prototype = 0;
  dressed.unit = 7;
  dressed.armour = {ArmourCode(0), ArmourCode(1), ArmourCode(2), ArmourCode(3), -1, -1, -1};
  SAppearanceSet shared;  // its look is worn by several units: named after its type
  shared.prototype = 0;
  shared.armour = {-1, -1, ArmourCode(2)};
  SAppearanceSet bare;  // no equipment slots: no textures
  bare.prototype = 0;
  g_WorldClient.CreateAppearanceTextures({}, {dressed, shared, bare});

  // Bands: slot 3 on rows 0-99, slot 2 on 50-149, slot 1 on 100-199.
  struct SCase {
    const char* name;
    int32_t side, y;
    uint32_t rgb;  // 0: the fill colour 0
  } cases[] = {
      {"mo7p", 256, 25, kBands[3]},  {"mo7p", 256, 75, kBands[2]},  // slot 2 over slot 3
      {"mo7p", 256, 125, kBands[1]},                                // the higher layer order over the lower
      {"mo7p", 256, 220, kSkin},     {"mo7s", 128, 10, kBands[0]},   {"mo7s", 128, 100, 0},
      {"prot0p", 256, 25, kSkin},    {"prot0p", 256, 75, kBands[2]},
  };
  for (const SCase& c : cases) {
    SMmpHeader header{};
    const uint32_t texel = ConvertedTexel(c.name, 3, c.y, &header);
    EXPECT_EQ(texel, c.rgb ? To1555(c.rgb) : 0u) << c.name << " row " << c.y;
    EXPECT_EQ(header.format, kTexFormat1555) << c.name;
    EXPECT_EQ(header.width, c.side) << c.name;
  }
  EXPECT_FALSE(plat::FileExists("textures\\prot0s.mmp")) << "no layers, no texture";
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

  const auto& prepared = g_WorldClient.GetFigureManager()->GetUnitFigures();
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

TEST(HeroAppearanceTest, ASampleHeroWithNothingOnItsHeadOrInItsHandAsksForNoSmallSkin) {
  CClientWorldFixture fixture;  // with the sample's unit figures
  ASSERT_TRUE(fixture.ok);
  CUnitDatabaseScope units;
  auto* unit = dynamic_cast<CUnit*>(g_WorldClient.GetMapObjectManager()->CreateMapObject(kCodeHero, 1001));
  ASSERT_NE(unit, nullptr);
  unit->AddRef();
  unit->SetUserWord(0);  // the sample's human hero
  // Every node of the skeleton is a part, the weapon's empty one too.
  ASSERT_EQ(unit->LoadFigure("unhuma", {}, 1), 1);
  EXPECT_NE(unit->FindPartExact("baserh3"), nullptr);
  auto* half = dynamic_cast<CObject3DClientSpecific*>(unit->GetHalf3D());
  ASSERT_NE(half, nullptr);
  half->SetTextures("mo1001p", "mo1001s");
  unit->GetUnitHalf()->InventoryChanged();
  // The small skin has no piece to be composed of: a skin texture would stay
  // without pixels.
  EXPECT_EQ(half->Group(1).texture.Get(), nullptr);
  EXPECT_NE(half->Group(0).texture.Get(), nullptr);
  unit->Release();
}
