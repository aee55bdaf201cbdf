/*
 * Turns mouse and key messages into camera motion, and lets a debug handler pause the game and
 * order units about. Key messages change three direction values of -1, 0 or 1, from which
 * ApplyDirections derives the camera's speeds; mouse moves steer a right-button drag or scroll at
 * the screen's edge. Ctrl or Alt switches between scrolling and turning, in opposite senses for
 * keys and drags. The debug handler gathers unit keys by clicks and sends them orders on later
 * clicks.
 */
#include "interface/I3DHandlers.h"

#include <cmath>
#include <cstdlib>

#include "foundation/GameSettings.h"
#include "interface/I3DCursor.h"
#include "interface/Interface3D.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "render/Camera.h"
#include "world/GameSession.h"
#include "world/WorldClient.h"

namespace {

// The scan code of a key message's flags (extended bit included).
int ScanCode(int flags) { return flags & 0x1FF; }

}  // namespace

CI3DHandlerNewCamera::CI3DHandlerNewCamera(CInterface3D* owner)
    : CI3DHandler(owner), m_pCamera(&g_Camera), m_pSettings(&g_GameSettings) {}

bool CI3DHandlerNewCamera::CtrlOrAlt() const { return m_pOwner->m_CtrlDown || m_pOwner->m_AltDown; }

void CI3DHandlerNewCamera::OnRButtonDown(uint32_t, int, int) {
  m_Dragging = 1;
  if (g_Cursor) {
    g_Cursor->ResetRelativeDelta();
    g_Cursor->SetRelativeMode(true);
  }
  m_Handled = 1;
}

void CI3DHandlerNewCamera::OnMouseMove(uint32_t, int x, int y) {
  const CGameSettings& s = *m_pSettings;
  if (m_Dragging) {
    // A drag ignores x and y and uses the movement since the last reset, in layout units. 0.0025
    // and 0.0033333334 are 1 / 400 and 1 / 300, so half the layout's width or height counts as 1.
    int dx = 0, dy = 0;
    if (g_Cursor) g_Cursor->GetRelativeDelta(dx, dy);
    m_pOwner->ScreenToLayout(dx, dy);
    const float fx = float(dx), fy = float(dy);
    if (CtrlOrAlt()) {
      const float scrollMouse = s.m_CameraDefaultScrollPowerMouse * s.m_CameraDefaultScrollSpeed;
      m_pCamera->Scroll(fx * 0.0025f * scrollMouse, fy * 0.0033333334f * scrollMouse);
    } else {
      m_pCamera->SetTurnSpeed(fx * 0.0025f * s.m_CameraDefaultRotatePowerMouse * s.m_CameraDefaultRotateSpeed *
                              s.m_CameraFlipXAxis * 10.0f);
      // A sideways drag only turns until a vertical move starts a tilt,
      // which then follows every move.
      if (m_pCamera->IsTilting() || std::abs(dx) < std::abs(dy))
        m_pCamera->SetTiltSpeed(s.m_CameraDefaultPitchPowerMouse * s.m_CameraDefaultPitchSpeed * s.m_CameraFlipYAxis *
                                fy * 0.0033333334f * 500.0f);
      else
        m_pCamera->SetTiltSpeed(0);
    }
    if (g_Cursor) g_Cursor->ResetRelativeDelta();
    m_pOwner->Host().SetCursorShape(kShapeCamera);
    m_Handled = 1;
    return;
  }
  const int border = s.m_CameraBorderScrollArea;
  if (border <= 0) return;
  const int width = m_pOwner->GetScreenWidth(), height = m_pOwner->GetScreenHeight();
  // With width 1024 and border 4, x from 0 to 3 is left and from 1020 on is right.
  const int horizontal = x < border ? -1 : x >= width - border ? 1 : 0;
  const int vertical = y < border ? -1 : y >= height - border ? 1 : 0;
  // Shapes by (vertical + 1) * 3 + (horizontal + 1): top row, middle, bottom.
  static constexpr int kEdgeShapes[9] = {12, 5, 6, 11, 0, 7, 10, 9, 8};
  // The top right corner is (-1 + 1) * 3 + (1 + 1) = 2, shape 6; away from the edges it is 4,
  // shape 0.
  const int shape = kEdgeShapes[(vertical + 1) * 3 + (horizontal + 1)];
  float sx = float(horizontal), sy = float(vertical);
  // Held keys are added in, since this Scroll would otherwise replace the one ApplyDirections set.
  // With Ctrl or Alt the same keys turn and tilt instead. Up is +1 as a tilt but negative as a
  // scroll, hence the minus.
  if (!CtrlOrAlt()) {
    const float scrollKeyboard = s.m_CameraDefaultScrollPowerKeyboard * s.m_CameraDefaultScrollSpeed;
    sx = m_TurnDirection * scrollKeyboard + float(horizontal);
    sy = -m_TiltDirection * scrollKeyboard + float(vertical);
  }
  m_pOwner->Host().SetCursorShape(shape);
  m_pCamera->Scroll(sx, sy);
  if (horizontal != 0 || vertical != 0) m_Handled = 1;
}

