// The camera, debug and system-keys handlers on a screen of a fresh owner:
// drags, border scrolling, camera keys with and without Ctrl, the wheel and
// cancel against the camera's requested motion, computed the way the
// handler's formulas read.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/GameSettings.h"
#include "interface/I3DCursor.h"
#include "interface/I3DHandlers.h"
#include "render/Camera.h"
#include "tests/interface/InterfaceHarness.h"
#include "net/Player.h"
#include "net/PlayerPackets.h"
#include "objects/Object3D.h"
#include "objects/Unit.h"
#include "tests/world/ClientWorldFixture.h"
#include "world/GameSession.h"

namespace {

using itest::CProbeWidget;
using itest::InterfaceTest;

// Stands in for the system pointer. The tests write x and y to move it, and the cursor writes the
// same fields when it places the pointer, so a test can read back where it was put.
class CFakePointer : public ICursorPointer {
 public:
  int x = 0, y = 0;
  bool GetPosition(int& px, int& py) override {
    px = x, py = y;
    return true;
  }
  void SetPosition(int px, int py) override { x = px, y = py; }
};

constexpr int kUpScan = 0x48, kLeftScan = 0x4B, kZoomInScan = 0x49, kView1Scan = 0x3B;

// Runs real input through owner, screen and handler, with a camera and settings the fixture owns.
// Nothing advances the camera between input and check, so the tests read the motion requested by
// the last event.
class CameraHandlerTest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    settings.m_CameraDefaultScrollSpeed = 2.0f;
    settings.m_CameraDefaultScrollPowerMouse = 3.0f;
    settings.m_CameraDefaultScrollPowerKeyboard = 0.5f;
    settings.m_CameraDefaultRotateSpeed = 1.5f;
    settings.m_CameraDefaultRotatePowerMouse = 2.0f;
    settings.m_CameraDefaultRotatePowerKeyboard = 0.25f;
    settings.m_CameraDefaultPitchSpeed = 0.75f;
    settings.m_CameraDefaultPitchPowerMouse = 1.25f;
    settings.m_CameraDefaultPitchPowerKeyboard = 0.5f;
    settings.m_CameraDefaultZoomSpeed = 1.0f;
    settings.m_CameraDefaultZoomPowerMouse = 2.0f;
    settings.m_CameraDefaultZoomPowerKeyboard = 0.4f;
    settings.m_CameraFlipXAxis = 1.0f;
    // The negative Y flip puts a minus sign into the mouse tilt, so a formula that ignored the
    // setting would fail the drag test.
    settings.m_CameraFlipYAxis = -1.0f;
    settings.m_CameraBorderScrollArea = 10;
    host.bindings = {{kUpScan, CI3DHandlerNewCamera::kCameraUp},
                     {kLeftScan, CI3DHandlerNewCamera::kCameraLeft},
                     {kZoomInScan, CI3DHandlerNewCamera::kCameraZoomIn},
                     {kView1Scan, CI3DHandlerNewCamera::kFirstView}};
    // A clock that stands still keeps elapsed time out of the cursor's behaviour.
    cursor.m_Clock = [] { return 0u; };
    cursor.m_pPointer = &pointer;
    cursor.Init(nullptr, 1, false);
    // Large enough for the drag test, which uses a 1600 by 1200 screen.
    cursor.m_ScreenRect = {0, 0, 1600, 1200};
    cursor.AddShape(std::make_unique<SCursorShape>());
    cursor.StartThread();
    // The global borrows a fixture member, so TearDown has to clear it before that member dies.
    g_Cursor = &cursor;
    // Handler, screen and widget are handed over as raw pointers. The screen destroys its handlers
    // and children, so the fixture keeps these only to look at and must not delete them.
    handler = new CI3DHandlerNewCamera(&owner());
    handler->m_pCamera = &camera;
    handler->m_pSettings = &settings;
    screen = Screen("mission");
    screen->AddHandler(handler);
    widget = new CProbeWidget(&owner(), "panel", {0, 0, 800, 600});
    screen->AddChild(widget);
    owner().PushScreen(screen, false, false);
  }
  void TearDown() override {
    // The interface goes first, while g_Cursor still points to a live cursor.
    InterfaceTest::TearDown();
    g_Cursor = nullptr;
  }
  // The pointer moves; the cursor sums the motion at its next update, and the
  // window's move message follows.
  void MovePointer(int dx, int dy) {
    pointer.x += dx, pointer.y += dy;
    // The cursor has to update before the message is sent. The message carries the cursor's own
    // position, not the pointer's, because the two part while the cursor is pinned in a drag.
    cursor.UpdatePosition();
    owner().OnMouseMove(0, cursor.m_LastX, cursor.m_LastY);
  }
  // The virtual key is 0 for both directions, so only the scan code can identify the key. On
  // release, 0xC000 sets the two high bits that a Windows key-up message carries above the scan
  // code.
  void Key(bool down, int scan) {
    if (down)
      owner().OnKeyDown(0, 1, scan);
    else
      owner().OnKeyUp(0, 1, scan | 0xC000);
  }
  // Lets a fresh camera turn the two amounts into a request, so the tests check what the handler
  // passes to Scroll without repeating the camera's own mathematics.
  Vec3 ScrollOf(float dx, float dy) {
    CCamera reference;
    reference.Scroll(dx, dy);
    return reference.m_ScrollRequested;
  }
  // Compares floats exactly. The expected values must therefore be computed with the same factors
  // in the same order as the handler, which is why some tests keep terms such as 0.0f * 1.0f.
  static void ExpectVec(const Vec3& a, const Vec3& b) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
  }

  CGameSettings settings;
  CCamera camera;
  CI3DCursor cursor;
  CFakePointer pointer;
  CI3DHandlerNewCamera* handler = nullptr;
  itest::CProbeScreen* screen = nullptr;
  CProbeWidget* widget = nullptr;
};

