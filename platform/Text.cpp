/*
 * Finds, opens and measures fonts and draws text into a 32-bit pixel buffer. DrawText removes the
 * '&' marks, converts the text to UTF-8, lays it out in lines, and then either only measures them
 * or renders each with SDL_ttf and blends it within the clip. CFont owns one SDL_ttf font handle
 * and closes it. FindFontFile asks fontconfig for a face that stands in for the requested one.
 * SDL_ttf and fontconfig are each started once, on first need.
 */
#include "platform/Text.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

namespace plat {
namespace {

// A point is 1/72 inch, so 12 points come to 16 pixels.
constexpr unsigned kDotsPerInch = 96;

// The outcome of the single start is remembered: after a failure each later call returns false
// without another try.
bool StartFonts() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] { started = TTF_Init() == 0; });
  return started;
}

TTF_Font* Handle(const CFont& font) { return static_cast<TTF_Font*>(font.GetHandle()); }

int Width(TTF_Font* font, const std::string& utf8) {
  if (utf8.empty()) return 0;
  int w = 0, h = 0;
  return TTF_SizeUTF8(font, utf8.c_str(), &w, &h) == 0 ? w : 0;
}

// Without kTextNoPrefix: "&&" is one '&', a single '&' goes.
std::string StripPrefixes(std::string_view text) {
  std::string out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // Steps by whole characters: only a one-byte character is tested for '&', and longer ones are
    // copied complete. "&Save && quit" becomes "Save & quit".
    const int length = CharLength(p, end);
    if (length == 1 && *p == '&') {
      if (p + 1 < end && p[1] == '&') out += '&', ++p;
      ++p;
      continue;
    }
    out.append(p, static_cast<size_t>(length));
    p += length;
  }
  return out;
}

// Breaks one paragraph into lines no wider than `width` between words; a word
// wider than the line stands alone on its line. The blanks before a word stay
// with it, unless the word starts a new line.
void BreakWords(TTF_Font* font, const std::string& paragraph, int width, std::vector<std::string>& lines) {
  std::string line;
  size_t i = 0;
  while (i < paragraph.size()) {
    const size_t wordStart = paragraph.find_first_not_of(' ', i);
    if (wordStart == std::string::npos) {
      line += paragraph.substr(i);
      break;
    }
    size_t wordEnd = paragraph.find(' ', wordStart);
    if (wordEnd == std::string::npos) wordEnd = paragraph.size();
    std::string candidate = line + paragraph.substr(i, wordEnd - i);
    // Without this test a first word that is too wide would push an empty line ahead of itself.
    const bool lineHasWord = line.find_first_not_of(' ') != std::string::npos;
    if (lineHasWord && Width(font, candidate) > width) {
      lines.push_back(line);
      // Starts at the word and not at i, which drops the blanks at the break.
      line = paragraph.substr(wordStart, wordEnd - wordStart);
    } else {
      line = std::move(candidate);
    }
    i = wordEnd;
  }
  lines.push_back(line);
}

std::vector<std::string> LayOut(TTF_Font* font, const std::string& utf8, const STextRect& rect, uint32_t flags) {
  std::vector<std::string> lines;
  if (flags & kTextSingleLine) {
    std::string line = utf8;
    std::replace(line.begin(), line.end(), '\n', ' ');
    // A carriage return is removed, not replaced, so a "\r\n" pair leaves one blank.
    std::erase(line, '\r');
    lines.push_back(line);
    return lines;
  }
  size_t start = 0;
  while (true) {
    size_t end = utf8.find('\n', start);
    std::string paragraph = utf8.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    if (flags & kTextWordBreak)
      BreakWords(font, paragraph, rect.right - rect.left, lines);
    else
      lines.push_back(paragraph);
    // Checked after the paragraph is stored, so "a\n" gives two lines, the second empty, and empty
    // text gives one. DrawText counts both in the height.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Blends a rendered line (coverage in its alpha) at (x, y) inside the clip.
void Blend(SDL_Surface* glyphs, int x, int y, const STextRect& clip, SColor color, SPixelBuffer& target) {
  // The loops cover only the overlap of glyphs and clip, which also keeps px - x and py - y inside
  // the surface when x or y is negative. The clip itself must lie within the target.
  const int x0 = std::max(x, clip.left), x1 = std::min(x + glyphs->w, clip.right);
  const int y0 = std::max(y, clip.top), y1 = std::min(y + glyphs->h, clip.bottom);
  for (int py = y0; py < y1; ++py) {
    const auto* src =
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(glyphs->pixels) + (py - y) * glyphs->pitch);
    uint8_t* dst = target.pixels + static_cast<ptrdiff_t>(py) * target.pitch;
    for (int px = x0; px < x1; ++px) {
      // Glyph alpha scaled by the colour's alpha: 128 and 128 give 128 * 128 / 255 = 64.
      const uint32_t coverage = ((src[px - x] >> 24) & 0xFF) * color.a / 255;
      if (coverage == 0) continue;
      uint8_t* d = dst + px * 4;
      const uint8_t c[4] = {color.r, color.g, color.b, 255};
      // Weighted mean of colour and old pixel, where 127 rounds to nearest: 255 over 0 at coverage
      // 64 gives 64. The fourth channel moves towards 255, so an opaque target stays opaque.
      for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>((c[k] * coverage + d[k] * (255 - coverage) + 127) / 255);
    }
  }
}

}  // namespace

