#pragma once
// The menus' tests share a scripted host that also records the interface
// sounds played and the requests to quit.
#include <string>
#include <vector>

#include "tests/interface/InterfaceHarness.h"

namespace mtest {

class CMenuHost : public itest::CFakeHost {
 public:
  int PlaySound(const char* name, bool) override {
    sounds.push_back(name);
    return -1;
  }
  void RequestQuit(int code) override { quits.push_back(code); }
  int Count(const std::string& sound) const {
    int n = 0;
    for (const std::string& s : sounds) n += s == sound;
    return n;
  }
  std::vector<std::string> sounds;
  std::vector<int> quits;
};

inline const char* const kStone = "buttons\\menu\\stone.wav";
inline const char* const kMenuOk = "buttons\\menu\\ok.wav";

}  // namespace mtest
