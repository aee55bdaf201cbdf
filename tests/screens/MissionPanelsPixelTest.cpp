// The mission screen's built shapes on the real device: the minimap's unit
// marker, its map picture's fan and the side panels' flat buttons turn the
// way the device keeps, and stand where the layout puts them. In a client
// world the panels' pictures, the town's faces and its quest items land in
// their texture cells.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "foundation/GameSettings.h"
#include "foundation/Quaternion.h"
#include "interface/ItemDraw.h"
#include "interface/I3DFigure.h"
#include "interface/I3DScrollBar.h"
#include "interface/Interface3D.h"
#include "objects/Object3D.h"
#include "objects/Unit.h"
#include "objects/UnitClient.h"
#include "render/DXDirect3D.h"
#include "render/FigureManager.h"
#include "world/GameSession.h"
#include "render/Visualizator.h"
#include "screens/MissionPanels.h"
#include "screens/MissionScreen.h"
#include "foundation/LogChannels.h"
#include "rules/ItemDatabase.h"
#include "rules/SpellDatabase.h"
#include "screens/TownFaces.h"
#include "tests/interface/InterfaceHarness.h"
#include "tests/interface/ItemPanelsFixture.h"
#include "tests/interface/WhiteScreen.h"
#include "tests/objects/UnitFixture.h"
#include "tests/platform/DrawHarness.h"
#include "tests/render/PixelRenderer.h"
#include "tests/screens/SheetColours.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/FigureFiles.h"
#include "tools/MeshBuilder.h"
#include "tools/PackedPictureWriter.h"
#include "tools/ResWriter.h"
#include "tools/SampleInterfaceFigures.h"
#include "tools/SampleMapArt.h"
#include "tools/SampleRules.h"

namespace {

using namespace drawtest;

// One unit seen east of the camera's look-at point in a 64 x 64 zone.
class CMapWorld : public IMissionWorld {
 public:
  bool IsNetworkGame() override { return network; }
  CString GetPlayerHero(int32_t playerId) override { return playerId == 7 ? CString("Human Heroine") : CString(); }
  CString GetPlayerName(int32_t) override { return "Brenna"; }
  CPlayerClient* GetPlayerClient() override { return nullptr; }
  CUnit* GetClientUnit(int32_t key) override { return shown && shown->GetKey() == key ? shown : nullptr; }
  bool IsClientPaused() override { return false; }
  void SetCameraFixedPoint(bool) override {}
  void DrawWorld() override {}
  void StopSounds() override {}
  void ResumeTerrainSounds() override {}
  void SetTickLength(int32_t) override {}
  void ListNamedTexts(const char*, std::vector<CString>& out) override { out.clear(); }
  void GetPlayerItems(std::vector<CItem*>& out) override { out.clear(); }
  CParty* GetParty() override { return nullptr; }
  void GetZoneSize(float& w, float& h) override { w = h = 64; }
  CString GetZoneName() override { return "zone1"; }
  CString GetZoneMapPicture() override { return ""; }
  float GetHourOfDay() override { return 12; }
  int32_t GetFollowedKey() override { return -1; }
  void GetCameraGround(float& x, float& y, float& hx, float& hy) override {
    x = y = 32;
    hx = headingX;
    hy = headingY;
  }
  void GetMinimapObjects(std::vector<CUnit*>& seen, std::vector<Vec3>& lights, std::vector<Vec3>& exits,
                         std::vector<Vec3>& others) override {
    seen = units;
    lights.clear();
    exits.clear();
    others.clear();
  }
  std::vector<CUnit*> units;
  CUnit* shown = nullptr;
  bool network = false;
  float headingX = 0, headingY = 1;
};

// The interface owner on the renderer's device, the mission screen on top
// over the world.
CI3DScreenMission* PushMissionScreen(itest::CFakeHost& host, CMapWorld& world) {
  MakeInterface3D(&host);
  g_Interface3D->Create(g_Visualizator->GetDevice());
  SetMissionWorld(&world);
  g_InterfaceBlock.Clear();
  auto* mission = new CI3DScreenMission(g_Interface3D);
  g_Interface3D->PushScreen(mission, false, false);
  return mission;
}
void PopMissionScreen() {
  DestroyInterface3D();
  DestroyVisualizator();
  SetMissionWorld(nullptr);
}

// The figure alone on a black frame, unlit in white (with its texture, if any).
Image DrawAlone(CI3DFigure& figure) {
  figure.m_Flags |= CFigure::kUnlit;
  figure.m_UnlitDiffuse = 0xFFFFFFFFu;
  EXPECT_TRUE(g_Visualizator->BeginFrame());
  g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
  figure.Draw(g_Visualizator);
  EXPECT_TRUE(g_Visualizator->EndFrame());
  return Image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
}

class MissionPanelsPixels : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreatePixelRenderer(settings, 800, 600, settings.m_NearClipDistance, settings.m_FarClipDistance));
    g_Visualizator->SetClearColor(0xFF000000u);
    mission = PushMissionScreen(host, world);
  }
  void TearDown() override { PopMissionScreen(); }
  // The figure alone on a black frame, white all over.
  Image Draw(CI3DFigure& figure) {
    figure.m_pTexture = nullptr;
    return DrawAlone(figure);
  }

  CGameSettings settings;
  itest::CFakeHost host;
  CMapWorld world;
  CI3DScreenMission* mission = nullptr;
};