TEST_F(CameraHandlerTest, ARightDragTurnsSidewaysTiltsOnceItGoesUpOrDownAndPutsThePointerBack) {
  // Twice the layout: motion halves in layout units.
  owner().SetScreenSize(1600, 1200);
  pointer.x = 700, pointer.y = 500;
  // Lets the cursor take up the starting point before the button goes down, so that this jump does
  // not count as drag motion.
  cursor.UpdatePosition();
  owner().OnRButtonDown(0, 700, 500);
  EXPECT_EQ(handler->m_Dragging, 1);
  EXPECT_EQ(cursor.m_Relative, 1) << "the pointer is pinned while dragging";

  MovePointer(80, 10);  // 40, 5 layout units
  // The product is 40 * 0.0025 = 0.1, times power 2 and speed 1.5 = 0.3, times flip 1 and 10 = 3.
  const float turn = 40.0f * 0.0025f * 2.0f * 1.5f * 1.0f * 10.0f;
  EXPECT_EQ(camera.m_Turn.requested, turn);
  EXPECT_EQ(camera.m_Tilt.requested, 0.0f) << "a sideways drag does not tilt";
  EXPECT_EQ(host.cursorShapes.back(), CI3DHandlerNewCamera::kShapeCamera);
  int dx = 0, dy = 0;
  cursor.GetRelativeDelta(dx, dy);
  EXPECT_EQ(dx, 0) << "the motion is consumed";

  MovePointer(20, 60);  // 10, 30: more vertical
  // Here 30 * 0.0033333334 is about 0.1, times 500 is 50, and 1.25 * 0.75 * -1 brings it to about
  // -46.875.
  const float tilt = 1.25f * 0.75f * -1.0f * 30.0f * 0.0033333334f * 500.0f;
  EXPECT_EQ(camera.m_Tilt.requested, tilt);
  MovePointer(80, 4);  // sideways again, but the camera is tilting now
  // The move is 40 by 2 layout units, as sideways as the first one, yet it tilts by about -3.125.
  // Once a drag has begun to tilt, it goes on tilting until the button is released.
  EXPECT_EQ(camera.m_Tilt.requested, 1.25f * 0.75f * -1.0f * 2.0f * 0.0033333334f * 500.0f);

  // The software cursor stayed at the pinned point; the system pointer is put there.
  pointer.x = 1234, pointer.y = 55;
  // The message's 0, 0 and the pointer's 1234, 55 both differ from the pinned point, so the checks
  // below pass only if the pointer is restored from the cursor's last position.
  owner().OnRButtonUp(0, 0, 0);
  EXPECT_EQ(handler->m_Dragging, 0);
  EXPECT_EQ(camera.m_Turn.requested, 0.0f);
  EXPECT_EQ(camera.m_Tilt.requested, 0.0f);
  ExpectVec(camera.m_ScrollRequested, ScrollOf(0, 0));
  EXPECT_EQ(cursor.m_Relative, 0);
  EXPECT_EQ(pointer.x, cursor.m_LastX);
  EXPECT_EQ(pointer.y, cursor.m_LastY);
}

