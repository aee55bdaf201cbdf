/*
 * Answers the set-up calls of a mouse device from three flags and a table of forced results.
 * Creation, format, cooperative level and Acquire look in the table first, and a nonzero entry is
 * returned before a flag changes. Format and cooperative level may be set in either order, but
 * both must come before Acquire.
 */
#include "platform/InputDevice.h"

namespace plat {
namespace {

int32_t g_Failures[static_cast<int>(EInputStep::kCount)] = {};

int32_t Failure(EInputStep step) { return g_Failures[static_cast<int>(step)]; }

}  // namespace

void SetInputFailure(EInputStep step, int32_t result) {
  if (step < EInputStep::kCount) g_Failures[static_cast<int>(step)] = result;
}

int32_t CInputSystem::Create(std::unique_ptr<CInputSystem>& out) {
  // Emptied first, so that a forced failure leaves the caller with null and not with an older
  // object.
  out.reset();
  if (int32_t failure = Failure(EInputStep::kCreateSystem)) return failure;
  out = std::make_unique<CInputSystem>();
  return kInputOk;
}

int32_t CInputSystem::CreateSystemMouse(std::unique_ptr<CMouseDevice>& out) {
  out.reset();
  if (int32_t failure = Failure(EInputStep::kCreateMouse)) return failure;
  out = std::make_unique<CMouseDevice>();
  return kInputOk;
}

int32_t CMouseDevice::SetStandardMouseFormat() {
  if (int32_t failure = Failure(EInputStep::kSetFormat)) return failure;
  m_HasFormat = true;
  return kInputOk;
}

int32_t CMouseDevice::SetCooperativeLevel(CWindow* window, uint32_t flags) {
  if (int32_t failure = Failure(EInputStep::kSetCooperativeLevel)) return failure;
  // Each pair must hold exactly one of its flags: 0x5 splits into 0x1 and 0x4 and passes, while
  // 0x7 gives 0x3 here and is refused.
  const uint32_t exclusivity = flags & (kInputExclusive | kInputNonExclusive);
  const uint32_t focus = flags & (kInputForeground | kInputBackground);
  if (!window || (exclusivity != kInputExclusive && exclusivity != kInputNonExclusive) ||
      (focus != kInputForeground && focus != kInputBackground))
    return kInputInvalidParam;
  m_HasCooperativeLevel = true;
  return kInputOk;
}

int32_t CMouseDevice::Acquire() {
  if (int32_t failure = Failure(EInputStep::kAcquire)) return failure;
  if (!m_HasFormat || !m_HasCooperativeLevel) return kInputInvalidParam;
  if (m_Acquired) return kInputNoEffect;
  m_Acquired = true;
  return kInputOk;
}

int32_t CMouseDevice::Unacquire() {
  if (!m_Acquired) return kInputNoEffect;
  m_Acquired = false;
  return kInputOk;
}

}  // namespace plat