TEST_F(MissionPanelsPixels, TheMapPictureAndAUnitsMarkerAreDrawnWhereTheLayoutPutsThem) {
  CUnit beast;
  beast.m_Position = {40, 32, 0};  // 8 east of the centre: a quarter of the window's radius
  beast.PlaceOrientation(QuaternionFromAxisAngle({0, 0, 1}, 3.1415927f / 2));  // facing east
  world.units = {&beast};
  CI3DObjectMap& map = *mission->GetMap();
  map.m_SlideDirection = -1;
  map.m_SlideProgress = 0;
  map.m_SlideOffset = 0;
  map.Update();
  ASSERT_EQ(map.m_Markers.size(), 1u);
  CI3DFigure& markers = *map.m_Figures[CI3DObjectMap::kMarkers];
  const Image marked = Draw(markers);
  // The triangle points east from (720, 80): lit inside, dark beside it.
  EXPECT_TRUE(ColorNear(marked.At(721, 80), 0xFFFFFFFFu, 8)) << Hex(marked.At(721, 80));
  EXPECT_TRUE(ColorNear(marked.At(730, 80), 0xFF000000u, 8)) << Hex(marked.At(730, 80));
  EXPECT_TRUE(ColorNear(marked.At(700, 80), 0xFF000000u, 8)) << "nothing at the centre";

  CI3DFigure& picture = *map.m_Figures[CI3DObjectMap::kMapPicture];
  const Image fan = Draw(picture);
  // The whole zone fits the window at zoom 1: its disc is lit, the corners beyond 0.8 of the window not.
  EXPECT_TRUE(ColorNear(fan.At(700, 80), 0xFFFFFFFFu, 8)) << Hex(fan.At(700, 80));
  EXPECT_TRUE(ColorNear(fan.At(760, 80), 0xFFFFFFFFu, 8)) << Hex(fan.At(760, 80));
  EXPECT_TRUE(ColorNear(fan.At(775, 150), 0xFF000000u, 8)) << Hex(fan.At(775, 150));
}

// A unit whose model fills the whole screen white wherever it stands, and
// notes where it was put and how its part looked when it was drawn.
class CScreenFillingUnit : public CUnit {
 public:
  int Draw(void*) override {
    drawnAt = m_Position;
    drawnFlags = m_Flags;
    partFlags = m_Parts.empty() ? 0 : m_Parts[0]->m_Flags;
    partColour = m_Parts.empty() ? 0 : m_Parts[0]->m_UnlitDiffuse;
    ++draws;
    DrawWhiteScreen();
    return 1;
  }
  Vec3 drawnAt{0, 0, 0};
  uint32_t drawnFlags = 0, partFlags = 0, partColour = 0;
  int draws = 0;
};

