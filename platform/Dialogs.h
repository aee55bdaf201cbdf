#pragma once
// Message boxes and the two log appenders of the work folder.

namespace plat {

enum MessageBoxFlags : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbIconError = 0x10,
  kMbIconWarning = 0x30,
  kMbIconExclamation = 0x30,
};
enum MessageBoxResult : int { kIdOk = 1, kIdCancel = 2 };

// Shows a modal box when a display is up; always echoes the text to stderr.
// Returns kIdOk or kIdCancel.
int ShowMessageBox(const char* text, const char* caption, unsigned flags);

}  // namespace plat
