#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/AsciiCase.h"

// Store file, one line each:
//   [Key\Path]                 a key (parents are listed as keys of their own)
//   "Name"=dword:0000002a      a 32-bit number
//   "Name"=hex:00,00,80,3f     binary bytes
//   "Name"="text"              a string (stored with its terminating zero)
//   "Name"=hex(7):..           any other type, or a string without exactly one trailing zero
// Key paths and names are written with '%', '"', ']' and control bytes as %XX.
// Lines that do not parse are dropped, so a damaged file loses only those lines.

namespace plat {
namespace {

struct Value {
  std::string name;
  RegValueData data;
};
struct Key {
  std::string path;
  std::vector<Value> values;
};
using Store = std::vector<Key>;

// "a\\b\" and "\a\b" name the same key as "a\b".
std::string NormalizePath(std::string_view path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('\\', i);
    if (end == std::string_view::npos) end = path.size();
    if (end > i) {
      if (!out.empty()) out += '\\';
      out.append(path.substr(i, end - i));
    }
    i = end + 1;
  }
  return out;
}

std::string Escape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f || c == '%' || c == '"' || c == ']') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unescape(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
  out.clear();
  size_t i = 0;
  while (i < s.size()) {
    if (i + 2 > s.size()) return false;
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
    if (i < s.size()) {
      if (s[i] != ',') return false;
      ++i;
    }
  }
  return true;
}

bool ParseValueLine(const std::string& line, Value& v) {
  if (line.size() < 3 || line[0] != '"') return false;
  size_t close = line.find('"', 1);
  if (close == std::string::npos || close + 1 >= line.size() || line[close + 1] != '=') return false;
  if (!Unescape(std::string_view(line).substr(1, close - 1), v.name)) return false;
  std::string_view rest = std::string_view(line).substr(close + 2);
  v.data.bytes.clear();
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
    std::string text;
    if (!Unescape(rest.substr(1, rest.size() - 2), text)) return false;
    v.data.type = kRegString;
    v.data.bytes.assign(text.begin(), text.end());
    v.data.bytes.push_back(0);
    return true;
  }
  if (rest.substr(0, 6) == "dword:") {
    std::string_view digits = rest.substr(6);
    if (digits.size() != 8) return false;
    uint32_t n = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      n = n * 16 + static_cast<uint32_t>(d);
    }
    v.data.type = kRegDword;
    for (int i = 0; i < 4; ++i) v.data.bytes.push_back(static_cast<uint8_t>(n >> (8 * i)));
    return true;
  }
  if (rest.substr(0, 4) == "hex:") {
    v.data.type = kRegBinary;
    return ParseHexBytes(rest.substr(4), v.data.bytes);
  }
  if (rest.substr(0, 4) == "hex(") {
    size_t end = rest.find("):");
    if (end == std::string_view::npos || end <= 4 || end > 14) return false;
    uint32_t type = 0;
    for (char c : rest.substr(4, end - 4)) {
      int d = HexDigit(c);
      if (d < 0) return false;
      type = type * 16 + static_cast<uint32_t>(d);
    }
    v.data.type = type;
    return ParseHexBytes(rest.substr(end + 2), v.data.bytes);
  }
  return false;
}

std::string FormatValue(const Value& v) {
  std::string out = "\"" + Escape(v.name) + "\"=";
  const std::vector<uint8_t>& b = v.data.bytes;
  char buf[32];
  if (v.data.type == kRegDword && b.size() == 4) {
    uint32_t n = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    std::snprintf(buf, sizeof buf, "dword:%08x", n);
    return out + buf;
  }
  if (v.data.type == kRegString && !b.empty() && b.back() == 0 && std::memchr(b.data(), 0, b.size() - 1) == nullptr) {
    return out + "\"" + Escape(std::string_view(reinterpret_cast<const char*>(b.data()), b.size() - 1)) + "\"";
  }
  if (v.data.type == kRegBinary) {
    out += "hex:";
  } else {
    std::snprintf(buf, sizeof buf, "hex(%x):", v.data.type);
    out += buf;
  }
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", b[i]);
    out += buf;
  }
  return out;
}

std::string StoreFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/tessaryn";
}

Store LoadStore() {
  Store store;
  std::ifstream in(RegStorePath(), std::ios::binary);
  std::string line;
  Key* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      current = nullptr;
      std::string path;
      if (line.back() != ']' || !Unescape(std::string_view(line).substr(1, line.size() - 2), path)) continue;
      path = NormalizePath(path);
      if (path.empty()) continue;
      for (Key& k : store)
        if (EqualFoldedAscii(k.path, path)) current = &k;
      if (!current) {
        store.push_back(Key{path, {}});
        current = &store.back();
      }
      continue;
    }
    Value v;
    if (!current || !ParseValueLine(line, v)) continue;
    bool replaced = false;
    for (Value& old : current->values)
      if (EqualFoldedAscii(old.name, v.name)) {
        old.data = v.data;
        replaced = true;
      }
    if (!replaced) current->values.push_back(std::move(v));
  }
  return store;
}