TEST_F(CameraHandlerTest, ACtrlDragScrollsByTheMouseScrollPower) {
  owner().OnKeyDown(17, 1, 0x1D);
  pointer.x = 400, pointer.y = 300;
  cursor.UpdatePosition();
  owner().OnRButtonDown(0, 400, 300);
  // The screen size is not changed here, so pixels count as layout units without halving.
  MovePointer(-20, 12);
  const float scrollMouse = 3.0f * 2.0f;
  // With power 3 times speed 2 = 6, the move asks for -20 * 0.0025 * 6 = -0.3 across and 12 *
  // 0.0033333334 * 6 = about 0.24 down.
  ExpectVec(camera.m_ScrollRequested, ScrollOf(-20.0f * 0.0025f * scrollMouse, 12.0f * 0.0033333334f * scrollMouse));
  EXPECT_EQ(camera.m_Turn.requested, 0.0f);
}

TEST_F(CameraHandlerTest, BorderScrollingSetsTheEdgeShapesAndAddsHeldKeysWithoutCtrl) {
  // A point, the cursor shape expected there and the signs of the scroll. Shapes 5 to 12 run
  // clockwise from the top edge to the top left corner, and 0 is the middle.
  struct SCase {
    int x, y, shape;
    float sx, sy;
  };
  const SCase cases[] = {
      {5, 5, 12, -1, -1},  {400, 5, 5, 0, -1},  {795, 5, 6, 1, -1},  {5, 300, 11, -1, 0}, {400, 300, 0, 0, 0},
      {790, 300, 7, 1, 0}, {5, 595, 10, -1, 1}, {400, 590, 9, 0, 1}, {795, 595, 8, 1, 1},
  };
  // With a border of 10 on an 800 by 600 screen, x = 790 and y = 590 already belong to the edge.
  // The middle point must also bring the scroll request back to zero, or leaving an edge would not
  // stop the motion.
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    host.cursorShapes.clear();
    owner().OnMouseMove(0, c.x, c.y);
    ASSERT_EQ(host.cursorShapes.size(), 1u);
    EXPECT_EQ(host.cursorShapes[0], c.shape);
    ExpectVec(camera.m_ScrollRequested, ScrollOf(c.sx, c.sy));
    EXPECT_EQ(screen->m_Handled, c.shape != 0 ? 1 : 0) << "an edge point is handled, the middle goes on";
  }
  // A held scroll key adds to the edge without Ctrl, not with it.
  Key(true, kLeftScan);
  owner().OnMouseMove(0, 400, 5);
  // The left key gives -1 * 0.5 * 2 = -1 across and the top edge gives -1 down, so the request is
  // diagonal.
  ExpectVec(camera.m_ScrollRequested, ScrollOf(-1.0f * 0.5f * 2.0f + 0.0f, -0.0f * 1.0f + -1.0f));
  owner().OnKeyDown(17, 1, 0x1D);
  owner().OnMouseMove(0, 400, 5);
  ExpectVec(camera.m_ScrollRequested, ScrollOf(0, -1));

  settings.m_CameraBorderScrollArea = 0;
  host.cursorShapes.clear();
  const Vec3 before = camera.m_ScrollRequested;
  // This point would be the top left corner with a border of 10. With none, the earlier request
  // stays as it was and is not reset to zero.
  owner().OnMouseMove(0, 1, 1);
  EXPECT_TRUE(host.cursorShapes.empty()) << "no border: the shape stays";
  ExpectVec(camera.m_ScrollRequested, before);
}

