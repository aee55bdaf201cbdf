// Texture files of any bytes, loaded by the texture manager on a recording
// display: the header checks and the level copies. The first byte picks the
// source (even: an archive entry, odd: a loose file in the work folder's
// "textures" folder) and, in its upper bits, the device (bit 1 offers DXT1
// and DXT3, bit 2 limits textures to 256, bits 3-4 the levels skipped); the
// rest is the file. With bit 5 the texture is a loose picture instead: a
// 32-bit length, the colour bitmap ("t.bmp") and the alpha bitmap
// ("a_t.bmp", when any bytes remain), of a kind with alpha unless bit 6 is
// set. A damaged archive entry and a format the device lacks are fatal
// errors, caught here; a damaged loose file loads nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "environment/Dib.h"
#include "foundation/FatalError.h"
#include "foundation/GameSettings.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Window.h"
#include "render/Texture.h"
#include "tests/render/RecordingDevice.cpp"  // NOLINT: the test display, built into this target alone
#include "tools/MmpWriter.h"
#include "tools/ResWriter.h"
#include "world/WorldBase.h"

namespace {

struct SFixture {
  CRecordingDisplaySystem system;
  plat::CWindow window;
  // [DXT formats offered][textures limited to 256]
  CPtr<CDXDirect3D> devices[2][2];
  CTextureManager* manager = nullptr;

