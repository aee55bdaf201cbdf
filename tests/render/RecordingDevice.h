#pragma once
// A display system for tests of the DirectX layer and the renderer: it draws
// nothing, logs every call ("Name arg arg", surfaces as #n), keeps the states
// it is given, and answers enumerations from tables the test fills. Any call
// can be made to fail by name. Constructing it installs it as the display
// system; destroying it puts the OpenGL one back.
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Display.h"

struct SRecording {
  struct SDriver {
    plat::DriverInfo info;
    plat::DisplayCaps caps;  // the hardware capabilities
    bool opens = true;       // false: no display can be made on it
  };

  std::vector<std::string> log;
  // Every draw with its vertex bytes and indices, so that tests can read
  // what reached the device.
  struct SDraw {
    uint32_t type = 0, fvf = 0, vertexCount = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    // Vertex i in the layout V.
    template <class V>
    V At(size_t i) const {
      V v;
      std::memcpy(&v, vertices.data() + i * sizeof(V), sizeof(V));
      return v;
    }
  };
  std::vector<SDraw> draws;
  // Every call of that name answers the code (and does nothing else).
  std::map<std::string, plat::DxResult> failures;

  std::vector<SDriver> drivers;
  std::vector<plat::SurfaceDesc> modes;
  std::vector<plat::DeviceInfo> devices;
  std::vector<plat::PixelFormat> textureFormats;
  std::vector<plat::PixelFormat> zFormats;
  // The format of the primary and of surfaces made without one.
  plat::PixelFormat primaryFormat = plat::MakeRGBFormat(16, 0xF800, 0x07E0, 0x001F, 0);
  uint32_t screenWidth = 800, screenHeight = 600;
  // FOURCCs a surface can be made in (none by default, as on the OpenGL display).
  std::vector<uint32_t> fourCCs;
  // False: surfaces land in system memory even when video memory is asked.
  bool videoMemory = true;
  // Bytes added to every row, so that code honouring the pitch is seen to.
  int32_t pitchPadding = 4;
  // Runs inside every surface Unlock, before it returns.
  std::function<void()> onUnlock;

  // Fills the tables like the OpenGL display: one driver (3D, non-local
  // memory), one hardware device without transform and lighting rendering
  // 16, 24 and 32 bits, the five RGB texture formats, z-buffers of 16, 24, 32
  // and 24 + 8 stencil bits.
  void SetDefaults();

  plat::DxResult FailureOf(const std::string& call) const;
  void Log(std::string line) { log.push_back(std::move(line)); }
  // The logged lines starting with `prefix`, in order.
  std::vector<std::string> Calls(const std::string& prefix) const;
  size_t Count(const std::string& prefix) const { return Calls(prefix).size(); }
};

class CRecordingDisplaySystem : public plat::IDisplaySystem {
 public:
  CRecordingDisplaySystem();
  ~CRecordingDisplaySystem() override;
  CRecordingDisplaySystem(const CRecordingDisplaySystem&) = delete;
  CRecordingDisplaySystem& operator=(const CRecordingDisplaySystem&) = delete;

  plat::DxResult EnumDrivers(std::vector<plat::DriverInfo>* out) override;
  plat::DxResult CreateDisplay(const plat::Guid* driver, std::shared_ptr<plat::IDisplay>* out) override;

  std::shared_ptr<SRecording> recording = std::make_shared<SRecording>();
  SRecording& rec() { return *recording; }
};

// The surface behind a wrapper, as the recording made it: its log number.
int32_t RecordedSurfaceId(plat::ISurface* surface);
