#include "platform/Paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/AsciiCase.h"

namespace plat {
namespace {

// Above this many cached folders the index starts afresh, so that walking a
// large tree cannot grow it without bound.
constexpr size_t kMaxCachedFolders = 4096;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

struct FolderIndex {
  // Folded name -> real names, sorted, so that the choice among case variants
  // does not depend on the order the folder lists them in.
  std::unordered_map<std::string, std::vector<std::string>> names;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  timespec ctime{};
  time_t scannedAt = 0;
};

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Scan(const std::string& folder, FolderIndex& index) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  struct stat st;
  // Stat before reading: a change during the read then shows as a newer time.
  if (fstat(dirfd(dir), &st) != 0) {
    closedir(dir);
    return false;
  }
  index = FolderIndex();
  index.dev = st.st_dev;
  index.ino = st.st_ino;
  index.mtime = st.st_mtim;
  index.ctime = st.st_ctim;
  index.scannedAt = time(nullptr);
  while (dirent* entry = readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    index.names[FoldAscii(name)].emplace_back(name);
  }
  closedir(dir);
  for (auto& [folded, real] : index.names) std::sort(real.begin(), real.end());
  return true;
}

// Whether the folder may hold entries the index has not seen. Folder times
// are coarse, so a folder changed shortly before its scan counts as changed.
bool MayHaveChanged(const std::string& folder, const FolderIndex& index) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return true;
  if (st.st_dev != index.dev || st.st_ino != index.ino) return true;
  if (!SameTime(st.st_mtim, index.mtime) || !SameTime(st.st_ctim, index.ctime)) return true;
  return index.mtime.tv_sec + 2 >= index.scannedAt;
}

const std::string* Match(const FolderIndex& index, std::string_view name) {
  auto it = index.names.find(FoldAscii(name));
  if (it == index.names.end()) return nullptr;
  for (const std::string& real : it->second)
    if (real == name) return &real;
  return &it->second.front();
}

struct PathState {
  std::mutex lock;
  std::string workPath;                                  // empty: the current directory
  std::unordered_map<std::string, FolderIndex> folders;  // key ends with '/'
};

PathState& State() {
  // Never destroyed: files may still be resolved by exit-time destructors.
  static PathState* state = new PathState;
  return *state;
}

// Real name of `name` in `folder` (which ends with '/'), or null.
const std::string* Lookup(PathState& state, const std::string& folder, std::string_view name) {
  auto it = state.folders.find(folder);
  bool fresh = false;
  if (it == state.folders.end()) {
    FolderIndex index;
    if (!Scan(folder, index)) return nullptr;
    if (state.folders.size() >= kMaxCachedFolders) state.folders.clear();
    it = state.folders.emplace(folder, std::move(index)).first;
    fresh = true;
  }
  if (const std::string* real = Match(it->second, name)) return real;
  if (fresh || !MayHaveChanged(folder, it->second)) return nullptr;
  if (!Scan(folder, it->second)) {
    state.folders.erase(it);
    return nullptr;
  }
  return Match(it->second, name);
}

void DropLastComponent(std::string& folder) {
  if (folder.size() <= 1) return;  // "/" stays
  size_t slash = folder.find_last_of('/', folder.size() - 2);
  folder.resize(slash == std::string::npos ? 0 : slash + 1);
  if (folder.empty()) folder.push_back('/');
}

// Resolves `parts` below `base` into `result` and returns the length of the
// prefix of `result` whose components were found on disk.
size_t Walk(PathState& state, const std::string& base, const std::vector<std::string_view>& parts,
            std::string& result) {
  result = base;
  size_t matched = base.size();
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string* real = Lookup(state, result, parts[i]);
    if (!real && !Exists(result + std::string(parts[i]))) {
      // Missing from here on: keep the rest as written.
      for (size_t j = i; j < parts.size(); ++j) {
        result += parts[j];
        if (j + 1 < parts.size()) result += '/';
      }
      return matched;
    }
    result += real ? std::string_view(*real) : parts[i];
    matched = result.size();
    if (i + 1 < parts.size()) result += '/';
  }
  return matched;
}

std::string Resolve(std::string_view path, const std::string& relativeBase) {
  std::string base;
  size_t pos = 0;
  // A drive root is a root: ".." above it stays there, as on Windows.
  bool driveRoot = false;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    base = relativeBase;  // a drive root maps onto the work path
    pos = 2;
    driveRoot = true;
  } else if (!path.empty() && path[0] == '/') {
    base = "/";
  } else {
    base = relativeBase;  // also a leading '\': the root of the current drive
    driveRoot = !path.empty() && path[0] == '\\';
  }

  std::vector<std::string_view> parts;
  while (pos < path.size()) {
    size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
      else if (!driveRoot)
        DropLastComponent(base);
      continue;
    }
    parts.push_back(part);
  }
  bool trailing = !path.empty() && IsSeparator(path.back()) && !parts.empty();

  std::string exact = base;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) exact += '/';
    exact += parts[i];
  }
  if (trailing) exact += '/';
  if (parts.empty() || Exists(exact)) return exact;

  PathState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::string result;
  for (int attempt = 0; attempt < 2; ++attempt) {
    size_t matched = Walk(state, base, parts, result);
    if (matched == base.size() || Exists(result.substr(0, matched))) break;
    // The index named something that is gone: forget every folder on the way
    // and walk once more from fresh scans.
    for (size_t slash = result.find('/', base.size() - 1); slash != std::string::npos && slash < matched;
         slash = result.find('/', slash + 1))
      state.folders.erase(result.substr(0, slash + 1));
  }
  if (trailing) result += '/';
  return result;
}

}  // namespace

std::string GetCurrentFolder() {
  std::string folder(256, '\0');
  while (!getcwd(folder.data(), folder.size())) {
    if (errno != ERANGE) return "./";
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string GetWorkPath() {
  PathState& state = State();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.workPath.empty()) return state.workPath;
  }
  return GetCurrentFolder();
}

void SetWorkPath(std::string_view path) {
  std::string work;
  if (!path.empty()) {
    work = Resolve(path, GetCurrentFolder());
    if (work.back() != '/') work += '/';
  }
  PathState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.workPath = std::move(work);
}

std::string ResolvePath(std::string_view contentPath) { return Resolve(contentPath, GetWorkPath()); }

bool IsContainedPath(std::string_view path) {
  if (path.empty() || IsSeparator(path[0]) || (path.size() >= 2 && path[1] == ':')) return false;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && static_cast<unsigned char>(path[i]) < 0x20) return false;
    if (i == path.size() || IsSeparator(path[i])) {
      if (path.substr(start, i - start) == "..") return false;
      start = i + 1;
    }
  }
  return true;
}

void ForgetPath(std::string_view resolvedPath) {
  std::string path(resolvedPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string parent = path;
  DropLastComponent(parent);
  std::string inside = path + '/';
  PathState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.folders.erase(parent);
  std::erase_if(state.folders, [&](const auto& entry) { return entry.first.starts_with(inside); });
}

void ClearPathCache() {
  PathState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.folders.clear();
}

}  // namespace plat
