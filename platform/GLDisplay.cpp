#include "platform/Display.h"

namespace plat {

namespace {

class CGLDisplaySystem final : public IDisplaySystem {
 public:
  DxResult EnumDrivers(std::vector<DriverInfo>* out) override {
    if (out == nullptr) return kDxInvalidParams;
    out->clear();
    DriverInfo driver;
    driver.name = "display";
    driver.description = "OpenGL display";
    out->push_back(driver);
    return kDxOk;
  }
  DxResult CreateDisplay(const Guid*, std::shared_ptr<IDisplay>* out) override {
    if (out != nullptr) out->reset();
    return kDxUnsupported;
  }
};

}  // namespace

IDisplaySystem& GetGLDisplaySystem() {
  static CGLDisplaySystem system;
  return system;
}

}  // namespace plat