TEST_F(MissionPanelsPixels, TheInformationPanelsPortraitStaysInItsWindowAndPutsTheUnitBack) {
  CUnitClientSpecific half;  // outlives the unit
  CFigure part;
  CScreenFillingUnit unit;
  unit.m_Key = 77;
  unit.SetHalf(&half);
  unit.m_Parts.push_back(&part);
  unit.PlacePosition({10, 20, 30});
  unit.m_Flags = 0x1;
  world.shown = &unit;
  CI3DObjectInfo& info = *mission->GetInfo();
  info.SetUnit(&unit);
  info.m_SlideProgress = 0;
  constexpr uint32_t kWhite = 0xFFFFFFFFu;
  struct SCase {
    int page, offset;
    bool portrait;
    uint32_t colour;
    int32_t inside, outside;  // a column in the window and one beside it
  } const cases[] = {
      {0, 0, true, kWhite, 100, 300}, {1, 0, true, 0xFF808080u, 170, 190}, {3, 0, true, 0xFF808080u, 60, 300},
      {2, 0, false, 0, 100, 300},     {0, 90, true, kWhite, 60, 150},  // slid halfway: the window went left with it
  };
  for (const SCase& c : cases) {
    info.m_Page = c.page;
    info.m_SlideOffset = c.offset;
    unit.draws = 0;
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    info.Draw();
    EXPECT_TRUE(g_Visualizator->EndFrame());
    const Image image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
    EXPECT_EQ(unit.draws, c.portrait ? 1 : 0) << c.page;
    EXPECT_EQ(ColorNear(image.At(uint32_t(c.inside), 120), kWhite, 8), c.portrait)
        << c.page << " " << Hex(image.At(uint32_t(c.inside), 120));
    for (const uint32_t y : {120u, 400u})
      EXPECT_FALSE(ColorNear(image.At(uint32_t(c.outside), y), kWhite, 8)) << c.page << " beside the window at " << y;
    EXPECT_FALSE(ColorNear(image.At(100, 300), kWhite, 8)) << c.page << " below the window";
    if (!c.portrait) continue;
    EXPECT_NEAR(unit.drawnAt.z, 9.0f, 1e-5f);
    EXPECT_NEAR(unit.drawnAt.x, ((100.0f - float(c.offset)) * 0.0025f - 1.0f) * CI3DFigure::kHalfWidth * 9.0f, 1e-4f);
    EXPECT_EQ(unit.drawnFlags, 0x1u | kObjNoEdgeFade);
    EXPECT_EQ(unit.partFlags & CFigure::kUnlit, CFigure::kUnlit);
    EXPECT_EQ(unit.partColour, c.colour) << c.page;
    EXPECT_TRUE(unit.m_Position.x == 10 && unit.m_Position.y == 20 && unit.m_Position.z == 30) << "put back";
    EXPECT_EQ(unit.m_Flags, 0x1u);
    EXPECT_EQ(part.m_Flags & CFigure::kUnlit, 0u);
  }
  unit.m_Parts.clear();
  unit.SetHalf(static_cast<CUnitSpecific*>(nullptr));
  world.shown = nullptr;
}

// The rows of column x lit by the last draw: the first and one past the last.
std::pair<uint32_t, uint32_t> LitRows(const Image& image, uint32_t x) {
  uint32_t first = image.height, end = 0;
  for (uint32_t y = 0; y < image.height; ++y)
    if ((image.At(x, y) & 0xFFFFFF) != 0) {
      first = std::min(first, y);
      end = y + 1;
    }
  return {first, end};
}

// The size ruler beside the portrait stands on the window's foot, 220 rows
// for a zoom of 15 and fewer for a bigger unit: a rat and a dragon differ.
TEST_F(MissionPanelsPixels, TheSizeGaugeShrinksWithThePortraitsZoomOnItsFoot) {
  CUnitDatabase units;
  units.kinds.emplace_back().name = "beast";
  for (const float zoom : {15.0f, 30.0f, 60.0f}) {
    SUnitPrototype& prototype = units.prototypes.emplace_back();
    prototype.name = "size " + std::to_string(int(zoom));
    prototype.kindName = "beast";
    prototype.portraitSize = zoom;
  }
  CUnitDatabaseScope scope(units);
  CUnit unit;
  unit.m_Key = 77;
  world.shown = &unit;
  CI3DObjectInfo& info = *mission->GetInfo();
  info.SetUnit(&unit);
  info.m_SlideProgress = 0;
  info.m_SlideOffset = 0;
  info.m_Page = 0;
  for (int32_t index = 0; index < 3; ++index) {
    unit.SetUserWord(index);
    float size = 0, height = 0;
    CI3DObjectInfo::PortraitScale(unit, size, height);
    SCOPED_TRACE(size);
    ASSERT_GT(size, 0.0f);
    info.Draw();
    CI3DFigure& gauge = *info.m_Figures[8];
    ASSERT_TRUE(gauge.m_Visible);
    const auto [top, end] = LitRows(Draw(gauge), 22);
    const float rows = std::min(220.0f * 15.0f / size, 220.0f);
    EXPECT_NEAR(float(end), 220.0f, 1.5f) << "on the window's foot";
    EXPECT_NEAR(float(end - top), rows, 2.0f);
  }
  unit.SetUserWord(-1);
  world.shown = nullptr;
}

