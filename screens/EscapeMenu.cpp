/*
 * Maps the mouse over a stone tablet model to menu entries: a hotspot's index is the entry's
 * number, and hovering, clicking and the script description all go by it. Saving, loading, the
 * options and the quit question open as child screens, and OnChildClosed decides from their result
 * whether this menu goes too. Resume and Escape pop the menu directly.
 */
#include "screens/EscapeMenu.h"

#include <string>

#include "interface/I3DScreenModel.h"
#include "interface/Interface3D.h"
#include "render/FigureManager.h"
#include "screens/MenuScreens.h"
#include "screens/MessageBox.h"
#include "screens/SaveLoad.h"
#include "world/GameSession.h"

namespace {
constexpr const char* kOkSound = "buttons\\menu\\ok.wav";
constexpr const char* kStoneSound = "buttons\\menu\\stone.wav";
constexpr const char* kShiftSound = "buttons\\menu\\shift.wav";
}  // namespace

CI3DScreenModel* CI3DScreenEscapeMenu::AddStone(CI3DObject& widget) {
  CI3DScreenModel* model = widget.AddModel();
  model->Create("unmoco1", "escMenu00", "escMenu00labels");
  model->SetScreenPosition(kStoneX, kStoneY, kStoneDepth);
  model->SetOrientation({1, 0, 0}, 3.14159265f / 2);
  return model;
}

CI3DScreenEscapeMenu::CI3DScreenEscapeMenu(CInterface3D* owner) : CI3DScreen(owner) {}

CI3DScreenEscapeMenu::~CI3DScreenEscapeMenu() = default;

void CI3DScreenEscapeMenu::CreateLayout() {
  m_LayoutRect = {0, 0, CInterface3D::kLayoutWidth, CInterface3D::kLayoutHeight};
  m_pModel = AddStone(*this);
  // The order is that of EEntry, because HotspotAt's result is used as an entry; a rectangle out
  // of place would trigger another entry's action.
  const SMenuRect* rects[kEntryCount] = {&g_MenuRects.escSaveGame, &g_MenuRects.escLoadGame, &g_MenuRects.escResumeGame,
                                         &g_MenuRects.escExitMM, &g_MenuRects.escOptions};
  for (const SMenuRect* r : rects) AddHotspot()->SetRect(r->left, r->top, r->right, r->bottom);
  m_pModel->PlayAnimation(kOpenAnimation);
  PlayInterfaceSound(kShiftSound, false);
}

void CI3DScreenEscapeMenu::Close() {
  if (m_pModel) m_pModel->PlayAnimation(kCloseAnimation);
}

void CI3DScreenEscapeMenu::OnMouseMove(uint32_t keys, int x, int y) {
  const int entry = HotspotAt(x, y);
  // Only a change of entry starts an animation, or each mouse move would start it again. Going
  // from Load (1) to Options (4) plays animation 4 at once; the default one returns when the mouse
  // leaves the entries altogether.
  if (entry != m_Hovered) {
    // A refused entry neither moves nor sounds, but m_Hovered still follows the mouse onto it.
    const bool refused = (entry == kSaveGame || entry == kLoadGame) && m_pOwner->Host().IsNetworkGame();
    if (entry >= 0 && !refused) {
      m_pModel->PlayAnimation(kEntryAnimation[entry]);
      PlayInterfaceSound(kStoneSound, false);
    } else if (entry < 0 && m_Hovered != -1) {
      m_pModel->PlayDefaultAnimation();
    }
  }
  m_Hovered = entry;
  CI3DScreen::OnMouseMove(keys, x, y);
}

void CI3DScreenEscapeMenu::OpenSaveScreen(bool save) {
  // Saves belong to the host alone.
  if (m_pOwner->Host().IsNetworkGame()) return;
  auto* screen = new CI3DScreenSaveLoad(m_pOwner);
  screen->m_SaveMode = save;
  screen->m_Sliding = true;
  screen->m_Opener = EMenuOpener::kGame;
  m_pOwner->PushScreen(screen, true, true);
}

void CI3DScreenEscapeMenu::OnLButtonDown(uint32_t keys, int x, int y) {
  const int entry = HotspotAt(x, y);
  if (entry >= 0) {
    PlayInterfaceSound(kOkSound, false);
    m_Handled = 1;
  }
  switch (entry) {
    case kSaveGame: OpenSaveScreen(true); break;
    case kLoadGame: OpenSaveScreen(false); break;
    case kResumeGame: m_pOwner->RequestPop(0); break;
    // This only asks: the game is left in OnChildClosed, when the answer kQuitOk comes back.
    case kExitMM:
      m_pOwner->PushScreen(new CI3DScreenMessageBox(m_pOwner, "quit", "quit_msg", 0x10000, 3, 1), true, true);
      break;
    case kOptions:
      // The factory may return no screen; the click then has no effect beyond its sound.
      if (CI3DScreen* options = g_MakeOptionsScreen(m_pOwner, EMenuOpener::kEscapeMenu))
        m_pOwner->PushScreen(options, true, true);
      break;
    default: break;
  }
  CI3DScreen::OnLButtonDown(keys, x, y);
}

void CI3DScreenEscapeMenu::OnKeyDown(int key, int repeat, int flags) {
  CI3DScreen::OnKeyDown(key, repeat, flags);
  if (key != 27) return;
  PlayInterfaceSound(kOkSound, false);
  m_pOwner->RequestPop(0);
  m_Handled = 1;
}

CString CI3DScreenEscapeMenu::DescribeForScript() {
  static const char* const kNames[kEntryCount] = {"SaveGame", "LoadGame", "ResumeGame", "ExitMM", "Options"};
  CString about = "hovered " + std::to_string(m_Hovered) + " entries " + DescribeHotspots(kNames, kEntryCount);
  if (m_pOwner->Host().IsNetworkGame()) about += " network";
  return about;
}

// Once the save or options screen closes, the menu closes with it and the player is back in the
// game. Any other result, such as a quit that was not confirmed, leaves the menu open.
void CI3DScreenEscapeMenu::OnChildClosed(int result) {
  switch (result) {
    case kQuitOk: g_GameSession.RequestMainMenu(); break;
    case CI3DScreenSaveLoad::kCancelled:
    case CI3DScreenSaveLoad::kDone:
    case 0x110001:  // the options screen, however closed
      m_pOwner->RequestPop(0);
      break;
    default: break;
  }
}
