// Textures on the OpenGL device (headless on Mesa's software renderer unless
// the environment says otherwise), through the texture manager:
// - uploads of a 1024² texture with its full chain: 8-8-8-8 from an archive
//   (packed into 4-4-4-4), 8-8-8-8 from a loose file (copied), 5-6-5
//   (copied), DXT1 taken by the device (S3TC) and DXT1 decoded into 5-6-5
//   (the device's compressed formats hidden); MB/s counts the file's bytes;
// - the composition of a 256² skin from five packed pieces into a converted
//   file of three 4-4-4-4 levels;
// - a scripted cycle over 64 textures: each step asks for 8 of them (some
//   often, most rarely), lets them go, and trims the cache; counters give the
//   share of textures found in the cache rather than loaded.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/GameSettings.h"
#include "foundation/ObjectBase.h"
#include "platform/Display.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "platform/Window.h"
#include "render/DXDirect3D.h"
#include "render/Texture.h"
#include "tools/MmpWriter.h"
#include "tools/PackedPictureWriter.h"
#include "tools/ResWriter.h"
#include "world/WorldBase.h"

namespace {

constexpr int32_t kUploadSide = 1024;

std::vector<uint32_t> Noise(int32_t side, uint32_t seed) {
  std::vector<uint32_t> argb(size_t(side) * size_t(side));
  uint32_t x = seed * 2654435761u + 1;
  for (uint32_t& p : argb) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    p = x;
  }
  return argb;
}

struct SBench {
  plat::CWindow window;
  plat::TempFolder folder{"texbench"};
  CPtr<CDXDirect3D> device, decodingDevice;
  CTextureManager* manager = nullptr;
  std::vector<uint8_t> loose8888;
  bool ok = false;

  SBench() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    plat::SetWorkPath(folder.GetPath());
    plat::ClearPathCache();
    g_WorkPath = "";
    g_ResourcesPath = "res\\";
    g_GameSettings.m_TextureQuality = 0;
    g_GameSettings.m_Mipmapping = 1;
    plat::MakeFolder("res");
    plat::MakeFolder("textures");
    if (!window.Create("texture bench", 64, 64, true)) return;

    CResWriter archive;
    auto add = [&](const std::string& name, const std::vector<uint8_t>& file) {
      archive.Add(name + ".mmp", file.data(), file.size());
    };
    const std::vector<uint32_t> big = Noise(kUploadSide, 1);
    add("a8888", WriteMmp(kUploadSide, kUploadSide, big, kTexFormat8888, 0));
    add("a565", WriteMmp(kUploadSide, kUploadSide, big, kTexFormat565, 0));
    std::vector<std::vector<uint8_t>> dxt;
    for (int32_t s = kUploadSide; s >= 4; s /= 2)
      dxt.push_back(RepeatBlock(SolidDxt1Block(0x804020), size_t(s / 4) * size_t(s / 4)));
    add("dxt1", WriteDxtMmp(kUploadSide, kUploadSide, kTexFormatDXT1, dxt));
    loose8888 = WriteMmp(kUploadSide, kUploadSide, big, kTexFormat8888, 0);
    // Skin pieces: five 256² packed pictures, each covering a fifth.
    for (int i = 0; i < 5; ++i) {
      std::vector<uint32_t> piece = Noise(256, uint32_t(10 + i));
      for (size_t p = 0; p < piece.size(); ++p)
        if (int(p / 256 / 52) != i) piece[p] = 0;
      add("piece" + std::to_string(i), WritePackedTexture(256, 256, piece, i % 2 == 1));
    }
    // The cycle's 64 small textures.
    for (int i = 0; i < 64; ++i)
      add("c" + std::to_string(i), WriteMmp(64, 64, Noise(64, uint32_t(100 + i)), kTexFormat565, 0));
    if (!archive.WriteFile("res\\textures.res")) return;

    device = new CDXDirect3D(&window, nullptr, false, 64, 64, 32, 0, 1, 24, 0);
    plat::GLDisplayOptions options = plat::GetGLDisplayOptions();
    options.hideCompressedTextures = true;
    plat::SetGLDisplayOptions(options);
    decodingDevice = new CDXDirect3D(&window, nullptr, false, 64, 64, 32, 0, 1, 24, 0);
    options.hideCompressedTextures = false;
    plat::SetGLDisplayOptions(options);
    manager = new CTextureManager;
    manager->AddRef();
    manager->AttachWorld(nullptr);
    manager->SetDevice(device);
    ok = plat::WriteWholeFile("textures\\l8888.mmp", loose8888.data(), loose8888.size());
  }
};

