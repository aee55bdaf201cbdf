#pragma once
// The per-user key store that stands where the game expects a registry:
// keys with sub-keys (backslash-separated paths, any letter case) holding
// typed values (32-bit numbers, binary blobs, strings). Everything lives in
// one file, "registry.txt" under $XDG_CONFIG_HOME/tessaryn (an absolute
// $XDG_CONFIG_HOME; otherwise ~/.config, home taken from $HOME or else the
// password database), read on every call and replaced whole (new file, then
// rename) on a change, so several processes and a crash midway never leave a
// half-written store.
//
// The store is a regular file of at most kRegMaxStoreBytes. One that exists
// but cannot be read (a pipe or device in its place, no permission, too
// large) is never overwritten: reads and changes fail and RegLastError says
// why. Changes wait at most RegLockWaitMs for another process's lock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Value types, numbered as the game's registry calls number them.
enum RegType : uint32_t {
  kRegNone = 0,
  kRegString = 1,  // bytes including a terminating zero
  kRegBinary = 3,
  kRegDword = 4,  // 4 bytes, little-endian
};

struct RegValueData {
  uint32_t type = kRegNone;
  std::vector<uint8_t> bytes;
};

constexpr size_t kRegMaxStoreBytes = 64u << 20;

// The file that holds the store (its folder may not exist yet).
std::string RegStorePath();
// Why the last failing call of this thread failed ("path: reason"); empty
// when it failed only because the key or value is not there.
std::string RegLastError();
// What the last read of the store on this thread skipped ("N lines are
// neither a key nor a value (the first is line L)"); empty when every line
// was read.
std::string RegStoreDamage();
// How long a change waits for the store's lock (10 s by default); returns the
// previous value.
uint32_t SetRegLockWaitMs(uint32_t ms);

// While a batch lives, the calls of its thread work on one copy of the store,
// read when the batch begins and written back once when it ends (only when
// something changed), and other processes wait for the store. A batch begun
// inside another joins it. Inside a batch a change reports success even when
// the final rewrite then fails. Outside a batch every change is written at
// once, and a change that leaves the store as it was writes nothing.
class RegBatch {
 public:
  RegBatch();
  ~RegBatch();
  RegBatch(const RegBatch&) = delete;
  RegBatch& operator=(const RegBatch&) = delete;

  // Ends the batch now: the outermost one writes its changes and tells
  // whether they reached the file (RegLastError says why not); an inner one
  // returns true. The destructor then does nothing.
  bool End();

 private:
  bool ended_ = false;
};

// Creates the key and any missing parents. False when the store cannot be written.
bool RegCreateKey(std::string_view keyPath);
bool RegKeyExists(std::string_view keyPath);
// Removes a key with its values and sub-keys; false when there was none.
bool RegDeleteKey(std::string_view keyPath);

// Stores a value under an existing key (false when the key is missing or the
// store cannot be written). Names match without regard to case.
bool RegSetValue(std::string_view keyPath, std::string_view name, uint32_t type, const void* data, size_t size);
// False when the key or the value is missing.
bool RegGetValue(std::string_view keyPath, std::string_view name, RegValueData& out);
bool RegDeleteValue(std::string_view keyPath, std::string_view name);

}  // namespace plat