// While the mouse drags, the rectangle stands over the world in dark grey,
// one pixel wide, and goes with the drag.
TEST_F(MissionPanelsPixels, ADragDrawsItsRectangleOverTheWorld) {
  const auto frame = [this] {
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    mission->Draw();
    EXPECT_TRUE(g_Visualizator->EndFrame());
    return Image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
  };
  // The grey of the nearest pixel of the edge within one of the point.
  const auto edge = [](const Image& image, uint32_t x, uint32_t y, bool vertical) {
    uint32_t best = 0;
    for (uint32_t d = 0; d < 3; ++d) {
      const uint32_t c = vertical ? image.At(x + d - 1, y) : image.At(x, y + d - 1);
      best = std::max(best, c & 0xFF);
    }
    return best;
  };
  mission->m_Dragging = 1;
  mission->m_DragRect = {300, 250, 500, 350};
  const Image dragging = frame();
  for (const auto& [x, y, vertical] : {std::tuple{300u, 300u, true}, std::tuple{500u, 300u, true},
                                       std::tuple{400u, 250u, false}, std::tuple{400u, 350u, false}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_NEAR(int(edge(dragging, x, y, vertical)), 64, 8);
  }
  EXPECT_EQ(dragging.At(400, 300) & 0xFFFFFF, 0u) << "only the outline";
  EXPECT_EQ(dragging.At(303, 300) & 0xFFFFFF, 0u) << "one pixel wide";
  mission->m_Dragging = 0;
  const Image released = frame();
  EXPECT_EQ(edge(released, 300, 300, true), 0u) << "no drag, no rectangle";
}

TEST_F(MissionPanelsPixels, TheHeadingArrowPointsWhereTheCameraLooks) {
  CI3DObjectMap& map = *mission->GetMap();
  CI3DFigure& heading = *map.m_Figures[CI3DObjectMap::kHeading];
  // The arrow's head is narrow at its tip and wide at its foot: a point 4
  // beside the middle line 4 from the centre is lit only on the foot's side.
  const struct {
    float hx, hy;
    int litX, litY, darkX, darkY;
  } cases[] = {
      {0, 1, 696, 84, 696, 76},   // north: the tip up
      {0, 0, 696, 84, 696, 76},   // straight down: north
      {0, -1, 696, 76, 696, 84},  // south: the tip down
      {1, 0, 696, 76, 704, 76},   // east: the tip right
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hx) + "," + std::to_string(c.hy));
    world.headingX = c.hx;
    world.headingY = c.hy;
    map.Update();
    const Image image = Draw(heading);
    EXPECT_TRUE(ColorNear(image.At(c.litX, c.litY), 0xFFFFFFFFu, 8)) << Hex(image.At(c.litX, c.litY));
    EXPECT_TRUE(ColorNear(image.At(c.darkX, c.darkY), 0xFF000000u, 8)) << Hex(image.At(c.darkX, c.darkY));
  }
}

TEST_F(MissionPanelsPixels, AnArrowWithoutItsModelStillShows) {
  CI3DObjectMap& map = *mission->GetMap();
  CI3DFigure& heading = *map.m_Figures[CI3DObjectMap::kHeading];
  heading.PlaceOrientation({1, 0, 0, 0});
  const Image image = Draw(heading);
  EXPECT_TRUE(ColorNear(image.At(700, 80), 0xFFFFFFFFu, 8)) << Hex(image.At(700, 80));
}

// A picture whose every pixel tells where it lies and, by its blue, which
// picture it is.
std::vector<uint32_t> Gradient(uint32_t side, uint32_t blue) {
  std::vector<uint32_t> argb;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x)
      argb.push_back(0xFF000000u | (256 * x / side) << 16 | (256 * y / side) << 8 | blue);
  return argb;
}

// The 1-5-5-5 texels of the texture at the points.
std::vector<uint16_t> Texels(CTexture* texture, const std::vector<std::pair<int, int>>& points) {
  std::vector<uint16_t> out;
  plat::SurfaceDesc desc;
  if (!texture || !texture->Lock(&desc)) return out;
  for (const auto& [x, y] : points) {
    const auto* row = static_cast<const uint8_t*>(desc.pixels) + ptrdiff_t(y) * desc.pitch;
    out.push_back(uint16_t(row[2 * x] | row[2 * x + 1] << 8));
  }
  EXPECT_TRUE(texture->Unlock());
  return out;
}

const std::vector<uint16_t> kWhite = {0xFFFF, 0xFFFF, 0xFFFF};

