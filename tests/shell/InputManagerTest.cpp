/*
 * Checks how the input manager creates, acquires and releases the mouse device, with failures
 * injected into single steps of the platform's input layer. Creation runs through system, device,
 * data format, cooperative level and acquisition, and a failing step raises a fatal error that the
 * fixture turns into text to compare. Injected failures are global state and have to be cleared
 * before the next case or test.
 */
#include "shell/InputManager.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Window.h"
#include "foundation/FatalError.h"

namespace {

class InputManagerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Clears the failure of each step, so that a test which leaves one set cannot break the
    // creation of a device in the next.
    for (int step = 0; step < static_cast<int>(plat::EInputStep::kCount); ++step)
      plat::SetInputFailure(static_cast<plat::EInputStep>(step), 0);
  }

  // The fatal text raised by `action`, or "" when it returned.
  template <class Action>
  std::string FatalText(Action action) {
    // Has to exist before the action runs, as the fatal error must arrive as an exception for the
    // catch below.
    CFatalErrorCapture capture;
    try {
      action();
    } catch (const SFatalErrorRaised& raised) {
      return raised.text;
    }
    return {};
  }

  plat::CWindow window;  // never opened: the device only needs a window to name
};

TEST_F(InputManagerTest, AcquiresWithTheWindowsActivation) {
  CInputManager manager;
  EXPECT_FALSE(manager.SetAcquired(true));  // no device yet: nothing happens
  EXPECT_FALSE(manager.HasMouse());

  ASSERT_TRUE(manager.Create(&window, nullptr));
  EXPECT_TRUE(manager.IsMouseAcquired());
  EXPECT_TRUE(manager.SetAcquired(false));
  EXPECT_FALSE(manager.IsMouseAcquired());
  // The result tells that a device exists, not that the state changed: a repeated call still gives
  // true.
  EXPECT_TRUE(manager.SetAcquired(false));
  EXPECT_TRUE(manager.SetAcquired(true));
  EXPECT_TRUE(manager.IsMouseAcquired());
  EXPECT_TRUE(manager.SetAcquired(true));  // again: no effect, no error

  manager.ReleaseDevices();
  EXPECT_FALSE(manager.HasMouse());
  EXPECT_FALSE(manager.SetAcquired(true));
}

TEST_F(InputManagerTest, EveryFailureOfCreationIsFatalWithItsText) {
  const int32_t denied = static_cast<int32_t>(0x80070005u);
  struct SCase {
    plat::EInputStep step;
    const char* text;
  };
  const SCase cases[] = {
      {plat::EInputStep::kCreateSystem, "Can't create direct input object\n"},
      {plat::EInputStep::kCreateMouse, "Can't create direct input device for mouse\n"},
      {plat::EInputStep::kSetFormat, "Can't set data format for mouse device\n"},
      {plat::EInputStep::kSetCooperativeLevel, "Can't set cooperative level for mouse device\n"},
      {plat::EInputStep::kAcquire, "Can't acquire mouse device\n"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    plat::SetInputFailure(c.step, denied);
    CInputManager manager;
    EXPECT_EQ(FatalText([&] { manager.Create(&window, nullptr); }),
              std::string(c.text) + " (0x80070005) " + GetDXErrorText(denied));
    // Without this the earlier step would fail again in the next case and hide the one under test.
    plat::SetInputFailure(c.step, 0);
  }

  // Without a window the cooperative level cannot be set.
  CInputManager manager;
  EXPECT_EQ(FatalText([&] { manager.Create(nullptr, nullptr); }),
            std::string("Can't set cooperative level for mouse device\n (0x80070057) ") +
                GetDXErrorText(plat::kInputInvalidParam));
}

TEST_F(InputManagerTest, FailedAcquireOnReactivationIsFatal) {
  CInputManager manager;
  ASSERT_TRUE(manager.Create(&window, nullptr));
  // Needed for the failure to show: acquiring a mouse that is already acquired has no effect and
  // would never reach the failing step.
  manager.SetAcquired(false);
  const int32_t lost = static_cast<int32_t>(0x8007001Eu);
  plat::SetInputFailure(plat::EInputStep::kAcquire, lost);
  EXPECT_EQ(FatalText([&] { manager.SetAcquired(true); }),
            std::string("Can't acquire mouse device\n (0x8007001E) ") + GetDXErrorText(lost));
  // Unacquiring never fails.
  EXPECT_EQ(FatalText([&] { manager.SetAcquired(false); }), "");
}

TEST_F(InputManagerTest, TheLastHolderDeletesTheManager) {
  ASSERT_EQ(g_InputManager.Get(), nullptr);
  g_InputManager = new CInputManager;
  g_InputManager->Create(&window, nullptr);
  CPtr<CInputManager> other = g_InputManager;
  // The global pointer and the copy hold one reference each; clearing the global leaves the
  // manager alive and its mouse acquired.
  EXPECT_EQ(g_InputManager->GetRefCount(), 2);
  g_InputManager = nullptr;
  EXPECT_EQ(other->GetRefCount(), 1);
  EXPECT_TRUE(other->IsMouseAcquired());
  other = nullptr;  // deleted here (the sanitizer sees a leak otherwise)
}

}  // namespace
