#pragma once
// The input-device object and the system mouse device, shaped as DirectInput 8
// shapes them. The mouse reaches the game through window messages, so the
// device reads nothing: it keeps the state the game gives it (data format,
// cooperative level, acquired) and answers with DirectInput's result codes.
#include <cstdint>
#include <memory>

namespace plat {

class CWindow;

// Result codes: 0 success, negative failures.
inline constexpr int32_t kInputOk = 0;
inline constexpr int32_t kInputNoEffect = 1;  // the call changed nothing
inline constexpr int32_t kInputInvalidParam = static_cast<int32_t>(0x80070057u);

// Cooperative-level flags: one of exclusive/non-exclusive and one of
// foreground/background.
inline constexpr uint32_t kInputExclusive = 0x1;
inline constexpr uint32_t kInputNonExclusive = 0x2;
inline constexpr uint32_t kInputForeground = 0x4;
inline constexpr uint32_t kInputBackground = 0x8;

class CMouseDevice {
 public:
  // The standard mouse format: relative axes, three axes, four buttons.
  int32_t SetStandardMouseFormat();
  // Needs a window and a valid flag pair.
  int32_t SetCooperativeLevel(CWindow* window, uint32_t flags);
  // Needs the data format and the cooperative level; acquiring an acquired
  // device, or unacquiring one that is not, has no effect.
  int32_t Acquire();
  int32_t Unacquire();
  bool IsAcquired() const { return m_Acquired; }

 private:
  bool m_HasFormat = false;
  bool m_HasCooperativeLevel = false;
  bool m_Acquired = false;
};

class CInputSystem {
 public:
  // The input-device object of the module.
  static int32_t Create(std::unique_ptr<CInputSystem>& out);
  int32_t CreateSystemMouse(std::unique_ptr<CMouseDevice>& out);
};

// For tests: makes one step fail with `result` until cleared with 0.
enum class EInputStep { kCreateSystem, kCreateMouse, kSetFormat, kSetCooperativeLevel, kAcquire, kCount };
void SetInputFailure(EInputStep step, int32_t result);

}  // namespace plat
