// The client world's textures on a recording device: what units and heroes
// find, load and keep.
#include <gtest/gtest.h>

#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "objects/UnitClient.h"
#include "platform/Window.h"
#include "render/Texture.h"
#include "tests/objects/UnitFixture.h"
#include "tests/render/RecordingDevice.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/MmpWriter.h"
#include "tools/ResWriter.h"

namespace {

// A client world whose texture manager has a device on a recording display,
// and a texture archive of the test's own.
struct SClientTextures {
  // Members are destroyed in reverse order, so the device goes before the fixture, the window and
  // the recording system it was created on.
  CRecordingDisplaySystem system;
  plat::CWindow window;
  CClientWorldFixture fixture;
  CPtr<CDXDirect3D> device;
  CTextureManager* textures = nullptr;

  // The order matters: the recorder gets its defaults before the device is created, and the
  // texture manager is fetched only after the world has received that device.
  SClientTextures() {
    system.rec().SetDefaults();
    device = new CDXDirect3D(&window, nullptr, false, 800, 600, 16, 0, 1, 16, 0);
    g_WorldClient.CreateOverlays(device);
    textures = g_WorldClient.GetTextureManager();
  }
  // Runs before the members are destroyed, so the global world gives up its overlays while the
  // device still exists.
  ~SClientTextures() { g_WorldClient.CreateOverlays(nullptr); }

  // False if the file can't be written, there is no texture manager, or the archive won't open.
  bool AddArchive(const CResWriter& archive) {
    return archive.WriteFile("res\\test.res") && textures && textures->OpenArchive("res\\test.res");
  }
};

// A square image of one colour. The sides are widened to size_t before they are multiplied.
std::vector<uint8_t> Plain(int32_t side, uint32_t argb, uint32_t format = kTexFormat565) {
  return WriteMmp(side, side, std::vector<uint32_t>(size_t(side) * size_t(side), argb), format);
}

}  // namespace

TEST(ClientTexturesTest, UnitsKeepTheirMouthTexturesOnceLoadedAndNotThoseThatCannotLoad) {
  SClientTextures client;
  ASSERT_TRUE(client.fixture.ok);
  ASSERT_NE(client.textures, nullptr);
  CResWriter archive;
  const auto mouth = Plain(8, 0xFF806040u);
  // The only texture in the archive, so just the first case below can find one.
  archive.Add("unhumamouth_00.mmp", mouth.data(), mouth.size());
  ASSERT_TRUE(client.AddArchive(archive));
  CUnitDatabaseScope units;
  CMapObjectManager* objects = g_WorldClient.GetMapObjectManager();
  ASSERT_NE(objects, nullptr);
  struct SCase {
    int32_t id, prototype;
    const char* figure;
    const char* texture;  // null: none kept
  } cases[] = {
      {60, 0, "unhuma", "unhumamouth_00"},  // a humanoid hero's carries its skin number
      {61, 1, "unbeast", nullptr},          // "unbeastmouth" is nowhere
      {62, 99, "unhuma", nullptr},          // no prototype: nothing asked
  };
  for (const SCase& c : cases) {
    auto* unit = dynamic_cast<CUnit*>(objects->CreateMapObject(kCodeHero, c.id));
    ASSERT_NE(unit, nullptr);
    unit->AddRef();
    // The user word carries the prototype number, and 99 stands for one that does not exist.
    unit->SetUserWord(c.prototype);
    unit->m_FigureName = c.figure;
    g_WorldClient.AddObject(unit);
  }
  // Clears what the setup recorded, so the final count covers only the two calls below.
  client.system.rec().log.clear();
  g_WorldClient.LoadMouthTextures();
  // The second call must find the texture already kept on the unit and leave it alone.
  g_WorldClient.LoadMouthTextures();
  for (const SCase& c : cases) {
    auto* unit = dynamic_cast<CUnit*>(g_WorldClient.GetObject(c.id));
    ASSERT_NE(unit, nullptr);
    auto* half = dynamic_cast<CUnitClientSpecific*>(unit->GetUnitHalf());
    ASSERT_NE(half, nullptr);
    CTexture* texture = half->mouthTexture.Get();
    if (!c.texture) {
      EXPECT_EQ(texture, nullptr) << c.id;
      continue;
    }
    ASSERT_NE(texture, nullptr) << c.id;
    EXPECT_EQ(texture->m_Name, c.texture);
    EXPECT_EQ(texture->m_Kind, CUnitClientSpecific::kMouthTextureFormat);
    EXPECT_TRUE(texture->IsLoaded());
  }
  // Three units and two passes give one load: unit 60 loads on the first pass, and the other two
  // never reach the device.
  EXPECT_EQ(client.system.rec().Count("LoadTexture"), 1u) << "a kept texture is not loaded again";
}
