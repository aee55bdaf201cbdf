#pragma once
// A fresh, uniquely named folder under the system's temporary folder that is
// removed with everything in it when the object goes. Tests run in parallel
// processes, so each one that touches files works in its own.
#include <string>
#include <string_view>

namespace plat {

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "tessaryn");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Absolute native path with a trailing '/'; empty when it could not be made.
  const std::string& GetPath() const { return path_; }
  // GetPath() + relative (written with '/').
  std::string operator/(std::string_view relative) const { return path_ + std::string(relative); }

 private:
  std::string path_;
};

}  // namespace plat
