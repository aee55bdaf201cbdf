/*
 * Runs the first menu as six hotspots laid over a live game zone. CreateLayout sets up the zone,
 * caption, hotspots and storm roll; afterwards Update follows the zone's clock for rain and
 * lightning, while Draw paints the world before the interface. A click pushes a child screen, and
 * OnChildClosed receives its result and undoes what the click changed, such as the pause or the
 * stopped terrain sounds. The border fog distance is borrowed from the session, so Close has to
 * follow CreateLayout to give it back.
 */
#include "screens/MainMenu.h"

#include <ostream>
#include <string>

#include "audio/MusicSystem.h"
#include "foundation/LogChannels.h"
#include "foundation/Isaac.h"
#include "interface/I3DHandlers.h"
#include "interface/I3DScreenModel.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "objects/Object3D.h"
#include "platform/Text.h"
#include "render/DXDirect3D.h"
#include "render/FigureManager.h"
#include "render/Visualizator.h"
#include "screens/MenuScreens.h"
#include "screens/MessageBox.h"
#include "screens/SaveLoad.h"
#include "world/GameSession.h"
#include "world/SessionServices.h"
#include "world/WorldClient.h"

namespace {

constexpr uint32_t kCaptionColour = 0xA7D7E4;
constexpr const char* kOkSound = "buttons\\menu\\ok.wav";
constexpr const char* kStoneSound = "buttons\\menu\\stone.wav";
// Storm weather: rain sets in at midnight and stops at seven.
constexpr int32_t kRain = 1, kClear = 0;
constexpr float kWeatherStrength = 20.0f;

// The menu zone's model: the client's object of key 2.
constexpr int32_t kMenuModelKey = 2;

void PushBox(CInterface3D* owner, CI3DScreen* box) { owner->PushScreen(box, true, true); }

}  // namespace

float CI3DScreenMainMenu::ZoneHour() { return g_GameSession.GetGameHour(); }

void CI3DScreenMainMenu::SetWeather(int32_t kind, float strength) { g_GameSession.SetWeather(kind, strength); }

void CI3DScreenMainMenu::StrikeLightning(float x1, float y1, float z1, float x2, float y2, float z2) {
  g_GameSession.StrikeLightning(x1, y1, z1, x2, y2, z2);
}

bool CI3DScreenMainMenu::CanDraw() { return g_Visualizator && g_Visualizator->IsActive(); }

bool CI3DScreenMainMenu::AnimateModel(int entry) {
  // The cast gives null both for a missing object and for one of another class, so either case
  // reports false.
  auto* model = dynamic_cast<CObject3D*>(g_WorldClient.GetObject(kMenuModelKey));
  if (!model) return false;
  // An index outside 0 to 5, such as the -1 of no hit, takes the resting animation and never
  // reaches the table.
  if (entry >= 0 && entry < kEntryCount)
    PlayAnimationSlot(*model, kEntryAnimation[entry]);
  else
    PlayRestingAnimation(*model);
  return true;
}

void CI3DScreenMainMenu::BuildVersionCaption() {
  CString caption;
  FindInterfaceText("version_name", caption);
  // The text rectangle is relative to the surface, so the right-aligned caption ends at layout x
  // 100 + 675 = 775.
  auto* surface = AddSurface(
      new CI3DSurface(m_pOwner, SI3DRect{100, 480, 780, 600}, CI3DSurface::kColorKey | CI3DSurface::kVisible));
  surface->Clear();
  surface->DrawText(caption.c_str(), {0, 0, 675, 120}, 2, kCaptionColour, plat::kTextRight, true);
}

