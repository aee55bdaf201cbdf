#include "render/DXDirect3D.h"

#include <gmock/gmock.h>

#include "DXTestFixture.h"
#include "render/MmpHeader.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

using DXDirect3DTest = DXLayerTest;

std::string Stage0(uint32_t state, uint32_t value) {
  return "SetTextureStageState 0 " + std::to_string(state) + " " + std::to_string(value);
}

TEST_F(DXDirect3DTest, CreationSetsUpTheDeviceInOrderAndRecordsTheFourStateBlocks) {
  CPtr<CDXDirect3D> device = MakeDevice();
  ASSERT_NE(device->GetDevice(), nullptr);
  EXPECT_EQ(device->GetDeviceLevel(), 1u);
  EXPECT_EQ(device->m_UnlitFillColor, 0xFF000000u);
  EXPECT_EQ(device->GetBackBuffer()->GetWidth(), 800);

  // The z-buffer is made at the back buffer's size and attached to it before
  // the back buffer becomes the target.
  std::vector<std::string> setup;
  for (const std::string& line : rec.log) {
    for (const char* call : {"CreateDevice", "EnumTextureFormats", "EnumZBufferFormats", "AddAttachedSurface",
                             "SetRenderTarget", "SetViewport"}) {
      if (line.rfind(call, 0) == 0) setup.push_back(line);
    }
  }
  EXPECT_THAT(setup, ElementsAre("CreateDevice #2", "EnumTextureFormats", "EnumZBufferFormats",
                                 "AddAttachedSurface #2 #3", "SetRenderTarget #2", "SetViewport 0 0 800 600"));
  EXPECT_THAT(rec.Calls("CreateSurface #3"), ElementsAre("CreateSurface #3 0x24000 800x600"));

  struct {
    uint32_t handle;
    uint32_t colorArg2, alphaOp, alphaArg1, alphaArg2;
  } const blocks[] = {
      {g_StateBlockTexCurrent, plat::kTaCurrent, plat::kTopSelectArg1, plat::kTaTexture, plat::kTaCurrent},
      {g_StateBlockTexDiffuse, plat::kTaDiffuse, plat::kTopModulate, plat::kTaTexture, plat::kTaDiffuse},
      {g_StateBlockTexDiffuseAlphaTex, plat::kTaDiffuse, plat::kTopSelectArg1, plat::kTaTexture, plat::kTaCurrent},
      {g_StateBlockTexDiffuseAlphaDiffuse, plat::kTaDiffuse, plat::kTopSelectArg1, plat::kTaDiffuse, plat::kTaCurrent},
  };
  // Each block holds exactly its six stage-0 states, recorded in table order.
  std::vector<std::string> recorded;
  std::vector<std::string> expected;
  bool inBlock = false;
  for (const std::string& line : rec.log) {
    if (line == "BeginStateBlock") inBlock = true;
    if (inBlock) recorded.push_back(line);
    if (line.rfind("  -> block", 0) == 0) inBlock = false;
  }
  uint32_t handle = 0;
  for (const auto& block : blocks) {
    EXPECT_EQ(block.handle, ++handle);
    expected.insert(
        expected.end(),
        {"BeginStateBlock", Stage0(plat::kTssColorOp, plat::kTopModulate),
         Stage0(plat::kTssColorArg1, plat::kTaTexture), Stage0(plat::kTssColorArg2, block.colorArg2),
         Stage0(plat::kTssAlphaOp, block.alphaOp), Stage0(plat::kTssAlphaArg1, block.alphaArg1),
         Stage0(plat::kTssAlphaArg2, block.alphaArg2), "EndStateBlock", "  -> block " + std::to_string(handle)});
  }
  EXPECT_EQ(recorded, expected);

  device.Release();
  EXPECT_THAT(rec.Calls("DeleteStateBlock"),
              ElementsAre("DeleteStateBlock 1", "DeleteStateBlock 2", "DeleteStateBlock 3", "DeleteStateBlock 4"));
}

