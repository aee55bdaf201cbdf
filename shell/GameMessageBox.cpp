#include "shell/GameMessageBox.h"

#include "platform/Dialogs.h"
#include "shell/GameWindow.h"

int GameMessageBox(const char* text, unsigned type) {
  // Stand-in for remembering and restoring the cursor and flipping a full-screen
  // display to the desktop surface first: they come with the cursor and the
  // display layer.
  return plat::ShowMessageBox(text, g_WindowTitle, type);
}