// The mission screen and its panels in a client world whose texture archive
// holds a few pictures and the sample's interface sheets.
class PanelPictures : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(client.ok);
    ASSERT_TRUE(CreatePixelRenderer(settings, 800, 600, settings.m_NearClipDistance, settings.m_FarClipDistance));
    g_WorldClient.CreateOverlays(g_Visualizator->GetDevice());
    CResWriter archive;
    for (const auto& [name, side, blue] : kPictures) {
      const std::vector<uint8_t> mmp = WritePackedTexture(int32_t(side), int32_t(side), Gradient(side, blue), true);
      archive.Add((CString(name) + ".mmp").c_str(), mmp.data(), mmp.size());
    }
    AddSampleInterfaceArt(archive);
    ASSERT_TRUE(archive.WriteFile("res/pictures.res"));
    ASSERT_TRUE(g_WorldClient.GetTextureManager()->OpenArchive("res\\pictures.res"));
    mission = PushMissionScreen(host, world);
  }
  void TearDown() override { PopMissionScreen(); }

  // A hero of key 101 with hit points and mana, in the mission's faces.
  void ShowHero(CUnit& hero) {
    hero.m_Key = 101;
    hero.m_Stats.hitPoints = hero.m_Stats.maxHitPoints = 10;
    hero.m_Stats.mana = hero.m_Stats.maxMana = 10;
    mission->OnUnitAppeared(&hero);
  }

  // The picture's corners and a middle point as they land with its top left at (x, y).
  static std::vector<uint16_t> Expected(uint32_t side, uint32_t blue) {
    const std::vector<uint32_t> argb = Gradient(side, blue);
    const uint32_t last = side - 1;
    return {ArgbTo1555(argb[0]), ArgbTo1555(argb[last * side + last]), ArgbTo1555(argb[(side / 2) * side + last / 2])};
  }
  static std::vector<std::pair<int, int>> Points(int x, int y, int width, int height) {
    return {{x, y}, {x + width - 1, y + height - 1}, {x + (width - 1) / 2, y + height / 2}};
  }

  struct SPictureFile {
    const char* name;
    uint32_t side, blue;
  };
  static constexpr SPictureFile kPictures[] = {{"skill0011", 64, 0x20},
                                               {"face00", 128, 0x40},
                                               {"face00b", 128, 0x60},
                                               {"quitem0009", 64, 0x80},
                                               {"facef03", 128, 0xA0}};

  CClientWorldFixture client;
  CGameSettings settings;
  itest::CFakeHost host;
  CMapWorld world;
  CI3DScreenMission* mission = nullptr;
};

TEST_F(PanelPictures, TheSkillButtonsPicturesLandInTheirCellsAndAMissingOneIsWhite) {
  CUnit hero;
  hero.m_Key = 101;
  mission->GetSkills()->SetUnit(&hero, true);
  CTexture* texture = mission->GetPanelTexture(1);
  ASSERT_NE(texture, nullptr);
  // Follow ("skill0011") in cell 0, science ("skill0009", not in the archive) in cell 1 below it.
  EXPECT_EQ(Texels(texture, Points(0, 0, 64, 64)), Expected(64, 0x20));
  EXPECT_EQ(Texels(texture, Points(0, 64, 64, 64)), kWhite);
  const std::vector<uint16_t> beside = Texels(texture, {{64, 0}, {0, 128}});
  ASSERT_EQ(beside.size(), 2u);
  for (uint16_t texel : beside) EXPECT_NE(texel, 0xFFFF) << "the cells end where they should";
}

TEST_F(PanelPictures, AFacesVariantReplacesItsPictureAndAMissingVariantBringsBackThePlainOne) {
  CUnit hero;
  hero.SetUserWord(-1);  // of no prototype, whatever units database an earlier test left: the plain picture names
  ShowHero(hero);
  CI3DObjectFaces& faces = *mission->GetFaces();
  ASSERT_EQ(faces.m_Faces.size(), 1u);
  EXPECT_EQ(faces.m_Faces[0].picture, "face00");
  CI3DFigure* head = faces.FaceFigure(0, CI3DObjectFaces::kHead);
  ASSERT_NE(head, nullptr);
  CTexture* pictures = head->m_pTexture;
  ASSERT_NE(pictures, nullptr);
  const auto cell = Points(0, 0, 128, 128);
  EXPECT_EQ(Texels(pictures, cell), Expected(128, 0x40));
  // No mana left: the "b" picture.
  hero.m_Stats.mana = 0;
  faces.Update();
  EXPECT_EQ(faces.m_Faces[0].variant, 3);
  EXPECT_EQ(Texels(pictures, cell), Expected(128, 0x60));
  // An expression whose "a" picture is missing: the plain one again, not white.
  faces.m_Faces[0].expression = 1;
  faces.m_Faces[0].expressionTime = 0;
  faces.Update();
  EXPECT_EQ(faces.m_Faces[0].variant, 1);
  EXPECT_EQ(Texels(pictures, cell), Expected(128, 0x40));
  mission->OnUnitDisappeared(&hero);
}

// In a network game a player whose hero the client world does not hold
// shows the face of the prototype its hero record names, in the middle build.
TEST_F(PanelPictures, AnotherPlayersFaceShowsTheHeadAndPictureOfItsHeroRecord) {
  CUnitDatabaseScope scope(HeroineUnits());
  world.network = true;
  mission->m_SessionOthers = {7};
  CI3DObjectFaces& faces = *mission->GetFaces();
  faces.Rebuild(false);
  ASSERT_EQ(faces.m_Faces.size(), 1u);
  const SFaceEntry& face = faces.m_Faces[0];
  EXPECT_TRUE(face.otherPlayer);
  EXPECT_EQ(face.head, "infaunhufeme2face");
  EXPECT_EQ(face.picture, "facef03");
  CI3DFigure* head = faces.FaceFigure(0, CI3DObjectFaces::kHead);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(Texels(head->m_pTexture, Points(0, 0, 128, 128)), Expected(128, 0xA0)) << "not a blank picture";
  mission->m_SessionOthers.clear();
  world.network = false;
}

