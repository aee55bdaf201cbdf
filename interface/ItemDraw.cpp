#include "interface/ItemDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/FatalError.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "interface/I3DFigure.h"
#include "objects/UnitDatabase.h"
#include "platform/Time.h"
#include "render/FigureManager.h"
#include "render/GraphicsProcessor.h"
#include "render/MmpHeader.h"
#include "render/RenderLock.h"
#include "render/Texture.h"
#include "rules/Item.h"
#include "world/WorldClient.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

}  // namespace

void CRotateItem::Spin(float dt, bool hovered) {
  if (hovered)
    m_Speed += dt * 8.0f;
  else if (m_Speed < 0.1f)
    m_Angle = 0.0f, m_Speed = 0.0f;
  else
    m_Speed = (kTwoPi - m_Angle) * 4.0f;
  if (m_Speed > 5.0f) m_Speed = 5.0f;
  m_Angle += dt * m_Speed;
  while (m_Angle > kTwoPi) m_Angle -= kTwoPi;
}

CRotateItem* GetOrMakeRotateItem(CItem& item) {
  if (auto* state = dynamic_cast<CRotateItem*>(item.GetRotateItem())) return state;
  auto* state = new CRotateItem;
  // The client world's own generator: a glow phase must not advance the
  // server's rule draws.
  state->m_GlowPhase = RandomFloat(g_WorldClient.RandomState(), 0.0f, kTwoPi);
  item.SetRotateItem(state);
  return state;
}

// ---------------------------------------------------------------------------
// The caches

void ReleaseCachedObject(CGameBase* object) {
  if (!object) return;
  // A manager or an orphaned object takes itself back at its last count;
  // one made without a manager belongs to its last holder.
  const bool takesItselfBack = object->GetManager() != nullptr || object->IsOrphaned();
  object->Release();
  if (!takesItselfBack && object->GetRefCount() <= 0) delete object;
}

CI3DFigureCache::CI3DFigureCache(Loader loader) : m_Clock(plat::GetTickMs), m_Loader(std::move(loader)) {}

CI3DFigureCache::~CI3DFigureCache() { Clear(); }

void CI3DFigureCache::Clear() {
  std::map<CString, SEntry> entries;
  entries.swap(m_Entries);
  for (auto& [name, entry] : entries) ReleaseCachedObject(entry.object);
}

CGameBase* CI3DFigureCache::Lookup(const char* name) {
  if (!name) return nullptr;
  auto hit = m_Entries.find(name);
  if (hit != m_Entries.end()) {
    hit->second.lastUse = m_Clock();
    return hit->second.object;
  }
  CGameBase* object = m_Loader ? m_Loader(name) : nullptr;
  if (!object) return nullptr;
  const uint32_t now = m_Clock();
  auto placed = m_Entries.emplace(CString(name), SEntry{object, now}).first;
  Trim(&placed->first);
  return object;
}

CI3DFigure* CI3DFigureCache::Get(const char* name) { return dynamic_cast<CI3DFigure*>(Lookup(name)); }

CTexture* CI3DFigureCache::GetPicture(const char* name) { return dynamic_cast<CTexture*>(Lookup(name)); }

void CI3DFigureCache::Trim() { Trim(nullptr); }

void CI3DFigureCache::Trim(const CString* keep) {
  while (GetCount() > m_Limit) {
    auto oldest = m_Entries.end();
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
      // The entry just inserted is about to be returned: never the victim,
      // even when a tie in the same millisecond would name it.
      if (keep && &it->first == keep) continue;
      // Strictly earlier only, so the first in name order wins a tie.
      if (oldest == m_Entries.end() || int32_t(it->second.lastUse - oldest->second.lastUse) < 0) oldest = it;
    }
    if (oldest == m_Entries.end()) return;
    CGameBase* object = oldest->second.object;
    m_Entries.erase(oldest);
    ReleaseCachedObject(object);
  }
}

// ---------------------------------------------------------------------------
// The loaders

