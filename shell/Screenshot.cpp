/*
 * Copies the renderer's back buffer into an image held in memory and writes it to a file, and
 * finds the file's name on the command line. WriteScreenshot only reports a reason;
 * WriteScreenshotOrQuit turns it into an error line and a request to quit.
 */
#include "shell/Screenshot.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "environment/Dib.h"
#include "platform/Files.h"
#include "render/DXDirect3D.h"
#include "render/DXDirectDrawSurface.h"
#include "render/Visualizator.h"
#include "shell/GameWindow.h"

bool WriteScreenshot(const CString& path, CString& why) {
  CDXDirect3D* device = g_Visualizator ? g_Visualizator->GetDevice() : nullptr;
  CDXDirectDrawSurface* back = device ? device->GetBackBuffer() : nullptr;
  if (!back) {
    why = "no picture is drawn (no renderer or back buffer)";
    return false;
  }
  const std::unique_ptr<CDib> dib(back->CopyToDib());
  // A failed copy becomes an empty image, so one test covers both failures.
  const std::vector<uint8_t> image = dib ? dib->FileImage() : std::vector<uint8_t>();
  if (image.empty()) {
    why = "the back buffer could not be read";
    return false;
  }
  if (!plat::WriteWholeFile(path, image.data(), image.size())) {
    why = plat::GetLastFileError();
    if (why.empty()) why = "the file could not be written";
    return false;
  }
  return true;
}

bool WriteScreenshotOrQuit(const CString& path) {
  CString why;
  if (WriteScreenshot(path, why)) return true;
  std::fprintf(stderr, "Tessaryn: screenshot %s: %s\n", path.c_str(), why.c_str());
  RequestQuit(kExitScreenshotFailed);
  return false;
}

bool ParseScreenshotPath(int argc, char** argv, CString& path) {
  path.clear();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-screenshot") != 0) continue;
    if (i + 1 >= argc || argv[i + 1][0] == '\0') return false;
    // The increment steps over the file name so that it is not read as an option. If the option is
    // repeated, the last one wins.
    path = argv[++i];
  }
  return true;
}