TEST_F(CameraHandlerTest, CameraKeysScrollAloneAndTurnAndTiltWithCtrlWhoseKeyUpDropsTheFactor) {
  Key(true, kUpScan);
  EXPECT_EQ(handler->m_TiltDirection, 1.0f);
  // The same direction field serves scrolling and tilting. Without Ctrl, up becomes a scroll of -1
  // * (0.5 * 2) = -1, and the tilt stays at zero.
  ExpectVec(camera.m_ScrollRequested, ScrollOf(0.0f * 1.0f, -1.0f * (0.5f * 2.0f)));
  EXPECT_EQ(camera.m_Tilt.requested, 0.0f);
  EXPECT_EQ(camera.m_Turn.requested, 0.0f);
  Key(true, kZoomInScan);
  EXPECT_EQ(camera.m_ZoomSpeed.requested, 0.4f * 1.0f * -1.0f);

  owner().OnKeyDown(17, 1, 0x1D);
  // Pressing left recomputes the motion for all held keys, so the up key from before Ctrl now
  // tilts: 0.5 * 0.75 * 50 = 18.75. The turn is 0.25 * 1.5 * -1 = -0.375, and the scroll drops to
  // zero.
  Key(true, kLeftScan);
  ExpectVec(camera.m_ScrollRequested, ScrollOf(0, 0));
  EXPECT_EQ(camera.m_Turn.requested, 0.25f * 1.5f * -1.0f);
  EXPECT_EQ(camera.m_Tilt.requested, 0.5f * 0.75f * 1.0f * 50.0f);
  Key(false, kLeftScan);  // up still held, Ctrl too: the tilt loses its factor 50
  EXPECT_EQ(handler->m_TurnDirection, 0.0f);
  EXPECT_EQ(camera.m_Turn.requested, 0.0f);
  EXPECT_EQ(camera.m_Tilt.requested, 0.5f * 0.75f * 1.0f);
  Key(false, kUpScan);
  Key(false, kZoomInScan);
  EXPECT_EQ(camera.m_Tilt.requested, 0.0f);
  EXPECT_EQ(camera.m_ZoomSpeed.requested, 0.0f);
  EXPECT_FALSE(Logged("panel key 0")) << "direction keys are handled";
}

TEST_F(CameraHandlerTest, CtrlWithAViewKeyStoresTheViewAndTheKeyAloneRecallsIt) {
  const float zoom = camera.m_Zoom;
  owner().OnKeyDown(17, 1, 0x1D);
  Key(true, kView1Scan);
  // Ctrl must be up before the second press, which would otherwise store the doubled zoom over the
  // view instead of recalling it.
  owner().OnKeyUp(17, 1, 0xC01D);
  camera.m_Zoom = zoom * 2;
  Key(true, kView1Scan);
  EXPECT_EQ(camera.m_Zoom, zoom) << "view 0 recalled";
  EXPECT_FALSE(Logged("panel key 0")) << "a view key is handled";
}