void CI3DHandlerNewCamera::OnRButtonUp(uint32_t, int, int) {
  m_Dragging = 0;
  m_pCamera->SetTurnSpeed(0);
  m_pCamera->SetTiltSpeed(0);
  m_pCamera->Scroll(0, 0);
  if (g_Cursor) {
    g_Cursor->ResetRelativeDelta();
    const int x = g_Cursor->m_LastX, y = g_Cursor->m_LastY;
    g_Cursor->SetRelativeMode(false);
    // The system pointer was pinned while dragging: put it where the
    // software cursor shows.
    if (g_Cursor->m_pPointer) g_Cursor->m_pPointer->SetPosition(x, y);
  }
  m_Handled = 1;
}

// Sets each motion afresh from the three directions and zeroes those of the other mode, so that
// none is left running when Ctrl or Alt changes between key messages.
void CI3DHandlerNewCamera::ApplyDirections(float tiltFactor) {
  const CGameSettings& s = *m_pSettings;
  const float zoom = s.m_CameraDefaultZoomPowerKeyboard * s.m_CameraDefaultZoomSpeed * m_ZoomDirection;
  if (!CtrlOrAlt()) {
    const float scrollKeyboard = s.m_CameraDefaultScrollPowerKeyboard * s.m_CameraDefaultScrollSpeed;
    m_pCamera->Scroll(m_TurnDirection * scrollKeyboard, -m_TiltDirection * scrollKeyboard);
    m_pCamera->SetTurnSpeed(0);
    m_pCamera->SetZoomSpeed(zoom);
    m_pCamera->SetTiltSpeed(0);
  } else {
    m_pCamera->Scroll(0, 0);
    m_pCamera->SetTurnSpeed(s.m_CameraDefaultRotatePowerKeyboard * s.m_CameraDefaultRotateSpeed * m_TurnDirection);
    m_pCamera->SetZoomSpeed(zoom);
    m_pCamera->SetTiltSpeed(s.m_CameraDefaultPitchPowerKeyboard * s.m_CameraDefaultPitchSpeed * m_TiltDirection *
                            tiltFactor);
  }
}

void CI3DHandlerNewCamera::OnKeyDown(int, int, int flags) {
  // The mask keeps the low nine bits, so a repeated press with flags 0x4148 is looked up as 0x148,
  // like the first press.
  const int action = m_pOwner->Host().KeyAction(ScanCode(flags));
  switch (action) {
    case kCameraUp: m_TiltDirection = 1; break;
    case kCameraDown: m_TiltDirection = -1; break;
    case kCameraLeft: m_TurnDirection = -1; break;
    case kCameraRight: m_TurnDirection = 1; break;
    case kCameraZoomIn: m_ZoomDirection = -1; break;
    case kCameraZoomOut: m_ZoomDirection = 1; break;
    default:
      // Views count from 0. Recalling or storing one leaves the directions alone, and other
      // actions pass on unhandled.
      if (action >= kFirstView && action <= kLastView) {
        if (CtrlOrAlt())
          m_pCamera->StoreView(action - kFirstView);
        else
          m_pCamera->RestoreView(action - kFirstView);
        m_Handled = 1;
      }
      return;
  }
  m_Handled = 1;
  ApplyDirections(50.0f);
}

