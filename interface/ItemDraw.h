#pragma once
// How the item panels draw an item or a face: the spin state every shown
// item carries, the two name caches of interface figures and pictures that
// each item screen keeps, their loaders, and the records a widget hands to
// its screen's DrawItem and DrawFace.
#include <cstdint>
#include <functional>
#include <map>

#include "foundation/ObjectBase.h"
#include "foundation/Types.h"

class CGameBase;
class CI3DFigure;
class CI3DObject;
class CItem;
class CTexture;
class IGraphicsProcessor;
struct SUnitPrototype;

// The spin and glow of an item shown in a panel; the item holds it by count.
class CRotateItem : public CObjectBase {
 public:
  // Keeps all four values.
  void Reset() override {}
  CObjectBase* Clone() const override { return new CRotateItem(*this); }

  // One frame of spin: while hovered the item speeds up by 8 rad/s each
  // second up to 5; once left, a slow item stops at once and a turning one
  // finishes its turn.
  void Spin(float dt, bool hovered);

  float m_Angle = 0.0f;
  float m_Speed = 0.0f;
  uint8_t m_ShopGoods = 0;  // an ingredient the camp sends back to its shop
  float m_GlowPhase = 0.0f;
};

// The item's spin state, made (angle, speed 0, glow phase from the client
// world's generator) when it has none.
CRotateItem* GetOrMakeRotateItem(CItem& item);

// Objects by name with a least-recently-used limit. The cache owns one count
// of each object; lookups lend it.
class CI3DFigureCache {
 public:
  // A new object with one count for the caller, or null.
  using Loader = std::function<CGameBase*(const char* name)>;
  using Clock = std::function<uint32_t()>;

  explicit CI3DFigureCache(Loader loader);
  ~CI3DFigureCache();
  CI3DFigureCache(const CI3DFigureCache&) = delete;
  CI3DFigureCache& operator=(const CI3DFigureCache&) = delete;

  // The figure cache's and the picture cache's lookup: a hit is touched, a
  // miss loaded and inserted (nothing when the loader fails), then trimmed.
  CI3DFigure* Get(const char* name);
  CTexture* GetPicture(const char* name);
  CGameBase* Lookup(const char* name);
  // While over the limit the entry used longest ago goes (the first in name
  // order on a tie), except the one just inserted.
  void Trim();
  void Clear();
  void SetLimit(int32_t limit) { m_Limit = limit; }
  // Another source of objects (tests draw without archives).
  void SetLoader(Loader loader) { m_Loader = std::move(loader); }
  int32_t GetLimit() const { return m_Limit; }
  int32_t GetCount() const { return static_cast<int32_t>(m_Entries.size()); }
  bool Holds(const char* name) const { return m_Entries.count(name) != 0; }

  Clock m_Clock;  // the millisecond tick; tests drive it

 private:
  struct SEntry {
    CGameBase* object = nullptr;
    uint32_t lastUse = 0;
  };
  void Trim(const CString* keep);

  std::map<CString, SEntry> m_Entries;
  int32_t m_Limit = 50;
  Loader m_Loader;
};

// Releases an interface figure or a texture; a figure made without a
// manager is deleted with its last count.
void ReleaseCachedObject(CGameBase* object);

// The interface figure name + ".fig", else a 100 x 100 placeholder quad on
// texels (0, 0)-(128, 128) of its picture; one count for the caller.
CI3DFigure* GetFigureOrPlaceholder(const char* name);
// The picture name + ".mmp" at the bottom of a 256 x 256 1-5-5-5 texture,
// opaque white when missing or unusable; one count for the caller, or null
// when no texture can be made.
CTexture* LoadPictureTexture(const char* name);

// An A8R8G8B8 colour as A1R5G5B5.
constexpr uint16_t ArgbTo1555(uint32_t c) {
  return uint16_t(((c >> 9) & 0x7C00u) | ((c >> 6) & 0x03E0u) | ((c >> 3) & 0x001Fu) | ((c >> 16) & 0x8000u));
}
constexpr int32_t kPictureSide = 256;
// Where a picture goes in 16-bit (1-5-5-5) texture memory of `pitch` bytes a
// row and width x height texels: copyWidth x copyHeight pixels from the
// picture's top left to the texel (x, y), clipped to the picture and to the
// texture. From the bottom, the picture's last row lies on the texture's
// last row instead of at y, and a picture larger than the texture is refused.
struct SPictureTarget {
  uint8_t* pixels = nullptr;
  int32_t pitch = 0;
  int32_t width = kPictureSide, height = kPictureSide;
  int32_t x = 0, y = 0;
  int32_t copyWidth = kPictureSide, copyHeight = kPictureSide;
  bool fromBottom = false;
};
// Writes an .mmp picture (header and pixels; its size from the header) to
// the target. False, and nothing written, for a picture of no size, shorter
// than its header says, or refused by the target.
bool CopyPictureToTexture(const void* data, size_t size, IGraphicsProcessor& graphics, const SPictureTarget& target);
// The target's area, clipped to the texture, opaque white (0xFFFF).
void FillPictureWhite(const SPictureTarget& target);
// The picture name + ".mmp" of the texture archives copied into the
// texture (locked for it) as CopyPictureToTexture does; a missing or unusable
// picture fills the area white. The widget is the one asking, and the
// picture's own size comes from its header, whatever the caller believes.
// True when the picture was found and copied; false also when the texture is
// not a 16-bit one that can be locked.
bool CopyPictureIntoTexture(CI3DObject* widget, CTexture* texture, const char* name, int32_t pictureWidth,
                            int32_t pictureHeight, int32_t copyWidth, int32_t copyHeight, int32_t x, int32_t y);

// What a widget asks its screen to draw.
struct SItemDraw {
  CItem* item = nullptr;
  float x = 0, y = 0;  // layout centre
  float depth = 0;
  float size = 100.0f;
  int32_t panelType = 0;
};

struct SFaceDraw {
  CString prototypeName;
  float x = 0, y = 0;
  float depth = 0;
  float size = 100.0f;
};

// The glyph offset of rune k (0-7) in the ring around a scroll, clockwise
// from the top, n layout units out.
void RuneRingOffset(int32_t k, float n, float& dx, float& dy);
// A face picture's name: "face", "m" or "f" for the male or female human
// model, the number in two digits, and the variant's suffix.
CString FacePictureName(const CString& model, int32_t number, int32_t variant = 0);
// The suffix of a face picture variant: none (0), "a" (1), "c" (2), "b" (3);
// none for any other.
const char* FacePictureSuffix(int32_t variant);
// The two numbers that name a unit prototype's face. The head number is its
// hair number: a head figure is modelled with its hair, and "no hair" (-1)
// is head 0. The face number is its skin number: the face picture of that
// skin, numbered in two digits as the skin pictures are. 0 without a
// prototype.
int32_t HeadNumberOf(const SUnitPrototype* prototype);
int32_t FaceNumberOf(const SUnitPrototype* prototype);
// A face's head figure ("infa" model "me" head number + 1 "face") and
// picture names from its kind's model name and the prototype's numbers.
void FaceNames(const CString& model, int32_t headNumber, int32_t faceNumber, CString& figure, CString& picture);
// The enchantment glow colour of a skill type (0-7) as red, green, blue.
bool GlowColour(int32_t skillType, float rgb[3]);