TEST_F(CameraHandlerTest, TheWheelZoomsBySignedNotchesAndStillReachesTheWidget) {
  const float start = camera.m_Zoom;
  EXPECT_EQ(owner().OnMouseWheel(0, 120, 400, 300), 1);
  CCamera reference;
  reference.m_Zoom = start;
  // One notch of 120 gives 2 * 1 * 120 * -0.008333334, about -2.
  reference.Zoom(2.0f * 1.0f * 120.0f * -0.008333334f);
  EXPECT_EQ(camera.m_Zoom, reference.m_Zoom);
  EXPECT_LT(camera.m_Zoom, start) << "a notch forward comes closer";
  EXPECT_TRUE(Logged("panel wheel 120")) << "not handled: the widget under the pointer gets it";
  // As a signed 16-bit value 0xFF88 is 65416 - 65536 = -120, the opposite of the first notch. The
  // zoom returns to its start only within float rounding, hence the looser comparison.
  owner().OnMouseWheel(0, 0xFF88, 400, 300);  // -120 as a 16-bit value
  EXPECT_FLOAT_EQ(camera.m_Zoom, start);
}

TEST_F(CameraHandlerTest, CancelStopsEveryMotionAndUnpinsThePointer) {
  owner().OnRButtonDown(0, 400, 300);
  Key(true, kUpScan);
  Key(true, kZoomInScan);
  // Neither the held keys nor the unmoved drag asks for a turn, so one is set directly to give the
  // cancel something to clear.
  camera.SetTurnSpeed(3);
  owner().CancelInput();
  EXPECT_EQ(handler->m_Dragging, 0);
  EXPECT_EQ(handler->m_TiltDirection, 0.0f);
  EXPECT_EQ(handler->m_ZoomDirection, 0.0f);
  EXPECT_EQ(cursor.m_Relative, 0);
  EXPECT_EQ(camera.m_Turn.requested, 0.0f);
  EXPECT_EQ(camera.m_ZoomSpeed.requested, 0.0f);
  ExpectVec(camera.m_ScrollRequested, ScrollOf(0, 0));
}

TEST_F(InterfaceTest, TheDebugHandlerShowsTheAttackShapeWithCtrlPausesOnSpaceAndForgetsOnARightClick) {
  auto* screen = Screen("debug");
  auto* debug = new CI3DHandlerDebugActions(&owner());
  screen->AddHandler(debug);
  screen->AddHandler(new CI3DHandlerSystemKeys(&owner()));
  owner().PushScreen(screen, false, false);
  // Drops the shapes set while the screen was pushed, leaving only those from pressing and
  // releasing Ctrl.
  host.cursorShapes.clear();
  owner().OnKeyDown(17, 1, 0x1D);
  owner().OnKeyUp(17, 1, 0xC01D);
  EXPECT_EQ(host.cursorShapes, (std::vector<int>{CI3DHandlerDebugActions::kShapeAttack, 0}));
  owner().OnKeyDown(32, 1, 0x39);
  EXPECT_TRUE(host.paused);
  owner().OnKeyDown(32, 1, 0x39);
  EXPECT_FALSE(host.paused);
  EXPECT_TRUE(Logged("debug key 32 1")) << "nothing is marked handled";
  debug->m_Selection = {5, 9};
  owner().OnRButtonDown(0, 10, 10);
  EXPECT_TRUE(debug->m_Selection.empty());
}

}  // namespace

// ---------------------------------------------------------------------------
// The debug handler's orders in a new game: one packet per selected unit.