void CI3DScreenMainMenu::CreateLayout() {
  m_pOwner->ResetMissionPanelState();
  g_GameSession.SelectDatabase(false);
  AddHandler(new CI3DHandlerSystemKeys(m_pOwner));
  m_LayoutRect = {0, 0, CInterface3D::kLayoutWidth, CInterface3D::kLayoutHeight};
  BuildVersionCaption();
  // The order must be that of EEntry: a hotspot's index is used directly as the entry number.
  const SMenuRect* rects[kEntryCount] = {&g_MenuRects.newGame, &g_MenuRects.loadGame, &g_MenuRects.exitGame,
                                         &g_MenuRects.options, &g_MenuRects.credits,  &g_MenuRects.multiplayer};
  for (const SMenuRect* r : rects) AddHotspot()->SetRect(r->left, r->top, r->right, r->bottom);
  g_GameSession.PlayMusicStream(nullptr);
  m_SavedEdgeFade = g_GameSession.GetBorderFogDistance();
  g_GameSession.SetBorderFogDistance(kEdgeFade);
  m_Storm = IsaacNext(g_IsaacState) & 1;
  const float hour = ZoneHour();
  // Decided once per layout: a menu opened at hour 12 strikes no lightning even after midnight,
  // one opened at 22 can.
  m_StartedByDay = hour > 7.0f && hour < 21.0f;
  // Update starts rain only when the hour turns to 0, so a menu opened at 3:30 has to start it
  // here.
  if (hour < 7.0f && m_Storm) SetWeather(kRain, kWeatherStrength);
  g_GameSession.ResumeTerrainSounds();
  // The menu's view. Without its path the camera stays where it is and the
  // menu goes on; an installer is told which file is wrong.
  CString cameraFault;
  if (!g_GameSession.LoadCameraPath("MainMenu.cam", &cameraFault) && !cameraFault.empty())
    LogChannel(kLogConsole) << "The main menu's camera path: " << cameraFault << std::endl;
  m_LastHour = 0;
  // Compared with wrap-around, so the clock's first value is the start.
  m_NextLightning = m_pOwner->Host().Now();
  if (CMusicSystem* music = g_WorldClient.GetMusicSystem()) music->PlayMainMenu();
}

bool CI3DScreenMainMenu::Draw() {
  g_GameSession.DrawWorld();
  // Nothing of the interface may hide behind the zone's depths; a failed
  // clear is fatal in the device.
  if (CDXDirect3D* device = m_pOwner->GetDevice()) device->Clear(0, nullptr, plat::kClearZBuffer, 0, 1.0f, 0);
  return CI3DScreen::Draw();
}

void CI3DScreenMainMenu::Lightning(int hour) {
  // Returning before the draws below also leaves the random state untouched.
  if (m_StartedByDay || !m_Storm || hour >= 6 || !CanDraw()) return;
  const uint32_t now = m_pOwner->Host().Now();
  // The signed difference survives the counter's wrap: now 5 and next 0xFFFFFFF0 give 21, so the
  // time has come.
  if (int32_t(now - m_NextLightning) <= 0) return;
  // Moved on before the roll, so a failed roll uses up the period too.
  m_NextLightning = now + kLightningPeriod;
  if (RandomUpTo(g_IsaacState, 40) != 4) return;
  // Each draw its own statement, so that their order is fixed.
  const float x = RandomFloat(g_IsaacState, 0, 20);
  const float y = RandomFloat(g_IsaacState, 0, 60);
  const float dx = RandomFloat(g_IsaacState, -2, 2);
  const float dy = RandomFloat(g_IsaacState, -2, 2);
  StrikeLightning(x, y, 17, x + dx, y + dy, 1);
}

void CI3DScreenMainMenu::Update() {
  CI3DScreen::Update();
  const float zoneHour = ZoneHour();
  const int hour = int(zoneHour);
  // Whole hours are compared, so going from 6.99 to 7.01 stops the rain once and not on each later
  // frame.
  if (hour != int(m_LastHour) && m_Storm) {
    if (hour == 0) SetWeather(kRain, kWeatherStrength);
    if (hour == 7) SetWeather(kClear, kWeatherStrength);
  }
  Lightning(hour);
  m_LastHour = zoneHour;
}

void CI3DScreenMainMenu::OnMouseMove(uint32_t keys, int x, int y) {
  const int entry = HotspotAt(x, y);
  // m_Hovered changes only when the model took the animation; without a model there is no sound
  // and the next move tries again. Leaving the entries counts as a change to -1.
  if (entry != m_Hovered && AnimateModel(entry)) {
    PlayInterfaceSound(kStoneSound, false);
    m_Hovered = entry;
  }
  CI3DScreen::OnMouseMove(keys, x, y);
}

