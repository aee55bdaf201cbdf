// Cursor pictures (".mmp" entries of the texture archives) of any bytes, made
// into cursor shapes on a recording display: the picture's surface, its
// frames and transparency mask, and the shape drawn over the back buffer.
// The first byte picks the display's depth (bit 0: 32 bits, else 16), the
// surface's memory (bit 1: system) and the cursor's size (bit 2: small); the
// rest is the picture. A picture that is damaged or has nothing to draw
// makes no shape; nothing reads past the picture.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "interface/I3DCursor.h"
#include "platform/Window.h"
#include "render/DXDirectDraw.h"
#include "tests/interface/CursorFixtures.h"
#include "tests/render/RecordingDevice.cpp"  // NOLINT: the test display, built into this target alone

namespace {

class CFixedPointer : public ICursorPointer {
 public:
  bool GetPosition(int& x, int& y) override {
    x = 30, y = 20;
    return true;
  }
  void SetPosition(int, int) override {}
};

struct SFixture {
  CRecordingDisplaySystem system;
  plat::CWindow window;
  CPtr<CDXDirectDraw> displays[2];  // 16 and 32 bits
  CFixedPointer pointer;

  SFixture() {
    system.rec().SetDefaults();
    displays[0] = new CDXDirectDraw(&window, nullptr, false, 64, 64, 16, 0, 1, false);
    system.rec().primaryFormat = plat::MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    displays[1] = new CDXDirectDraw(&window, nullptr, false, 64, 64, 32, 0, 1, false);
  }
};

SFixture& Fixture() {
  static SFixture* fixture = new SFixture;  // lives until the process ends
  return *fixture;
}

}  // namespace

// Pictures of one and of several frames, on both depths, and the sample's
// own cursor pictures (its textures of 32-bit pixels).
void FuzzSeeds(CFuzzSeeds& seeds) {
  using cursortest::Picture;
  for (uint8_t mode : {0, 1, 2 | 4, 1 | 2}) {
    const std::vector<uint8_t> still = Picture(8, 1, 0x804020), animated = Picture(16, 3, 0x102030);
    seeds.Add("shape", mode, still.data(), still.size());
    seeds.Add("shape", mode, animated.data(), animated.size());
  }
  for (const SSampleSeed& texture : SampleTextures()) {
    SMmpHeader header;
    if (texture.bytes.size() < sizeof header) continue;
    std::memcpy(&header, texture.bytes.data(), sizeof header);
    if (header.format == kTexFormat8888 && header.bitsPerPixel == 32)
      seeds.Add("shape", uint8_t(1), texture.bytes.data(), texture.bytes.size());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  SFixture& f = Fixture();
  const uint8_t mode = data[0];
  // An exact-size copy, so that a read past the picture shows.
  const std::vector<uint8_t> picture(data + 1, data + size);
  f.system.rec().log.clear();
  CI3DCursor cursor;
  cursor.m_pPointer = &f.pointer;
  cursor.Init(f.displays[mode & 1], 1, (mode & 4) != 0);
  const bool made = cursor.AddShape(picture.data(), picture.size(), 12, 6, (mode & 2) != 0);
  if (made) {
    cursor.SetShape(0);
    cursor.SetVisible(true);
    cursor.Draw();
    cursor.Draw();
  }
  cursor.Shutdown();
  if (made) FuzzAccepted("shape");
  return 0;
}
