#include "shell/GameMessageBox.h"

#include "platform/Dialogs.h"

namespace {
// The window title; the shell's window code will own it.
constexpr const char* kWindowTitle = "Tessaryn";
}  // namespace

int GameMessageBox(const char* text, unsigned type) {
  return plat::ShowMessageBox(text, kWindowTitle, type);
}
