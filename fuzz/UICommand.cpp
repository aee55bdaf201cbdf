// What the server and peers make the interface owner do: the first byte picks
// a UI command text, an event text with a peer's name (the second byte is the
// event code) or a screen id (the next four bytes). None may crash or leave
// a control byte of the name in an event text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzSeeds.h"
#include "interface/I3DScreen.h"
#include "interface/Interface3D.h"

void FuzzSeeds(CFuzzSeeds& seeds) {
  seeds.AddText("command", std::string("\0say greeting elder", 19));
  seeds.AddText("command", std::string("\0tutorial camp", 14));
  seeds.AddText("event", std::string("\1\3bob", 5));
  const uint8_t screen[] = {2, 2, 0, 0, 0};
  seeds.Add("screen", screen, sizeof screen);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 12)) return 0;
  CInterface3D* owner = MakeInterface3D();
  owner->SetScreen(new CI3DScreen(owner));
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      owner->OnUICommand(rest.c_str());
      owner->PopScreens();
      FuzzAccepted("command");
      break;
    case 1: {
      if (rest.empty()) break;
      const std::string name = rest.substr(1);
      const CString text = FormatEventMessage(static_cast<int8_t>(rest[0]), name.c_str());
      const CString filled = FillEventText("%s", name.c_str());
      if (filled.size() > 64) abort();
      for (char c : filled)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) abort();
      (void)text;
      FuzzAccepted("event");
      break;
    }
    default: {
      int32_t id = 0;
      std::memcpy(&id, rest.data(), std::min<size_t>(4, rest.size()));
      owner->ShowScreenById(id);
      if (owner->GetScreenCount() != 1) abort();
      FuzzAccepted("screen");
      break;
    }
  }
  DestroyInterface3D();
  return 0;
}
