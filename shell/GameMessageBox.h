#pragma once
// Message boxes over the game window.

// Shows the text under the window title (g_WindowTitle). `type` takes
// plat::MessageBoxFlags; returns plat::kIdOk or plat::kIdCancel.
int GameMessageBox(const char* text, unsigned type);
