// Writes the sample AI information archive (tileDesc.reg and normal.dat).
//   mkaiinfo OUTPUT.res
#include <cstdio>

#include "tools/AIInfoWriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkaiinfo OUTPUT.res\n");
    return 2;
  }
  if (!CAIInfoWriter::Sample().WriteFile(argv[1])) {
    std::fprintf(stderr, "mkaiinfo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