TEST_F(DXDirect3DTest, ZeroCountDrawsAndRepeatedBindsReachNoDeviceAndCountNothing) {
  CPtr<CDXDirect3D> device = MakeDevice();
  device->BeginScene();
  const uint8_t vertices[6 * 32] = {};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  rec.log.clear();

  EXPECT_TRUE(device->DrawPrimitive(plat::kPrimTriangleList, plat::kFvfTLVertex, vertices, 0, 0));
  EXPECT_TRUE(device->DrawIndexedPrimitive(plat::kPrimTriangleList, plat::kFvfTLVertex, vertices, 0, indices, 6, 0));
  EXPECT_TRUE(device->DrawIndexedPrimitive(plat::kPrimTriangleList, plat::kFvfTLVertex, vertices, 4, indices, 0, 0));
  EXPECT_TRUE(device->SetTexture(0, nullptr));  // the stage is empty already
  EXPECT_TRUE(rec.log.empty()) << rec.log.front();
  EXPECT_EQ(device->m_SceneVertices + device->m_SceneTriangles + device->m_SceneDrawCalls + device->m_SceneTextureBinds,
            0u);

  device->DrawPrimitive(plat::kPrimTriangleStrip, plat::kFvfTLVertex, vertices, 4, 0);
  device->DrawIndexedPrimitive(plat::kPrimTriangleList, plat::kFvfTLLine, vertices, 4, indices, 6, 0);
  EXPECT_EQ(device->m_SceneVertices, 8u);
  EXPECT_EQ(device->m_SceneTriangles, 4u / 3 + 6u / 3);
  EXPECT_EQ(device->m_SceneDrawCalls, 2u);

  CPtr<CDXDirectDrawSurface> a = new CDXDirectDrawSurface(device.Get(), 4, 4);
  CPtr<CDXDirectDrawSurface> b = new CDXDirectDrawSurface(device.Get(), 4, 4);
  device->SetTexture(0, a);
  device->SetTexture(0, a);
  device->SetTexture(1, a);
  device->SetTexture(0, b);
  device->SetTexture(0, nullptr);
  device->SetTexture(0, nullptr);
  EXPECT_EQ(rec.Count("SetTexture "), 4u);
  EXPECT_EQ(device->m_SceneTextureBinds, 4u);

  // A new scene starts the statistics again.
  device->EndScene();
  device->BeginScene();
  EXPECT_EQ(device->m_SceneVertices + device->m_SceneDrawCalls + device->m_SceneTextureBinds, 0u);
}

TEST_F(DXDirect3DTest, SceneQuirks) {
  CPtr<CDXDirect3D> device = MakeDevice();
  rec.log.clear();
  // Ending outside a scene is no error; a second begin ends the open scene.
  EXPECT_TRUE(device->EndScene());
  EXPECT_TRUE(device->BeginScene());
  EXPECT_TRUE(device->BeginScene());
  EXPECT_THAT(rec.log, ElementsAre("EndScene", "BeginScene", "BeginScene", "EndScene", "BeginScene"));
  EXPECT_TRUE(device->EndScene());

  rec.failures["EndScene"] = plat::kDxFail;
  EXPECT_THAT(FatalTextOf([&] { device->EndScene(); }), StartsWith("Can't end scene.\n (0x80004005)"));
  rec.failures = {{"BeginScene", plat::kDxFail}};
  EXPECT_THAT(FatalTextOf([&] { device->BeginScene(); }), StartsWith("Can't begin scene.\n (0x80004005)"));
}

