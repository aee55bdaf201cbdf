/*
 * Paints the menu stones' textures in memory and adds them to an archive as ".mmp" entries. For
 * each stone, AddSampleMenuArt paints a face, then forms the labels picture's name, which looks up
 * the words that PaintMenuLabels letters into their slots. Both pictures go through Mmp to be
 * encoded.
 */
#include "tools/SampleMenuArt.h"

#include <map>

#include "render/MmpHeader.h"
#include "tools/MmpWriter.h"
#include "tools/PictureLettering.h"

namespace {

constexpr uint32_t kParchment = 0xFFE6D8B0u, kInk = 0xFF2E2418u, kFrame = 0xFF5A4630u;
constexpr uint32_t kLitPlate = 0xFF8E2A1Cu, kLitInk = 0xFFFFE8A0u, kLitFrame = 0xFFF0C050u;

std::vector<uint8_t> Mmp(const CPicturePainter& p) {
  return WriteMmp(p.Width(), p.Height(), p.Pixels(), kTexFormat8888, 0);
}

}  // namespace

const std::vector<std::string>& MenuLabelWords(const std::string& labels) {
  static const std::map<std::string, std::vector<std::string>> words = {
      {"escMenu00labels", {"Save game", "Load game", "Options", "Resume", "Main menu"}},
      {"MainMenu00labels", {"New game", "Load game", "Multiplayer", "Options", "Credits", "Exit"}},
  };
  // Static because the caller receives a reference; an unknown name yields this empty list.
  static const std::vector<std::string> none;
  const auto it = words.find(labels);
  return it == words.end() ? none : it->second;
}

// Word 2 lit spans x 256 to 512 and y 92 to 138. At 46 pixels a row, 512 pixels hold 11 whole
// rows, so n must stay within 0 to 10.
SPictureRect MenuLabelSlot(int32_t n, bool lit) {
  const int32_t x = lit ? kMenuLabelSide / 2 : 0;
  return {x, n * kMenuLabelRow, x + kMenuLabelSide / 2, (n + 1) * kMenuLabelRow};
}

CPicturePainter PaintMenuLabels(const std::vector<std::string>& words) {
  CPicturePainter p(kMenuLabelSide, kMenuLabelSide, 0xFF000000u | kFrame);
  for (size_t n = 0; n < words.size(); ++n)
    for (bool lit : {false, true}) {
      const SPictureRect slot = MenuLabelSlot(int32_t(n), lit);
      // Plate first, then frame, then word, since each is drawn over the one before.
      p.Fill(slot, lit ? kLitPlate : kParchment);
      p.Frame(slot, lit ? kLitFrame : kFrame, 3);
      LetterPicture(p, {slot.x0 + 6, slot.y0 + 3, slot.x1 - 6, slot.y1 - 3}, words[n], 22, lit ? kLitInk : kInk);
    }
  return p;
}

void AddSampleMenuArt(CResWriter& textures) {
  auto add = [&](const std::string& name, const CPicturePainter& p) {
    const std::vector<uint8_t> bytes = Mmp(p);
    textures.Add(name + ".mmp", bytes.data(), bytes.size());
  };
  for (const char* stone : {"escMenu00", "MainMenu00"}) {
    // The slab's grey stone in the upper half, the buttons' darker stone below.
    CPicturePainter face(64, 64, 0xFF8C8478u);
    face.Noise({0, 0, 64, 32}, 7, 10);
    face.Fill({0, 32, 64, 64}, 0xFF4E4640u);
    face.Noise({0, 32, 64, 64}, 11, 6);
    add(stone, face);
    // Must match a key in MenuLabelWords, or the sheet is added without any slots painted.
    const std::string labels = std::string(stone) + "labels";
    add(labels, PaintMenuLabels(MenuLabelWords(labels)));
  }
}
