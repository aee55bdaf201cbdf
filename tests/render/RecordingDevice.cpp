/*
 * Stands in for the display system with objects that draw nothing: calls become text lines in one
 * shared SRecording, which also supplies the answers. Constructing CRecordingDisplaySystem
 * registers it; CreateDisplay then gives a display, and the display makes the surfaces and the
 * device, which hold the same recording. The usual path of a call is to log itself, return the
 * failure planned for its name if there is one, and only then change state. Surfaces own real
 * pixel memory and carry an id, by which log lines refer to them.
 */
#include "RecordingDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Gives upper-case digits without leading zeros, so 255 reads 0xFF and 0 reads 0x0. The longest
// result, ten characters and the terminator, fits the buffer.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// A surface whose pixels are a plain byte vector, so that code under test can write through a
// locked pointer. Blits and flips are only logged and move no pixels.
class CRecordingSurface : public plat::ISurface {
 public:
  // Works out the pitch and allocates the zeroed pixels from the final description. The body must
  // read m_Rec, since the parameter has already been moved from.
  CRecordingSurface(std::shared_ptr<SRecording> recording, int32_t id, const plat::SurfaceDesc& desc)
      : m_Rec(std::move(recording)), m_Id(id), m_Desc(desc) {
    const uint32_t bytes = m_Desc.pixelFormat.bitCount / 8;
    uint32_t rows = m_Desc.height;
    if (m_Desc.pixelFormat.flags & plat::kPfFourCC) {
      // Compressed: rows of 4 × 4 blocks.
      const uint32_t block = m_Desc.pixelFormat.fourCC == plat::kFourCCDXT1 ? 8 : 16;
      // A DXT1 surface of 10 x 5 has 3 blocks across and 2 block rows, so its pitch is 24 bytes
      // plus the padding. The maximum keeps at least one block even for a size of zero.
      m_Desc.pitch = int32_t(std::max(1u, (m_Desc.width + 3) / 4) * block) + m_Rec->pitchPadding;
      rows = std::max(1u, (m_Desc.height + 3) / 4);
    } else {
      // At 16 bits a width of 100 gives 200 bytes plus the padding. With padding set, code that
      // steps rows by width instead of by pitch lands in the wrong place.
      m_Desc.pitch = int32_t(m_Desc.width * bytes) + m_Rec->pitchPadding;
    }
    m_Pixels.assign(size_t(m_Desc.pitch) * rows, 0);
  }

  int32_t Id() const { return m_Id; }
  std::vector<uint8_t>& Pixels() { return m_Pixels; }
  // It also holds the next smaller mip level, which is how LoadTexture walks a chain. The shared
  // pointer makes the upper surface an owner of the lower one.
  std::shared_ptr<plat::ISurface> m_Attached;  // the back buffer of a flip chain, or a z-buffer

  // Failures are looked up by the bare name, so one planned for "Lock" hits every surface,
  // whatever its id. Callers test the result directly in an if, where kDxOk counts as false.
  plat::DxResult Call(const std::string& name, const std::string& args = "") {
    m_Rec->Log(name + " #" + std::to_string(m_Id) + (args.empty() ? "" : " " + args));
    return m_Rec->FailureOf(name);
  }