// Releasing either key of a pair stops its axis, even while the opposite one is still down.
void CI3DHandlerNewCamera::OnKeyUp(int, int, int flags) {
  switch (m_pOwner->Host().KeyAction(ScanCode(flags))) {
    case kCameraUp:
    case kCameraDown: m_TiltDirection = 0; break;
    case kCameraLeft:
    case kCameraRight: m_TurnDirection = 0; break;
    case kCameraZoomIn:
    case kCameraZoomOut: m_ZoomDirection = 0; break;
    default: return;
  }
  m_Handled = 1;
  ApplyDirections(1.0f);
}

int CI3DHandlerNewCamera::OnMouseWheel(uint32_t, int delta, int, int) {
  // The 16-bit cast below restores the sign of a wheel turned back: 65416 becomes -120 and gives
  // +1 before the settings' factors, the zoom-out direction; 120 gives -1.
  const CGameSettings& s = *m_pSettings;
  // One notch of 120 is one zoom step; the wheel still reaches the widget
  // under the pointer, so the message is not marked handled.
  m_pCamera->Zoom(s.m_CameraDefaultZoomPowerMouse * s.m_CameraDefaultZoomSpeed * float(int16_t(delta)) * -0.008333334f);
  return 1;
}

void CI3DHandlerNewCamera::OnCancel() {
  m_Dragging = 0;
  // The key releases may never arrive after a cancel, so held directions are dropped too.
  m_TiltDirection = m_TurnDirection = m_ZoomDirection = 0;
  if (g_Cursor) {
    g_Cursor->SetRelativeMode(false);
    g_Cursor->ResetRelativeDelta();
  }
  m_pCamera->StopMotion();
}

// Key 17 is Ctrl and 32 the space bar. The handled flag stays clear, so other handlers can see
// these keys as well.
void CI3DHandlerDebugActions::OnKeyDown(int key, int, int) {
  if (key == 17) m_pOwner->Host().SetCursorShape(kShapeAttack);
  if (key == 32) {
    IInterfaceHost& host = m_pOwner->Host();
    host.SetPaused(!host.IsPaused());
  }
}

void CI3DHandlerDebugActions::OnKeyUp(int key, int, int) {
  if (key == 17) m_pOwner->Host().SetCursorShape(0);
}

// Without Ctrl, a click on a unit selects it and one on the ground sends the selection there; with
// Ctrl, the clicked unit becomes the target. Keys are kept rather than pointers, so GetUnitById
// can tell that a unit has gone. Clicking a unit twice stores its key twice.
void CI3DHandlerDebugActions::OnLButtonDown(uint32_t, int x, int y) {
  CMapObject* unit = g_WorldClient.FindUnitAt(x, y);
  CPlayerClient* player = g_GameSession.GetPlayerClient();
  if (!m_pOwner->m_CtrlDown) {
    if (unit) {
      m_Selection.push_back(unit->GetKey());
      g_WorldClient.MarkObjectVisible(unit);
      return;
    }
    const Vec3 point = g_WorldClient.PickGroundPoint(float(x), float(y));
    // One order per unit, so that a unit gone from the world is skipped alone.
    for (int32_t key : m_Selection)
      if (player && g_GameSession.GetUnitById(key)) player->SendMoveUnits({key}, point, 0);
    return;
  }
  if (!unit) return;
  for (int32_t key : m_Selection)
    if (player && g_GameSession.GetUnitById(key)) player->SendUnitsTarget({key}, unit->GetKey(), 6, 0);
}

void CI3DHandlerDebugActions::OnRButtonDown(uint32_t, int, int) {
  // Orders keep the selection, so it lasts until this right click.
  m_Selection.clear();
  g_WorldClient.RemoveVisibleObject(nullptr);
}
