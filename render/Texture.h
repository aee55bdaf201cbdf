#pragma once
// Textures and the texture manager. Every picture the scene and the interface
// draw is a CTexture made by the one CTextureManager (g_pTextureManager, made
// by the client world): found by name (and kind), loaded on first use from a
// loose picture (".bmp" with an optional "a_" alpha picture), an archive
// entry or a loose ".mmp" file, converted to a format the device takes and
// uploaded with its mip levels, then kept in a size-limited cache once its
// last holder lets go. The manager also composes unit skins from packed
// pictures into converted files under the work folder.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "foundation/GameBase.h"
#include "foundation/ObjectBase.h"
#include "foundation/ResourceManager.h"
#include "foundation/SmartPtr.h"
#include "foundation/Types.h"
#include "platform/Display.h"
#include "render/DXDirect3D.h"
#include "render/DXDirectDrawSurface.h"
#include "render/GraphicsProcessor.h"
#include "render/MmpHeader.h"

class CTextureManager;

// The manager of the client world (none without one).
extern CTextureManager* g_pTextureManager;

// ---------------------------------------------------------------------------
// Texture files

// The header values written for a format key: bits per pixel and the four
// channels' masks, shifts and counts (0x5650, 0x5551, 0x4444, 0x8888; "PNT2"
// and "PNT3" 32 bits and no channels; anything else all 0). Width, height,
// levels and extra length are left as they are.
void FillMmpFormat(SMmpHeader& header, uint32_t key);

// ---------------------------------------------------------------------------

// Component pictures composed into one skin, and the bytes that name the
// composition (kept as the file's extra data, so a later run knows whether a
// file on disk was built from the same recipe).
struct STextureRecipe {
  std::vector<uint8_t> bytes;
  CStringArray components;  // archive entry names, bottom first
  int32_t side = 0;
};

class CTexture : public CGameBase {
 public:
  static constexpr int kClassId = 6;

  // Flag bits of the object word.
  static constexpr uint32_t kLoaded = 0x8;
  // Either keeps a released texture in the cache (with kLoaded).
  static constexpr uint32_t kKeep1 = 0x10;
  static constexpr uint32_t kKeep2 = 0x20;
  // Surface hints, from the kind.
  static constexpr uint32_t kHintOpaque = 0x40;
  static constexpr uint32_t kHintStatic = 0x80;
  static constexpr uint32_t kHintDynamic = 0x100;
  static constexpr uint32_t kHintDynamic2 = 0x200;
  static constexpr uint32_t kHintMask = kHintOpaque | kHintStatic | kHintDynamic | kHintDynamic2;
  // In system memory (the scratch texture).
  static constexpr uint32_t kSystemMemory = 0x400;
  // The alpha bits of the file: 0, 1, 4 or 8.
  static constexpr uint32_t kAlpha0 = 0x4000;
  static constexpr uint32_t kAlpha1 = 0x8000;
  static constexpr uint32_t kAlpha4 = 0x10000;
  static constexpr uint32_t kAlpha8 = 0x20000;
  static constexpr uint32_t kAlphaMask = kAlpha0 | kAlpha1 | kAlpha4 | kAlpha8;
  // Set by the interface on its own textures.
  static constexpr uint32_t kInterface = 0x40000;

  CTexture() { CTexture::Init(); }
  ~CTexture() override;
  CTexture(const CTexture&) = delete;

  // CGameBase: Create is Init, Destroy is Clear.
  int Create() override { return Init(); }
  void Destroy() override { Clear(); }
  CString GetName() const override { return m_Name; }
  const char* GetClassName() const override { return "CTexture"; }
  int GetClassId() const override { return kClassId; }

  // Clears the name, surface, sizes and format; 1.
  virtual int Init();
  // Releases the surface and the work buffer and clears the flags.
  virtual void Clear();

  void SetName(const char* name) { m_Name = name ? name : ""; }

  // Uploads the levels of a checked texture file (CheckMmp) of `size` bytes
  // from `firstLevel` on, in the texture's pixel format (set before). 1 when
  // loaded (also when it already was).
  int LoadMmp(CDXDirect3D* device, const SMmpHeader* header, size_t size, int32_t firstLevel);
  // A 24-bit colour bitmap with an optional 8-bit alpha bitmap of the same
  // size, one level. 0 when the colour file cannot be read or has another depth.
  int LoadBmp(CDXDirect3D* device, const char* colourPath, const char* alphaPath);
  // The alpha file is the colour file's name with "a_" put before it. 1 at
  // once when already loaded.
  int LoadBmpByName(CDXDirect3D* device, const char* colourPath);
  // A texture surface of the header's size and levels in the texture's format,
  // with the hint of the flags (system memory with kSystemMemory, else managed
  // by the device). 0 when the device refuses.
  int CreateSurface(CDXDirect3D* device, const SMmpHeader& header);
  // Fills the staging surface's levels from the file's level `firstLevel` on;
  // the bytes written. A DXT/format pair the 2D library cannot decode is fatal.
  uint32_t CopyLevels(CDXDirect3D* device, CDXDirectDrawSurface* staging, const SMmpHeader& header, size_t size,
                      int32_t firstLevel, int32_t levels);

