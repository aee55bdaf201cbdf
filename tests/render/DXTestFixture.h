#pragma once
// A recording display installed for one test, and the DirectX-layer objects
// made on it.
#include <gtest/gtest.h>

#include <string>

#include "RecordingDevice.h"
#include "foundation/FatalError.h"
#include "foundation/ObjectBase.h"
#include "platform/Window.h"
#include "render/DXDirect3D.h"

class DXLayerTest : public testing::Test {
 protected:
  struct SOptions {
    bool fullscreen = false;
    int32_t bits = 16;
    int32_t backBuffers = 1;
    int32_t zBits = 16;
    int32_t stencilBits = 0;
    plat::CWindow* window = nullptr;  // none: the fixture's window
  };

  CPtr<CDXDirect3D> MakeDevice(const SOptions& options) {
    return new CDXDirect3D(options.window != nullptr ? options.window : &window, nullptr, options.fullscreen, 800, 600,
                           options.bits, 0, options.backBuffers, options.zBits, options.stencilBits);
  }
  CPtr<CDXDirect3D> MakeDevice() { return MakeDevice(SOptions()); }

  // The fatal text making a device gives; empty when it is made.
  std::string FatalTextOfDevice(const SOptions& options) {
    return FatalTextOf([&] { MakeDevice(options); });
  }

  CRecordingDisplaySystem system;
  SRecording& rec = system.rec();
  plat::CWindow window;
};