SBench& Bench() {
  static SBench* bench = new SBench;
  return *bench;
}

void Upload(benchmark::State& state, const char* name, bool loose, bool decode) {
  SBench& b = Bench();
  if (!b.ok) {
    state.SkipWithError("no device");
    return;
  }
  CTextureManager& m = *b.manager;
  m.SetDevice(decode ? b.decodingDevice : b.device);
  size_t bytes = 0;
  {
    int size = 0;
    void* entry = loose ? nullptr : m.GetEntry((std::string(name) + ".mmp").c_str(), &size);
    bytes = loose ? b.loose8888.size() : size_t(size);
    if (entry) m.CloseFile(entry);
  }
  for (auto _ : state) {
    CTexture* texture = m.CreateTexture(1);
    texture->SetName(name);
    if (!m.LoadTexture(texture) || !texture->IsLoaded()) state.SkipWithError("not loaded");
    texture->m_Flags &= ~CTexture::kLoaded;  // not kept in the cache
    texture->Release();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  m.SetDevice(b.device);
}

void BM_Upload8888ArchiveTo4444(benchmark::State& state) { Upload(state, "a8888", false, false); }
void BM_Upload8888Loose(benchmark::State& state) { Upload(state, "l8888", true, false); }
void BM_Upload565(benchmark::State& state) { Upload(state, "a565", false, false); }
void BM_UploadDXT1ByS3TC(benchmark::State& state) { Upload(state, "dxt1", false, false); }
void BM_UploadDXT1Decoded(benchmark::State& state) { Upload(state, "dxt1", false, true); }
BENCHMARK(BM_Upload8888ArchiveTo4444)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload8888Loose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadDXT1ByS3TC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadDXT1Decoded)->Unit(benchmark::kMillisecond);

void BM_ComposeSkin256FromFivePieces(benchmark::State& state) {
  SBench& b = Bench();
  if (!b.ok) {
    state.SkipWithError("no device");
    return;
  }
  STextureRecipe recipe;
  recipe.components = {"piece0.mmp", "piece1.mmp", "piece2.mmp", "piece3.mmp", "piece4.mmp"};
  recipe.side = 256;
  uint32_t n = 0;
  CString used;
  for (auto _ : state) {
    // A new recipe each time, so that the file is built, not found.
    recipe.bytes = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    ++n;
    if (!b.manager->ComposeTexture(used, recipe, "skin", "skin", 3, 0, kTexFormat4444)) state.SkipWithError("none");
  }
}
BENCHMARK(BM_ComposeSkin256FromFivePieces)->Unit(benchmark::kMillisecond);

void BM_CacheCycle(benchmark::State& state) {
  SBench& b = Bench();
  if (!b.ok) {
    state.SkipWithError("no device");
    return;
  }
  CTextureManager& m = *b.manager;
  m.DropUnusedTextures();
  // Room for about 24 of the 64 textures (8 KB and its chain each).
  m.SetCacheLimit(24 * 64 * 64 * 2);
  uint32_t x = 12345;
  int64_t asked = 0, hits = 0;
  for (auto _ : state) {
    std::vector<CTexture*> held;
    for (int i = 0; i < 8; ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      // Half the asks go to 8 favourites, the rest anywhere among 64.
      const uint32_t index = (x & 1) ? (x >> 8) % 8 : (x >> 8) % 64;
      const std::string name = "c" + std::to_string(index);
      CTexture* texture = m.FindTexture(name.c_str());
      if (texture) {
        ++hits;
      } else {
        texture = m.GetLoadedTexture(1, name.c_str());
      }
      ++asked;
      held.push_back(texture);
    }
    for (CTexture* texture : held) texture->Release();
    m.TrimCache();
  }
  state.counters["hit share"] = asked ? double(hits) / double(asked) : 0.0;
  state.counters["cached"] = double(m.GetCache().size());
  m.DropUnusedTextures();
}
BENCHMARK(BM_CacheCycle)->Unit(benchmark::kMicrosecond);

}  // namespace
