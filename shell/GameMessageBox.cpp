#include "shell/GameMessageBox.h"

#include "interface/I3DCursor.h"
#include "platform/Dialogs.h"
#include "shell/GameWindow.h"

int GameMessageBox(const char* text, unsigned type) {
  // The game's cursor stays out of the box's way and comes back as it was.
  // (Stand-in: flipping a full-screen display to the desktop surface first
  // comes with the display layer.)
  const bool cursorShown = g_Cursor && g_Cursor->m_Initialised && g_Cursor->m_Visible;
  if (cursorShown) g_Cursor->SetVisible(false);
  const int answer = plat::ShowMessageBox(text, g_WindowTitle, type);
  if (cursorShown) g_Cursor->SetVisible(true);
  return answer;
}