namespace {

// Works on a client world without the interface fixture, so the test makes and destroys the
// interface itself. Clicks go through picking to the selection, and the orders are read back from
// the player's outgoing buffer.
TEST(DebugOrdersTest, AGroundClickMovesEachSelectedUnitAndCtrlOnAUnitTargetsIt) {
  CClientWorldFixture fixture;
  ASSERT_TRUE(fixture.ok);
  std::vector<CUnit*> units;
  for (int32_t key : {1, 2}) {
    auto* unit = dynamic_cast<CUnit*>(g_WorldClient.GetMapObjectManager()->CreateMapObject(51, key));
    ASSERT_NE(unit, nullptr);
    unit->AddRef();
    unit->PlacePosition({float(10 * key), 10, 0});
    g_WorldClient.AddObject(unit);
    units.push_back(unit);
  }
  itest::CFakeHost host;
  MakeInterface3D(&host);
  g_Interface3D->SetScreenSize(800, 600);
  auto* screen = new itest::CProbeScreen(g_Interface3D, "debug");
  auto* debug = new CI3DHandlerDebugActions(g_Interface3D);
  screen->AddHandler(debug);
  g_Interface3D->PushScreen(screen, false, false);

  // Each unit stands under a rectangle of its own on the pick list.
  const int32_t first[4] = {100, 100, 140, 160}, second[4] = {300, 100, 340, 160};
  for (int i = 0; i < 2; ++i) {
    const int32_t* rect = i ? second : first;
    g_WorldClient.AddPickRecord(units[size_t(i)], rect);
    // The parts drawn last frame, which picking by parts tests.
    auto* half = dynamic_cast<CObject3DClientSpecific*>(units[size_t(i)]->GetHalf3D());
    ASSERT_NE(half, nullptr);
    half->m_PartRects.push_back({float(rect[0]), float(rect[1]), float(rect[2]), float(rect[3])});
  }
  g_Interface3D->OnLButtonDown(0, 120, 130);
  // The second click adds to the selection, as the check below shows both keys in click order.
  g_Interface3D->OnLButtonDown(0, 320, 130);
  ASSERT_EQ(debug->m_Selection, (std::vector<int32_t>{units[0]->GetKey(), units[1]->GetKey()}));
  EXPECT_NE(units[0]->m_Flags & 0x10, 0u) << "marked visible";

  CPlayerClient* player = g_GameSession.GetPlayerClient();
  ASSERT_NE(player, nullptr);
  // Decodes the outgoing orders of one kind. The body argument only supplies the type to read.
  // Reading works on a rewound copy and stops at the first other id or unreadable body, then the
  // real buffer is cleared so the next call sees only newer orders.
  auto readOrders = [&](uint8_t id, auto body) {
    std::vector<decltype(body)> out;
    CMemorySave& sent = player->Outgoing();
    CMemorySave copy;
    copy.Write(sent.GetBuffer(), sent.GetSize());
    copy.Seek(0);
    while (copy.GetRemaining() > 0 && copy.Read<uint8_t>() == id) {
      decltype(body) b;
      if (!b.Read(copy)) break;
      out.push_back(b);
    }
    sent.Clear();
    return out;
  };
  // Anything written during setup or selection would otherwise come before the orders and stop the
  // reader at its first id.
  player->Outgoing().Clear();
  debug->m_Selection.push_back(99999);  // gone from the world: skipped alone
  g_Interface3D->OnLButtonDown(0, 600, 500);
  const auto moves = readOrders(CS_MoveUnits, PlayerPackets::SUnitsToPointBody{});
  // Three keys are selected but only two units exist, so the missing one costs neither of the
  // others its order.
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].units, std::vector<int32_t>{units[0]->GetKey()});
  EXPECT_EQ(moves[1].units, std::vector<int32_t>{units[1]->GetKey()});
  EXPECT_EQ(moves[0].flag, 0);

  g_Interface3D->OnKeyDown(17, 1, 0x1D);
  g_Interface3D->OnLButtonDown(0, 320, 130);
  const auto targets = readOrders(CS_UnitsTarget, PlayerPackets::SUnitsTargetBody{});
  // The clicked unit is selected too and gets an order like the other, so the second packet names
  // that unit as its own target.
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[1].target, units[1]->GetKey());
  EXPECT_EQ(targets[1].order, 6);
  // Done by hand while the host and the world fixture, both locals of this test, are still alive.
  DestroyInterface3D();
}

}  // namespace
