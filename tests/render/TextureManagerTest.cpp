// Textures on a recording device: which level and format a file uploads as,
// pictures, the cache of released textures, composed skins and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DXTestFixture.h"
#include "foundation/GameSettings.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "render/Texture.h"
#include "tools/MmpWriter.h"
#include "tools/PackedPictureWriter.h"
#include "tools/ResWriter.h"
#include "world/WorldBase.h"

namespace {

// A texture file whose level k holds the 16-bit value LevelValue(k) in every
// texel (5-6-5), so that the level uploaded first shows.
uint16_t LevelValue(int32_t k) { return uint16_t(0x1111 * (k + 1)); }
// The header goes in first, then the levels from the largest down. Texels are written low byte
// first, so level 0 is filled with the bytes 11 11 and level 1 with 22 22. The size of a level
// comes from MmpLevelBytes, which needs the format fields that FillMmpFormat has set.
std::vector<uint8_t> LevelFile(int32_t width, int32_t height, int32_t levels) {
  SMmpHeader header{};
  std::memcpy(header.magic, "MMP", 4);
  header.width = width;
  header.height = height;
  header.mipLevels = levels;
  FillMmpFormat(header, kTexFormat565);
  std::vector<uint8_t> file(sizeof header);
  std::memcpy(file.data(), &header, sizeof header);
  for (int32_t k = 0; k < levels; ++k)
    for (uint64_t i = 0; i < MmpLevelBytes(header, k) / 2; ++i) {
      file.push_back(uint8_t(LevelValue(k)));
      file.push_back(uint8_t(LevelValue(k) >> 8));
    }
  return file;
}

// A square file of one colour. `extra` is the free block of bytes the format carries besides the
// pixels; the compose tests keep a recipe there.
std::vector<uint8_t> Solid(int32_t side, uint32_t argb, uint32_t format, int32_t levels = 1,
                           const std::vector<uint8_t>& extra = {}) {
  return WriteMmp(side, side, std::vector<uint32_t>(size_t(side) * size_t(side), argb), format, levels, extra);
}

// A bottom-up Windows bitmap: 24-bit colour of `rgb(x, y)`, or 8-bit of
// `index(x, y)` with a grey palette; rows padded to whole words.
std::vector<uint8_t> Bitmap(int32_t w, int32_t h, int32_t bits, const std::function<uint32_t(int32_t, int32_t)>& at) {
  // Rounds the row up to a multiple of four bytes: three pixels of 24 bits take 9 bytes and become
  // 12, three of 8 bits take 3 and become 4.
  const uint32_t row = uint32_t((w * bits / 8 + 3) & ~3);
  const uint32_t palette = bits == 8 ? 1024 : 0;
  // 54 is the 14-byte file header plus the 40-byte info header. The zero fill also supplies the
  // header fields not set below, among them the compression field, where zero means plain pixels.
  std::vector<uint8_t> file(54 + palette + size_t(row) * size_t(h), 0);
  auto put32 = [&](size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[o + size_t(i)] = uint8_t(v >> (8 * i));
  };
  file[0] = 'B', file[1] = 'M';
  put32(2, uint32_t(file.size()));
  put32(10, 54 + palette);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  file[26] = 1;
  file[28] = uint8_t(bits);
  // A palette entry is four bytes: blue, green and red all get the index, which makes the grey,
  // and the fourth stays zero.
  for (uint32_t i = 0; i < palette / 4; ++i) file[54 + 4 * i] = file[55 + 4 * i] = file[56 + 4 * i] = uint8_t(i);
  for (int32_t y = 0; y < h; ++y) {
    // Rows are stored bottom-up, so y = 0 lands in the last row of the file and y = h - 1 directly
    // after the headers and palette.
    uint8_t* out = file.data() + 54 + palette + size_t(h - 1 - y) * row;
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = at(x, y);
      if (bits == 8) {
        out[x] = uint8_t(v);
      } else {
        // A 24-bit pixel is stored blue, green, red, which is 0xRRGGBB with its low byte first.
        out[3 * x] = uint8_t(v), out[3 * x + 1] = uint8_t(v >> 8), out[3 * x + 2] = uint8_t(v >> 16);
      }
    }
  }
  return file;
}

// Fixture that runs a texture manager inside a temporary work folder. A test calls Manager() to
// write the archive and start the manager, then Loaded() or Named() to get textures; DropManager()
// must come before a further Manager() call in the same test, because that call overwrites the
// pointer. The settings and paths are globals shared with other tests, so SetUp saves them and
// TearDown puts them back.
class TextureManagerTest : public DXLayerTest {
 protected:
  // The work path is set before the two folders are made, so that these relative names land in the
  // temporary folder. Quality 0 with mipmapping on is the neutral setting under which no level is
  // skipped; tests that need another change it before calling Manager().
  void SetUp() override {
    plat::SetWorkPath(folder.GetPath());
    plat::ClearPathCache();
    savedSettings = g_GameSettings;
    savedWork = g_WorkPath;
    savedResources = g_ResourcesPath;
    g_WorkPath = "";
    g_ResourcesPath = "res\\";
    g_GameSettings.m_TextureQuality = 0;
    g_GameSettings.m_Mipmapping = 1;
    plat::MakeFolder("res");
    plat::MakeFolder("textures");
  }
  void TearDown() override {
    // The manager goes first, while the settings and paths it was started with are still in force.
    DropManager();
    g_GameSettings = savedSettings;
    g_WorkPath = savedWork;
    g_ResourcesPath = savedResources;
    plat::SetWorkPath("");
    plat::ClearPathCache();
  }