  plat::DxResult GetSurfaceDesc(plat::SurfaceDesc* out) override {
    if (plat::DxResult r = Call("GetSurfaceDesc")) return r;
    *out = m_Desc;
    // Callers get the pixel address from Lock, not from the description.
    out->pixels = nullptr;
    return plat::kDxOk;
  }
  plat::DxResult GetPixelFormat(plat::PixelFormat* out) override {
    if (plat::DxResult r = Call("GetPixelFormat")) return r;
    *out = m_Desc.pixelFormat;
    return plat::kDxOk;
  }
  // A second lock before Unlock is refused as busy, though its line is already in the log by then.
  plat::DxResult Lock(const plat::Rect* rect, plat::SurfaceDesc* out, uint32_t flags) override {
    if (plat::DxResult r = Call("Lock", Hex(flags))) return r;
    if (m_Locked) return plat::kDxSurfaceBusy;
    m_Locked = true;
    *out = m_Desc;
    const uint32_t bytes = m_Desc.pixelFormat.bitCount / 8;
    // The address is that of the rectangle's top left pixel: with a pitch of 200 and 2 bytes a
    // pixel, left 3 and top 2 give 2 * 200 + 3 * 2 = 406. A null rectangle means the whole
    // surface.
    const size_t offset = rect ? size_t(rect->top) * size_t(m_Desc.pitch) + size_t(rect->left) * bytes : 0;
    out->pixels = m_Pixels.data() + offset;
    return plat::kDxOk;
  }
  plat::DxResult Unlock(const plat::Rect*) override {
    if (plat::DxResult r = Call("Unlock")) return r;
    if (!m_Locked) return plat::kDxNotLocked;
    m_Locked = false;
    // The hook runs after the lock is released, so it may lock this surface again.
    if (m_Rec->onUnlock) m_Rec->onUnlock();
    return plat::kDxOk;
  }
  plat::DxResult Blt(const plat::Rect*, plat::ISurface* src, const plat::Rect*, uint32_t flags,
                     const plat::BltFx*) override {
    return Call("Blt", "#" + std::to_string(RecordedSurfaceId(src)) + " " + Hex(flags));
  }
  plat::DxResult BltFast(uint32_t x, uint32_t y, plat::ISurface* src, const plat::Rect*, uint32_t flags) override {
    return Call("BltFast", std::to_string(x) + " " + std::to_string(y) + " #" + std::to_string(RecordedSurfaceId(src)) +
                               " " + Hex(flags));
  }
  plat::DxResult Flip(plat::ISurface* target, uint32_t flags) override {
    return Call("Flip", "#" + std::to_string(RecordedSurfaceId(target)) + " " + Hex(flags));
  }
  plat::DxResult GetAttachedSurface(uint32_t caps, std::shared_ptr<plat::ISurface>* out) override {
    if (plat::DxResult r = Call("GetAttachedSurface", Hex(caps))) return r;
    if (m_Attached == nullptr) return plat::kDxNotFound;
    *out = m_Attached;
    return plat::kDxOk;
  }
  plat::DxResult AddAttachedSurface(const std::shared_ptr<plat::ISurface>& surface) override {
    if (plat::DxResult r = Call("AddAttachedSurface", "#" + std::to_string(RecordedSurfaceId(surface.get())))) {
      return r;
    }
    m_Attached = surface;
    return plat::kDxOk;
  }
  plat::DxResult SetColorKey(uint32_t, const plat::ColorKey* key) override {
    if (plat::DxResult r = Call("SetColorKey")) return r;
    if (key) m_Key = *key;
    return plat::kDxOk;
  }
  plat::DxResult GetColorKey(uint32_t, plat::ColorKey* out) override {
    if (plat::DxResult r = Call("GetColorKey")) return r;
    *out = m_Key;
    return plat::kDxOk;
  }
  plat::DxResult SetGammaRamp(uint32_t flags, const plat::GammaRamp& ramp) override {
    if (plat::DxResult r = Call("SetGammaRamp", Hex(flags))) return r;
    // Kept in the recording rather than in the surface, so that a test can read it without holding
    // the surface.
    m_Rec->gammaRamp = ramp;
    return plat::kDxOk;
  }
  plat::DxResult GetGammaRamp(plat::GammaRamp* out) override {
    std::memset(out, 0, sizeof *out);
    return Call("GetGammaRamp");
  }
  plat::DxResult IsLost() override { return Call("IsLost"); }
  plat::DxResult Restore() override { return Call("Restore"); }
  plat::DxResult SetPriority(uint32_t priority) override { return Call("SetPriority", std::to_string(priority)); }

 private:
  std::shared_ptr<SRecording> m_Rec;
  int32_t m_Id;
  plat::SurfaceDesc m_Desc;
  std::vector<uint8_t> m_Pixels;
  plat::ColorKey m_Key;
  bool m_Locked = false;
};

// A device that remembers render states, stage states, textures and the viewport so that the
// getters can return them. Draws are stored as copies in the recording.
class CRecordingDevice : public plat::IDevice {
 public:
  // The capabilities are copied here, so later changes to the recording's device list don't reach
  // a device already made. The texture formats, by contrast, are read from the recording at each
  // call.
  CRecordingDevice(std::shared_ptr<SRecording> recording, plat::DeviceCaps caps)
      : m_Rec(std::move(recording)), m_Caps(caps) {}

  plat::DxResult Call(const std::string& name, const std::string& args = "") {
    m_Rec->Log(name + (args.empty() ? "" : " " + args));
    return m_Rec->FailureOf(name);
  }

