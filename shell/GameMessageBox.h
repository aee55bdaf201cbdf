#pragma once
// Message boxes over the game window.

// Stand-in for the start-up code's message box: until the game window exists
// there is no owner to give the box and no full-screen surface to flip away
// from, so this shows the text under the window title through the platform
// layer. The shell's window code replaces it. `type` takes plat::MessageBoxFlags;
// returns plat::kIdOk or plat::kIdCancel.
int GameMessageBox(const char* text, unsigned type);