  // A manager over the archive's entries (written as "res\textures.res") on
  // a device of the recording display.
  CTextureManager& Manager(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries = {}) {
    // The archive is written even without entries, and before the manager exists, so the manager
    // finds it at the expected path.
    CResWriter archive;
    for (const auto& [name, bytes] : entries) archive.Add(name, bytes.data(), bytes.size());
    EXPECT_TRUE(archive.WriteFile("res\\textures.res"));
    // An existing device is kept. A test that changes the recorded device capabilities must set
    // `device` to null first, or the new values would not reach the manager.
    if (!device) device = MakeDevice();
    manager = new CTextureManager;
    // This reference belongs to the fixture; DropManager takes it back by hand before deleting the
    // object.
    manager->AddRef();
    manager->AttachWorld(nullptr);
    manager->SetDevice(device);
    return *manager;
  }
  void DropManager() {
    // The held textures are let go first, because their release goes back to the manager (a
    // released texture may enter its cache). Only then can the manager be destroyed. Calling this
    // with no manager is harmless, so loops may begin with it.
    held.clear();
    if (!manager) return;
    manager->Destroy();
    --manager->m_RefCount;
    delete manager;
    manager = nullptr;
  }
  static bool WriteLoose(const std::string& path, const std::vector<uint8_t>& bytes) {
    return plat::WriteWholeFile(path, bytes.data(), bytes.size());
  }

  // The number of levels of the texture's surface.
  static int32_t Levels(CTexture& texture) {
    int32_t n = 0;
    std::shared_ptr<plat::ISurface> level = texture.GetSurface()->GetSurfacePtr();
    while (level) {
      ++n;
      // Declared anew on each turn: at the last level no further surface is attached, the pointer
      // stays null and the loop ends.
      std::shared_ptr<plat::ISurface> next;
      level->GetAttachedSurface(plat::kCapsMipMap, &next);
      level = next;
    }
    return n;
  }
  // Texel (x, y) of the texture's top level as stored (the recording device
  // loads the staging pixels into it).
  static uint32_t Texel(CTexture& texture, int32_t x, int32_t y) {
    plat::SurfaceDesc desc;
    plat::ISurface* surface = texture.GetSurface()->GetSurface();
    // A failed lock gives a value that fits in no 16-bit texel and that no test here expects, so
    // it shows up as a failed comparison.
    if (surface->Lock(nullptr, &desc, plat::kLockWait | plat::kLockReadOnly) != plat::kDxOk) return 0xDEADBEEF;
    // A compressed surface has no single texels. Its first four bytes are read instead, which for
    // DXT1 are the two end colours of the first block, so only (0, 0) makes sense there.
    const uint32_t bytes = (desc.pixelFormat.flags & plat::kPfFourCC) ? 4 : desc.pixelFormat.bitCount / 8;
    // Starts at zero because a 16-bit texel fills only the low two bytes.
    uint32_t v = 0;
    std::memcpy(&v, static_cast<uint8_t*>(desc.pixels) + size_t(y) * size_t(desc.pitch) + size_t(x) * bytes, bytes);
    surface->Unlock(nullptr);
    return v;
  }
  // A held texture of that kind and name, not loaded yet.
  CTexture* Named(int32_t kind, const char* name) {
    // CreateTexture hands over one reference. `held` takes its own before that one is released, so
    // the count does not touch zero in between, and afterwards `held` is the only owner.
    CTexture* texture = manager->CreateTexture(kind);
    texture->SetName(name);
    held.push_back(texture);
    texture->Release();
    return texture;
  }
  // Like Named, but the manager also tries to load the file. A texture comes back even when that
  // fails, so callers check IsLoaded().
  CTexture* Loaded(int32_t kind, const char* name) {
    CTexture* texture = manager->GetLoadedTexture(kind, name);
    held.push_back(texture);
    texture->Release();
    return texture;
  }

  plat::TempFolder folder{"textures"};
  CGameSettings savedSettings;
  CString savedWork, savedResources;
  CPtr<CDXDirect3D> device;
  CTextureManager* manager = nullptr;
  // Keeps textures live until DropManager; without it a texture would go to the cache or be
  // deleted as soon as the helper returned.
  std::vector<CSmartPtr<CTexture>> held;
};

}  // namespace