TEST_F(PanelPictures, TheTownsFacesFillTheQuartersOfTheirTexturesFourToATexture) {
  CI3DBaseFaces faces(g_Interface3D);
  const char* const pictures[] = {"face00", "face-missing", "face00b", "face00", "face00b"};
  for (const char* picture : pictures) faces.AddFace("", picture);
  ASSERT_EQ(faces.TextureCount(), 2);
  CTexture* second = faces.FaceSheet();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(faces.m_Textures.size(), 2u);
  CTexture* first = faces.m_Textures[0];
  ASSERT_NE(first, second);
  EXPECT_EQ(Texels(first, Points(0, 0, 128, 128)), Expected(128, 0x40));
  EXPECT_EQ(Texels(first, Points(128, 0, 128, 128)), kWhite);
  EXPECT_EQ(Texels(first, Points(0, 128, 128, 128)), Expected(128, 0x60));
  EXPECT_EQ(Texels(first, Points(128, 128, 128, 128)), Expected(128, 0x40));
  EXPECT_EQ(Texels(second, Points(0, 0, 128, 128)), Expected(128, 0x60));
  EXPECT_NE(Texels(second, Points(128, 128, 128, 128)), Expected(128, 0x60)) << "only the fifth face's quarter";
}

// The output's page buttons and a face's bars are cut from "battle00" where
// their tables say.
TEST_F(PanelPictures, TheOutputsPageButtonsAndTheFacesBarsShowTheirRectanglesOfTheBattleSheet) {
  CUnit hero;
  ShowHero(hero);
  CI3DObjectOutput& output = *mission->GetOutput();
  output.Build(0, 0);  // open: the buttons stand at the top edge
  CI3DObjectFaces& faces = *mission->GetFaces();
  ExpectSheetColours({
      {"page 0", output.m_Figures[CI3DObjectOutput::kPage0], "battle00", {2, 128, 32, 148}},
      {"page 1", output.m_Figures[CI3DObjectOutput::kPage1], "battle00", {2, 150, 32, 170}},
      {"hit points", faces.FaceFigure(0, CI3DObjectFaces::kHitBar), "battle00", {9, 9, 73, 22}},
      {"mana", faces.FaceFigure(0, CI3DObjectFaces::kManaBar), "battle00", {9, 35, 73, 48}},
  });
  mission->OnUnitDisappeared(&hero);
}

// A scroll bar's track, thumb and arrows (one of them upside down).
TEST_F(PanelPictures, AScrollBarsPiecesShowTheirRectanglesOfItsSheet) {
  auto* bar = new CI3DScrollBar(g_Interface3D, 100, 100, 300, 500, 3.0f, 10, 1.0f);
  mission->AddChild(bar);
  ExpectSheetColours({
      {"track", bar->m_Figures[CI3DScrollBar::kTrack], "Scrollbar", {8, 4, 32, 252}},
      {"thumb", bar->m_Figures[CI3DScrollBar::kThumb], "Scrollbar", {40, 8, 80, 120}},
      {"decrease", bar->m_Figures[CI3DScrollBar::kDecrease], "Scrollbar", {40, 176, 80, 128}},
      {"increase", bar->m_Figures[CI3DScrollBar::kIncrease], "Scrollbar", {40, 128, 80, 176}},
  });
}

// The figure drawn alone, unlit in white with its texture: the picture's
// gradient (red grows to the right, green downwards) read on each side of
// its middle tells whether it shows upright and unmirrored.
void ExpectUpright(CI3DFigure& figure, int reach) {
  figure.m_Visible = 1;
  const Image image = DrawAlone(figure);
  float x = 0, y = 0, depth = 0;
  figure.GetScreenPosition(x, y, depth);
  const uint32_t cx = uint32_t(std::lround(x)), cy = uint32_t(std::lround(y));
  const auto red = [&](uint32_t px, uint32_t py) { return (image.At(px, py) >> 16) & 0xFF; };
  const auto green = [&](uint32_t px, uint32_t py) { return (image.At(px, py) >> 8) & 0xFF; };
  const uint32_t r = uint32_t(reach);
  EXPECT_NE(image.At(cx, cy) & 0xFFFFFF, 0u) << "drawn at its place";
  EXPECT_LT(green(cx, cy - r) + 8, green(cx, cy + r)) << "the picture's top at the top";
  EXPECT_LT(red(cx - r, cy) + 8, red(cx + r, cy)) << "the picture's left at the left";
}

// A town face of the head model (none when empty) over "face00".
void ExpectTownFaceUpright(const char* head, const char* trace) {
  CI3DBaseFaces faces(g_Interface3D);
  faces.AddFace(head, "face00");
  ASSERT_EQ(faces.m_Figures.size(), 1u);
  SCOPED_TRACE(trace);
  ExpectUpright(*faces.m_Figures[0], 12);
}

