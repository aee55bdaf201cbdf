#pragma once
// Our own reader and renderer of the rich text (RTF) the credits pages are
// written in. The subset read:
//   groups { } and the escapes \\ \{ \}; \'hh (a byte of the code page)
//   \par (paragraph end), \pard (paragraph defaults: left), \ql \qc \qr
//   \b \b0 \i \i0 \plain, \fs<half-points>, \cf<n> with the \colortbl group
//   (\red \green \blue, entries ended by ';'; entry 0 is the default black)
//   \line (a break inside the paragraph), \tab (a blank)
// Every other control word is skipped with its number; the groups \fonttbl,
// \stylesheet, \info, \pict, \header, \footer and \* groups are skipped
// whole. Line feeds and carriage returns in the text are not text.
// Documents nested deeper than 64 groups or larger than 1 MiB are refused.
// Italic is kept but drawn upright (the game's serif face has no slanted cut).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interface/I3DSurface.h"
#include "platform/Text.h"

class CMappedResource;

struct SRichRun {
  std::string text;  // '\n' is a forced break (\line)
  bool bold = false;
  bool italic = false;
  int32_t halfPoints = 24;
  uint32_t colour = 0;  // 0x00BBGGRR
};

struct SRichParagraph {
  enum EAlign { kLeft = 0, kCentre = 1, kRight = 2 };
  int32_t align = kLeft;
  std::vector<SRichRun> runs;
};

struct SRichDocument {
  std::vector<SRichParagraph> paragraphs;
  // Characters as the renderer counts them: every byte of text and every
  // paragraph end.
  int32_t characters = 0;
};

// False (with the reason) for a document that is refused.
bool ParseRichText(const char* data, size_t size, SRichDocument& out, std::string* error = nullptr);

// A piece of one run on a laid-out line (pixels from the page's left).
struct SRichPiece {
  std::string text;
  int32_t x = 0, width = 0;
  size_t run = 0;
  size_t paragraph = 0;
};

struct SRichLine {
  int32_t y = 0;  // pixels from the document's top
  int32_t height = 0;
  int32_t firstChar = 0;
  std::vector<SRichPiece> pieces;
};

// Lays a document out in a page of `width` pixels: words wrap at blanks, a
// word wider than the page breaks between bytes. Fonts are the serif face at
// the run's size in points (96 dots per inch); `font` gives one.
class CRichLayout {
 public:
  using FontSource = std::function<const plat::CFont&(int32_t points, bool bold)>;
  void Build(const SRichDocument& document, int32_t width, const FontSource& font);
  const std::vector<SRichLine>& Lines() const { return m_Lines; }
  int32_t Height() const { return m_Lines.empty() ? 0 : m_Lines.back().y + m_Lines.back().height; }

 private:
  std::vector<SRichLine> m_Lines;
};

// The Part's spelling of the class name is the design's.
class CI3DTetxRTF : public CI3DSurface {
 public:
  static constexpr int32_t kTwipsPerPixel = 15;  // 1440 twips an inch at 96 dots
  static constexpr int32_t kPageSlack = 1000;    // twips below the page still laid out

  CI3DTetxRTF(CInterface3D* owner, const SI3DRect& layoutRect);
  ~CI3DTetxRTF() override;

  // False, and the surface untouched, when the archive lacks the entry or
  // the document is refused.
  bool LoadFromResource(CMappedResource& archive, const char* name);
  bool Load(const char* data, size_t size);
  // Twips per unit of the clock; startBelow: the text enters from below.
  void SetScroll(float speed, bool startBelow);
  void Blit() override;
  // Renders the page at the offsets; answers the first character that did
  // not fit (the document's count when all did).
  int32_t Redraw();

  // The scroll clock (seconds of the game session's client time by default:
  // the tick clock).
  std::function<float()> m_Clock;

  int32_t VerticalOffset() const { return m_VerticalOffset; }
  int32_t EndOffset() const { return m_EndOffset; }
  float Speed() const { return m_Speed; }
  int32_t CharactersRead() const { return m_CharactersRead; }
  const CRichLayout& Layout() const { return m_Layout; }
  // The lines drawn by the last Redraw (indices into Layout().Lines()).
  const std::vector<size_t>& DrawnLines() const { return m_DrawnLines; }

 private:
  const plat::CFont& Font(int32_t points, bool bold);

  float m_LastTime = 0;
  int32_t m_HorizontalOffset = 0, m_VerticalOffset = 0;
  float m_Speed = 0;
  int32_t m_CharactersRead = 0;
  int32_t m_EndOffset = 0;
  SRichDocument m_Document;
  CRichLayout m_Layout;
  std::map<std::pair<int32_t, bool>, std::unique_ptr<plat::CFont>> m_Fonts;
  std::vector<size_t> m_DrawnLines;
};
