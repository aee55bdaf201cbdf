#pragma once
// The first screen: the main-menu zone drawn behind six hotspots that lie
// over the entries of the menu model. Hovering an entry plays the model's
// animation for it, a click starts the entry; the scene gets a camera path,
// the menu music and, on some nights, a thunderstorm.
#include <cstdint>

#include "interface/I3DScreen.h"

class CI3DScreenMainMenu : public CI3DScreen {
 public:
  static constexpr int kScreenId = 2;
  enum EEntry { kNewGame, kLoadGame, kExitGame, kOptions, kCredits, kMultiplayer, kEntryCount };
  // The model's animation (kind 1) of each entry, in the order above.
  static constexpr int kEntryAnimation[kEntryCount] = {1, 3, 5, 7, 11, 9};
  static constexpr float kEdgeFade = 6.0f;
  // Results of the boxes and screens the menu opens.
  static constexpr int kQuitOk = 0x10001;
  static constexpr int kNewGameOk = 0x20001;
  static constexpr int kCreditsClosed = int(0xCCCCCCCCu);
  // Lightning is tried at most this often (milliseconds).
  static constexpr uint32_t kLightningPeriod = 100;

  explicit CI3DScreenMainMenu(CInterface3D* owner) : CI3DScreen(owner) {}

  bool Draw() override;
  void Update() override;
  void CreateLayout() override;
  void Close() override;
  void OnChildClosed(int result) override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnMouseMove(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  // "hovered N entries NAME L T R B; ...": the entries a scripted click aims at.
  CString DescribeForScript() override;

  int32_t m_Hovered = -1;
  uint8_t m_Storm = 0;
  uint8_t m_StartedByDay = 0;
  float m_LastHour = 0;
  float m_SavedEdgeFade = -1;  // below 0: no terrain to restore
  uint32_t m_NextLightning = 0;

 protected:
  // The menu zone as the menu sees it; tests script these.
  virtual float ZoneHour();
  virtual void SetWeather(int32_t kind, float strength);
  virtual void StrikeLightning(float x1, float y1, float z1, float x2, float y2, float z2);
  // The renderer can draw (lightning is only struck then).
  virtual bool CanDraw();
  // Plays the menu model's animation of the entry, its default one for -1;
  // false when the zone has no menu model.
  virtual bool AnimateModel(int entry);

 private:
  void BuildVersionCaption();
  void Lightning(int hour);
};