CI3DFigure* GetFigureOrPlaceholder(const char* name) {
  CFigureManager* figures = g_WorldClient.GetFigureManager();
  CI3DFigure* figure = figures ? dynamic_cast<CI3DFigure*>(figures->CreateI3DFigure(name)) : nullptr;
  if (!figure) {
    // A flat quad shows the picture in its place; the log names the model.
    if (figures && name && *name)
      LogChannel(kLogGraphics) << "Interface figure \"" << name << "\" is missing." << std::endl;
    figure = figures ? dynamic_cast<CI3DFigure*>(figures->CreateI3DFigure(nullptr)) : nullptr;
    if (!figure) figure = new CI3DFigure;
    figure->BuildQuad(10.0f, 70.0f, 0, 100, 100, 0, 0, 0, 128, 128);
    figure->RecomputeBounds();
  }
  figure->AddRef();
  return figure;
}

namespace {

// The area of the target that lies in the texture, for a picture of w x h
// pixels; empty (right <= left) when none does.
struct SArea {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
SArea Clip(const SPictureTarget& t, int32_t w, int32_t h) {
  SArea a;
  a.left = t.x;
  a.top = t.fromBottom ? t.height - h : t.y;
  a.right = a.left + std::min(t.copyWidth, w);
  a.bottom = a.top + std::min(t.copyHeight, h);
  a.left = std::max(a.left, 0);
  a.top = std::max(a.top, 0);
  a.right = std::min(a.right, t.width);
  a.bottom = std::min(a.bottom, t.height);
  return a;
}

void PutTexel(const SPictureTarget& t, int32_t x, int32_t y, uint16_t c) {
  uint8_t* texel = t.pixels + ptrdiff_t(y) * t.pitch + 2 * ptrdiff_t(x);
  texel[0] = uint8_t(c);
  texel[1] = uint8_t(c >> 8);
}

// Pictures come from archives: sides beyond this are broken files.
constexpr int32_t kMaxPictureSide = 4096;

}  // namespace

void FillPictureWhite(const SPictureTarget& target) {
  const SArea a = Clip(target, target.copyWidth, target.copyHeight);
  for (int32_t y = a.top; y < a.bottom; ++y)
    for (int32_t x = a.left; x < a.right; ++x) PutTexel(target, x, y, 0xFFFF);
}

bool CopyPictureToTexture(const void* data, size_t size, IGraphicsProcessor& graphics, const SPictureTarget& target) {
  if (!CheckMmp(data, size) || !target.pixels) return false;
  SMmpHeader header;
  std::memcpy(&header, data, sizeof header);
  const int32_t width = header.width, height = header.height;
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
  if (target.fromBottom && (width > target.width || height > target.height)) return false;
  const size_t count = size_t(width) * size_t(height);
  const size_t pixelsAt = sizeof header + size_t(header.extraLength);
  const size_t available = size - pixelsAt;
  if (available / 4 < count) return false;
  std::vector<uint32_t> argb(count, 0);
  const uint8_t* source = static_cast<const uint8_t*>(data) + pixelsAt;
  if (!graphics.UnpackPNT(argb.data(), source, available, count, header.format == kTexFormatPNT3)) return false;
  const SArea a = Clip(target, width, height);
  // Texel (x, y) takes the picture's pixel at the same offset from the
  // unclipped corner.
  const int32_t originX = target.x, originY = target.fromBottom ? target.height - height : target.y;
  for (int32_t y = a.top; y < a.bottom; ++y)
    for (int32_t x = a.left; x < a.right; ++x)
      PutTexel(target, x, y, ArgbTo1555(argb[size_t(y - originY) * size_t(width) + size_t(x - originX)]));
  return true;
}

namespace {

enum class EPictureCopy { kNoTexture, kFilled, kCopied };

// The picture of the name copied into the locked texture at the target (its
// memory and size from the lock), or the area filled white.
EPictureCopy CopyPictureByName(CTexture* texture, const char* name, SPictureTarget target) {
  CTextureManager* textures = g_WorldClient.GetTextureManager();
  if (!textures || !texture) return EPictureCopy::kNoTexture;
  int size = 0;
  void* data = name ? textures->GetTexture((CString(name) + ".mmp").c_str(), &size) : nullptr;
  if (name && *name && !data)
    LogChannel(kLogGraphics) << "Interface picture \"" << name << "\" is missing." << std::endl;
  // The texture's memory is written under the render lock, as every surface
  // the cursor thread may touch.
  std::lock_guard<CRenderLock> lock(g_RenderLock);
  plat::SurfaceDesc desc;
  const bool locked = texture->Lock(&desc) && desc.pixels;
  target.pixels = static_cast<uint8_t*>(desc.pixels);
  target.pitch = desc.pitch;
  target.width = desc.width ? int32_t(desc.width) : texture->m_Width;
  target.height = desc.height ? int32_t(desc.height) : texture->m_Height;
  // Only a 16-bit texture whose rows hold its width takes the texels.
  const bool sixteen = desc.pixelFormat.bitCount == 0 || desc.pixelFormat.bitCount == 16;
  if (!locked || !sixteen || target.pitch < 2 * target.width) {
    if (locked && !texture->Unlock()) FatalError("Can't unlock surface.\n");
    if (data) textures->CloseFile(data);
    return EPictureCopy::kNoTexture;
  }
  static std::unique_ptr<IGraphicsProcessor> graphics;
  if (!graphics) graphics = GetGraphicsProcessor();
  const bool copied = data && CopyPictureToTexture(data, size_t(size < 0 ? 0 : size), *graphics, target);
  if (!copied) FillPictureWhite(target);
  if (data && !copied) LogChannel(kLogGraphics) << "Interface picture \"" << name << "\" cannot be read." << std::endl;
  if (!texture->Unlock()) FatalError("Can't unlock surface.\n");
  if (data) textures->CloseFile(data);
  textures->FlushAll();
  return copied ? EPictureCopy::kCopied : EPictureCopy::kFilled;
}

}  // namespace

bool CopyPictureIntoTexture(CI3DObject*, CTexture* texture, const char* name, int32_t, int32_t, int32_t copyWidth,
                            int32_t copyHeight, int32_t x, int32_t y) {
  SPictureTarget target;
  target.x = x;
  target.y = y;
  target.copyWidth = copyWidth;
  target.copyHeight = copyHeight;
  return CopyPictureByName(texture, name, target) == EPictureCopy::kCopied;
}

CTexture* LoadPictureTexture(const char* name) {
  CTextureManager* textures = g_WorldClient.GetTextureManager();
  if (!textures || !name) return nullptr;
  CTexture* texture = textures->CreateTextureOfFormat(kPictureSide, kPictureSide, CTextureManager::kKind1555);
  if (!texture) return nullptr;
  texture->m_Flags |= CTexture::kInterface;
  // The whole picture at the bottom; white all over when it is unusable.
  SPictureTarget target;
  target.fromBottom = true;
  if (CopyPictureByName(texture, name, target) == EPictureCopy::kNoTexture) {
    texture->Release();
    return nullptr;
  }
  return texture;
}

// ---------------------------------------------------------------------------
// Small rules of the drawing

void RuneRingOffset(int32_t k, float n, float& dx, float& dy) {
  static constexpr int8_t kRing[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
  const int32_t i = k & 7;
  dx = float(kRing[i][0]) * n;
  dy = float(kRing[i][1]) * n;
}

const char* FacePictureSuffix(int32_t variant) {
  static const char* const kSuffixes[] = {"", "a", "c", "b"};
  return kSuffixes[variant >= 0 && variant <= 3 ? variant : 0];
}

CString FacePictureName(const CString& model, int32_t number, int32_t variant) {
  const char* sex = model == "unhuma" ? "m" : model == "unhufe" ? "f" : "";
  char text[48];
  std::snprintf(text, sizeof text, "face%s%02d%s", sex, int(number), FacePictureSuffix(variant));
  return text;
}

int32_t HeadNumberOf(const SUnitPrototype* prototype) { return prototype ? prototype->hairNumber : 0; }

int32_t FaceNumberOf(const SUnitPrototype* prototype) { return prototype ? prototype->skinNumber : 0; }

void FaceNames(const CString& model, int32_t headNumber, int32_t faceNumber, CString& figure, CString& picture) {
  char text[160];
  std::snprintf(text, sizeof text, "infa%.100sme%dface", model.c_str(), int(headNumber + 1));
  figure = text;
  picture = FacePictureName(model, faceNumber);
}

bool GlowColour(int32_t skillType, float rgb[3]) {
  static constexpr uint8_t kGlow[8][3] = {{1, 0, 0}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0},
                                          {1, 1, 0}, {1, 0, 1}, {1, 0, 1}, {0, 0, 1}};
  if (skillType < 0 || skillType > 7) return false;
  for (int i = 0; i < 3; ++i) rgb[i] = float(kGlow[skillType][i]);
  return true;
}
