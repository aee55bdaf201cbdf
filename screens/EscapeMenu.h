#pragma once
// The in-game menu that Escape opens over the mission screen, the town and
// the global map: a stone tablet in front of the camera with five entries
// (save, load, resume, leave to the main menu, options). Saving and loading
// are refused in a network game.
#include <cstdint>

#include "interface/I3DScreen.h"

class CI3DScreenModel;

class CI3DScreenEscapeMenu : public CI3DScreen {
 public:
  enum EEntry { kSaveGame, kLoadGame, kResumeGame, kExitMM, kOptions, kEntryCount };
  // The model's animation of each entry while hovered.
  static constexpr int kEntryAnimation[kEntryCount] = {2, 3, 5, 6, 4};
  static constexpr int kOpenAnimation = 1, kCloseAnimation = 0;
  static constexpr int kQuitOk = 0x10001;

  // The menu's stone tablet, placed below the screen's bottom edge and
  // turned upright: the escape menu's, and the save and options screens'
  // that slide it in.
  static constexpr float kStoneX = 400, kStoneY = 700, kStoneDepth = 4.8f;
  static CI3DScreenModel* AddStone(CI3DObject& widget);

  explicit CI3DScreenEscapeMenu(CInterface3D* owner);
  ~CI3DScreenEscapeMenu() override;

  void Update() override { CI3DScreen::Update(); }
  void CreateLayout() override;
  void Close() override;
  void OnChildClosed(int result) override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnMouseMove(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  // "hovered N entries NAME L T R B; ...", and "network" where saving and
  // loading are refused.
  CString DescribeForScript() override;

  int32_t m_Hovered = -1;
  CI3DScreenModel* m_pModel = nullptr;  // one of the widget's models

 private:
  void OpenSaveScreen(bool save);
};