// The value in a texel tells which file level became the top one. Quality 1 on a 64 file with 4
// levels skips one: side 32, 3 levels left, texels of 0x2222. A device limited to 256 skips levels
// 0 and 1 of a 1024 file, so level 2 with 0x3333 comes first. The last level is kept whatever the
// settings ask, so a one-level file stays at 1024 even on that device.
TEST_F(TextureManagerTest, TheFirstLevelAndTheLevelCountFollowTheSettingsAndTheDevice) {
  struct SCase {
    const char* what;
    int32_t side, levels, quality, mipmapping, maxTexture;
    int32_t wantSide, wantLevels, wantFirst;
  } cases[] = {
      {"all levels", 64, 4, 0, 1, 2048, 64, 4, 0},
      {"one skipped", 64, 4, 1, 1, 2048, 32, 3, 1},
      {"a one-level file keeps its level", 64, 1, 2, 1, 2048, 64, 1, 0},
      {"quality outside 0-2 skips three", 64, 7, 9, 1, 2048, 8, 4, 3},
      {"mipmapping off: one level", 64, 4, 0, 0, 2048, 64, 1, 0},
      {"small device: from 1024 to 256", 1024, 3, 0, 1, 256, 256, 1, 2},
      {"small device: never past the last level", 1024, 1, 0, 1, 256, 1024, 1, 0},
      {"small device, more levels", 1024, 4, 0, 1, 256, 256, 2, 2},
  };
  for (const SCase& c : cases) {
    DropManager();
    // Forces Manager() to make a device that sees the capabilities set on the next line.
    device = nullptr;
    rec.devices[0].caps.maxTextureWidth = rec.devices[0].caps.maxTextureHeight = uint32_t(c.maxTexture);
    g_GameSettings.m_TextureQuality = c.quality;
    g_GameSettings.m_Mipmapping = c.mipmapping;
    Manager({{"t.mmp", LevelFile(c.side, c.side, c.levels)}});
    CTexture* texture = Loaded(1, "t");
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->IsLoaded()) << c.what;
    EXPECT_EQ(texture->m_Width, c.wantSide) << c.what;
    EXPECT_EQ(texture->m_Height, c.wantSide) << c.what;
    EXPECT_EQ(Levels(*texture), c.wantLevels) << c.what;
    EXPECT_EQ(Texel(*texture, 1, 1), LevelValue(c.wantFirst)) << c.what;
  }
}

// Worked values for 0x80FF8040: cut to four bits a channel it is 0x8F84. In 5-6-5 red is 31, green
// 32 and blue 8, giving 0xF800 + 0x0400 + 0x0008 = 0xFC08. In 1-5-5-5 the alpha 0x80 sets the top
// bit, giving 0x8000 + 0x7C00 + 0x0200 + 0x0008 = 0xFE08.
TEST_F(TextureManagerTest, FormatsFollowTheSourceAndTheDevice) {
  const uint32_t argb = 0x80FF8040u;
  // An 8x8 level is made of four 4x4 blocks, hence the repeat count.
  const auto dxt1 = WriteDxtMmp(8, 8, kTexFormatDXT1, {RepeatBlock(SolidDxt1Block(0xFF8040), 4)});
  const auto dxt3 = WriteDxtMmp(8, 8, kTexFormatDXT3, {RepeatBlock(SolidDxt3Block(0xFF8040, 8), 4)});
  struct SCase {
    const char* what;
    std::vector<uint8_t> file;
    bool loose, deviceDXT;
    uint32_t wantKey;  // of the texture's device format
    uint32_t texel;    // texel (0, 0) as stored
  } cases[] = {
      {"an archive's 8888 goes to 4444", Solid(8, argb, kTexFormat8888), false, false, kTexFormat4444, 0x8F84},
      {"a loose 8888 stays", Solid(8, argb, kTexFormat8888), true, false, kTexFormat8888, argb},
      {"5-6-5 as it stands", Solid(8, argb, kTexFormat565), false, false, kTexFormat565, 0xFC08},
      {"1-5-5-5 as it stands", Solid(8, argb, kTexFormat1555), false, false, kTexFormat1555, 0xFE08},
      {"DXT1 decoded into 5-6-5", dxt1, false, false, kTexFormat565, 0xFC08},
      {"DXT3 decoded into 4-4-4-4", dxt3, false, false, kTexFormat4444, 0x8F84},
      {"DXT1 kept on a device with DXT1", dxt1, false, true, kTexFormatDXT1, 0xFC08FC08},
  };
  for (const SCase& c : cases) {
    DropManager();
    device = nullptr;
    // Undoes the formats an earlier case added, so DXT1 support does not leak into the cases that
    // expect decoding.
    rec.SetDefaults();
    if (c.deviceDXT) {
      rec.fourCCs = {plat::kFourCCDXT1};
      rec.textureFormats.push_back(plat::MakeFourCCFormat(plat::kFourCCDXT1));
    }
    if (c.loose) {
      Manager();  // which deletes the loose files of an earlier run first
      ASSERT_TRUE(WriteLoose("textures\\t.mmp", c.file));
    } else {
      Manager({{"t.mmp", c.file}});
    }
    CTexture* texture = Loaded(1, "t");
    ASSERT_TRUE(texture && texture->IsLoaded()) << c.what;
    const plat::PixelFormat& f = texture->m_PixelFormat;
    // For a compressed format the four-character code itself is compared with the wanted key;
    // otherwise the key is worked out from the channel layout.
    EXPECT_EQ((f.flags & plat::kPfFourCC) ? f.fourCC : TextureFormatKey(f), c.wantKey) << c.what;
    EXPECT_EQ(Texel(*texture, 0, 0), c.texel) << c.what;
  }
}

