/*
 * Keeps keys with typed values in one text file and serves lookups and changes on it. The key and
 * value functions normalise their path and hand a lambda to ReadStore or ChangeStore, which parse
 * the file into a Store, run the lambda and, after a real change, format the whole Store back. A
 * change holds StoreLock from before the read until after the write, while a plain read takes no
 * lock. A RegBatch keeps one parsed copy in a thread-local, so the same calls work on memory until
 * the thread's last batch ends. Failure reasons and notes on skipped lines are per thread too.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/Files.h"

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

// The name keeps the spelling it was first stored with; lookups compare it with ASCII case folded.
struct Value {
  std::string name;
  RegValueData data;
};
// Keys are not nested: "A\B" is an entry of its own, tied to "A" only by its path. The path is
// normalised and never empty, since both ParseStore and RegCreateKey refuse an empty one.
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
  // Empty when the path held nothing but backslashes; such a path matches no key.
  return out;
}

// Encodes the bytes that would end a quoted name, a bracketed path or the line itself, and '%' so
// that Unescape can tell an escape from a plain percent sign: "50%" becomes "50%25". Bytes from
// 0x80 up pass unchanged.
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

// Reverses Escape, with hex digits of either case. On false, out holds only the part decoded so
// far.
bool Unescape(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must lie inside the text: in "%4" the index i + 2 equals the size, so the escape
    // is cut short.
    if (i + 2 >= s.size()) return false;
    int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Reads pairs of hex digits separated by commas; empty text gives an empty value, which
// FormatValue writes for a value without bytes.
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
  // The first quote after the opening one closes the name, because Escape writes a quote inside a
  // name as %22.
  size_t close = line.find('"', 1);
  if (close == std::string::npos || close + 1 >= line.size() || line[close + 1] != '=') return false;
  if (!Unescape(std::string_view(line).substr(1, close - 1), v.name)) return false;
  std::string_view rest = std::string_view(line).substr(close + 2);
  v.data.bytes.clear();
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
    std::string text;
    if (!Unescape(rest.substr(1, rest.size() - 2), text)) return false;
    v.data.type = kRegString;
    v.data.bytes.assign(text.begin(), text.end());
    // The file leaves out the terminating zero, so it is put back here; "ab" in quotes becomes the
    // three bytes 61 62 00.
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
    // Lowest byte first, whatever the host's byte order: 0000002a gives 2a 00 00 00.
    for (int i = 0; i < 4; ++i) v.data.bytes.push_back(static_cast<uint8_t>(n >> (8 * i)));
    return true;
  }
  if (rest.substr(0, 4) == "hex:") {
    v.data.type = kRegBinary;
    return ParseHexBytes(rest.substr(4), v.data.bytes);
  }
  if (rest.substr(0, 4) == "hex(") {
    size_t end = rest.find("):");
    // The digits start at index 4, so an end of 4 means empty parentheses. For "hex(7):" the end
    // is 5 and the type 7.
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

// Picks the most readable form that ParseValueLine turns back into the same type and bytes;
// whatever fits no special form is written as hex with its type number.
std::string FormatValue(const Value& v) {
  // Appended piece by piece: g++ 12 warns falsely on a literal + string here.
  std::string out(1, '"');
  out += Escape(v.name);
  out += "\"=";
  const std::vector<uint8_t>& b = v.data.bytes;
  char buf[32];
  // A kRegDword value of another length than four bytes falls through to "hex(4):", which keeps
  // its exact bytes.
  if (v.data.type == kRegDword && b.size() == 4) {
    // The top byte is widened to unsigned first, since shifting a promoted int by 24 could reach
    // the sign bit.
    uint32_t n = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    std::snprintf(buf, sizeof buf, "dword:%08x", n);
    return out + buf;
  }
  // Quoted form only when the single zero is the last byte. 61 00 62 00 has one inside, so it is
  // written as hex(1):61,00,62,00.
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

// ChangeStore and ReadStore clear it before they work, so it stays empty when a key or value is
// merely absent.
thread_local std::string t_Error;
std::atomic<uint32_t> g_LockWaitMs{10000};

// Returns false so that callers can record the reason and fail in one expression.
bool Fail(const std::string& path, const std::string& reason) {
  t_Error = path + ": " + reason;
  return false;
}

// The home folder: $HOME when it is absolute, else the password database's.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A result of 0 with a null entry means that the user is not in the database. The entry's
  // strings lie in buffer, so the folder is copied into the returned string before buffer goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return ".";  // no home anywhere: the current folder, as a last resort
}

// Worked out from the environment on each call, so the store file and the lock file follow the
// same rule.
std::string StoreFolder() {
  // Relative values are ignored, as the XDG rules ask.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base = xdg && xdg[0] == '/' ? std::string(xdg) : HomeFolder() + "/.config";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/tessaryn";
}

thread_local std::string t_Damage;

void ParseStore(std::string_view text, Store& store) {
  // Indexes by folded key path and by key and folded value name keep the load
  // linear in the size of the file.
  std::unordered_map<std::string, size_t> keys;
  std::unordered_map<std::string, size_t> values;
  // SIZE_MAX means that no key is open, and value lines are then skipped.
  size_t current = SIZE_MAX;
  std::string line;
  // Lines skipped as neither a key nor a value, and the first of them.
  size_t skipped = 0, first = 0, number = 0;
  auto skip = [&] {
    if (skipped++ == 0) first = number;
  };
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    line.assign(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Closes the previous key before the header is checked. Otherwise the values under a damaged
      // header would land in the key above it.
      current = SIZE_MAX;
      std::string path;
      if (line.back() != ']' || !Unescape(std::string_view(line).substr(1, line.size() - 2), path)) {
        skip();
        continue;
      }
      path = NormalizePath(path);
      if (path.empty()) {
        skip();
        continue;
      }
      // A key listed twice, even in another letter case, is merged: the second header reopens the
      // first entry and adds to it.
      auto [it, added] = keys.emplace(FoldAscii(path), store.size());
      if (added) store.push_back(Key{path, {}});
      current = it->second;
      continue;
    }
    Value v;
    if (current == SIZE_MAX || !ParseValueLine(line, v)) {
      skip();
      continue;
    }
    std::vector<Value>& list = store[current].values;
    // The key's index, a newline and the folded name form the lookup key. Digits hold no newline,
    // so two keys cannot share an entry. For a repeated value the later data wins, in the first
    // one's place.
    auto [it, added] = values.emplace(std::to_string(current) + '\n' + FoldAscii(v.name), list.size());
    if (added)
      list.push_back(std::move(v));
    else
      list[it->second].data = std::move(v.data);
  }
  if (skipped)
    t_Damage = std::to_string(skipped) + (skipped == 1 ? " line is" : " lines are") +
               " neither a key nor a value (the first is line " + std::to_string(first) + ")";
}

// Reads the store; a missing file is an empty store. False (with the reason)
// when a file is there that cannot be read.
bool LoadStore(Store& store) {
  store.clear();
  t_Damage.clear();
  const std::string path = RegStorePath();
  // Not blocking: a pipe in the store's place must not hang the game.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Only a missing file counts as an empty store. Treating another error that way would let the
  // next change replace a store that is there but could not be opened.
  if (fd < 0) return errno == ENOENT || Fail(path, std::string(std::strerror(errno)) + "; the store is left as it is");
  struct stat st;
  std::string text;
  bool ok = true;
  // Asks about the open descriptor and not the path, so the checks concern the very file that is
  // read.
  if (::fstat(fd, &st) != 0) {
    ok = Fail(path, std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    ok = Fail(path, "not a regular file; the store is left as it is");
  } else if (static_cast<uint64_t>(st.st_size) > kRegMaxStoreBytes) {
    ok = Fail(path, "larger than " + std::to_string(kRegMaxStoreBytes >> 20) + " MiB; the store is left as it is");
  } else {
    text.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = Fail(path, std::string(std::strerror(errno)) + "; the store is left as it is");
        break;
      }
      // The file ended before the size seen by fstat; what was read is kept and text is cut to it
      // below.
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    text.resize(done);
  }
  ::close(fd);
  if (ok) ParseStore(text, store);
  return ok;
}

// Writes every key and value in the order of the Store. Comments and lines that ParseStore skipped
// are not in it, so a rewrite leaves them out.
bool SaveStore(const Store& store) {
  std::error_code ec;
  // The result is not looked at here: without the folder the write below fails and supplies the
  // reason.
  std::filesystem::create_directories(StoreFolder(), ec);
  std::string text = "; Tessaryn key store\n";
  for (const Key& k : store) {
    text += '[';
    text += Escape(k.path);
    text += "]\n";
    for (const Value& v : k.values) {
      text += FormatValue(v);
      text += '\n';
    }
  }
  if (WriteWholeFile(RegStorePath(), text.data(), text.size())) return true;
  t_Error = GetLastFileError();
  return false;
}

// Serialises read-modify-write cycles of processes sharing one store. It
// waits a bounded time for another holder.
class StoreLock {
 public:
  StoreLock() {
    std::error_code ec;
    std::filesystem::create_directories(StoreFolder(), ec);
    // The lock has its own file because a change replaces the store file by a rename, and a lock
    // on the old file would not hold back a process that opens the new one.
    const std::string path = StoreFolder() + "/registry.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      Fail(path, std::strerror(errno));
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_LockWaitMs.load());
    bool told = false;
    // Tries without blocking every 10 ms so that the deadline can be kept. With a wait of 0 ms it
    // tries once and gives up if the lock is taken.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      // Saved at once, as later calls may overwrite errno.
      const int error = errno;
      if (error == EINTR) continue;
      if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
        Fail(path, error == EWOULDBLOCK ? "held by another process; gave up waiting" : std::strerror(error));
        ::close(fd_);
        // Keeps the destructor from closing the descriptor a second time.
        fd_ = -1;
        return;
      }
      if (!told && g_LockWaitMs.load() >= 1000) {
        std::fprintf(stderr, "Waiting for the settings store lock %s ...\n", path.c_str());
        told = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    held_ = true;
  }
  ~StoreLock() {
    // Closing the descriptor releases the flock; the lock file itself stays in the folder.
    if (fd_ >= 0) ::close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool IsHeld() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Linear search, ignoring ASCII case. The pointer is good only until a key is added to or removed
// from the store.
Key* FindKey(Store& store, std::string_view path) {
  for (Key& k : store)
    if (EqualFoldedAscii(k.path, path)) return &k;
  return nullptr;
}

// The open batch of this thread: the store read once, changed in memory and
// written back when the outermost batch ends.
struct Batch {
  // The member order matters: the lock is taken first, then the store is built and read, and error
  // picks up the reason left by either step.
  StoreLock lock;
  Store store;
  // Whether the store was read; only then may the batch write it back.
  bool loaded = LoadStore(store);
  std::string error = t_Error;  // why it cannot be written, when it cannot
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
  t_Error.clear();
  // No StoreLock here, as the batch already has it. A second open of the lock file would count as
  // another holder and wait for this very thread until the time ran out.
  if (t_Batch) {
    if (!t_Batch->loaded) return Fail(RegStorePath(), "cannot be read; " + t_Batch->error);
    const ChangeResult result = change(t_Batch->store);
    if (result == kChanged) t_Batch->dirty = true;
    return result != kChangeFailed;
  }
  StoreLock lock;
  if (!lock.IsHeld()) return false;
  Store store;
  if (!LoadStore(store)) return false;
  const ChangeResult result = change(store);
  if (result == kChangeFailed) return false;
  // The lock is still held while saving, since it is released only when this function returns.
  return result == kUnchanged || SaveStore(store);
}

template <class Read>
bool ReadStore(Read read) {
  t_Error.clear();
  if (t_Batch) {
    if (!t_Batch->loaded) t_Error = t_Batch->error;
    // A batch without the lock still answers from its copy. If the store could not be read, the
    // copy is empty and nothing is found.
    return read(t_Batch->store);
  }
  Store store;
  if (!LoadStore(store)) return false;
  return read(store);
}

}  // namespace

std::string RegStorePath() { return StoreFolder() + "/registry.txt"; }

std::string RegLastError() { return t_Error; }

std::string RegStoreDamage() { return t_Damage; }

uint32_t SetRegLockWaitMs(uint32_t ms) { return g_LockWaitMs.exchange(ms); }

// The batch belongs to the thread that began it, so it must end on that thread too. Other threads
// go on reading and locking the file themselves.
RegBatch::RegBatch() {
  if (t_Batch) {
    ++t_Batch->depth;
  } else {
    t_Error.clear();
    t_Batch = new Batch;
    if (!t_Batch->lock.IsHeld() && t_Batch->loaded) {
      // Readable, but another process holds it: this batch may only read.
      t_Batch->error = t_Error;
      t_Batch->loaded = false;
    }
  }
}

RegBatch::~RegBatch() { End(); }

bool RegBatch::End() {
  // The exchange lets End run explicitly and again from the destructor while depth is counted down
  // only once.
  if (std::exchange(ended_, true)) return true;
  // The last batch to end does the writing, whichever object began first.
  if (--t_Batch->depth > 0) return true;
  // t_Batch is cleared first, so later calls go to the file again. The unique_ptr frees the batch,
  // and with it the lock, after SaveStore has finished.
  std::unique_ptr<Batch> batch(std::exchange(t_Batch, nullptr));
  if (!batch->dirty) return true;
  if (!batch->loaded) {
    t_Error = batch->error;
    return false;
  }
  t_Error.clear();
  return SaveStore(batch->store);
}

bool RegCreateKey(std::string_view keyPath) {
  std::string path = NormalizePath(keyPath);
  if (path.empty()) return false;
  return ChangeStore([&](Store& store) {
    ChangeResult result = kUnchanged;
    size_t pos = 0;
    while (true) {
      size_t end = path.find('\\', pos);
      // For "A\B\C" the prefixes are "A", "A\B" and "A\B\C", so parents are added before their
      // children. At the end substr takes the whole path.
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

// Deleting "A\B" also takes "a\b\C" but not "A\BC", because a backslash must follow the matched
// part.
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
    // Deleting nothing is reported as a failure, so the file is not rewritten.
    return store.size() != before ? kChanged : kChangeFailed;
  });
}

bool RegSetValue(std::string_view keyPath, std::string_view name, uint32_t type, const void* data, size_t size) {
  std::string path = NormalizePath(keyPath);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Copies the caller's bytes once; size 0 gives a value without bytes.
  RegValueData value{type, std::vector<uint8_t>(bytes, bytes + size)};
  return ChangeStore([&](Store& store) {
    Key* key = FindKey(store, path);
    if (!key) return kChangeFailed;
    ChangeResult result = kUnchanged;
    bool found = false;
    for (Value& v : key->values)
      if (EqualFoldedAscii(v.name, name)) {
        // Compared before the assignment, so storing the same type and bytes again causes no
        // rewrite.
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

// Copies the value into out and leaves out untouched when it returns false.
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