  plat::DxResult GetCaps(plat::DeviceCaps* out) override {
    if (plat::DxResult r = Call("GetCaps")) return r;
    *out = m_Caps;
    return plat::kDxOk;
  }
  plat::DxResult EnumTextureFormats(std::vector<plat::PixelFormat>* out) override {
    if (plat::DxResult r = Call("EnumTextureFormats")) return r;
    *out = m_Rec->textureFormats;
    return plat::kDxOk;
  }
  plat::DxResult SetRenderTarget(const std::shared_ptr<plat::ISurface>& target) override {
    return Call("SetRenderTarget", "#" + std::to_string(RecordedSurfaceId(target.get())));
  }
  plat::DxResult SetViewport(const plat::Viewport& v) override {
    if (plat::DxResult r = Call("SetViewport", std::to_string(v.x) + " " + std::to_string(v.y) + " " +
                                                   std::to_string(v.width) + " " + std::to_string(v.height))) {
      return r;
    }
    m_Viewport = v;
    return plat::kDxOk;
  }
  // The output is filled before the failure is looked up, so a planned failure still leaves the
  // viewport in it.
  plat::DxResult GetViewport(plat::Viewport* out) override {
    *out = m_Viewport;
    return Call("GetViewport");
  }
  plat::DxResult Clear(uint32_t rectCount, const plat::Rect*, uint32_t flags, uint32_t color, float,
                       uint32_t stencil) override {
    return Call("Clear",
                std::to_string(rectCount) + " " + Hex(flags) + " " + Hex(color) + " " + std::to_string(stencil));
  }
  // Scenes don't nest: a second begin is refused until EndScene. A planned failure returns before
  // the flag changes, so a failed begin leaves the device outside a scene.
  plat::DxResult BeginScene() override {
    if (plat::DxResult r = Call("BeginScene")) return r;
    if (m_InScene) return plat::kDxSceneAlreadyBegun;
    m_InScene = true;
    return plat::kDxOk;
  }
  plat::DxResult EndScene() override {
    if (plat::DxResult r = Call("EndScene")) return r;
    if (!m_InScene) return plat::kDxNotInScene;
    m_InScene = false;
    return plat::kDxOk;
  }
  plat::DxResult SetRenderState(uint32_t state, uint32_t value) override {
    if (plat::DxResult r = Call("SetRenderState", std::to_string(state) + " " + std::to_string(value))) return r;
    m_RenderStates[state] = value;
    return plat::kDxOk;
  }
  // A state that was never set reads as 0, because the map's index operator inserts a zero for a
  // missing key.
  plat::DxResult GetRenderState(uint32_t state, uint32_t* out) override {
    *out = m_RenderStates[state];
    return Call("GetRenderState", std::to_string(state));
  }
  plat::DxResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override {
    if (plat::DxResult r = Call("SetTextureStageState",
                                std::to_string(stage) + " " + std::to_string(state) + " " + std::to_string(value))) {
      return r;
    }
    // Stage and state share one map key. Keys of different stages stay apart as long as state is
    // below kStageStateCount.
    m_StageStates[stage * plat::kStageStateCount + state] = value;
    return plat::kDxOk;
  }
  plat::DxResult GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* out) override {
    *out = m_StageStates[stage * plat::kStageStateCount + state];
    return Call("GetTextureStageState", std::to_string(stage) + " " + std::to_string(state));
  }
  plat::DxResult SetTexture(uint32_t stage, const std::shared_ptr<plat::ISurface>& texture) override {
    if (plat::DxResult r =
            Call("SetTexture", std::to_string(stage) + " #" + std::to_string(RecordedSurfaceId(texture.get())))) {
      return r;
    }
    // The stage must be checked before it indexes the array. The refused call is logged all the
    // same, whereas GetTexture refuses before it logs.
    if (stage >= plat::kMaxTextureStages) return plat::kDxInvalidParams;
    // Holding the shared pointer keeps a bound texture alive until another one, or null, takes its
    // stage. Null is logged as #0.
    m_Textures[stage] = texture;
    return plat::kDxOk;
  }
  plat::DxResult GetTexture(uint32_t stage, std::shared_ptr<plat::ISurface>* out) override {
    if (stage >= plat::kMaxTextureStages) return plat::kDxInvalidParams;
    *out = m_Textures[stage];
    return Call("GetTexture", std::to_string(stage));
  }
  plat::DxResult SetTransform(uint32_t kind, const float*) override {
    return Call("SetTransform", std::to_string(kind));
  }
  plat::DxResult GetTransform(uint32_t kind, float* matrix) override {
    // Transforms are not stored, so the answer is sixteen zeros whatever was set.
    std::memset(matrix, 0, 16 * sizeof(float));
    return Call("GetTransform", std::to_string(kind));
  }
  plat::DxResult BeginStateBlock() override { return Call("BeginStateBlock"); }
  plat::DxResult EndStateBlock(uint32_t* handle) override {
    if (plat::DxResult r = Call("EndStateBlock")) return r;
    *handle = ++m_LastBlock;
    m_Rec->Log("  -> block " + std::to_string(*handle));
    return plat::kDxOk;
  }
  plat::DxResult ApplyStateBlock(uint32_t handle) override { return Call("ApplyStateBlock", std::to_string(handle)); }
  plat::DxResult CaptureStateBlock(uint32_t handle) override {
    return Call("CaptureStateBlock", std::to_string(handle));
  }
  plat::DxResult DeleteStateBlock(uint32_t handle) override { return Call("DeleteStateBlock", std::to_string(handle)); }
  // Copies the vertices and indices, because the caller may reuse its buffers as soon as the draw
  // returns. Both draw calls come here before they look up a failure, so a draw that is made to
  // fail is kept too.
  void Keep(uint32_t type, uint32_t fvf, const void* vertices, uint32_t count, const uint16_t* indices,
            uint32_t indexCount) {
    SRecording::SDraw draw;
    draw.type = type;
    draw.fvf = fvf;
    draw.vertexCount = count;
    // Four kFvfTLVertex vertices take 128 bytes and four of another format 96. A vertex format of
    // a different size needs its own case here, or the copy has the wrong length.
    const size_t bytes = size_t(count) * (fvf == plat::kFvfTLVertex ? 32 : 24);
    draw.vertices.assign(static_cast<const uint8_t*>(vertices), static_cast<const uint8_t*>(vertices) + bytes);
    // An empty index list in the record marks a draw made without indices.
    if (indices != nullptr) draw.indices.assign(indices, indices + indexCount);
    m_Rec->draws.push_back(std::move(draw));
  }
  plat::DxResult DrawPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t count,
                               uint32_t flags) override {
    Keep(type, fvf, vertices, count, nullptr, 0);
    return Call("DrawPrimitive",
                std::to_string(type) + " " + Hex(fvf) + " " + std::to_string(count) + " " + Hex(flags));
  }
  plat::DxResult DrawIndexedPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                      const uint16_t* indices, uint32_t indexCount, uint32_t flags) override {
    Keep(type, fvf, vertices, vertexCount, indices, indexCount);
    return Call("DrawIndexedPrimitive", std::to_string(type) + " " + Hex(fvf) + " " + std::to_string(vertexCount) +
                                            " " + std::to_string(indexCount) + " " + Hex(flags));
  }
  // Copies the pixels of every level of the same size, as a device would.
  plat::DxResult LoadTexture(plat::ISurface* dst, plat::ISurface* src) override {
    if (plat::DxResult r = Call("LoadTexture", "#" + std::to_string(RecordedSurfaceId(dst)) + " #" +
                                                   std::to_string(RecordedSurfaceId(src))))
      return r;
    auto* to = dynamic_cast<CRecordingSurface*>(dst);
    auto* from = dynamic_cast<CRecordingSurface*>(src);
    // Walks both mip chains in step and stops at the end of the shorter one or at the first pair
    // whose byte sizes differ. If the top levels already differ, nothing is copied and the call
    // still succeeds. The cast of a null pointer gives null, which ends the loop.
    while (to && from && to->Pixels().size() == from->Pixels().size()) {
      to->Pixels() = from->Pixels();
      to = dynamic_cast<CRecordingSurface*>(to->m_Attached.get());
      from = dynamic_cast<CRecordingSurface*>(from->m_Attached.get());
    }
    return plat::kDxOk;
  }

 private:
  std::shared_ptr<SRecording> m_Rec;
  plat::DeviceCaps m_Caps;
  plat::Viewport m_Viewport;
  bool m_InScene = false;
  std::map<uint32_t, uint32_t> m_RenderStates;
  std::map<uint32_t, uint32_t> m_StageStates;
  std::shared_ptr<plat::ISurface> m_Textures[plat::kMaxTextureStages];
  uint32_t m_LastBlock = 0;
};