TEST_F(TextureManagerTest, ADXTFileOnAFormatItCannotBeDecodedIntoIsFatal) {
  // A DXT1 file whose header says it decodes to 4-4-4-4.
  auto file = WriteDxtMmp(8, 8, kTexFormatDXT1, {RepeatBlock(SolidDxt1Block(0xFFFFFF), 4)});
  SMmpHeader header;
  std::memcpy(&header, file.data(), sizeof header);
  // Only the channel widths change; the format field still says DXT1. The loader thus sees a
  // compressed source paired with a target it has no decoder for.
  header.alphaBits = header.redBits = header.greenBits = header.blueBits = 4;
  std::memcpy(file.data(), &header, sizeof header);
  Manager({{"t.mmp", file}});
  // Named and not Loaded, so that the load, and with it the fatal error, happens inside
  // FatalTextOf.
  CTexture* texture = Named(1, "t");
  EXPECT_EQ(FatalTextOf([&] { manager->LoadTexture(texture); }), "Can't find decode format.\n");
}

TEST_F(TextureManagerTest, PicturesTakeTheFormatOfTheirKindAndAnAlphaPictureOfTheirSize) {
  // Red grows with x and blue with y, so a swapped axis, row order or channel order changes the
  // result. At (2, 1) the colour is 0x302040.
  auto colour = [](int32_t x, int32_t y) { return uint32_t(0x102030 + 0x100000 * x + 0x10 * y); };
  // Three pixels a row: rows are padded to whole words.
  ASSERT_TRUE(WriteLoose("textures\\pic.bmp", Bitmap(3, 2, 24, colour)));
  // The alpha picture is found by the prefix "a_". Its values are 0, 0x40 and 0x80 from left to
  // right.
  ASSERT_TRUE(WriteLoose("textures\\a_pic.bmp", Bitmap(3, 2, 8, [](int32_t x, int32_t) { return 0x40 * x; })));
  ASSERT_TRUE(WriteLoose("textures\\odd.bmp", Bitmap(3, 2, 24, colour)));
  // Two pixels wide against three, and zero throughout: if it were used, the top bit of "odd"
  // would be clear, while the test expects it set.
  ASSERT_TRUE(WriteLoose("textures\\a_odd.bmp", Bitmap(2, 2, 8, [](int32_t, int32_t) { return 0; })));
  ASSERT_TRUE(WriteLoose("textures\\grey.bmp", Bitmap(3, 2, 8, [](int32_t, int32_t) { return 7; })));
  Manager();
  struct SCase {
    int32_t kind;
    const char* name;
    uint32_t key;
    int32_t x, y;
    uint32_t texel;
  } cases[] = {
      {1, "pic", kTexFormat1555, 0, 0, 0x0886},  // alpha 0: no top bit
      {1, "pic", kTexFormat1555, 2, 1, 0x9888},  // alpha 0x80
      {6, "pic", kTexFormat4444, 1, 1, 0x4224},  // alpha 0x40
      {7, "pic", kTexFormat565, 2, 1, 0x3108},   // other kinds: no alpha
      {1, "odd", kTexFormat1555, 0, 1, 0x8888},  // an alpha picture of another size is not used
  };
  // Traced for (2, 1) of "pic": red 0x30, green 0x20 and blue 0x40 become 6, 4 and 8 in five bits,
  // so 0x1800 + 0x0080 + 0x0008 = 0x1888, and alpha 0x80 adds the top bit for 0x9888. Kind 7 takes
  // the same pixel to 5-6-5 without alpha: 0x3000 + 0x0100 + 0x0008 = 0x3108.
  for (const SCase& c : cases) {
    CTexture* texture = Named(c.kind, c.name);
    ASSERT_EQ(manager->LoadTexture(texture), 1);
    ASSERT_TRUE(texture->IsLoaded()) << c.name;
    EXPECT_EQ(TextureFormatKey(texture->m_PixelFormat), c.key) << c.name;
    EXPECT_EQ(texture->m_Width, 3);
    EXPECT_EQ(Texel(*texture, c.x, c.y), c.texel) << c.name << " kind " << c.kind << " at " << c.x << "," << c.y;
  }
  CTexture* grey = Loaded(1, "grey");
  EXPECT_FALSE(grey->IsLoaded()) << "an 8-bit colour picture is not loaded";
}

