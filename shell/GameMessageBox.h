#pragma once
// Message boxes over the game window.

// Shows the text under the window title (g_WindowTitle). `type` takes
// plat::MessageBoxFlags; returns plat::kIdOk or plat::kIdCancel.
int GameMessageBox(const char* text, unsigned type);
// The box of a fatal error: shown as GameMessageBox shows it, but a
// full-screen display then gives the desktop its own mode back instead of
// returning. The process ends next, without the teardown that would.
int FatalGameMessageBox(const char* text, unsigned type);
// Fatal texts and the out-of-memory notice appear in these boxes, under the
// game window's title.
void InstallGameMessageBoxes();