  SFixture() {
    plat::SetWorkPath(FuzzFolder().GetPath());
    plat::ClearPathCache();
    plat::MakeFolder("textures");
    g_WorkPath = "";
    g_ResourcesPath = "";
    for (int dxt = 0; dxt < 2; ++dxt)
      for (int small = 0; small < 2; ++small) {
        SRecording& rec = system.rec();
        rec.SetDefaults();
        if (dxt) {
          rec.fourCCs = {plat::kFourCCDXT1, plat::kFourCCDXT3};
          rec.textureFormats.push_back(plat::MakeFourCCFormat(plat::kFourCCDXT1));
          rec.textureFormats.push_back(plat::MakeFourCCFormat(plat::kFourCCDXT3));
        }
        rec.devices[0].caps.maxTextureWidth = rec.devices[0].caps.maxTextureHeight = small ? 256 : 2048;
        devices[dxt][small] = new CDXDirect3D(&window, nullptr, false, 64, 64, 16, 0, 1, 16, 0);
      }
    manager = new CTextureManager;
    manager->AddRef();
    manager->AttachWorld(nullptr);
  }
};

SFixture& Fixture() {
  static SFixture* fixture = new SFixture;
  return *fixture;
}

// A bitmap of `bits` (24: colours, 8: alpha levels) with its bits set; an
// alpha picture gets the grey colour table it is stored with.
std::vector<uint8_t> Bitmap(int32_t width, int32_t height, int32_t bits) {
  CDib dib(width, height, bits, 0, 0, 0);
  uint8_t* pixels = dib.AllocateBits();
  for (uint32_t i = 0; i < uint32_t(dib.ImageSize()); ++i) pixels[i] = uint8_t(i * 37);
  std::vector<uint8_t> file = dib.FileImage();
  if (bits != 8) return file;
  std::vector<uint8_t> greys(1024);
  for (size_t i = 0; i < 256; ++i) greys[4 * i] = greys[4 * i + 1] = greys[4 * i + 2] = uint8_t(i);
  file.insert(file.begin() + 54, greys.begin(), greys.end());
  const uint32_t size = uint32_t(file.size()), offset = 54 + 1024;
  std::memcpy(file.data() + 2, &size, 4);
  std::memcpy(file.data() + 10, &offset, 4);
  return file;
}

// The loose pictures of the input; false (nothing written) when it is cut.
bool WritePictures(const std::vector<uint8_t>& input) {
  std::vector<uint8_t> colour, alpha;
  if (!FuzzSplit(input.data(), input.size(), colour, alpha)) return false;
  plat::WriteWholeFile("textures\\t.bmp", colour.data(), colour.size());
  if (!alpha.empty()) plat::WriteWholeFile("textures\\a_t.bmp", alpha.data(), alpha.size());
  plat::ClearPathCache();
  return true;
}

std::vector<uint32_t> Pixels(int32_t width, int32_t height, uint32_t seed) {
  std::vector<uint32_t> argb(size_t(width) * size_t(height));
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = uint32_t(i * 0x9E3779B9u) ^ seed;
  return argb;
}

// Loads the loose pictures of the input as the texture "t": never fatal.
int LoadPictures(SFixture& f, uint8_t mode, const std::vector<uint8_t>& input) {
  if (!WritePictures(input)) return 0;
  CTextureManager& m = *f.manager;
  m.SetDevice(f.devices[0][0]);
  CTexture* texture = m.CreateTexture(mode & 0x40 ? 7 : 1);
  texture->SetName("t");
  if (m.LoadTexture(texture) != 1 && texture->IsLoaded()) std::abort();
  if (texture->IsLoaded()) FuzzAccepted("bmp");
  texture->Release();
  m.DropUnusedTextures();
  // Gone before the next input, which may load "t" from elsewhere.
  plat::DeleteFile("textures\\t.bmp");
  plat::DeleteFile("textures\\a_t.bmp");
  plat::ClearPathCache();
  return 0;
}

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  const std::vector<uint8_t> extra = {'r', 'e', 'c', 'i', 'p', 'e'};
  const std::vector<std::vector<uint8_t>> files = {
      WriteMmp(16, 16, Pixels(16, 16, 1), kTexFormat565, 0, extra),
      WriteMmp(8, 8, Pixels(8, 8, 2), kTexFormat1555, 2),
      WriteMmp(8, 8, Pixels(8, 8, 3), kTexFormat4444, 1),
      WriteMmp(16, 16, Pixels(16, 16, 4), kTexFormat8888, 3, extra),
      WriteMmp(8, 4, Pixels(8, 4, 5), kTexFormat565),
      WriteMmp(512, 512, Pixels(512, 512, 6), kTexFormat565, 2),
      WriteDxtMmp(8, 8, kTexFormatDXT1, {RepeatBlock(SolidDxt1Block(0x804020), 4), SolidDxt1Block(0x10)}),
      WriteDxtMmp(8, 8, kTexFormatDXT3, {RepeatBlock(SolidDxt3Block(0x408020, 7), 4)}, extra),
  };
  for (const std::vector<uint8_t>& file : files) {
    // As an archive entry and as a loose file; with and without DXT.
    seeds.Add("entry", uint8_t(0), file.data(), file.size());
    seeds.Add("loose", uint8_t(1), file.data(), file.size());
    seeds.Add("entry", uint8_t(2 | 4 | 8), file.data(), file.size());
  }
  // Loose pictures: with an alpha picture of their size, of another size,
  // without one, and of a kind without alpha.
  const std::vector<uint8_t> colour = Bitmap(8, 4, 24), wide = Bitmap(5, 3, 24);
  auto pictures = [&](uint8_t mode, const std::vector<uint8_t>& bytes) {
    seeds.Add("bmp", mode, bytes.data(), bytes.size());
  };
  pictures(0x20, FuzzPair(colour, Bitmap(8, 4, 8)));
  pictures(0x20, FuzzPair(colour, Bitmap(4, 4, 8)));
  pictures(0x20, FuzzPair(wide, {}));
  pictures(0x20 | 0x40, FuzzPair(wide, Bitmap(5, 3, 8)));
  for (const SSampleSeed& texture : SampleTextures()) {
    seeds.Add("entry", uint8_t(0), texture.bytes.data(), texture.bytes.size());
    seeds.Add("loose", uint8_t(1), texture.bytes.data(), texture.bytes.size());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  SFixture& f = Fixture();
  static plat::ScopedMessageBoxHook quiet([](const char*, const char*, unsigned) { return int(plat::kIdOk); });
  const uint8_t mode = data[0];
  if (mode & 0x20) return LoadPictures(f, mode, std::vector<uint8_t>(data + 1, data + size));
  const bool loose = mode & 1;
  const std::vector<uint8_t> file(data + 1, data + size);
  f.system.rec().log.clear();
  g_GameSettings.m_TextureQuality = (mode >> 3) & 3;
  g_GameSettings.m_Mipmapping = 1;
  CTextureManager& m = *f.manager;
  m.SetDevice(f.devices[(mode >> 1) & 1][(mode >> 2) & 1]);

  const bool checked = CheckMmp(file.data(), file.size()) != nullptr;
  CTexture* texture = m.CreateTexture(1);
  texture->SetName("t");
  bool fatal = false;
  {
    CFatalErrorCapture capture;
    try {
      if (loose) {
        plat::WriteWholeFile("textures\\t.mmp", file.data(), file.size());
        m.LoadTextureFrom("textures\\", texture);
      } else {
        CResWriter archive;
        archive.Add("t.mmp", file.data(), file.size());
        archive.WriteFile("fuzz.res");
        m.OpenArchive("fuzz.res");
        m.LoadTexture(texture);
      }
    } catch (const SFatalErrorRaised&) {
      fatal = true;
    }
  }
  m.CloseAllArchives();
  // A damaged loose file never ends the program (only a format the device
  // lacks does), and nothing damaged is ever loaded.
  if ((loose && fatal && !checked) || (!checked && texture->IsLoaded())) std::abort();
  if (texture->IsLoaded()) FuzzAccepted(loose ? "loose" : "entry");
  texture->Release();
  m.DropUnusedTextures();
  return 0;
}