TEST_F(TextureManagerTest, ReleasedTexturesWaitInTheCacheAndTheOldestGoFirst) {
  Manager({{"a.mmp", Solid(16, 0xFF000000u, kTexFormat565)},
           {"b.mmp", Solid(32, 0xFF000000u, kTexFormat565)},
           {"c.mmp", Solid(8, 0xFF000000u, kTexFormat565)}});
  CTextureManager& m = *manager;
  // Each texture is released as soon as it is loaded, so they enter the cache in the order a, b,
  // c.
  for (const char* name : {"a", "b", "c", "missing"}) m.GetLoadedTexture(1, name)->Release();
  // Sizes: 16² × 2, 32² × 2, 8² × 2; the missing one has no pixels and is not kept.
  ASSERT_EQ(m.GetCache().size(), 3u);
  EXPECT_EQ(m.GetCacheBytes(), 512u + 2048u + 128u);
  // Cached textures no longer count as instances.
  EXPECT_EQ(m.GetInstanceCount(), 0);

  // Found by name alone, or by kind and name: both take it out of the cache.
  CTexture* b = m.FindTexture("B");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->IsLoaded());
  EXPECT_EQ(m.GetCacheBytes(), 512u + 128u);
  EXPECT_EQ(m.FindTextureOfFormat(2, "c"), nullptr) << "another kind";
  CTexture* c = m.FindTextureOfFormat(1, "c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(m.GetCacheBytes(), 512u);
  EXPECT_EQ(m.FindTexture("c"), c) << "a live texture is found again";
  // Two releases, because the second lookup of "c" added a reference to the live texture. Only the
  // last one returns it to the cache, at the newest end.
  c->Release();
  c->Release();
  b->Release();  // the cache is now a, c, b (oldest first)
  EXPECT_EQ(m.GetCacheBytes(), 512u + 128u + 2048u);

  // The total is 2688. Dropping a (512) leaves exactly 2176, which equals the limit and is allowed
  // to stay, so c survives although it is the smallest.
  m.SetCacheLimit(2048 + 128);
  m.TrimCache();
  ASSERT_EQ(m.GetCache().size(), 2u) << "the oldest goes first";
  EXPECT_EQ(m.GetCache()[0]->m_Name, "c");
  // Now c is the oldest. Without its 128 bytes the total equals the limit again and b stays.
  m.SetCacheLimit(2048);
  m.TrimCache();
  ASSERT_EQ(m.GetCache().size(), 1u);
  EXPECT_EQ(m.GetCache()[0]->m_Name, "b");
  m.DropUnusedTextures();
  EXPECT_TRUE(m.GetCache().empty());
  EXPECT_EQ(m.GetCacheBytes(), 0u);
}

TEST_F(TextureManagerTest, ReferencesHoldTheTextureOfTheirKindAndNameUnloaded) {
  Manager({{"sky.mmp", Solid(8, 0xFF0000FFu, kTexFormat565)}});
  CTextureRef sky;
  sky.Load(61, "sky");
  ASSERT_TRUE(sky);
  EXPECT_EQ(sky->m_Kind, 61);
  EXPECT_FALSE(sky->IsLoaded()) << "loaded at its first use";
  // The reference object is the sole owner; the manager's own record of the texture does not add
  // to the count.
  EXPECT_EQ(sky->GetRefCount(), 1);
  CTextureRef again;
  again.Load(61, "sky");
  // The same kind and name give the same object, even while it is not loaded yet.
  EXPECT_EQ(again.Get(), sky.Get());
  ASSERT_EQ(manager->LoadTexture(sky.Get()), 1);
  EXPECT_TRUE(sky->IsLoaded());
  sky.Release();
  again.Release();
  // Both references are gone and the texture has pixels, so it waits in the cache, once.
  EXPECT_EQ(manager->GetCache().size(), 1u);
}

TEST_F(TextureManagerTest, MadeTexturesHaveTheirSizeFormatAndHints) {
  CTextureManager& m = Manager();
  struct SCase {
    int32_t kind;
    uint32_t key;
  } cases[] = {{30, kTexFormat565}, {32, kTexFormat1555}, {33, kTexFormat4444}};
  // The kind alone picks the format here. Kind 31, in the middle of the listed ones, has no format
  // and ends in the fatal error below.
  for (const SCase& c : cases) {
    CTexture* texture = m.CreateTextureOfFormat(128, 64, c.kind);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetSurface()->GetWidth(), 128);
    EXPECT_EQ(texture->GetSurface()->GetHeight(), 64);
    EXPECT_EQ(TextureFormatKey(texture->m_PixelFormat), c.key);
    texture->Release();
  }
  EXPECT_EQ(FatalTextOf([&] { m.CreateTextureOfFormat(8, 8, 31); }), "Can't find texture format 31.\n");

  CTexture* dynamic = m.CreateDynamicTexture();
  ASSERT_NE(dynamic, nullptr);
  EXPECT_EQ(dynamic->m_Flags & CTexture::kHintMask, CTexture::kHintDynamic2);
  EXPECT_EQ(dynamic->GetSurface()->GetWidth(), 64);
  dynamic->Release();
  CTexture* scratch = m.GetScratchTexture();
  ASSERT_NE(scratch, nullptr);
  // Repeated calls return one shared texture. Unlike the made textures above, it is not released
  // by the caller here.
  EXPECT_EQ(m.GetScratchTexture(), scratch);
  EXPECT_TRUE(scratch->m_Flags & CTexture::kSystemMemory);
  plat::SurfaceDesc desc;
  ASSERT_TRUE(scratch->GetSurface()->GetSurfaceDesc(&desc));
  EXPECT_TRUE(desc.caps & plat::kCapsSystemMemory);
  EXPECT_EQ(TextureFormatKey(desc.pixelFormat), kTexFormat4444);
}