// The sample's own models over the panels' pictures: the head of a face and
// the plate of a skill's button show their pictures the right way up.
TEST_F(PanelPictures, TheSamplesHeadAndButtonModelsShowTheirPicturesUpright) {
  CResWriter models;
  ASSERT_TRUE(AddSampleInterfaceFigures(models));
  ASSERT_TRUE(models.WriteFile("res/models.res"));
  ASSERT_TRUE(g_WorldClient.GetFigureManager()->OpenArchive("res\\models.res"));
  ExpectTownFaceUpright("infahumanme1face", "head");
  CUnit hero;
  hero.m_Key = 101;
  mission->GetSkills()->SetUnit(&hero, true);
  CI3DObjectSkills& skills = *mission->GetSkills();
  ASSERT_FALSE(skills.m_Figures.empty());
  SCOPED_TRACE("skill button");
  ExpectUpright(*skills.m_Figures[0], 8);
}

// Without its head model a face shows its picture, upright, on a flat quad:
// in the town's strip and among the mission's faces.
TEST_F(PanelPictures, AFaceWithoutItsHeadModelShowsItsPictureUpright) {
  ExpectTownFaceUpright("", "town");
  CUnit hero;
  hero.SetUserWord(-1);  // of no prototype: no head model of that name
  ShowHero(hero);
  CI3DFigure* head = mission->GetFaces()->FaceFigure(0, CI3DObjectFaces::kHead);
  ASSERT_NE(head, nullptr);
  {
    SCOPED_TRACE("mission");
    ExpectUpright(*head, 12);
  }
  mission->OnUnitDisappeared(&hero);
}

TEST_F(PanelPictures, ATownFacesHeadIsShrunkAndTurnedAsTheMissionShowsHeads) {
  CMeshBuilder mesh;
  mesh.Box({-1, -1, -1}, {1, 1, 1});
  SFigDesc desc;
  ASSERT_TRUE(mesh.Build(desc));
  const std::vector<uint8_t> fig = BuildFigFile(desc);
  CResWriter archive;
  archive.Add("infaunhumame1face.fig", fig.data(), fig.size());
  ASSERT_TRUE(archive.WriteFile("res/heads.res"));
  ASSERT_TRUE(g_WorldClient.GetFigureManager()->OpenArchive("res\\heads.res"));
  CI3DBaseFaces faces(g_Interface3D);
  faces.AddFace("infaunhumame1face", "face00");
  ASSERT_EQ(faces.m_Figures.size(), 1u);
  const CI3DFigure& head = *faces.m_Figures[0];
  EXPECT_FLOAT_EQ(head.GetScale(), 0.3f);
  const float half = 3.2986722f / 2;
  EXPECT_NEAR(head.m_LocalOrientation.w, std::cos(half), 1e-6f);
  EXPECT_NEAR(head.m_LocalOrientation.x, std::sin(half), 1e-6f);
  EXPECT_EQ(head.m_LocalOrientation.y, 0.0f);
  float x = 0, y = 0, depth = 0;
  head.GetScreenPosition(x, y, depth);
  EXPECT_NEAR(x, 744 + 28, 1e-3f);
  EXPECT_NEAR(y, 32, 1e-3f);
}

TEST_F(PanelPictures, ABriefingsQuestItemShowsItsShapesPictureInATextureOfItsOwn) {
  struct SRestore {
    CItemDatabase saved = g_ItemDatabase;
    ~SRestore() { g_ItemDatabase = saved; }
  } restore;
  g_ItemDatabase.Reset();
  g_ItemDatabase.questItems.records.resize(1);
  g_ItemDatabase.questItems.records[0].name = "old key";
  g_ItemDatabase.questItems.records[0].model = 9;
  g_ItemDatabase.questItems.RebuildNames();
  {
    CI3DScreenBase town(g_Interface3D);
    town.ShowActor("Old_Key", 3);  // read as the database reads names
    ASSERT_EQ(town.m_Pictures.size(), 1u);
    CTexture* texture = town.m_Pictures[0].texture;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Texels(texture, Points(0, 192, 64, 64)), Expected(64, 0x80));
    // Shown again, it replaces itself; hidden, its texture goes too.
    town.ShowActor("Old_Key", 4);
    EXPECT_EQ(town.m_Pictures.size(), 1u);
    EXPECT_EQ(town.m_Textures.size(), 1u);
    town.HideActor("Old_Key", false, false);
    EXPECT_TRUE(town.m_Pictures.empty());
    EXPECT_TRUE(town.m_Textures.empty());
    // A name that is no item shape keeps only the slot's panel.
    town.ShowActor("no_such_thing", 2);
    ASSERT_EQ(town.m_Pictures.size(), 1u);
    EXPECT_EQ(town.m_Pictures[0].texture, nullptr);
    EXPECT_NE(town.m_Pictures[0].back, nullptr);
  }
}