CFont::~CFont() { Close(); }

// The source is left with a null handle, so only one object closes the font.
CFont::CFont(CFont&& other) noexcept : m_Font(std::exchange(other.m_Font, nullptr)) {}

CFont& CFont::operator=(CFont&& other) noexcept {
  if (this != &other) {
    Close();
    m_Font = std::exchange(other.m_Font, nullptr);
  }
  return *this;
}

// The old font goes first, so a failed Open leaves the object without a font.
bool CFont::Open(std::string_view file, int points) {
  Close();
  if (points <= 0 || !StartFonts()) return false;
  m_Font = TTF_OpenFontDPI(ResolvePath(file).c_str(), points, kDotsPerInch, kDotsPerInch);
  return m_Font != nullptr;
}

bool CFont::OpenFace(const char* faceName, int points, bool bold) { return Open(FindFontFile(faceName, bold), points); }

void CFont::Close() {
  if (m_Font) TTF_CloseFont(static_cast<TTF_Font*>(std::exchange(m_Font, nullptr)));
}

int CFont::GetHeight() const { return m_Font ? TTF_FontHeight(Handle(*this)) : 0; }

// Unlike DrawText, it measures every '&' as it stands.
int CFont::MeasureWidth(std::string_view text) const { return m_Font ? Width(Handle(*this), CodePageToUtf8(text)) : 0; }