  // The top level locked write-only (waiting, without system lock) under the
  // render lock; failures are fatal.
  bool Lock(plat::SurfaceDesc* desc);
  bool Unlock();

  CDXDirectDrawSurface* GetSurface() const { return m_Surface; }
  bool IsLoaded() const { return (m_Flags & kLoaded) != 0; }

  CString m_Name;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  uint32_t m_Size = 0;  // bytes of the uploaded levels
  std::vector<uint8_t> m_Extra;
  plat::PixelFormat m_PixelFormat;
  CPtr<CDXDirectDrawSurface> m_Surface;
  std::vector<uint8_t> m_WorkBuffer;
  int32_t m_Spare = 0;
};

// A holder of one texture (terrain, prints, effects, the sky).
class CTextureRef {
 public:
  CTextureRef() = default;
  CTextureRef(const CTextureRef&) = default;
  CTextureRef& operator=(const CTextureRef&) = default;

  // Lets go of the held texture, then holds the manager's texture of that
  // kind and name (a new one, not loaded, when it has none). Nothing is held
  // without a manager.
  void Load(int32_t kind, const char* name);
  void Release() { m_Texture.Release(); }
  CTexture* Get() const { return m_Texture.Get(); }
  CTexture* operator->() const { return m_Texture.Get(); }
  explicit operator bool() const { return m_Texture.Get() != nullptr; }

 private:
  CSmartPtr<CTexture> m_Texture;
};

class CTextureManager : public CResourceManager {
 public:
  static constexpr int kClassId = 38;
  // Kinds of CreateTextureOfFormat and the keys they take.
  static constexpr int32_t kKind565 = 30;
  static constexpr int32_t kKind1555 = 32;
  static constexpr int32_t kKind4444 = 33;
  // The kind of the dynamic and scratch textures.
  static constexpr int32_t kKindDynamic = 37;
  // Mip levels of the composed hero textures.
  static constexpr int32_t kHeroTextureLevels = 3;

  CTextureManager() = default;
  ~CTextureManager() override;

  // Init: the base, the converted files deleted, "textures.res", "redress.res"
  // (when it exists) and "menus.res" opened; 1 when the required ones opened.
  int Create() override;
  // The scratch and cached textures go, the converted files are deleted, the
  // device is let go, then the base.
  void Destroy() override;
  const char* GetClassName() const override { return "CTextureManager"; }
  int GetClassId() const override { return kClassId; }
  CGameBase* CreateByKind(int32_t kind) override;
  // The base creation, then the kind's surface hint.
  CGameBase* CreateObject(int32_t kind, int32_t key) override;
  // ReleaseObject: a registered texture with pixels (or kept by kKeep1 or
  // kKeep2) goes into the cache; any other is cleared and pooled.
  void RemoveObject(CGameBase* object) override;
  const char* GetResourceName() const override { return "textures"; }
  const char* GetFolderName() const { return "textures"; }

  // Holds the device (none: small textures, two top levels skipped). With a
  // device: levels skipped by "TextureQuality", the small-texture flag when
  // the device's textures stop below 257, and the cache limit a tenth of the
  // texture memory.
  void SetDevice(CDXDirect3D* device);
  CDXDirect3D* GetDevice() const { return m_Device; }

  // Each answer below carries one count for the caller.
  // A live texture of that name, else one taken back from the cache.
  CTexture* FindTexture(const char* name);
  CTexture* FindTextureOfFormat(int32_t kind, const char* name);
  // FindTextureOfFormat, else a new texture of the kind and name, not loaded.
  CTexture* GetOrCreateTexture(int32_t kind, const char* name);
  // FindTexture, else a new one of the kind, loaded.
  CTexture* GetLoadedTexture(int32_t kind, const char* name);
  // A new unnamed texture of the kind.
  CTexture* CreateTexture(int32_t kind);
  // The texture of that name, made and loaded when it is not known yet.
  CTexture* RegisterTexture(int32_t kind, const char* name);

  // Loose picture, archive entry, loose file, in this order. 1 also when
  // nothing was found (the texture stays unloaded); 0 without a texture.
  int LoadTexture(CTexture* texture);
  // The file folder + name + ".mmp"; 1 (unloaded when it cannot be read).
  int LoadTextureFrom(const char* folder, CTexture* texture);
  // The extra data of the converted file, else of the archive entry; 0 (and
  // no bytes) when neither holds the name.
  int ReadTextureExtra(const char* name, std::vector<uint8_t>& bytes);
  // Every live and cached texture loaded again; 1 when all loaded.
  int ReloadAll();