TEST_F(DXDirect3DTest, CallFailuresAreFatalWithTheirTexts) {
  CPtr<CDXDirect3D> device = MakeDevice();
  const uint8_t vertices[3 * 32] = {};
  const uint16_t indices[3] = {0, 1, 2};
  CPtr<CDXDirectDrawSurface> texture = new CDXDirectDrawSurface(device.Get(), 4, 4);
  struct {
    const char* call;
    std::function<void()> action;
    const char* text;
  } const cases[] = {
      {"DrawPrimitive", [&] { device->DrawPrimitive(plat::kPrimTriangleList, plat::kFvfTLVertex, vertices, 3, 0); },
       "Can't draw primitive.\n"},
      {"DrawIndexedPrimitive",
       [&] { device->DrawIndexedPrimitive(plat::kPrimTriangleList, plat::kFvfTLVertex, vertices, 3, indices, 3, 0); },
       "Can't draw indexed primitive.\n"},
      {"Clear", [&] { device->Clear(0, nullptr, plat::kClearTarget, 0, 1.0f, 0); },
       "Can't perform 'clear' operation.\n"},
      {"SetTexture", [&] { device->SetTexture(3, texture); }, "Can't apply texture for stage 3.\n"},
      {"SetTextureStageState", [&] { device->SetTextureStageState(2, plat::kTssColorOp, plat::kTopAdd); },
       "Can't set texture state 1:7 for stage 2.\n"},
  };
  for (const auto& c : cases) {
    rec.failures = {{c.call, plat::kDxInvalidParams}};
    EXPECT_EQ(FatalTextOf(c.action), std::string(c.text) + " (0x80070057) An invalid parameter was passed.\n");
  }
}

TEST_F(DXDirect3DTest, ClearAddsTheStencilOnlyToZClearsOfAStencilledZBuffer) {
  struct {
    int32_t bits, stencil;
    uint32_t flags, sent;
  } const cases[] = {
      {32, 8, plat::kClearTarget | plat::kClearZBuffer, plat::kClearTarget | plat::kClearZBuffer | plat::kClearStencil},
      {32, 8, plat::kClearTarget, plat::kClearTarget},
      {16, 0, plat::kClearTarget | plat::kClearZBuffer, plat::kClearTarget | plat::kClearZBuffer},
  };
  for (const auto& c : cases) {
    SOptions options;
    options.bits = c.bits;
    options.stencilBits = c.stencil;
    rec.primaryFormat = c.bits == 32 ? plat::MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0)
                                     : plat::MakeRGBFormat(16, 0xF800, 0x07E0, 0x001F, 0);
    CPtr<CDXDirect3D> device = MakeDevice(options);
    rec.log.clear();
    device->Clear(0, nullptr, c.flags, 0xFF102030, 1.0f, 0);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Clear 0 0x%X 0xFF102030 0", c.sent);
    EXPECT_THAT(rec.log, ElementsAre(expected));
  }
}

TEST_F(DXDirect3DTest, TextureFormatMapKeysByBitCountsAndTheLastOfAKeyWins) {
  const plat::PixelFormat x565 = plat::MakeRGBFormat(16, 0xF800, 0x07E0, 0x001F, 0);
  plat::PixelFormat a565 = plat::MakeRGBFormat(16, 0xF800, 0x07E0, 0x001F, 0);
  a565.aMask = 0x10000;  // 5-6-5 with alpha bits still keys 0x5650
  a565.flags |= plat::kPfAlphaPixels;
  const plat::PixelFormat x555 = plat::MakeRGBFormat(16, 0x7C00, 0x03E0, 0x001F, 0);
  const plat::PixelFormat a1555 = plat::MakeRGBFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
  const plat::PixelFormat bgr1555 = plat::MakeRGBFormat(16, 0x001F, 0x03E0, 0x7C00, 0x8000);
  const plat::PixelFormat x888 = plat::MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
  const plat::PixelFormat x444 = plat::MakeRGBFormat(16, 0x0F00, 0x00F0, 0x000F, 0);
  const plat::PixelFormat a4444 = plat::MakeRGBFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
  const plat::PixelFormat yuy2 = plat::MakeFourCCFormat(plat::MakeFourCC('Y', 'U', 'Y', '2'));
  const plat::PixelFormat dxt3 = plat::MakeFourCCFormat(plat::kFourCCDXT3);
  rec.textureFormats = {x565, a565, x555, a1555, bgr1555, x888, x444, a4444, yuy2, dxt3};
  CPtr<CDXDirect3D> device = MakeDevice();

  struct {
    uint32_t key;
    bool found;
    uint32_t bMask;  // tells the duplicates apart
    uint32_t aMask;
  } const cases[] = {
      {kTexFormat565, true, 0x001F, 0x10000}, {kTexFormat555, true, 0x001F, 0}, {kTexFormat1555, true, 0x7C00, 0x8000},
      {kTexFormat4444, true, 0x000F, 0xF000}, {kTexFormat8888, false, 0, 0},    {kTexFormatDXT3, true, 0, 0},
      {kTexFormatDXT1, false, 0, 0},          {yuy2.fourCC, false, 0, 0},
  };
  for (const auto& c : cases) {
    plat::PixelFormat format;
    ASSERT_EQ(device->FindTextureFormatByKey(c.key, &format), c.found) << std::hex << c.key;
    if (!c.found) continue;
    EXPECT_EQ(format.bMask, c.bMask) << std::hex << c.key;
    EXPECT_EQ(format.aMask, c.aMask) << std::hex << c.key;
  }
  EXPECT_EQ(device->GetLargestTextureKey(), kTexFormatDXT3);
}

