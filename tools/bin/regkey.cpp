// Makes or removes a key of the per-user settings store, as an installer
// would ("the game must be installed" means its product key exists).
//   regkey create "Software\Keldrin Interactive\Tessaryn Add-on"
//   regkey delete PATH
//   regkey exists PATH        exit code 0 when it exists, 1 when not
//   regkey default PATH NAME N
//                             the number N as NAME under PATH (made when
//                             missing), unless NAME is there: the player's
//                             own choice is kept; N with a point is a float
//   regkey set PATH NAME TEXT makes the key if need be and sets its string value NAME to TEXT
// Exit code 2, with the reason on stderr, when the store cannot be used.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/Registry.h"

namespace {

int Report(bool ok, const char* what, const char* key) {
  if (ok) return 0;
  const std::string why = plat::RegLastError();
  if (why.empty()) {
    std::fprintf(stderr, "regkey: %s: no key %s\n", what, key);
    return 1;
  }
  std::fprintf(stderr, "regkey: %s %s: %s\n", what, key, why.c_str());
  return 2;
}

int Default(const char* key, const char* name, const char* number) {
  // A number with a point is a float setting, kept as its four bytes.
  const bool real = std::strchr(number, '.') != nullptr;
  char* end = nullptr;
  const unsigned long value = real ? 0 : std::strtoul(number, &end, 10);
  const float f = real ? std::strtof(number, &end) : 0.0f;
  if (!*number || *end || value > 0xFFFFFFFFul || !std::isfinite(f)) {
    std::fprintf(stderr, "regkey: default: %s is not a number\n", number);
    return 2;
  }
  plat::RegValueData old;
  if (plat::RegGetValue(key, name, old)) return 0;
  if (!plat::RegCreateKey(key)) return Report(false, "default", key);
  uint32_t bits = uint32_t(value);
  if (real) std::memcpy(&bits, &f, 4);
  const uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
  return Report(plat::RegSetValue(key, name, real ? plat::kRegBinary : plat::kRegDword, bytes, sizeof bytes), "default",
                key);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "default") return Default(argv[2], argv[3], argv[4]);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "set" && argc == 5) {
    const std::string text = argv[4];
    return Report(plat::RegCreateKey(argv[2]) &&
                      plat::RegSetValue(argv[2], argv[3], plat::kRegString, text.c_str(), text.size() + 1),
                  "set", argv[2]);
  }
  if (argc != 3) {
    std::fprintf(
        stderr,
        "usage: regkey create|delete|exists KEY\\PATH\n       regkey default KEY\\PATH NAME NUMBER\n       regkey "
        "set KEY\\PATH NAME TEXT\n");
    return 2;
  }
  if (command == "create") return Report(plat::RegCreateKey(argv[2]), "create", argv[2]);
  if (command == "delete") return Report(plat::RegDeleteKey(argv[2]), "delete", argv[2]);
  if (command == "exists") {
    if (plat::RegKeyExists(argv[2])) return 0;
    const std::string why = plat::RegLastError();
    if (why.empty()) return 1;
    std::fprintf(stderr, "regkey: exists %s: %s\n", argv[2], why.c_str());
    return 2;
  }
  std::fprintf(stderr, "regkey: unknown command %s\n", argv[1]);
  return 2;
}