// The sample's item pictures and plates in the client world's archives,
// and its network game's rule databases (put back afterwards).
class ItemPanelPictures : public PanelPictures {
 protected:
  void SetUp() override {
    PanelPictures::SetUp();
    CResWriter pictures, models;
    AddSampleItemPictures(pictures);
    ASSERT_TRUE(pictures.WriteFile("res/items.res"));
    ASSERT_TRUE(g_WorldClient.GetTextureManager()->OpenArchive("res\\items.res"));
    ASSERT_TRUE(AddSampleInterfaceFigures(models));
    ASSERT_TRUE(models.WriteFile("res/models.res"));
    ASSERT_TRUE(g_WorldClient.GetFigureManager()->OpenArchive("res\\models.res"));
    ReadSpells(SampleSpells().Build());
    ReadItems(SampleNetworkItems().Build());
    party.Init();
  }
  void TearDown() override {
    party.Clear(true);
    g_SpellDatabase = savedSpells;
    g_ItemDatabase = savedItems;
    PanelPictures::TearDown();
  }
  CSpellDatabase savedSpells = g_SpellDatabase;
  CItemDatabase savedItems = g_ItemDatabase;
  CParty party;
};

// The potion drawn by an item panel: its plate shows the potion's own
// colour at the item's place, and nothing of it reaches past its cell.
TEST_F(ItemPanelPictures, ThePotionsPictureShowsWhereAnItemPanelDrawsIt) {
  CSmartPtr<CItem> potion = party.m_ItemManager->CreateItem("healing potion");
  ASSERT_NE(potion.Get(), nullptr);
  ASSERT_EQ(potion->GetPictureName(), "qitem0002");
  uint32_t colour = 0;
  for (const SSampleItemPicture& picture : SampleItemPictures())
    if (potion->GetPictureName() == picture.name) colour = picture.colour;
  ASSERT_NE(colour, 0u);
  itest::CFixtureItemScreen screen(g_Interface3D);
  EXPECT_TRUE(g_Visualizator->BeginFrame());
  g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
  screen.DrawItem(g_Visualizator, {potion.Get(), 300, 200, 6.0f, 100.0f, kPanelInventory});
  EXPECT_TRUE(g_Visualizator->EndFrame());
  const Image image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
  EXPECT_TRUE(ColorNear(image.At(300, 200), colour, 12)) << Hex(image.At(300, 200));
  for (const auto& [x, y] : {std::pair<uint32_t, uint32_t>{340, 200}, {300, 240}, {500, 400}})
    EXPECT_FALSE(ColorNear(image.At(x, y), colour, 12)) << x << "," << y;
}

// What an item panel cannot show is named on the graphics channel: a
// figure or a picture that is missing, and a picture that cannot be read.
TEST_F(ItemPanelPictures, AMissingFigureOrPictureAndAnUnreadablePictureAreNamedInTheLog) {
  CResWriter broken;
  const char junk[] = "not a picture";
  broken.Add("broken.mmp", junk, sizeof junk);
  ASSERT_TRUE(broken.WriteFile("res/broken.res"));
  ASSERT_TRUE(g_WorldClient.GetTextureManager()->OpenArchive("res\\broken.res"));
  const int32_t mask = g_LogFilterMask;
  g_LogFilterMask |= 4;  // the graphics channel
  std::string log;
  const ConsolePrintSink previous = SetConsolePrintSink([&](const CString& text) { log += text.c_str(); });
  struct SCase {
    bool figure;
    const char* name;
    const char* line;  // empty: none
  } const cases[] = {
      {true, "initqi2item", ""},
      {true, "initqi9item", "Interface figure \"initqi9item\" is missing."},
      {false, "qitem0002", ""},
      {false, "qitem0009", "Interface picture \"qitem0009\" is missing."},
      {false, "broken", "Interface picture \"broken\" cannot be read."},
  };
  for (const SCase& c : cases) {
    log.clear();
    CGameBase* made = c.figure ? static_cast<CGameBase*>(GetFigureOrPlaceholder(c.name))
                               : static_cast<CGameBase*>(LoadPictureTexture(c.name));
    EXPECT_NE(made, nullptr) << c.name << ": a placeholder or a white picture";
    ReleaseCachedObject(made);
    if (*c.line)
      EXPECT_NE(log.find(c.line), std::string::npos) << c.name << "\n" << log;
    else
      EXPECT_EQ(log.find(c.name), std::string::npos) << c.name << "\n" << log;
  }
  SetConsolePrintSink(previous);
  g_LogFilterMask = mask;
}

}  // namespace