void CI3DScreenMainMenu::OnLButtonDown(uint32_t keys, int x, int y) {
  const int entry = HotspotAt(x, y);
  CI3DScreen* child = nullptr;
  switch (entry) {
    case kNewGame:
      PlayInterfaceSound(kOkSound, false);
      // OK comes back as 0x20000 | 1, which is kNewGameOk; Cancel gives 0x20002 and matches no
      // case in OnChildClosed.
      PushBox(m_pOwner, new CI3DLevelMessageBox(m_pOwner, "option_difficulty", "", 0x20000));
      break;
    case kLoadGame: {
      PlayInterfaceSound(kOkSound, false);
      auto* load = new CI3DScreenSaveLoad(m_pOwner);
      load->m_Opener = EMenuOpener::kMainMenu;
      PushBox(m_pOwner, load);
      break;
    }
    case kExitGame: PlayExitMoviesAndQuit(*m_pOwner); break;
    case kOptions:
      PlayInterfaceSound(kOkSound, false);
      if ((child = g_MakeOptionsScreen(m_pOwner, EMenuOpener::kMainMenu))) PushBox(m_pOwner, child);
      break;
    case kCredits:
      // Without the credits screen the menu stays as it is: its caption
      // would come back only when the credits close.
      if ((child = g_MakeCreditsScreen(m_pOwner, "Titles"))) {
        // Stopped before the OK sound is played, so that the click's own sound is not cut off.
        g_GameSession.StopAllSounds(0);
        g_GameSession.StopTerrainSounds();
      }
      PlayInterfaceSound(kOkSound, false);
      if (child) {
        // Removes the version caption from under the credits; OnChildClosed builds it again on
        // kCreditsClosed.
        DeleteSurfaces();
        // The credits draw over the live menu zone, not a frozen picture.
        m_pOwner->PushScreen(child, false, true);
      }
      break;
    case kMultiplayer: {
      // Without the hero selection nothing would let the server world run again.
      child = g_MakeHeroSelectionScreen(m_pOwner);
      if (child) {
        CString text;
        FindInterfaceText("reserved_04", text);
        m_pOwner->ShowScreenMessage(text.c_str());
        // OnChildClosed lifts the pause whatever the child's result is.
        m_pOwner->Host().SetPaused(true);
      }
      PlayInterfaceSound(kOkSound, false);
      if (child) PushBox(m_pOwner, child);
      break;
    }
    default: break;
  }
  CI3DScreen::OnLButtonDown(keys, x, y);
}

void CI3DScreenMainMenu::OnKeyDown(int key, int repeat, int flags) {
  CI3DScreen::OnKeyDown(key, repeat, flags);
  // Key 27 is Escape. The base 0x10000 turns OK into kQuitOk, and 3 asks for both buttons, 1 | 2.
  if (key == 27) PushBox(m_pOwner, new CI3DScreenMessageBox(m_pOwner, "quit", "quit_msg", 0x10000, 3, 1));
}

CString CI3DScreenMainMenu::DescribeForScript() {
  static const char* const kNames[kEntryCount] = {"NewGame", "LoadGame", "ExitGame",
                                                  "Options", "Credits",  "Multiplayer"};
  return "hovered " + std::to_string(m_Hovered) + " entries " + DescribeHotspots(kNames, kEntryCount);
}

void CI3DScreenMainMenu::OnChildClosed(int result) {
  g_GameSession.SelectDatabase(false);
  m_pOwner->Host().SetPaused(false);
  switch (result) {
    case kQuitOk: PlayExitMoviesAndQuit(*m_pOwner); break;
    case kNewGameOk:
      SessionServices().PlayMovie("Intro.bik", 0, true, true);
      // No frame until the new game's screen is up.
      g_InterfaceActive = 0;
      g_GameSession.QueueNewGame();
      break;
    case kCreditsClosed:
      g_GameSession.ResumeTerrainSounds();
      BuildVersionCaption();
      break;
    default: break;
  }
}

void CI3DScreenMainMenu::Close() {
  // A negative value means that nothing is saved; resetting it keeps a second Close from writing
  // an old distance over a newer one.
  if (m_SavedEdgeFade >= 0) g_GameSession.SetBorderFogDistance(m_SavedEdgeFade);
  m_SavedEdgeFade = -1;
  g_GameSession.StopAllSounds(1);
  g_GameSession.StopTerrainSounds();
}