// Makes the surfaces and the device, and numbers the surfaces from 1, which leaves 0 free to mean
// none.
class CRecordingDisplay : public plat::IDisplay {
 public:
  CRecordingDisplay(std::shared_ptr<SRecording> recording, plat::DisplayCaps caps)
      : m_Rec(std::move(recording)), m_Caps(caps) {}

  plat::DxResult Call(const std::string& name, const std::string& args = "") {
    m_Rec->Log(name + (args.empty() ? "" : " " + args));
    return m_Rec->FailureOf(name);
  }

  plat::DxResult GetCaps(plat::DisplayCaps* hardware, plat::DisplayCaps* emulation) override {
    // Logged under a name of its own, so that a failure planned for the device's GetCaps doesn't
    // hit the display too.
    if (plat::DxResult r = Call("GetDisplayCaps")) return r;
    if (hardware) *hardware = m_Caps;
    if (emulation) *emulation = plat::DisplayCaps();
    return plat::kDxOk;
  }
  plat::DxResult EnumDisplayModes(std::vector<plat::SurfaceDesc>* out) override {
    if (plat::DxResult r = Call("EnumDisplayModes")) return r;
    *out = m_Rec->modes;
    return plat::kDxOk;
  }
  plat::DxResult SetCooperativeLevel(plat::CWindow*, uint32_t flags) override {
    return Call("SetCooperativeLevel", Hex(flags));
  }
  plat::DxResult SetDisplayMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh) override {
    if (plat::DxResult r = Call("SetDisplayMode", std::to_string(width) + " " + std::to_string(height) + " " +
                                                      std::to_string(bits) + " " + std::to_string(refresh))) {
      return r;
    }
    // CreateSurface gives later primary surfaces this size. A mode change that fails leaves it as
    // it was.
    m_Rec->screenWidth = width;
    m_Rec->screenHeight = height;
    return plat::kDxOk;
  }
  plat::DxResult RestoreDisplayMode() override { return Call("RestoreDisplayMode"); }
  plat::DxResult FlipToGDISurface() override { return Call("FlipToGDISurface"); }
  plat::DxResult ReturnFromGDISurface() override { return Call("ReturnFromGDISurface"); }
  // Completes the asked description as a driver would, then builds the surface with its back
  // buffer or mip levels. The id is taken before the failure check, so a refused creation uses up
  // a number. A primary surface #1 with a back buffer #2 is followed by #3.
  plat::DxResult CreateSurface(const plat::SurfaceDesc& asked, std::shared_ptr<plat::ISurface>* out) override {
    const int32_t id = ++m_LastSurface;
    if (plat::DxResult r =
            Call("CreateSurface", "#" + std::to_string(id) + " " + Hex(asked.caps) + " " + std::to_string(asked.width) +
                                      "x" + std::to_string(asked.height))) {
      return r;
    }
    plat::SurfaceDesc desc = asked;
    if (!(asked.flags & plat::kDescPixelFormat)) desc.pixelFormat = m_Rec->primaryFormat;
    if (desc.pixelFormat.flags & plat::kPfFourCC) {
      bool offered = false;
      // A compressed format is accepted only if the recording lists its code, which lets a test
      // play a card without it.
      for (uint32_t fourCC : m_Rec->fourCCs) offered = offered || fourCC == desc.pixelFormat.fourCC;
      if (!offered) return plat::kDxInvalidPixelFormat;
    }
    const bool primary = (asked.caps & plat::kCapsPrimarySurface) != 0;
    // A primary surface covers the screen whatever size was asked, while the log line above shows
    // the asked size.
    if (primary) desc.width = m_Rec->screenWidth, desc.height = m_Rec->screenHeight;
    // Both memory bits are cleared first so that exactly one is set afterwards. Video memory needs
    // the recording to offer it and the caller not to have asked for system memory.
    desc.caps &= ~(plat::kCapsVideoMemory | plat::kCapsSystemMemory);
    desc.caps |= (m_Rec->videoMemory && !(asked.caps & plat::kCapsSystemMemory)) ? plat::kCapsVideoMemory
                                                                                 : plat::kCapsSystemMemory;
    auto surface = std::make_shared<CRecordingSurface>(m_Rec, id, desc);
    if (primary && (asked.flags & plat::kDescBackBufferCount) && asked.backBufferCount > 0) {
      plat::SurfaceDesc back = desc;
      // The back buffer shares the size, format and memory kind of the primary surface, and only
      // its role bits change.
      back.caps = (desc.caps & ~(plat::kCapsPrimarySurface | plat::kCapsFrontBuffer)) | plat::kCapsBackBuffer;
      surface->m_Attached = std::make_shared<CRecordingSurface>(m_Rec, ++m_LastSurface, back);
      m_Rec->Log("  -> back buffer #" + std::to_string(m_LastSurface));
    }
    // A mip-mapped texture: each smaller level attached to the one above.
    if ((asked.caps & plat::kCapsMipMap) && (asked.flags & plat::kDescMipMapCount)) {
      // A plain pointer is enough here: each level is owned by the one above it, and the top one
      // by the local shared pointer.
      CRecordingSurface* above = surface.get();
      plat::SurfaceDesc level = desc;
      // The count includes the top level, and the chain ends early at 1 x 1. An 8 x 2 texture
      // asked with 5 levels gets 4 x 1, 2 x 1 and 1 x 1 below it, with mipMapCount 4, 3 and 2.
      for (uint32_t k = 1; k < asked.mipMapCount && (level.width > 1 || level.height > 1); ++k) {
        level.width = std::max(1u, level.width / 2);
        level.height = std::max(1u, level.height / 2);
        level.mipMapCount = asked.mipMapCount - k;
        auto next = std::make_shared<CRecordingSurface>(m_Rec, ++m_LastSurface, level);
        m_Rec->Log("  -> mip level #" + std::to_string(m_LastSurface) + " " + std::to_string(level.width) + "x" +
                   std::to_string(level.height));
        above->m_Attached = next;
        above = next.get();
      }
    }
    *out = surface;
    return plat::kDxOk;
  }
  plat::DxResult GetAvailableVidMem(uint32_t caps, uint32_t* total, uint32_t* free) override {
    *total = *free = plat::kTextureMemoryBytes;
    // A test can override the free amount for one exact caps value; other values get the default,
    // and the total doesn't change.
    if (auto found = m_Rec->freeMemory.find(caps); found != m_Rec->freeMemory.end()) *free = found->second;
    return Call("GetAvailableVidMem", Hex(caps));
  }
  plat::DxResult RestoreAllSurfaces() override { return Call("RestoreAllSurfaces"); }
  plat::DxResult WaitForVerticalBlank(uint32_t flags) override { return Call("WaitForVerticalBlank", Hex(flags)); }
  plat::DxResult EnumDevices(std::vector<plat::DeviceInfo>* out) override {
    if (plat::DxResult r = Call("EnumDevices")) return r;
    *out = m_Rec->devices;
    return plat::kDxOk;
  }
  plat::DxResult EnumZBufferFormats(const plat::Guid&, std::vector<plat::PixelFormat>* out) override {
    if (plat::DxResult r = Call("EnumZBufferFormats")) return r;
    *out = m_Rec->zFormats;
    return plat::kDxOk;
  }
  plat::DxResult CreateDevice(const plat::Guid& guid, const std::shared_ptr<plat::ISurface>& target,
                              std::shared_ptr<plat::IDevice>* out) override {
    if (plat::DxResult r = Call("CreateDevice", "#" + std::to_string(RecordedSurfaceId(target.get())))) return r;
    // The first listed device with this guid supplies the capabilities. The target is logged but
    // not kept.
    for (const plat::DeviceInfo& device : m_Rec->devices) {
      if (device.guid == guid) {
        *out = std::make_shared<CRecordingDevice>(m_Rec, device.caps);
        return plat::kDxOk;
      }
    }
    return plat::kDxInvalidParams;
  }
  void KeepFrontBuffer(bool keep) override { m_Rec->Log(std::string("KeepFrontBuffer ") + (keep ? "1" : "0")); }
  void ShowFrontBuffer() override { m_Rec->Log("ShowFrontBuffer"); }

 private:
  std::shared_ptr<SRecording> m_Rec;
  plat::DisplayCaps m_Caps;
  int32_t m_LastSurface = 0;
};

}  // namespace

