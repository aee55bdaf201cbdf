#pragma once
// The modal question box of the interface: a dark panel in the middle of the
// layout with a title, a body text and an OK and/or Cancel button. The caller
// pushes it above its own screen and reads the answer in OnChildClosed:
// result base | 1 for OK, | 2 for Cancel (or Escape). The difficulty box of
// the main menu shows two choices in place of the body.
#include <cstdint>

#include "foundation/Types.h"
#include "interface/I3DScreen.h"

class CI3DFigure;
class CI3DSurface;

class CI3DScreenMessageBox : public CI3DScreen {
 public:
  static constexpr int32_t kOkButton = 1, kCancelButton = 2;
  static constexpr int32_t kOk = 1, kCancel = 2;
  // The end-of-game box: its OK ends the program instead of closing.
  static constexpr int32_t kEndOfGameBase = int32_t(0xFFFF0000u);
  static constexpr int kOkTip = 50100, kCancelTip = 50101;

  // Title and body are looked up now (a missing key shows itself).
  CI3DScreenMessageBox(CInterface3D* owner, const char* titleKey, const char* bodyKey, int32_t resultBase,
                       int32_t buttons, int32_t bodyFormat);

  void CreateLayout() override;
  void Close() override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  // "title KEY buttons OK L T R B Cancel L T R B": what a scripted click aims at.
  CString DescribeForScript() override;

  CString m_TitleKey;
  CString m_Title;
  CString m_Body;
  int32_t m_ResultBase;
  int32_t m_Buttons;
  int32_t m_BodyFormat;
  // Panel top and bottom in the layout, as laid out.
  int32_t m_PanelTop = 0, m_PanelBottom = 0;

 protected:
  // The text surface over (200, top)-(600, 500) and the "saveload" texture.
  CI3DSurface* BeginLayout(int32_t top);
  // Panel, frame, buttons and hotspots 0 (OK) and 1 (Cancel) around the
  // panel from `top` to `bottom`.
  void LayPanelAndButtons(int32_t top, int32_t bottom, int32_t buttons);
  // The title in the shadowed title colour, 15 below the panel's top.
  void DrawTitle(CI3DSurface* surface, int32_t surfaceTop, int32_t panelTop);
  virtual void Answer(int32_t answer);
};

// The two exit movies, then the program asked to quit with code 0 (the
// end-of-game box, the main menu's quit and its ExitGame).
void PlayExitMoviesAndQuit(CInterface3D& owner);

class CI3DLevelMessageBox : public CI3DScreenMessageBox {
 public:
  static constexpr int32_t kEasy = 1, kHard = 0;
  // Moves the texture of a checked marker onto its checked picture.
  static constexpr float kCheckedOffset = -0.08984375f;

  CI3DLevelMessageBox(CInterface3D* owner, const char* titleKey, const char* bodyKey, int32_t resultBase);

  void CreateLayout() override;
  // Keys are the message box's: its Answer stores the level on OK.
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  // The box's line, then the level chosen and the markers' rectangles.
  CString DescribeForScript() override;

  int32_t m_Level = kHard;
  CI3DFigure* m_EasyMarker = nullptr;
  CI3DFigure* m_HardMarker = nullptr;

 protected:
  void Answer(int32_t answer) override;

 private:
  void Choose(int32_t level);
};