// The skipped levels are the quality setting when it is 0 to 2, and three for a value outside that
// range, such as -1. The small flag turns on at a texture side of 256 and is still off at 257.
TEST_F(TextureManagerTest, TheDeviceSetsTheSkippedLevelsTheSmallFlagAndTheCacheLimit) {
  CTextureManager& m = Manager();
  struct SCase {
    int32_t quality;
    uint32_t maxTexture;
    int32_t skipped;
    bool small;
  } cases[] = {{0, 2048, 0, false}, {2, 257, 2, false}, {3, 256, 3, true}, {-1, 2048, 3, false}};
  for (const SCase& c : cases) {
    // Set before SetDevice, which is where the manager takes over the setting and the
    // capabilities.
    g_GameSettings.m_TextureQuality = c.quality;
    rec.devices[0].caps.maxTextureWidth = rec.devices[0].caps.maxTextureHeight = c.maxTexture;
    CPtr<CDXDirect3D> other = MakeDevice();
    m.SetDevice(other);
    EXPECT_EQ(m.GetSkippedLevels(), c.skipped) << c.quality;
    EXPECT_EQ(m.HasSmallTextures(), c.small) << c.maxTexture;
    EXPECT_EQ(m.GetCacheLimit(), plat::kTextureMemoryBytes / 10);
  }
  // With no device the manager falls back to two skipped levels and small textures. The quality
  // left by the last case is -1, which would give three, so the two does not come from the
  // settings.
  m.SetDevice(nullptr);
  EXPECT_EQ(m.GetSkippedLevels(), 2);
  EXPECT_TRUE(m.HasSmallTextures());
}

namespace {

// A packed picture of the side with `rgb` where `inside(x, y)`.
std::vector<uint8_t> Piece(int32_t side, uint32_t rgb, const std::function<bool(int32_t, int32_t)>& inside) {
  // Zero means fully transparent, so whatever lies under a piece shows through outside its shape.
  std::vector<uint32_t> argb(size_t(side) * size_t(side), 0);
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x)
      if (inside(x, y)) argb[size_t(y) * size_t(side) + size_t(x)] = 0xFF000000u | rgb;
  return WritePackedTexture(side, side, argb, false);
}

// `bytes` identify the recipe and are stored as the extra data of the composed file; a later call
// compares them to decide on reuse. `components` are file names with their extension, laid over
// each other in order, and `side` is the side that the pieces and the result must have.
STextureRecipe Recipe(std::vector<uint8_t> bytes, CStringArray pieces, int32_t side) {
  STextureRecipe recipe;
  recipe.bytes = std::move(bytes);
  recipe.components = std::move(pieces);
  recipe.side = side;
  return recipe;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> data;
  plat::ReadWholeFile(path, data);
  return data;
}

}  // namespace

// ComposeTexture returns 1 when a texture for the recipe is available, and puts the name that
// holds it into `used`; otherwise it returns 0. The calls below build on each other's files, so
// their order matters.
TEST_F(TextureManagerTest, ComposedTexturesAreReusedByRecipeAndRebuiltOtherwise) {
  auto left = [](int32_t x, int32_t) { return x < 4; };
  auto top = [](int32_t, int32_t y) { return y < 4; };
  CTextureManager& m = Manager({{"left.mmp", Piece(8, 0xF00000, left)},
                                {"top.mmp", Piece(8, 0x00F000, top)},
                                {"big.mmp", Piece(16, 0xF00000, left)}});
  CString used;
  ASSERT_EQ(
      m.ComposeTexture(used, Recipe({1, 2}, {"left.mmp", "top.mmp"}, 8), "skin", "alt", 4, 0xFF0000F0u, kTexFormat4444),
      1);
  EXPECT_EQ(used, "skin");
  std::vector<uint8_t> file = ReadFile("textures\\skin.mmp");
  const SMmpHeader* header = CheckMmp(file.data(), file.size());
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->format, kTexFormat4444);
  EXPECT_EQ(header->mipLevels, 4) << "a full chain of 8, 4, 2, 1";
  ASSERT_EQ(header->extraLength, 2);
  auto texel = [&](int32_t level, int32_t x, int32_t y) {
    const size_t side = size_t(8 >> level);
    // The 2 is the length of the recipe bytes, which lie between the header and the first level. A
    // texel takes two bytes, low byte first.
    const uint8_t* at =
        file.data() + sizeof(SMmpHeader) + 2 + MmpLevelOffset(*header, level) + 2 * (size_t(y) * side + size_t(x));
    return uint32_t(at[0] | at[1] << 8);
  };
  EXPECT_EQ(texel(0, 1, 6), 0xFF00u) << "left piece";
  EXPECT_EQ(texel(0, 1, 1), 0xF0F0u) << "top piece over the left one";
  EXPECT_EQ(texel(0, 6, 6), 0xF00Fu) << "the fill colour";
  EXPECT_EQ(texel(1, 3, 3), 0xF00Fu) << "halved: the fill colour alone";
  // The green piece covers 32 of the 64 texels, red shows in 16 and the fill colour in 16. The
  // means are 0xF0 / 4 = 0x3C for red and blue and 0xF0 / 2 = 0x78 for green, which cut to four
  // bits give 3, 7 and 3.
  EXPECT_EQ(texel(3, 0, 0), 0xF373u) << "the last level: the mean of all";

  // The same recipe finds the file (even with a piece gone); another
  // rebuilds it under the same name.
  ASSERT_TRUE(plat::WriteWholeFile("textures\\alt.mmp", file.data(), file.size()));
  // No file "other" exists, so the alternate is tried. The pieces, level count and fill colour
  // differ from those the file was built with and it is still reused: the recipe bytes alone
  // decide, so a caller must change them whenever the outcome should change.
  EXPECT_EQ(m.ComposeTexture(used, Recipe({1, 2}, {"gone.mmp"}, 8), "other", "alt", 1, 0, kTexFormat4444), 1);
  EXPECT_EQ(used, "alt") << "the alternate name holds the same recipe";
  EXPECT_EQ(m.ComposeTexture(used, Recipe({1, 2}, {"gone.mmp"}, 8), "skin", "alt", 1, 0, kTexFormat4444), 1);
  EXPECT_EQ(ReadFile("textures\\skin.mmp"), file) << "not written again";
  // Other bytes under both names: the file is built anew with this call's format and level count.
  EXPECT_EQ(m.ComposeTexture(used, Recipe({3}, {"left.mmp"}, 8), "skin", "skin", 1, 0, kTexFormat565), 1);
  file = ReadFile("textures\\skin.mmp");
  header = CheckMmp(file.data(), file.size());
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->format, kTexFormat565);
  EXPECT_EQ(header->mipLevels, 1);

  std::vector<uint8_t> extra;
  EXPECT_EQ(m.ReadTextureExtra("skin", extra), 1);
  EXPECT_EQ(extra, std::vector<uint8_t>{3});

  // No piece found: nothing written; no pieces at all: the file goes.
  EXPECT_EQ(m.ComposeTexture(used, Recipe({4}, {"gone.mmp"}, 8), "skin", "skin", 1, 0, kTexFormat565), 0);
  EXPECT_EQ(ReadFile("textures\\skin.mmp"), file);
  EXPECT_EQ(m.ComposeTexture(used, Recipe({4}, {}, 8), "skin", "skin", 1, 0, kTexFormat565), 0);
  EXPECT_FALSE(plat::FileExists("textures\\skin.mmp"));

  // The recipe asks for side 8; "left.mmp" fits, "big.mmp" is 16 and stops the build.
  EXPECT_EQ(FatalTextOf([&] {
              m.ComposeTexture(used, Recipe({5}, {"left.mmp", "big.mmp"}, 8), "skin", "skin", 1, 0, kTexFormat565);
            }),
            "Texture \"big.mmp\" dimentions are incorrect.\n");
  EXPECT_EQ(m.ComposeTexture(used, Recipe({6}, {"left.mmp"}, 8), "../skin", "../skin", 1, 0, kTexFormat565), 0)
      << "only bare names become files";
}

