// Plain initialisation files (the lights files, movie.ini) from outside:
// sections and values read with any bytes, cut to their buffers, never read
// or written past them.
// Input: the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/FuzzSeeds.h"
#include "platform/Files.h"
#include "platform/Ini.h"
#include "tools/IniWriter.h"

namespace {

const char* const kSections[] = {"sunlight", "ambient", "Sky", "movies", ""};
const char* const kKeys[] = {"hour00", "HOUR12", "intro", "", "a"};

}  // namespace

// Files of the writer: a lights file and a file of quoted values.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CIniWriter lights;
  lights.SetHour("sunlight", 0, 0, 0, 0);
  lights.SetHour("sunlight", 12, 255, 255, 255);
  lights.SetHour("ambient", 0, 10, 10, 10);
  lights.SetHour("sky", 0, 0, 0, 255);
  seeds.AddText("ini", lights.Build());
  CIniWriter movies;
  movies.Set("movies", "intro", "\"intro.avi\"");
  movies.Set("movies", "a", " spaced value ");
  seeds.AddText("ini", "; a comment\n" + movies.Build());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string path = FuzzFolder() / "fz.ini";
  if (!plat::WriteWholeFile(path, data, size)) abort();
  bool found = false;
  for (const char* section : kSections) {
    // Buffers of their exact size, so that a write past them shows.
    for (size_t room : {size_t(2), size_t(7), size_t(4096)}) {
      std::unique_ptr<char[]> buffer(new char[room]());  // zeros: a whole text leaves the rest
      const size_t n = plat::ReadProfileSection(section, buffer.get(), room, path.c_str());
      // Cut: two zeros at the end; whole: the lines end in zeros, and one
      // more zero follows the last.
      if (n + 2 == room ? buffer[n] != 0 || buffer[n + 1] != 0
                        : n >= room || buffer[n] != 0 || (n > 0 && buffer[n - 1] != 0))
        abort();
      found = found || n > 0;
    }
    for (const char* key : kKeys) {
      char value[16];
      const size_t n = plat::ReadProfileString(section, key, "-", value, sizeof value, path.c_str());
      if (n >= sizeof value || value[n] != 0) abort();
    }
  }
  if (found) FuzzAccepted("ini");
  return 0;
}