// Null and surfaces of another class both give 0, because the cast yields null for either.
int32_t RecordedSurfaceId(plat::ISurface* surface) {
  auto* recorded = dynamic_cast<CRecordingSurface*>(surface);
  return recorded != nullptr ? recorded->Id() : 0;
}

// Replaces the drivers, modes, devices and format lists instead of adding to them, so it can be
// called again. The log and the planned failures are left alone.
void SRecording::SetDefaults() {
  SDriver driver;
  driver.info.name = "display";
  driver.info.description = "Recording display";
  driver.caps.caps = plat::kDisplayCaps3D;
  driver.caps.caps2 = plat::kDisplayCaps2NonLocalVidMem;
  drivers = {driver};

  modes.clear();
  // One mode per colour depth, both 800 x 600 and without alpha.
  for (uint32_t bits : {16u, 32u}) {
    plat::SurfaceDesc mode;
    mode.flags = plat::kDescWidth | plat::kDescHeight | plat::kDescPixelFormat;
    mode.width = 800, mode.height = 600;
    mode.pixelFormat = bits == 16 ? plat::MakeRGBFormat(16, 0xF800, 0x07E0, 0x001F, 0)
                                  : plat::MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
    modes.push_back(mode);
  }

  plat::DeviceInfo device;
  device.guid = plat::kHardwareDeviceGuid;
  device.name = "hardware";
  device.description = "Recording device";
  device.caps.devCaps = plat::kDevCapsHwRasterization;
  device.caps.renderBitDepths = plat::kDepthBits16 | plat::kDepthBits24 | plat::kDepthBits32;
  device.caps.zBufferBitDepths = plat::kDepthBits16 | plat::kDepthBits24 | plat::kDepthBits32;
  device.caps.maxTextureWidth = device.caps.maxTextureHeight = 2048;
  device.caps.maxTextureBlendStages = device.caps.maxSimultaneousTextures = 8;
  devices = {device};

  textureFormats = {
      plat::MakeRGBFormat(16, 0xF800, 0x07E0, 0x001F, 0),
      plat::MakeRGBFormat(16, 0x7C00, 0x03E0, 0x001F, 0),
      plat::MakeRGBFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000),
      plat::MakeRGBFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000),
      plat::MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
  };
  zFormats = {plat::MakeZFormat(16, 0), plat::MakeZFormat(24, 0), plat::MakeZFormat(32, 0), plat::MakeZFormat(24, 8)};
}

