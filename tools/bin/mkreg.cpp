// Builds a keyed configuration file (.reg) from its text form (tools/RegText.h).
//   mkreg INPUT.txt OUTPUT.reg
#include <cstdio>
#include <string>

#include "platform/Files.h"
#include "tools/RegText.h"

int main(int argc, char** argv) {
  // Exit code 2 means wrong usage, 1 a file that could not be read, parsed or written.
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkreg INPUT.txt OUTPUT.reg\n");
    return 2;
  }
  std::string text, error;
  if (!plat::ReadWholeFile(argv[1], text)) {
    std::fprintf(stderr, "mkreg: cannot read %s\n", plat::GetLastFileError().c_str());
    return 1;
  }
  CRegWriter writer;
  // The output is written only after the whole text has parsed, so a faulty input leaves an older
  // output file as it was.
  if (!ParseRegText(text, writer, &error)) {
    std::fprintf(stderr, "mkreg: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (!writer.WriteFile(argv[2])) {
    std::fprintf(stderr, "mkreg: cannot write %s\n", plat::GetLastFileError().c_str());
    return 1;
  }
  return 0;
}
