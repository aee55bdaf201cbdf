// Writes the files a client world needs to be created into a work folder:
// the text archives, the music themes, the lights of the ostel Zediv and the
// main-menu zone.
//   mkclientbase WORKFOLDER
#include <cstdio>
#include <string>

#include "platform/Files.h"
#include "tools/IniWriter.h"
#include "tools/ZoneFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkclientbase WORKFOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!WriteClientBaseContent(folder) || !WriteMainMenuZone(folder)) {
    std::fprintf(stderr, "mkclientbase: cannot write into %s: %s\n", argv[1], plat::GetLastFileError().c_str());
    return 1;
  }
  return 0;
}