  void ClearCache();
  // Destroys the oldest cached textures until the cache fits its limit.
  void TrimCache();

  // A one-level texture of kind 30, 32 or 33 (0x5650, 0x5551, 0x4444); none
  // when the surface cannot be made. A missing format is fatal.
  CTexture* CreateTextureOfFormat(int32_t width, int32_t height, int32_t kind);
  // 64 × 64, kind 37, 0x4444, the dynamic hint only.
  CTexture* CreateDynamicTexture();
  // The manager's own 64 × 64 system-memory texture (no count for the caller).
  CTexture* GetScratchTexture();

  // Writes (or finds) the converted file "textures\<name>.mmp" of the recipe:
  // 1 with the name used in `nameOut` when a file of the same recipe stands
  // under `name` or `alternate`, or was made now; 0 when no component was
  // found. A file that cannot be written is kept in memory (its path and the
  // reason logged once) and read from there.
  int ComposeTexture(CString& nameOut, const STextureRecipe& recipe, const char* name, const char* alternate,
                     int32_t mipLevels, uint32_t fillColor, uint32_t formatKey);
  // The hero textures: the layers composed bottom first into the converted
  // file of the name, `size` on a side, in the format.
  void SaveTexture(const char* name, int32_t size, uint32_t formatKey, const CStringArray& layers);
  // Deletes every "textures\*.mmp" under the work folder.
  static void DeleteConvertedFiles();

  // The raw bytes of an archive entry (a picture), or null; give them back
  // with CloseFile.
  void* GetTexture(const char* name, int* size) { return GetEntry(name, size); }
  // Lets go of the archives' cached blocks.
  void FlushAll() { FreeCaches(); }

  // The converted files of the work folder, listed on zone entry.
  void ListTextureFiles();
  const CStringArray& GetTextureFiles() const { return m_TextureFiles; }
  // Drops the released textures (the cache) that nothing uses.
  void DropUnusedTextures();
  // The periodic work: the cache trimmed.
  void Housekeeping();

  // The cache, oldest first.
  const std::deque<CTexture*>& GetCache() const { return m_Cache; }
  uint64_t GetCacheBytes() const { return m_CacheBytes; }
  uint64_t GetCacheLimit() const { return m_CacheLimit; }
  void SetCacheLimit(uint64_t bytes) { m_CacheLimit = bytes; }
  int32_t GetSkippedLevels() const { return m_SkippedLevels; }
  bool HasSmallTextures() const { return m_SmallTextures; }

 private:
  // The first live texture of the name (and kind, unless -1), counted.
  CTexture* FindLive(int32_t kind, const char* name);
  // A cached texture of the name (and kind) taken back and registered again.
  CTexture* TakeFromCache(int32_t kind, const char* name);
  void DestroyCached(CTexture* texture);
  // The device format of the file's header (0x8888 entries to 0x4444 when
  // `archive`); fatal when the device has none.
  void ChooseFormat(CTexture* texture, const SMmpHeader& header, bool archive);
  int32_t FirstLevel(const SMmpHeader& header) const;
  // A one-level texture of the kind in the device format of the key, its
  // hint bits replaced by `hints` unless 0; none without a device or when
  // the surface cannot be made. A missing format is fatal.
  CTexture* MakeSurfaceTexture(int32_t kind, uint32_t key, int32_t width, int32_t height, uint32_t hints);
  // The device's 2D library, or the manager's own without a device (skins
  // are composed without one).
  IGraphicsProcessor* GetProcessor();
  // The bytes of a loose texture file (named by `path` in the log) loaded;
  // a damaged one leaves the texture unloaded. 1.
  int LoadLoose(CTexture* texture, const std::vector<uint8_t>& data, const CString& path);
  // The converted file of the name: the copy kept here when it could not be
  // written, else the one on disk; false when neither is there.
  bool ReadConverted(const CString& name, std::vector<uint8_t>& data) const;
  // Whether the converted file of the name stands and was built from `bytes`.
  bool ConvertedMatches(const CString& name, const std::vector<uint8_t>& bytes) const;

  std::deque<CTexture*> m_Cache;
  // Converted files that could not be written (a full or read-only disk),
  // by folded name: they are a cache, and the game goes on from memory.
  std::map<CString, std::vector<uint8_t>> m_Unwritten;
  CTexture* m_Scratch = nullptr;
  CPtr<CDXDirect3D> m_Device;
  uint64_t m_CacheBytes = 0;
  uint64_t m_CacheLimit = 0;
  int32_t m_SkippedLevels = 2;
  bool m_SmallTextures = true;
  CStringArray m_TextureFiles;
  std::unique_ptr<IGraphicsProcessor> m_Processor;
};
