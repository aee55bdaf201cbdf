// Writes the sample rule archive.
//   mkdatabase OUTPUT.res
#include <cstdio>

#include "tools/SampleRuleDatabases.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkdatabase OUTPUT.res\n");
    return 2;
  }
  if (!WriteSampleDatabaseArchive(argv[1])) {
    std::fprintf(stderr, "mkdatabase: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
