#pragma once
// Screenshots for unattended runs ("-screenshot FILE", the script step
// "screenshot FILE"): the back buffer taken as the screenshot key takes it
// and written whole as a BMP. Unlike the key, a failure is reported, so that
// an unattended run cannot take a missing picture for a written one.
#include "foundation/Types.h"

// The exit code of a run whose screenshot could not be taken or written.
inline constexpr int kExitScreenshotFailed = 4;

// Writes the back buffer to `path`; false with the reason in `why`.
bool WriteScreenshot(const CString& path, CString& why);
// Writes it, and on failure prints "Tessaryn: screenshot FILE: REASON" and
// asks the game to quit with kExitScreenshotFailed.
bool WriteScreenshotOrQuit(const CString& path);
// The FILE of "-screenshot FILE" on the command line (empty without one);
// false when the option has no file after it.
bool ParseScreenshotPath(int argc, char** argv, CString& path);
