/*
 * Finds, loads, caches and composes the textures kept in the resource archives and the work
 * folder. A request by name looks among the live textures, then in the cache, and then makes a new
 * texture; the methods that also load it try a .bmp picture, an archive entry, a composed copy in
 * memory and a loose .mmp file, in that order. Unreferenced textures can be parked in the cache,
 * where TrimCache evicts the oldest once the byte limit set by SetDevice is passed. ComposeTexture
 * builds .mmp files from layers and stores the recipe in them, so that a later call can tell
 * whether a file still fits.
 */
#include <algorithm>
#include <cstring>

#include "foundation/BareName.h"
#include "foundation/FatalError.h"
#include "foundation/GameSettings.h"
#include "foundation/LogChannels.h"
#include "foundation/StringUtils.h"
#include "platform/AsciiCase.h"
#include "platform/Files.h"
#include "render/GraphicsProcessor.h"
#include "render/Texture.h"
#include "world/WorldBase.h"

namespace {

int32_t ToInt(plat::DxResult result) { return static_cast<int32_t>(result); }

// The name goes into the path as it stands, so callers check it with IsBareName before using the
// result.
CString ConvertedPath(const CString& name) { return g_WorkPath + "textures\\" + name + ".mmp"; }

// Case is ignored, in line with the folded keys of m_Unwritten: "Hero" and "HERO" are one texture.
bool SameName(const CTexture* texture, const char* name) { return EqualNoCase(texture->m_Name.c_str(), name); }

// An archive entry handed back when the holder goes (also through a fatal
// error that a test turns into an exception).
class CEntry {
 public:
  CEntry(CResourceManager& manager, const CString& name) : m_Manager(manager) {
    int size = 0;
    m_Data = manager.GetEntry(name.c_str(), &size);
    // A missing entry or a negative size becomes 0, because a negative int turned into size_t
    // would pass for a huge buffer.
    m_Size = m_Data && size > 0 ? size_t(size) : 0;
  }
  ~CEntry() {
    if (m_Data) m_Manager.CloseFile(m_Data);
  }
  // A copy would hand the same entry back twice.
  CEntry(const CEntry&) = delete;
  CEntry& operator=(const CEntry&) = delete;
  const void* Data() const { return m_Data; }
  size_t Size() const { return m_Size; }