TEST_F(DXDirect3DTest, TextureHeadersFindTheirFormatAndDXTFallsBackToItsDecodedKey) {
  SMmpHeader header{};
  auto lookup = [&](CDXDirect3D& device, uint32_t code, int32_t r, int32_t g, int32_t b, int32_t a) {
    header.format = code;
    header.redBits = r, header.greenBits = g, header.blueBits = b, header.alphaBits = a;
    plat::PixelFormat format;
    if (!device.FindTextureFormat(header, &format)) return std::string("none");
    if (format.flags & plat::kPfFourCC) return std::string(reinterpret_cast<const char*>(&format.fourCC), 4);
    char text[16];
    std::snprintf(text, sizeof text, "%X", TextureFormatKey(format));
    return std::string(text);
  };

  CPtr<CDXDirect3D> plain = MakeDevice();  // the five RGB formats, no DXT
  EXPECT_EQ(lookup(*plain, kTexFormatDXT1, 5, 6, 5, 0), "5650");
  EXPECT_EQ(lookup(*plain, kTexFormatDXT1, 5, 5, 5, 1), "5551");
  EXPECT_EQ(lookup(*plain, kTexFormatDXT3, 4, 4, 4, 4), "4444");
  EXPECT_EQ(lookup(*plain, kTexFormatDXT1, 8, 8, 8, 0), "none");
  EXPECT_EQ(lookup(*plain, kTexFormat4444, 0, 0, 0, 0), "4444");  // as it stands, whatever the bit counts
  EXPECT_EQ(lookup(*plain, kTexFormatPNT2, 0, 0, 0, 0), "none");
  EXPECT_EQ(plain->GetLargestTextureKey(), kTexFormat8888);

  rec.textureFormats.push_back(plat::MakeFourCCFormat(plat::kFourCCDXT1));
  CPtr<CDXDirect3D> compressed = MakeDevice();
  EXPECT_EQ(lookup(*compressed, kTexFormatDXT1, 5, 6, 5, 0), "DXT1");
  EXPECT_EQ(lookup(*compressed, kTexFormatDXT3, 4, 4, 4, 4), "4444");
}