// Matches the whole name and uses find, so a lookup adds no entry. The entry isn't used up: the
// failure repeats for as long as it is in the map.
plat::DxResult SRecording::FailureOf(const std::string& call) const {
  const auto found = failures.find(call);
  return found != failures.end() ? found->second : plat::kDxOk;
}

// Keeps the order of the log. The prefix is plain text, so "SetTexture" also finds the
// SetTextureStageState lines, while "SetTexture " with a space doesn't. An empty prefix returns
// the whole log.
std::vector<std::string> SRecording::Calls(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& line : log) {
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  }
  return found;
}

// The defaults are in place before the system is registered, so the first caller already finds a
// driver.
CRecordingDisplaySystem::CRecordingDisplaySystem() {
  recording->SetDefaults();
  plat::SetDisplaySystem(this);
}

// Unregisters the system so that no pointer to the destroyed object stays behind. Displays still
// held elsewhere share ownership of the recording and can go on logging.
CRecordingDisplaySystem::~CRecordingDisplaySystem() { plat::SetDisplaySystem(nullptr); }

plat::DxResult CRecordingDisplaySystem::EnumDrivers(std::vector<plat::DriverInfo>* out) {
  rec().Log("EnumDrivers");
  if (plat::DxResult r = rec().FailureOf("EnumDrivers")) return r;
  out->clear();
  for (const SRecording::SDriver& driver : rec().drivers) out->push_back(driver.info);
  return plat::kDxOk;
}

plat::DxResult CRecordingDisplaySystem::CreateDisplay(const plat::Guid* driver, std::shared_ptr<plat::IDisplay>* out) {
  rec().Log("CreateDisplay");
  if (plat::DxResult r = rec().FailureOf("CreateDisplay")) return r;
  for (const SRecording::SDriver& candidate : rec().drivers) {
    // A null driver asks for the entry without a guid. Otherwise hasGuid is tested first, so an
    // entry without one can't match through its unused guid field.
    const bool same =
        driver == nullptr ? !candidate.info.hasGuid : candidate.info.hasGuid && candidate.info.guid == *driver;
    if (!same) continue;
    // An entry that is set not to open gives the same result as a driver that isn't listed.
    if (!candidate.opens) return plat::kDxFail;
    *out = std::make_shared<CRecordingDisplay>(recording, candidate.caps);
    return plat::kDxOk;
  }
  return plat::kDxFail;
}
