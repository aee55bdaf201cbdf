// Makes or removes a key of the per-user settings store, as an installer
// would ("the game must be installed" means its product key exists).
//   regkey create "Software\Keldrin Interactive\Tessaryn Add-on"
//   regkey delete PATH
//   regkey exists PATH        exit code 0 when it exists, 1 when not
#include <cstdio>
#include <string>

#include "platform/Registry.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: regkey create|delete|exists KEY\\PATH\n");
    return 2;
  }
  const std::string command = argv[1];
  if (command == "create") return plat::RegCreateKey(argv[2]) ? 0 : 1;
  if (command == "delete") return plat::RegDeleteKey(argv[2]) ? 0 : 1;
  if (command == "exists") return plat::RegKeyExists(argv[2]) ? 0 : 1;
  std::fprintf(stderr, "regkey: unknown command %s\n", argv[1]);
  return 2;
}
