// Rich text from an archive: the reader and the layout of arbitrary bytes in
// a page whose width the first byte picks. No input may crash, run long or
// start a piece outside the page.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "interface/RichText.h"

void FuzzSeeds(CFuzzSeeds& seeds) {
  const std::string credits =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red255\\green0\\blue0;}\\pard\\qc\\fs48 Credits\\par"
      "\\pard\\b Lead \\b0\\cf1 someone\\line next\\par\\qr\\'e9 \\{\\}\\par}";
  seeds.Add("document", 100, credits.data(), credits.size());
  seeds.AddText("document", std::string("\x10{\\rtf1 ") + std::string(200, 'm') + " end}");
  seeds.AddText("document", "\x40{{{\\*\\x}\\fs-5\\cf99 a\\'4");
  // The sample's credits pages.
  for (const SSampleSeed& page : SampleOutroEntries(".rtf"))
    seeds.Add("document", 100, page.bytes.data(), page.bytes.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const int width = 8 + data[0] * 3;
  SRichDocument document;
  if (!ParseRichText(reinterpret_cast<const char*>(data) + 1, size - 1, document)) return 0;
  static std::unique_ptr<plat::CFont> fonts[2][64];
  CRichLayout layout;
  // Sizes are bounded by the reader; fonts are cached by size in the target.
  layout.Build(document, width, [](int32_t points, bool bold) -> const plat::CFont& {
    std::unique_ptr<plat::CFont>& f = fonts[bold ? 1 : 0][points % 64];
    if (!f) {
      f = std::make_unique<plat::CFont>();
      f->OpenFace("Times New Roman", points % 64 + 1, bold);
    }
    return *f;
  });
  int32_t chars = 0;
  for (const SRichLine& line : layout.Lines()) {
    if (line.firstChar < chars) abort();
    chars = line.firstChar;
    for (const SRichPiece& piece : line.pieces)
      if (piece.x < 0 || piece.x > width) abort();
  }
  if (chars > document.characters) abort();
  FuzzAccepted("document");
  return 0;
}