namespace {

// The file of the installed face of that family, or of the family's generic
// kind ("serif", "monospace") whatever its name; "" when there is none.
std::string MatchFamily(const char* family, bool bold, bool generic) {
  static std::mutex lock;  // fontconfig's configuration is shared
  std::lock_guard guard(lock);
  // Runs under the guard above. If fontconfig cannot start, every later search returns an empty
  // name.
  static const bool started = [] {
    if (!FcInit()) return false;
    // Its configuration lives until the process ends; let it go then.
    std::atexit(FcFini);
    return true;
  }();
  if (!started) return {};
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return {};
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  // fontconfig expects both substitutions before a match: the user's configuration rules first,
  // then defaults for what is still unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string file;
  if (match) {
    FcChar8* matchedFamily = nullptr;
    FcChar8* path = nullptr;
    const bool named = FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
                       EqualFoldedAscii(reinterpret_cast<const char*>(matchedFamily), family);
    // A named family must be there itself: fontconfig answers its nearest face otherwise.
    if ((generic || named) && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
      file = reinterpret_cast<const char*>(path);
    // Freed only now, because the family and path strings belong to the match and file has copied
    // the path.
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
}

}  // namespace

std::string FindFontFile(const char* faceName, bool bold) {
  static const char* const kFixedPitch[] = {"courier new", "courier", "lucida console", "fixedsys", "terminal"};
  // A null name becomes empty, and like any name outside the fixed-pitch list it gets the serif
  // families.
  const std::string face = FoldAscii(faceName ? faceName : "");
  const bool fixed = std::find(std::begin(kFixedPitch), std::end(kFixedPitch), face) != std::end(kFixedPitch);
  // The game's faces are a serif ("Times New Roman") and fixed-pitch ones;
  // metric-compatible families come first.
  static const char* const kSerif[] = {"Liberation Serif", "DejaVu Serif", "serif"};
  static const char* const kMono[] = {"Liberation Mono", "DejaVu Sans Mono", "monospace"};
  const char* const* families = fixed ? kMono : kSerif;
  for (int i = 0; i < 3; ++i) {
    // Only the last entry is a generic kind for which any face is accepted, so it must stay at
    // index 2.
    std::string file = MatchFamily(families[i], bold, i == 2);
    if (!file.empty()) return file;
  }
  return {};
}

int DrawText(const CFont& font, std::string_view text, STextRect& rect, uint32_t flags, SColor color,
             SPixelBuffer* target, STextExtent* extent) {
  TTF_Font* handle = Handle(font);
  // Without an open font, rect and extent are left unchanged.
  if (!handle) return 0;
  const std::string utf8 = CodePageToUtf8((flags & kTextNoPrefix) ? std::string(text) : StripPrefixes(text));
  const std::vector<std::string> lines = LayOut(handle, utf8, rect, flags);
  const int lineHeight = font.GetHeight();
  const int height = lineHeight * static_cast<int>(lines.size());
  // The width starts at 0 and grows only with lines that reach the drawing step below; a measuring
  // call leaves it at 0.
  if (extent) *extent = {0, height};

  if (flags & kTextCalcRect) {
    int widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, Width(handle, line));
    // With word breaking the given width is kept and grows only for a word wider than it;
    // otherwise the rectangle takes the width of the widest line.
    rect.right = rect.left + ((flags & kTextWordBreak) ? std::max(widest, rect.right - rect.left) : widest);
    rect.bottom = rect.top + height;
    return height;
  }
  if (!target || !target->pixels) return height;

  // Starts as the whole target, so kTextNoClip lifts the limit of rect but not that of the buffer.
  STextRect clip = {0, 0, target->width, target->height};
  if (!(flags & kTextNoClip)) {
    clip.left = std::max(clip.left, rect.left);
    clip.top = std::max(clip.top, rect.top);
    clip.right = std::min(clip.right, rect.right);
    clip.bottom = std::min(clip.bottom, rect.bottom);
  }
  // Top unless a flag says otherwise, and bottom goes before centre. Text 16 high in a rectangle
  // from 0 to 40 is centred at y = 12.
  int y = rect.top;
  if (flags & kTextBottom)
    y = rect.bottom - height;
  else if (flags & kTextVCenter)
    y = rect.top + (rect.bottom - rect.top - height) / 2;

  // Any colour would do, as Blend reads only the alpha and brings in the real colour itself.
  const SDL_Color white = {255, 255, 255, 255};
  for (const std::string& line : lines) {
    // Empty lines and lines outside the clip are not rendered, but y still moves on below.
    if (!line.empty() && y < clip.bottom && y + lineHeight > clip.top) {
      const int width = Width(handle, line);
      if (extent) extent->width = std::max(extent->width, width);
      int x = rect.left;
      if (flags & kTextRight)
        x = rect.right - width;
      else if (flags & kTextCenter)
        x = rect.left + (rect.right - rect.left - width) / 2;
      SDL_Surface* rendered = (flags & kTextSolid) ? TTF_RenderUTF8_Solid(handle, line.c_str(), white)
                                                   : TTF_RenderUTF8_Blended(handle, line.c_str(), white);
      SDL_Surface* glyphs = rendered;
      // Solid rendering gives a palette surface, while Blend reads 32-bit pixels with alpha in the
      // top byte.
      if (rendered && rendered->format->format != SDL_PIXELFORMAT_ARGB8888)
        glyphs = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
      if (glyphs) {
        if (SDL_LockSurface(glyphs) == 0) {
          Blend(glyphs, x, y, clip, color, *target);
          SDL_UnlockSurface(glyphs);
        }
      }
      // A converted surface is a second one to free; when both pointers are the same, only the
      // next line frees it.
      if (glyphs != rendered) SDL_FreeSurface(glyphs);
      if (rendered) SDL_FreeSurface(rendered);
    }
    y += lineHeight;
  }
  return height;
}

// Overwrites the pixels, alpha included, without blending. An empty, reversed or outlying
// rectangle makes the loops run zero times.
void FillRect(SPixelBuffer& target, const STextRect& rect, SColor color) {
  if (!target.pixels) return;
  const int x0 = std::max(0, rect.left), x1 = std::min(target.width, rect.right);
  const int y0 = std::max(0, rect.top), y1 = std::min(target.height, rect.bottom);
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = target.pixels + static_cast<ptrdiff_t>(y) * target.pitch;
    for (int x = x0; x < x1; ++x) {
      uint8_t* p = row + x * 4;
      p[0] = color.r, p[1] = color.g, p[2] = color.b, p[3] = color.a;
    }
  }
}

}  // namespace plat