 private:
  // Held by reference, so the manager has to outlive the entry.
  CResourceManager& m_Manager;
  void* m_Data = nullptr;
  size_t m_Size = 0;
};

// The extra data of a checked texture file.
std::vector<uint8_t> ExtraOf(const SMmpHeader& header) {
  // The extra bytes lie directly behind the header, so the header must still sit in its whole file
  // buffer; a copied header has nothing behind it.
  const auto* extra = reinterpret_cast<const uint8_t*>(&header) + sizeof(SMmpHeader);
  return std::vector<uint8_t>(extra, extra + header.extraLength);
}

// kPixelNone is the answer for 32-bit and for unknown keys alike; ComposeTexture tells the two
// apart by looking at the key again.
int32_t ConversionMode(uint32_t key) {
  switch (key) {
    case kTexFormat4444: return kPixel4444;
    case kTexFormat1555: return kPixel1555;
    case kTexFormat565: return kPixel565;
    default: return kPixelNone;
  }
}

// The key a picture of a texture kind is converted to.
uint32_t PictureKey(int32_t kind) {
  // Kinds 1 to 4 and 8 get one bit of alpha, 6 and 13 get four, and the rest none: kind 5, for
  // example, ends at 565.
  if ((kind >= 1 && kind <= 4) || kind == 8) return kTexFormat1555;
  if (kind == 6 || kind == 13) return kTexFormat4444;
  return kTexFormat565;
}

void AppendWord(std::vector<uint8_t>& out, uint32_t v) {
  // The low byte goes first whatever the machine's own order, so 0x140 becomes 40 01 00 00 and
  // recipes compare equal byte by byte.
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

CTextureManager::~CTextureManager() { CTextureManager::Destroy(); }

int CTextureManager::Create() {
  // When the base fails, the global pointer stays as it was and no file is deleted.
  if (!CResourceManager::Create()) return 0;
  g_pTextureManager = this;
  // Files left by an earlier run go first, so the recipe checks in ComposeTexture start from an
  // empty folder.
  DeleteConvertedFiles();
  int ok = OpenArchive((g_ResourcesPath + "textures.res").c_str());
  // The dressing archive is optional: only an existing one is opened.
  const CString redress = g_ResourcesPath + "redress.res";
  // The call stands to the left of && so that the archive is opened even when an earlier one
  // failed; one failure still makes the final result 0.
  if (plat::FileExists(redress)) ok = OpenArchive(redress.c_str()) && ok;
  ok = OpenArchive((g_ResourcesPath + "menus.res").c_str()) && ok;
  return ok ? 1 : 0;
}

// The order matters: textures go before the base class and the device they were made with, and the
// global pointer is cleared only if it is this manager's.
void CTextureManager::Destroy() {
  if (m_Scratch) {
    CTexture* scratch = m_Scratch;
    // With the member emptied first, RemoveObject no longer treats this texture as the scratch
    // one; should the release park it in the cache, ClearCache below frees it.
    m_Scratch = nullptr;
    scratch->Release();
  }
  ClearCache();
  m_Unwritten.clear();
  // A manager that is not the registered one leaves the folder alone, as the files may belong to
  // the one that is.
  if (g_pTextureManager == this) {
    DeleteConvertedFiles();
    g_pTextureManager = nullptr;
  }
  m_TextureFiles.clear();
  CResourceManager::Destroy();
  m_Device.Release();
  m_Processor.reset();
}

// Only the kind is set here; CreateObject adds the hint flags and CreateTexture takes the caller's
// reference.
CGameBase* CTextureManager::CreateByKind(int32_t kind) {
  auto* texture = new CTexture;
  texture->m_Kind = kind;
  return texture;
}

CGameBase* CTextureManager::CreateObject(int32_t kind, int32_t key) {
  CGameBase* object = CResourceManager::CreateObject(kind, key);
  if (!object) return nullptr;
  // Old hint bits are cleared first, so the hint chosen by kind does not mix with an earlier one.
  object->m_Flags &= ~CTexture::kHintMask;
  switch (kind) {
    case 0x3E: object->m_Flags |= CTexture::kHintStatic; break;
    case 0x3F: object->m_Flags |= CTexture::kHintDynamic; break;
    case 0x40: object->m_Flags |= CTexture::kHintDynamic2; break;
    default: object->m_Flags |= CTexture::kHintOpaque; break;
  }
  return object;
}

// Parks a texture instead of destroying it if it has no references, is registered under its own
// key, is not the scratch texture and is either loaded or marked to be kept. Anything else takes
// the base class's way out.
void CTextureManager::RemoveObject(CGameBase* object) {
  auto* texture = dynamic_cast<CTexture*>(object);
  if (texture && texture->m_RefCount == 0 && texture != m_Scratch && Find(texture->m_Key) == texture &&
      (texture->m_Flags & (CTexture::kLoaded | CTexture::kKeep1 | CTexture::kKeep2))) {
    // A parked texture is out of the register, which is why it has to be looked for in m_Cache
    // separately; TakeFromCache registers it again.
    Unregister(texture->m_Key);
    m_Cache.push_back(texture);
    m_CacheBytes += texture->m_Size;
    // Priority 0 ranks a parked surface below those in use; TakeFromCache raises it to 100 again.
    if (texture->m_Surface) texture->m_Surface->GetSurface()->SetPriority(0);
    return;
  }
  CResourceManager::RemoveObject(object);
}

void CTextureManager::SetDevice(CDXDirect3D* device) {
  m_Device = device;
  if (!device) {
    // Without a device the modest values are assumed: small textures and two skipped levels.
    m_SmallTextures = true;
    m_SkippedLevels = 2;
    return;
  }
  const int32_t quality = g_GameSettings.m_TextureQuality;
  // Quality 0, 1 or 2 is itself the number of large mip levels to skip, so 0 is the sharpest; any
  // other value, negative ones included, skips 3.
  m_SkippedLevels = quality >= 0 && quality <= 2 ? quality : 3;
  plat::DeviceCaps caps;
  // A device object without an interface counts as a failed query and ends in the fatal error
  // below.
  const plat::DxResult result = device->GetDevice() ? device->GetDevice()->GetCaps(&caps) : plat::kDxFail;
  if (result != plat::kDxOk) FatalDXError(ToInt(result), "Can't get device description.\n");
  // A limit of exactly 256 in either direction still counts as small, while 512 in both does not.
  m_SmallTextures = caps.maxTextureWidth < 257 || caps.maxTextureHeight < 257;
  uint32_t total = 0, free = 0;
  // The cache may hold a tenth of the total local texture memory: 64 MB gives 6710886 bytes. If
  // the query fails the limit is 0, and the next trim evicts until no bytes are counted.
  if (device->GetDirectDraw() && device->GetDirectDraw()->GetAvailableVidMem(
                                     plat::kCapsTexture | plat::kCapsLocalVidMem, &total, &free) == plat::kDxOk)
    m_CacheLimit = total / 10;
  else
    m_CacheLimit = 0;
}

// Prefers the device's processor and otherwise makes one at the first call and keeps it, so
// composing works without a device. The pointer stays owned by the device or by m_Processor; the
// caller must not delete it.
IGraphicsProcessor* CTextureManager::GetProcessor() {
  if (m_Device && m_Device->GetGraphicsProcessor()) return m_Device->GetGraphicsProcessor();
  if (!m_Processor) m_Processor = GetGraphicsProcessor();
  return m_Processor.get();
}

// ---------------------------------------------------------------------------
// Finding and making

CTexture* CTextureManager::FindLive(int32_t kind, const char* name) {
  // A kind of -1 matches every kind. The texture found carries a new reference that the caller has
  // to release.
  if (!name) return nullptr;
  for (CGameBase* object : GetInstanceList()) {
    auto* texture = dynamic_cast<CTexture*>(object);
    if (texture && texture != m_Scratch && (kind == -1 || texture->m_Kind == kind) && SameName(texture, name)) {
      texture->AddRef();
      return texture;
    }
  }
  return nullptr;
}

CTexture* CTextureManager::TakeFromCache(int32_t kind, const char* name) {
  if (!name) return nullptr;
  for (auto it = m_Cache.begin(); it != m_Cache.end(); ++it) {
    CTexture* texture = *it;
    if ((kind != -1 && texture->m_Kind != kind) || !SameName(texture, name)) continue;
    // The erase ends the iterator's validity, so the texture was copied out before and the loop is
    // left by the return below.
    m_Cache.erase(it);
    // The subtraction is capped at the total, which stops at 0 even if m_Size is no longer the
    // figure that was added: 100 bytes counted and a size of 120 leave 0.
    m_CacheBytes -= std::min<uint64_t>(m_CacheBytes, texture->m_Size);
    if (texture->m_Surface) texture->m_Surface->GetSurface()->SetPriority(100);
    RegisterInstant(texture);
    texture->AddRef();
    return texture;
  }
  return nullptr;
}

CTexture* CTextureManager::FindTexture(const char* name) {
  // A live texture is shared before the cache is tried, so one name does not gain a second object
  // while the first is in use.
  if (CTexture* texture = FindLive(-1, name)) return texture;
  return TakeFromCache(-1, name);
}

CTexture* CTextureManager::FindTextureOfFormat(int32_t kind, const char* name) {
  if (CTexture* texture = FindLive(kind, name)) return texture;
  return TakeFromCache(kind, name);
}

CTexture* CTextureManager::CreateTexture(int32_t kind) {
  auto* texture = dynamic_cast<CTexture*>(CreateObject(kind, kKeyNone));
  // This reference belongs to the caller; a failed creation passes through as null.
  if (texture) texture->AddRef();
  return texture;
}

// Does not load anything: a new texture comes back with its name only, and the caller supplies the
// pixels.
CTexture* CTextureManager::GetOrCreateTexture(int32_t kind, const char* name) {
  if (CTexture* texture = FindTextureOfFormat(kind, name)) return texture;
  CTexture* texture = CreateTexture(kind);
  if (texture) texture->SetName(name);
  return texture;
}

CTexture* CTextureManager::GetLoadedTexture(int32_t kind, const char* name) {
  // The lookup ignores the kind, so a texture of that name made for another kind is returned as it
  // is; the kind counts only for a new one.
  if (CTexture* texture = FindTexture(name)) return texture;
  CTexture* texture = CreateTexture(kind);
  if (!texture) return nullptr;
  texture->SetName(name);
  LoadTexture(texture);
  return texture;
}

CTexture* CTextureManager::RegisterTexture(int32_t kind, const char* name) {
  CTexture* texture = GetLoadedTexture(kind, name);
  // A texture found by name may have lost its loaded flag, as SaveTexture clears it when the file
  // changes; this is where it is read again.
  if (texture && !texture->IsLoaded()) LoadTexture(texture);
  return texture;
}

// ---------------------------------------------------------------------------
// Loading

int32_t CTextureManager::FirstLevel(const SMmpHeader& header) const {
  // At least one level is kept: 3 skipped levels on a texture with 2 give min(3, 1) = 1, and on
  // one with a single level give 0.
  return std::max(0, std::min(m_SkippedLevels, header.mipLevels - 1));
}

// Both loaders run this before LoadMmp. The swap to 4444 applies only to 32-bit archive pictures;
// a loose 32-bit file is looked up by its own header.
void CTextureManager::ChooseFormat(CTexture* texture, const SMmpHeader& header, bool archive) {
  // Archives hold 32-bit pictures that the game shows in 16 bits.
  const bool found = archive && header.format == kTexFormat8888
                         ? m_Device->FindTextureFormatByKey(kTexFormat4444, &texture->m_PixelFormat)
                         : m_Device->FindTextureFormat(header, &texture->m_PixelFormat);
  if (!found)
    FatalError("CTextureManager::LoadTexture.\n Can't find texture format for texture \"%s\".\n",
               texture->m_Name.c_str());
}

// Returns 1 also when there is no device or no source for the name, so a caller that needs pixels
// has to ask IsLoaded. A found .bmp or archive entry returns its loader's result.
int CTextureManager::LoadTexture(CTexture* texture) {
  if (!texture) return 0;
  if (texture->IsLoaded()) return 1;
  // Nothing to upload to: the texture stays without pixels.
  if (!m_Device) return 1;
  const CString& name = texture->m_Name;
  // Names from the host's records may be anything: only bare ones become paths.
  const bool bare = IsBareName(name);
  if (bare) {
    const CString picture = g_WorkPath + "textures\\" + name + ".bmp";
    if (plat::FileExists(picture)) {
      // The texture's kind, not the picture, decides the format here: a kind 6 picture is
      // converted to 4444.
      const uint32_t key = PictureKey(texture->m_Kind);
      if (!m_Device->FindTextureFormatByKey(key, &texture->m_PixelFormat))
        FatalError("CTextureManager::LoadTexture.\n Can't find desired texture format %d for texture \"%s\".\n",
                   int(key), name.c_str());
      return texture->LoadBmpByName(m_Device, picture.c_str());
    }
  }
  {
    // Archive entries are looked up even for names that are not bare, as no file path is made from
    // them. The braces hand the entry back before the loose files are tried.
    CEntry entry(*this, name + ".mmp");
    if (entry.Data()) {
      const SMmpHeader* header = CheckMmp(entry.Data(), entry.Size());
      // Damage in an archive is fatal, unlike damage in a loose file, which LoadLoose only logs.
      if (!header) FatalError("CTextureManager::LoadTexture.\n Texture \"%s\" is damaged.\n", (name + ".mmp").c_str());
      ChooseFormat(texture, *header, true);
      // The header points into the entry, which the holder gives back only after LoadMmp has
      // returned.
      return texture->LoadMmp(m_Device, header, entry.Size(), FirstLevel(*header));
    }
  }
  if (!bare) return 1;
  // The memory copy goes before the disk, where an older file of the same name may still stand
  // after a failed write.
  if (const auto kept = m_Unwritten.find(plat::FoldAscii(name)); kept != m_Unwritten.end())
    return LoadLoose(texture, kept->second, ConvertedPath(name));
  return LoadTextureFrom((g_WorkPath + "textures\\").c_str(), texture);
}

// Only a null argument gives 0; an absent file, a missing device or a name that is not bare gives
// 1 and leaves the texture unloaded.
int CTextureManager::LoadTextureFrom(const char* folder, CTexture* texture) {
  if (!texture || !folder) return 0;
  if (texture->IsLoaded()) return 1;
  if (!m_Device || !IsBareName(texture->m_Name)) return 1;
  const CString path = CString(folder) + texture->m_Name + ".mmp";
  std::vector<uint8_t> data;
  if (!plat::ReadWholeFile(path, data)) return 1;
  return LoadLoose(texture, data, path);
}

int CTextureManager::LoadLoose(CTexture* texture, const std::vector<uint8_t>& data, const CString& path) {
  // The header points into data, which therefore must not change until LoadMmp is done.
  const SMmpHeader* header = CheckMmp(data.data(), data.size());
  if (!header) {
    // A damaged loose file is treated as a missing one.
    LogChannel(kLogGraphics) << "Texture file \"" << path << "\" is damaged." << std::endl;
    return 1;
  }
  ChooseFormat(texture, *header, false);
  texture->LoadMmp(m_Device, header, data.size(), FirstLevel(*header));
  return 1;
}

int CTextureManager::ReadTextureExtra(const char* name, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (!name) return 0;
  std::vector<uint8_t> data;
  if (ReadConverted(name, data)) {
    // A converted copy that fails the check falls through to the archive entry instead of ending
    // the search.
    if (const SMmpHeader* header = CheckMmp(data.data(), data.size())) {
      bytes = ExtraOf(*header);
      return 1;
    }
  }
  CEntry entry(*this, CString(name) + ".mmp");
  if (const SMmpHeader* header = CheckMmp(entry.Data(), entry.Size())) {
    bytes = ExtraOf(*header);
    return 1;
  }
  return 0;
}

int CTextureManager::ReloadAll() {
  int ok = 1;
  // Gathered into a list of its own, so the instance list is not walked while textures load.
  std::vector<CTexture*> textures;
  for (CGameBase* object : GetInstanceList())
    if (auto* texture = dynamic_cast<CTexture*>(object)) textures.push_back(texture);
  // Parked textures are reloaded too, since they would otherwise come back from the cache marked
  // as loaded with lost pixels.
  textures.insert(textures.end(), m_Cache.begin(), m_Cache.end());
  for (CTexture* texture : textures) {
    if (texture == m_Scratch || !texture->IsLoaded()) continue;
    // LoadTexture returns at once for a loaded texture, so the flag has to go first. IsLoaded is
    // asked afterwards because a texture without a source also returns 1.
    texture->m_Flags &= ~CTexture::kLoaded;
    if (!LoadTexture(texture) || !texture->IsLoaded()) ok = 0;
  }
  return ok;
}

// ---------------------------------------------------------------------------
// The cache

void CTextureManager::DestroyCached(CTexture* texture) {
  // Parked textures are unreferenced and unregistered, so they are deleted directly; RemoveObject
  // could park them again.
  texture->Clear();
  delete texture;
}

void CTextureManager::ClearCache() {
  // The list is moved out first, so m_Cache is already empty while its textures are destroyed.
  auto cache = std::move(m_Cache);
  m_Cache.clear();
  for (CTexture* texture : cache) DestroyCached(texture);
  m_CacheBytes = 0;
}

void CTextureManager::TrimCache() {
  // RemoveObject appends at the back, so the front has been parked longest. With a limit of 100
  // and sizes 60, 50 and 30, dropping the 60 leaves 80 and the loop stops.
  while (m_CacheBytes > m_CacheLimit && !m_Cache.empty()) {
    CTexture* oldest = m_Cache.front();
    m_Cache.pop_front();
    m_CacheBytes -= std::min<uint64_t>(m_CacheBytes, oldest->m_Size);
    DestroyCached(oldest);
  }
}

void CTextureManager::ListTextureFiles() {
  m_TextureFiles.clear();
  for (const plat::FileEntry& entry : plat::ListFiles(g_WorkPath + "textures\\*.mmp"))
    if (!entry.isFolder) m_TextureFiles.push_back(entry.name);
}

void CTextureManager::DropUnusedTextures() { ClearCache(); }

// Parking does not trim, so the total may stand above the limit until this runs.
void CTextureManager::Housekeeping() { TrimCache(); }

// ---------------------------------------------------------------------------
// Textures made here

CTexture* CTextureManager::MakeSurfaceTexture(int32_t kind, uint32_t key, int32_t width, int32_t height,
                                              uint32_t hints) {
  plat::PixelFormat format;
  if (m_Device && !m_Device->FindTextureFormatByKey(key, &format))
    FatalError("Can't find texture format %d.\n", int(kind));
  // No device or a side below 1 gives null before any object is made.
  if (!m_Device || width < 1 || height < 1) return nullptr;
  CTexture* texture = CreateTexture(kind);
  if (!texture) return nullptr;
  // Hints given by the caller replace those CreateObject chose by kind; 0 keeps the latter.
  if (hints != 0) texture->m_Flags = (texture->m_Flags & ~CTexture::kHintMask) | hints;
  texture->m_PixelFormat = format;
  SMmpHeader header{};
  header.width = width;
  header.height = height;
  header.mipLevels = 1;
  if (!texture->CreateSurface(m_Device, header)) {
    // Gives back the reference taken by CreateTexture, which would otherwise keep the texture
    // alive without a surface.
    texture->Release();
    return nullptr;
  }
  return texture;
}

CTexture* CTextureManager::CreateTextureOfFormat(int32_t width, int32_t height, int32_t kind) {
  const uint32_t key = kind == kKind565    ? kTexFormat565
                       : kind == kKind1555 ? kTexFormat1555
                       : kind == kKind4444 ? kTexFormat4444
                                           : 0;
  if (key == 0) FatalError("Can't find texture format %d.\n", int(kind));
  return MakeSurfaceTexture(kind, key, width, height, 0);
}

CTexture* CTextureManager::CreateDynamicTexture() {
  return MakeSurfaceTexture(kKindDynamic, kTexFormat4444, 64, 64, CTexture::kHintDynamic2);
}

CTexture* CTextureManager::GetScratchTexture() {
  // Made once and shared, with the reference held by the manager, so callers must not release it.
  // While there is no device the result is null and the next call tries again.
  if (!m_Scratch) m_Scratch = MakeSurfaceTexture(kKindDynamic, kTexFormat4444, 64, 64, CTexture::kSystemMemory);
  return m_Scratch;
}

// ---------------------------------------------------------------------------
// Converted textures

bool CTextureManager::ReadConverted(const CString& name, std::vector<uint8_t>& data) const {
  if (!IsBareName(name)) return false;
  // The same order as in LoadTexture, memory before disk, so the recipe is compared with the copy
  // that would be shown.
  if (const auto kept = m_Unwritten.find(plat::FoldAscii(name)); kept != m_Unwritten.end()) {
    data = kept->second;
    return true;
  }
  return plat::ReadWholeFile(ConvertedPath(name), data);
}

bool CTextureManager::ConvertedMatches(const CString& name, const std::vector<uint8_t>& bytes) const {
  std::vector<uint8_t> data;
  if (!ReadConverted(name, data)) return false;
  const SMmpHeader* header = CheckMmp(data.data(), data.size());
  return header && ExtraOf(*header) == bytes;
}

// Removes every .mmp file in the folder, whoever put it there; copies in m_Unwritten are not
// touched.
void CTextureManager::DeleteConvertedFiles() {
  for (const plat::FileEntry& entry : plat::ListFiles(g_WorkPath + "textures\\*.mmp"))
    if (!entry.isFolder) plat::DeleteFile(g_WorkPath + "textures\\" + entry.name);
}

// Returns 1 with nameOut naming a texture that fits the recipe, reused or new, and 0 when there is
// nothing to show.
int CTextureManager::ComposeTexture(CString& nameOut, const STextureRecipe& recipe, const char* name,
                                    const char* alternate, int32_t mipLevels, uint32_t fillColor, uint32_t formatKey) {
  const CString first = name ? name : "";
  if (ConvertedMatches(first, recipe.bytes)) {
    nameOut = first;
    return 1;
  }
  if (alternate && !EqualNoCase(alternate, first.c_str()) && ConvertedMatches(alternate, recipe.bytes)) {
    nameOut = alternate;
    return 1;
  }
  nameOut = first;
  // Only a bare name becomes a file under the work folder.
  if (!IsBareName(first)) return 0;
  const CString path = ConvertedPath(first);
  if (recipe.components.empty()) {
    // An empty recipe means no texture: both copies go, or the old look would be found again.
    m_Unwritten.erase(plat::FoldAscii(first));
    plat::DeleteFile(path);
    return 0;
  }
  const int32_t side = recipe.side;
  const int32_t mode = ConversionMode(formatKey);
  if (side < 1 || side > kMaxTextureSide || (mode == kPixelNone && formatKey != kTexFormat8888)) return 0;

  IGraphicsProcessor* processor = GetProcessor();
  // The components are unpacked in list order into this one image, which starts filled with
  // fillColor.
  std::vector<uint32_t> image(size_t(side) * size_t(side), fillColor);
  bool any = false;
  for (const CString& component : recipe.components) {
    CEntry entry(*this, component);
    // A missing component is skipped, but a damaged one or one of another size is fatal.
    if (!entry.Data()) continue;
    const SMmpHeader* header = CheckMmp(entry.Data(), entry.Size());
    if (!header) FatalError("CTextureManager::ComposeTexture.\n Texture \"%s\" is damaged.\n", component.c_str());
    if (header->width != side || header->height != side)
      FatalError("Texture \"%s\" dimentions are incorrect.\n", component.c_str());
    // Pixels begin behind the header and its extra data. Only the largest level is read, as the
    // smaller ones are made below from the combined image.
    const auto* pixels = reinterpret_cast<const uint8_t*>(header) + sizeof(SMmpHeader) + header->extraLength;
    processor->UnpackPNT(image.data(), pixels, size_t(MmpLevelBytes(*header, 0)), image.size(),
                         header->format == kTexFormatPNT3 ? 1 : 0);
    any = true;
  }
  if (!any) return 0;

  // Counts the levels down to a side of 1: a side of 256 gives 9, unless kMaxTextureLevels stops
  // it earlier.
  int32_t most = 1;
  while ((side >> most) >= 1 && most < kMaxTextureLevels) ++most;
  const int32_t levels = std::clamp(mipLevels, 1, most);
  SMmpHeader header{};
  std::memcpy(header.magic, "MMP", 4);
  header.width = header.height = side;
  header.mipLevels = levels;
  FillMmpFormat(header, formatKey);
  // The recipe becomes the file's extra data, which is what ConvertedMatches compares later.
  header.extraLength = int32_t(recipe.bytes.size());

  std::vector<uint8_t> file(sizeof header);
  std::memcpy(file.data(), &header, sizeof header);
  file.insert(file.end(), recipe.bytes.begin(), recipe.bytes.end());
  std::vector<uint32_t> next;
  // Levels follow one another from the largest down. A side of 64 with 3 levels in a 16-bit format
  // takes 8192 + 2048 + 512 bytes.
  for (int32_t k = 0; k < levels; ++k) {
    const int32_t s = side >> k;
    if (k > 0) {
      next.resize(size_t(s) * size_t(s));
      processor->HalveMip(next.data(), image.data(), s);
      // The halved image becomes the source for the next level.
      image.swap(next);
    }
    const size_t count = size_t(s) * size_t(s);
    // Kept as an offset, not a pointer, because the resize may move the buffer.
    const size_t at = file.size();
    if (formatKey == kTexFormat8888) {
      // Low byte first: 0x11223344 is stored as 44 33 22 11.
      file.resize(at + count * 4);
      for (size_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) file[at + 4 * i + size_t(b)] = uint8_t(image[i] >> (8 * b));
    } else {
      file.resize(at + count * 2);
      processor->ConvertPixels(file.data() + at, image.data(), mode, count);
    }
  }
  plat::MakeFolder(g_WorkPath + "textures");
  const CString key = plat::FoldAscii(first);
  if (plat::WriteWholeFile(path, file.data(), file.size())) {
    // Once the file is on disk an older memory copy must go, as it would be preferred to the file.
    m_Unwritten.erase(key);
    return 1;
  }
  // The file only spares the next run the composing: without it the game
  // goes on from memory, and a full disk is said once, not at each load.
  if (m_Unwritten.find(key) == m_Unwritten.end())
    LogChannel(kLogConsole) << "Texture \"" << path << "\" kept in memory, not written: " << plat::GetLastFileError()
                            << std::endl;
  m_Unwritten[key] = std::move(file);
  return 1;
}

void CTextureManager::SaveTexture(const char* name, int32_t size, uint32_t formatKey, const CStringArray& layers) {
  if (!name) return;
  // The recipe names the layers, the side and the format, so that a file of
  // another hero's look (or another run) is not taken for this one.
  STextureRecipe recipe;
  AppendWord(recipe.bytes, uint32_t(size));
  AppendWord(recipe.bytes, formatKey);
  for (const CString& layer : layers) {
    recipe.bytes.insert(recipe.bytes.end(), layer.begin(), layer.end());
    // The closing zero keeps the lists apart: "ab", "c" and "a", "bc" would otherwise give the
    // same bytes.
    recipe.bytes.push_back(0);
  }
  recipe.components = layers;
  recipe.side = size;
  // Asked before composing, because afterwards the new file would match and the change would go
  // unnoticed.
  const bool standing = ConvertedMatches(name, recipe.bytes);
  CString used;
  // The name serves as its own alternate, so no second name is tried.
  ComposeTexture(used, recipe, name, name, kHeroTextureLevels, 0, formatKey);
  if (standing) return;
  // A texture shown from the old file takes the new one at its next use.
  for (auto it = m_Cache.begin(); it != m_Cache.end();) {
    // A parked texture still holds the old pixels, so it is destroyed and the next request has to
    // load the new file.
    if (SameName(*it, name)) {
      m_CacheBytes -= std::min<uint64_t>(m_CacheBytes, (*it)->m_Size);
      DestroyCached(*it);
      it = m_Cache.erase(it);
    } else {
      ++it;
    }
  }
  // Live textures are held by others and cannot be deleted; without the flag, the next
  // RegisterTexture or EnsureTextureLoaded reads them again.
  for (CGameBase* object : GetInstanceList())
    if (auto* texture = dynamic_cast<CTexture*>(object); texture && SameName(texture, name))
      texture->m_Flags &= ~CTexture::kLoaded;
}
