#include "platform/Paths.h"

namespace plat {

std::string ResolvePath(std::string_view contentPath) {
  std::string path(contentPath);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace plat
