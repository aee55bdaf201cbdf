// Packs files into a resource archive (.res).
//   mkres OUTPUT.res NAME=FILE...   one entry per pair, named NAME
//   mkres OUTPUT.res -d FOLDER      every file below FOLDER, named by its
//                                   path inside it with backslashes
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "tools/ResWriter.h"

namespace {

// Loads one file whole and adds it under name. It prints the reason for a failure itself, so
// callers just return 1.
bool AddFile(CResWriter& writer, const std::string& name, const std::string& path) {
  std::vector<uint8_t> data;
  if (!plat::ReadWholeFile(path, data)) {
    std::fprintf(stderr, "mkres: cannot read %s\n", plat::GetLastFileError().c_str());
    return false;
  }
  if (!writer.Add(name, data.data(), data.size())) {
    std::fprintf(stderr, "mkres: name refused (too long or a duplicate): %s\n", name.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mkres OUTPUT.res NAME=FILE... | mkres OUTPUT.res -d FOLDER\n");
    return 2;
  }
  CResWriter writer;
  // The folder form needs exactly four arguments. Otherwise "-d" is treated as a pair and refused
  // for lacking a '='.
  if (std::string(argv[2]) == "-d" && argc == 4) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(argv[3], ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file()) files.push_back(it->path());
    if (ec) {
      std::fprintf(stderr, "mkres: cannot list %s\n", argv[3]);
      return 1;
    }
    // Directory order is unspecified; sorting gives the same tree the same entry order on each
    // run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      // The generic form has forward slashes, which then become backslashes: with FOLDER data, the
      // file data/ui/a.txt is named ui\a.txt.
      std::string name = std::filesystem::relative(file, argv[3]).generic_string();
      std::replace(name.begin(), name.end(), '/', '\\');
      if (!AddFile(writer, name, file.string())) return 1;
    }
  } else {
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      // The first '=' splits the pair, so the file's path may hold more of them: a=b=c packs the
      // file b=c as a.
      const size_t eq = arg.find('=');
      if (eq == std::string::npos) {
        std::fprintf(stderr, "mkres: expected NAME=FILE, got %s\n", arg.c_str());
        return 2;
      }
      if (!AddFile(writer, arg.substr(0, eq), arg.substr(eq + 1))) return 1;
    }
  }
  // Nothing is written until every entry has been accepted.
  if (!writer.WriteFile(argv[1])) {
    std::fprintf(stderr, "mkres: cannot write %s\n", plat::GetLastFileError().c_str());
    return 1;
  }
  return 0;
}