// The composed file is a cache: where it cannot be written (a file stands in
// the folder's place, as good as a full disk even to root), the game goes on
// from memory and says so once; once it can be written again, it is.
TEST_F(TextureManagerTest, AComposedTextureThatCannotBeWrittenIsKeptInMemoryAndSaidOnce) {
  auto left = [](int32_t x, int32_t) { return x < 4; };
  CTextureManager& m = Manager({{"left.mmp", Piece(8, 0xF80000, left)}});
  // A plain file named like the folder makes writing below it fail, and also keeps the folder from
  // being created again.
  ASSERT_TRUE(plat::DeleteTree("textures"));
  ASSERT_TRUE(plat::WriteWholeFile("textures", "x", 1));
  CString used;
  testing::internal::CaptureStderr();
  // The write fails, but the call still returns 1 because the result is kept in memory. The
  // capture spans all three calls, so that a repeated message would be seen.
  EXPECT_EQ(m.ComposeTexture(used, Recipe({1}, {"left.mmp"}, 8), "skin", "skin", 1, 0, kTexFormat565), 1);
  EXPECT_EQ(m.ComposeTexture(used, Recipe({1}, {"left.mmp"}, 8), "skin", "skin", 1, 0, kTexFormat565), 1)
      << "found in memory";
  EXPECT_EQ(m.ComposeTexture(used, Recipe({2}, {"left.mmp"}, 8), "skin", "skin", 1, 0, kTexFormat565), 1)
      << "rebuilt in memory";
  const std::string said = testing::internal::GetCapturedStderr();
  const size_t first = said.find("textures\\skin.mmp");
  // The path must occur in the message once, with the system's reason after it; a second
  // occurrence after the first would mean the failure was reported again.
  ASSERT_NE(first, std::string::npos) << said;
  EXPECT_NE(said.find("Not a directory", first), std::string::npos) << said;
  EXPECT_EQ(said.find("textures\\skin.mmp", first + 1), std::string::npos) << "said once: " << said;

  std::vector<uint8_t> extra;
  EXPECT_EQ(m.ReadTextureExtra("skin", extra), 1);
  // The extra data comes from memory too, and belongs to the last recipe, not the first.
  EXPECT_EQ(extra, std::vector<uint8_t>{2});
  CTexture* skin = Loaded(1, "skin");
  ASSERT_TRUE(skin->IsLoaded());
  EXPECT_EQ(Texel(*skin, 1, 1), 0xF800u) << "the left piece, from memory";
  // Outside the piece the fill colour 0 remains.
  EXPECT_EQ(Texel(*skin, 6, 1), 0u);

  // From here on the folder can be made. Recipe {2} is still matched in memory, so nothing is
  // written; only the new recipe {3} causes a build and thereby a write.
  ASSERT_TRUE(plat::DeleteFile("textures"));
  EXPECT_EQ(m.ComposeTexture(used, Recipe({2}, {"left.mmp"}, 8), "skin", "skin", 1, 0, kTexFormat565), 1);
  EXPECT_FALSE(plat::FileExists("textures\\skin.mmp")) << "the kept one stands for the recipe";
  EXPECT_EQ(m.ComposeTexture(used, Recipe({3}, {"left.mmp"}, 8), "skin", "skin", 1, 0, kTexFormat565), 1);
  std::vector<uint8_t> file = ReadFile("textures\\skin.mmp");
  const SMmpHeader* header = CheckMmp(file.data(), file.size());
  ASSERT_NE(header, nullptr) << "written once the folder can be made";
  EXPECT_EQ(header->extraLength, 1);
}

