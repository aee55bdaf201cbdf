// Writes the server world's message base.
//   mkmessagebase OUTPUT.reg
#include <cstdio>

#include "tools/MessageBase.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkmessagebase OUTPUT.reg\n");
    return 2;
  }
  if (!WriteMessageBase(argv[1])) {
    std::fprintf(stderr, "mkmessagebase: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