bool SaveStore(const Store& store) {
  std::error_code ec;
  std::filesystem::create_directories(StoreFolder(), ec);
  std::string text = "; Tessaryn key store\n";
  for (const Key& k : store) {
    text += "[" + Escape(k.path) + "]\n";
    for (const Value& v : k.values) text += FormatValue(v) + "\n";
  }
  std::string final = RegStorePath();
  std::string temp = final + ".tmp." + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = text.data();
  size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), final.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// Serialises read-modify-write cycles of processes sharing one store.
class StoreLock {
 public:
  StoreLock() {
    std::error_code ec;
    std::filesystem::create_directories(StoreFolder(), ec);
    fd_ = ::open((StoreFolder() + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int fd_ = -1;
};

Key* FindKey(Store& store, std::string_view path) {
  for (Key& k : store)
    if (EqualFoldedAscii(k.path, path)) return &k;
  return nullptr;
}

// The open batch of this thread: the store read once, changed in memory and
// written back when the outermost batch ends.
struct Batch {
  StoreLock lock;
  Store store = LoadStore();
  bool dirty = false;
  int depth = 1;
};
thread_local Batch* t_Batch = nullptr;

// Change results: the change failed, changed nothing, or changed the store.
enum ChangeResult { kChangeFailed, kUnchanged, kChanged };

// Runs a change on the store: inside a batch on the batch's copy, otherwise
// as one locked read-modify-write that rewrites the file only on a change.
template <class Change>
bool ChangeStore(Change change) {
  if (t_Batch) {
    const ChangeResult result = change(t_Batch->store);
    if (result == kChanged) t_Batch->dirty = true;
    return result != kChangeFailed;
  }
  StoreLock lock;
  Store store = LoadStore();
  const ChangeResult result = change(store);
  if (result == kChangeFailed) return false;
  return result == kUnchanged || SaveStore(store);
}

template <class Read>
bool ReadStore(Read read) {
  if (t_Batch) return read(t_Batch->store);
  Store store = LoadStore();
  return read(store);
}

}  // namespace

std::string RegStorePath() { return StoreFolder() + "/registry.txt"; }

RegBatch::RegBatch() {
  if (t_Batch)
    ++t_Batch->depth;
  else
    t_Batch = new Batch;
}

RegBatch::~RegBatch() {
  if (--t_Batch->depth > 0) return;
  Batch* batch = std::exchange(t_Batch, nullptr);
  if (batch->dirty) SaveStore(batch->store);
  delete batch;
}

bool RegCreateKey(std::string_view keyPath) {
  std::string path = NormalizePath(keyPath);
  if (path.empty()) return false;
  return ChangeStore([&](Store& store) {
    ChangeResult result = kUnchanged;
    size_t pos = 0;
    while (true) {
      size_t end = path.find('\\', pos);
      std::string prefix = path.substr(0, end);
      if (!FindKey(store, prefix)) {
        store.push_back(Key{prefix, {}});
        result = kChanged;
      }
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    return result;
  });
}

bool RegKeyExists(std::string_view keyPath) {
  std::string path = NormalizePath(keyPath);
  if (path.empty()) return false;
  return ReadStore([&](Store& store) { return FindKey(store, path) != nullptr; });
}

bool RegDeleteKey(std::string_view keyPath) {
  std::string path = NormalizePath(keyPath);
  if (path.empty()) return false;
  return ChangeStore([&](Store& store) {
    size_t before = store.size();
    std::erase_if(store, [&](const Key& k) {
      return EqualFoldedAscii(k.path, path) ||
             (k.path.size() > path.size() && k.path[path.size()] == '\\' &&
              EqualFoldedAscii(std::string_view(k.path).substr(0, path.size()), path));
    });
    return store.size() != before ? kChanged : kChangeFailed;
  });
}

bool RegSetValue(std::string_view keyPath, std::string_view name, uint32_t type, const void* data, size_t size) {
  std::string path = NormalizePath(keyPath);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  RegValueData value{type, std::vector<uint8_t>(bytes, bytes + size)};
  return ChangeStore([&](Store& store) {
    Key* key = FindKey(store, path);
    if (!key) return kChangeFailed;
    ChangeResult result = kUnchanged;
    bool found = false;
    for (Value& v : key->values)
      if (EqualFoldedAscii(v.name, name)) {
        if (v.data.type != value.type || v.data.bytes != value.bytes) result = kChanged;
        v.data = value;
        found = true;
      }
    if (!found) {
      key->values.push_back(Value{std::string(name), value});
      result = kChanged;
    }
    return result;
  });
}

bool RegGetValue(std::string_view keyPath, std::string_view name, RegValueData& out) {
  std::string path = NormalizePath(keyPath);
  return ReadStore([&](Store& store) {
    Key* key = FindKey(store, path);
    if (!key) return false;
    for (Value& v : key->values)
      if (EqualFoldedAscii(v.name, name)) {
        out = v.data;
        return true;
      }
    return false;
  });
}

bool RegDeleteValue(std::string_view keyPath, std::string_view name) {
  std::string path = NormalizePath(keyPath);
  return ChangeStore([&](Store& store) {
    Key* key = FindKey(store, path);
    if (!key) return kChangeFailed;
    size_t before = key->values.size();
    std::erase_if(key->values, [&](const Value& v) { return EqualFoldedAscii(v.name, name); });
    return key->values.size() != before ? kChanged : kChangeFailed;
  });
}

}  // namespace plat
