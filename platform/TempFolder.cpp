/*
 * Makes a private folder on construction and deletes its whole tree on destruction, ignoring
 * errors.
 */
#include "platform/TempFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "platform/Paths.h"

namespace plat {

TempFolder::TempFolder(std::string_view prefix) {
  std::error_code error;
  std::string root = std::filesystem::temp_directory_path(error).string();
  if (error || root.empty()) root = "/tmp";
  if (root.back() != '/') root += '/';
  std::string pattern = root + std::string(prefix) + "-XXXXXX";
  // mkdtemp replaces the X's inside pattern itself; on failure path_ stays empty and the
  // destructor does nothing.
  if (mkdtemp(pattern.data())) path_ = pattern + '/';
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(path_, error);
  ForgetPath(path_);
}

}  // namespace plat
