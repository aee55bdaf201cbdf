// Scroll text from outside (mission logs carry other players' names and are
// saved): the first byte picks SetText or AppendText after a text and the
// scroll position; the rest is the text. No input may crash or draw a line
// past the lexemes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "interface/I3DScrollText.h"
#include "interface/Interface3D.h"

void FuzzSeeds(CFuzzSeeds& seeds) {
  using namespace std::string_literals;
  seeds.AddText("text", "\0plain words\nand a paragraph"s);
  seeds.AddText("text", "\1\aF2title\n\aC\x10\x20\x30 colour \aXbad \aF"s);
  seeds.AddText("text", std::string("\2") + std::string(300, 'w') + " a\tb\n\n");
  // The sample's texts the panels show (its people's and items' texts), set
  // and appended.
  for (const SSampleSeed& entry : SampleTextEntries())
    if (entry.name.find(' ') != std::string::npos && entry.name.compare(0, 7, "string ") != 0)
      for (uint8_t mode : {0x10, 0x21}) seeds.Add("text", mode, entry.bytes.data(), entry.bytes.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 14)) return 0;
  CInterface3D* owner = MakeInterface3D();
  owner->SetScreenSize(800, 600);
  owner->SetMeasureHook(1 + (data[0] >> 4), 16);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  {
    CI3DScrollText scroll(owner, "", 100, 100, 300, 180, 1.0f);
    if (data[0] & 1) {
      scroll.SetText("a first line\n");
      scroll.SetPosition(data[0] & 0xE);
      scroll.AppendText(text.c_str());
      if (scroll.GetPosition() != scroll.GetRange()) abort();
    } else {
      scroll.SetText(text.c_str());
    }
    for (int p : {0, scroll.GetRange() / 2, scroll.GetRange()}) {
      scroll.DrawText(p);
      for (const SScrollTextLine& line : scroll.Lines())
        if (line.first < 0 || size_t(line.first) >= scroll.Lexemes().size()) abort();
    }
    if (data[0] & 2) {
      scroll.ClearLexemes();
      scroll.DrawText(1);
      if (!scroll.LastDraw().empty()) abort();
    }
  }
  FuzzAccepted("text");
  DestroyInterface3D();
  return 0;
}