TEST_F(TextureManagerTest, DamagedFilesAreRefusedWithoutReadingPastTheirEnd) {
  // Four levels of 8, 4, 2 and 1 hold 64 + 16 + 4 + 1 = 85 texels, or 170 bytes, plus two extra
  // bytes. The cases below damage this file in one respect each.
  const std::vector<uint8_t> good = Solid(8, 0xFF00FF00u, kTexFormat565, 4, {9, 9});
  // Copies the header out, lets `change` edit it and copies it back, then drops `cut` bytes from
  // the end. The pixels are not adjusted, so a changed size disagrees with the data: a 16-sided
  // chain of four levels would need 680 bytes, not 170.
  auto with = [&](const std::function<void(SMmpHeader&)>& change, size_t cut = 0) {
    std::vector<uint8_t> file = good;
    SMmpHeader h;
    std::memcpy(&h, file.data(), sizeof h);
    change(h);
    std::memcpy(file.data(), &h, sizeof h);
    file.resize(file.size() - cut);
    return file;
  };
  struct SCase {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 75)},
      {"the last level cut by a byte", with([](SMmpHeader&) {}, 1)},
      {"no levels", with([](SMmpHeader& h) { h.mipLevels = 0; })},
      {"too many levels", with([](SMmpHeader& h) { h.mipLevels = 40; })},
      {"more levels than the bytes hold", with([](SMmpHeader& h) { h.width = h.height = 16; })},
      {"no width", with([](SMmpHeader& h) { h.width = 0; })},
      {"a negative height", with([](SMmpHeader& h) { h.height = -8; })},
      {"a huge side", with([](SMmpHeader& h) { h.width = h.height = 65536; })},
      {"bits other than the format's", with([](SMmpHeader& h) { h.bitsPerPixel = 32; })},
      {"an unknown format", with([](SMmpHeader& h) { h.format = 0x1234; })},
      {"a negative extra length", with([](SMmpHeader& h) { h.extraLength = -2; })},
      {"extra data past the end", with([](SMmpHeader& h) { h.extraLength = 0x7FFFFFFF; })},
      {"a 4096 chain in a small file", with([](SMmpHeader& h) { h.width = h.height = 4096, h.mipLevels = 13; })},
  };
  // Shows that the starting file is accepted, so a refusal below is due to the change made in that
  // case.
  EXPECT_NE(CheckMmp(good.data(), good.size()), nullptr);
  for (const SCase& c : cases) {
    // Exactly as many bytes as the file has: a read past them is caught.
    std::vector<uint8_t> exact(c.file);
    EXPECT_EQ(CheckMmp(exact.data(), exact.size()), nullptr) << c.what;
  }

  // As a loose file: logged and left unloaded. As an archive entry: fatal
  // with its name.
  for (const SCase& c : cases) {
    // A fresh manager for each case, since the archive must be rewritten with the case's file. The
    // loose file is written after that, because starting a manager deletes loose texture files
    // left from before.
    DropManager();
    Manager({{"worse.mmp", c.file}});
    ASSERT_TRUE(WriteLoose("textures\\bad.mmp", c.file));
    CTexture* bad = Loaded(1, "bad");
    EXPECT_FALSE(bad->IsLoaded()) << c.what;
    CTexture* worse = Named(1, "worse");
    EXPECT_EQ(FatalTextOf([&] { manager->LoadTexture(worse); }),
              "CTextureManager::LoadTexture.\n Texture \"worse.mmp\" is damaged.\n")
        << c.what;
  }
  ASSERT_TRUE(WriteLoose("textures\\fine.mmp", good));
  EXPECT_TRUE(Loaded(1, "fine")->IsLoaded()) << "the undamaged file loads from the same place";
}

// The same outside path is offered twice: white files lie in the folder, a black one is an archive
// entry. The colour that arrives tells which source was used.
TEST_F(TextureManagerTest, OnlyBareNamesAreLookedForInTheWorkFolder) {
  plat::MakeFolder("secret");
  ASSERT_TRUE(WriteLoose("secret\\t.mmp", Solid(8, 0xFFFFFFFFu, kTexFormat565)));
  ASSERT_TRUE(WriteLoose("secret\\t.bmp", Bitmap(2, 2, 24, [](int32_t, int32_t) { return 0xFFFFFFu; })));
  Manager({{"..\\secret\\t.mmp", Solid(8, 0xFF000000u, kTexFormat565)}});
  CTexture* outside = Loaded(1, "..\\secret\\t");
  ASSERT_TRUE(outside->IsLoaded()) << "the archive's entry of that name";
  EXPECT_EQ(Texel(*outside, 0, 0), 0u) << "black, from the archive, not white from the folder";
  // Spelled with forward slashes the name does not match the archive's entry, and the files in the
  // folder are not tried, so nothing is loaded.
  EXPECT_FALSE(Loaded(1, "../secret/t")->IsLoaded());
}
