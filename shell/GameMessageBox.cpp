#include "shell/GameMessageBox.h"

#include "foundation/FatalError.h"
#include "interface/I3DCursor.h"
#include "platform/Dialogs.h"
#include "render/DXDirectDraw.h"
#include "shell/GameWindow.h"

namespace {

// What a full-screen display does once the box is closed.
enum class EAfterBox { kReturn, kGiveBack };

int ShowOverGame(const char* text, unsigned type, EAfterBox after) {
  // A box raised while one is being put up (the fatal error of a failed
  // flip) shows without flipping again.
  static bool s_Showing = false;
  struct SShowing {
    bool was = s_Showing;
    SShowing() { s_Showing = true; }
    ~SShowing() { s_Showing = was; }
  } showing;
  // A fullscreen display would hide the box: the desktop comes first, and
  // the display returns after; so too while the device on it is still being
  // made (a fatal error there). The game's cursor stays out of the box's way
  // and comes back as it was.
  const std::shared_ptr<plat::IDisplay> display = showing.was ? nullptr : GetFullscreenDisplay();
  if (display) {
    if (const plat::DxResult result = display->FlipToGDISurface())
      FatalDXError(int32_t(result), "Can't flip to GDI surface.\n");
  }
  const bool cursorShown = g_Cursor && g_Cursor->m_Initialised && g_Cursor->m_Visible;
  if (cursorShown) g_Cursor->SetVisible(false);
  const int answer = plat::ShowMessageBox(text, g_WindowTitle, type);
  if (cursorShown) g_Cursor->SetVisible(true);
  if (display) {
    if (after == EAfterBox::kReturn)
      display->ReturnFromGDISurface();
    else
      display->RestoreDisplayMode();
  }
  return answer;
}

}  // namespace

int GameMessageBox(const char* text, unsigned type) { return ShowOverGame(text, type, EAfterBox::kReturn); }

int FatalGameMessageBox(const char* text, unsigned type) { return ShowOverGame(text, type, EAfterBox::kGiveBack); }

void InstallGameMessageBoxes() {
  SetFatalMessageBox(&FatalGameMessageBox);
  SetOutOfMemoryMessageBox(&GameMessageBox);
}
