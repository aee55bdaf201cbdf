// A peer's chat line in the chat window: arbitrary bytes (double-byte code
// pages included) wrap into at most 12 lines, never more text than was cut
// from the message, and no read past its end.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSeeds.h"
#include "interface/I3DChat.h"
#include "interface/Interface3D.h"
#include "platform/CodePage.h"

void FuzzSeeds(CFuzzSeeds& seeds) {
  seeds.AddText("line", std::string("\0^4Hello ^2world", 16));
  seeds.AddText("line", std::string("\1^xHi ^", 7));
  seeds.AddText("line", std::string("\2") + std::string(300, 'w') + " \x82\xa0^");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 13)) return 0;
  static const char* const kPages[] = {"english", "japanese", "russian"};
  plat::SelectCodePage(kPages[data[0] % 3]);
  CInterface3D* owner = MakeInterface3D();
  owner->SetScreenSize(800, 600);
  // Wide and narrow measures both: 8 units a byte, or 1.
  owner->SetMeasureHook((data[0] & 4) ? 1 : 8, 16);
  owner->CreateOverlays();
  const std::string message(reinterpret_cast<const char*>(data) + 1, size - 1);
  CI3DChat& chat = *owner->GetChat();
  chat.AddMessage(message.c_str(), 0);
  chat.AddMessage(message.c_str(), 0);
  if (chat.Lines().size() > size_t(CI3DChat::kMaxLines)) abort();
  for (const SChatLine& line : chat.Lines())
    if (line.text.size() > CI3DChat::kMaxMessage) abort();
  FuzzAccepted("line");
  DestroyInterface3D();
  plat::SelectCodePage("english");
  return 0;
}
