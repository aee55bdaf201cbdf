#include "platform/Dialogs.h"

#include <cstdio>

namespace plat {

int ShowMessageBox(const char* text, const char* caption, unsigned /*flags*/) {
  std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
  return kIdOk;
}

}  // namespace plat