TEST_F(DXDirect3DTest, ZBufferSearchTakesTheBackBufferDepthThenTheRequestedOne) {
  using plat::MakeZFormat;
  struct {
    const char* name;
    std::vector<plat::PixelFormat> formats;
    int32_t backBits, zBits, stencil;
    uint32_t zDepth, stencilDepth;  // of the chosen format; 0, 0: none is found
  } const cases[] = {
      {"back buffer depth first", {MakeZFormat(24, 0), MakeZFormat(16, 0)}, 16, 24, 0, 16, 0},
      {"then the requested depth", {MakeZFormat(24, 0), MakeZFormat(32, 0)}, 16, 24, 0, 24, 0},
      {"first match in order", {MakeZFormat(24, 8), MakeZFormat(32, 0)}, 32, 16, 0, 32, 8},
      {"stencil must match when asked", {MakeZFormat(32, 0), MakeZFormat(24, 8)}, 32, 16, 8, 32, 8},
      {"nothing fits", {MakeZFormat(24, 0), MakeZFormat(32, 0)}, 16, 16, 0, 0, 0},
      {"stencil depth missing", {MakeZFormat(16, 0), MakeZFormat(24, 8)}, 16, 32, 4, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rec.zFormats = c.formats;
    rec.primaryFormat = c.backBits == 32 ? plat::MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0)
                                         : plat::MakeRGBFormat(16, 0xF800, 0x07E0, 0x001F, 0);
    SOptions options;
    options.bits = c.backBits;
    options.zBits = c.zBits;
    options.stencilBits = c.stencil;
    if (c.zDepth == 0) {
      EXPECT_EQ(FatalTextOfDevice(options), "Can't find acceptable z-buffer format " + std::to_string(c.zBits) + ":" +
                                                std::to_string(c.stencil) + ".\n");
      continue;
    }
    CPtr<CDXDirect3D> device = MakeDevice(options);
    EXPECT_EQ(device->GetZBufferFormat().ZDepth(), c.zDepth);
    EXPECT_EQ(device->GetZBufferFormat().StencilDepth(), c.stencilDepth);
  }
}

TEST_F(DXDirect3DTest, DeviceCreationFailuresGiveTheirTexts) {
  struct {
    const char* call;
    plat::DxResult code;
    const char* text;
  } const cases[] = {
      {"EnumDevices", plat::kDxFail, "Can't enumerate D3D devices.\n"},
      {"CreateDevice", plat::kDxFail, "Can't create HW IDirect3DDevice# interface (w/ or w/o T&L).\n"},
      {"EnumTextureFormats", plat::kDxNoTextureSupport, "Choosen HW device have no texture support.\n"},
      {"EnumTextureFormats", plat::kDxFail, "Can't enumerate texture formats.\n"},
      {"EnumZBufferFormats", plat::kDxFail, "Can't enumerate z-buffer formats.\n"},
      {"AddAttachedSurface", plat::kDxFail, "pDXSRender->AddAttachedSurface.\n"},
      {"SetRenderTarget", plat::kDxFail, "Can't set render surface as render target for device.\n"},
      {"SetViewport", plat::kDxFail, "Can't set viewport.\n"},
      {"BeginStateBlock", plat::kDxFail, "Can't begin state block.\n"},
      {"EndStateBlock", plat::kDxFail, "Can't end state block.\n"},
      {"SetTextureStageState", plat::kDxFail, "Can't set texture state 1:4 for stage 0.\n"},
  };
  for (const auto& c : cases) {
    rec.failures = {{c.call, c.code}};
    char code[32];
    std::snprintf(code, sizeof code, " (0x%.8X) ", c.code);
    EXPECT_THAT(FatalTextOfDevice(SOptions()), StartsWith(std::string(c.text) + code)) << c.call;
  }
  rec.failures.clear();

  // Only the hardware device without transform and lighting is taken.
  rec.devices.front().caps.devCaps |= plat::kDevCapsHwTransformAndLight;
  EXPECT_THAT(FatalTextOfDevice(SOptions()),
              StartsWith("Can't create HW IDirect3DDevice# interface (w/ or w/o T&L).\n"));
  rec.SetDefaults();
  rec.devices.front().caps.renderBitDepths = plat::kDepthBits32;
  EXPECT_THAT(FatalTextOfDevice(SOptions()),
              StartsWith("Can't create HW IDirect3DDevice# interface - unsupported render bit depth.\n (0x88760091) "));
}

}  // namespace
