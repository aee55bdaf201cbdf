#pragma once
// The options screen: eleven groups as tabs on the left, the rows of the
// chosen group on the right (an option with its slider or switch, or a key
// action with its key). Volumes, gamma and stereo reversal are heard and seen
// at once; OK writes the settings record and the key bindings, Cancel and
// Escape put the volumes, the gamma and the reversal back. It always closes with kResult.
#include <array>
#include <cstdint>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DScreen.h"
#include "world/KeyBindings.h"

class CI3DFigure;
class CI3DHScrollBar;
class CI3DScreenModel;
class CI3DSurface;
class CI3DSwitcher;

// One entry of the options table (fixed data).
struct SOptionDesc {
  enum : int32_t { kSlider = 0, kSwitch = 1 };
  int32_t id;
  const char* name;
  int32_t kind;
  int32_t maximum;
  int32_t group;
  int32_t row;
};

inline constexpr int kOptionCount = 26;
inline constexpr int kOptionGroupCount = 13;
inline constexpr int kOptionTabCount = 11;
extern const SOptionDesc g_OptionDescs[kOptionCount];
extern const char* const g_OptionGroupNames[kOptionGroupCount];

struct SOptionRow {
  const SOptionDesc* desc = nullptr;
  int32_t value = 0;
  int32_t loaded = 0;  // the value read from the settings record
  CI3DHScrollBar* slider = nullptr;
  CI3DSwitcher* switcher = nullptr;
  CString caption;
};

struct SKeyActionRow {
  const SKeyActionDesc* action = nullptr;
  std::vector<const SKeyDesc*> keys;
  CString caption;
  CString keysText;
};

class CI3DScreenOptions : public CI3DScreen {
 public:
  static constexpr int32_t kResult = 0x110001;
  static constexpr int kPageRows = 14;
  static constexpr int kFirstGroupHotspot = 2, kFirstRowHotspot = 13;
  static constexpr uint32_t kTextColour = 0xA7D7E4, kDimColour = 0xA0A0A0, kCaptureColour = 0x0000FF;

  explicit CI3DScreenOptions(CInterface3D* owner);

  bool Draw() override;
  void BlitSurfaces() override;
  void Update() override;
  void CreateLayout() override;
  void OnChildClosed(int result) override;
  const char* GetTutorialName() override { return m_Capturing ? nullptr : "options"; }
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonDblClk(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;

  void LoadValues();
  void WriteValues();
  void SelectGroup(int group);
  void DrawPage();
  // The pending key goes to the selected row's action.
  void AssignPendingKey();

  std::array<uint8_t, kKeyBindingCount> m_LocalBindings{};
  int32_t m_SelectedRow = 0;
  int32_t m_CurrentGroup = 0;
  std::vector<SKeyActionRow> m_ActionRows;
  std::vector<SOptionRow> m_OptionRows;
  // Page row -> (key-action row, option row); -1 for none.
  std::array<std::pair<int, int>, kPageRows> m_PageSlots{};
  uint8_t m_Capturing = 0;
  uint8_t m_FromEscapeMenu = 0;
  float m_AnimationProgress = 1.0f;
  std::vector<CString> m_GroupCaptions;
  uint8_t m_ShadowsChanged = 0;
  const SKeyDesc* m_PendingKey = nullptr;

  CI3DSurface* m_pPage = nullptr;
  CI3DScreenModel* m_pModel = nullptr;  // one of the widget's models
  CI3DFigure* m_pSelectionBar = nullptr;
  std::vector<CI3DFigure*> m_Tabs;

  // The stone's height in the layout for an opening progress.
  static float ModelY(float progress);

 private:
  bool Animating() const { return m_AnimationProgress < 1.0f; }
  void Restore();
  void Finish(const char* sound);
  void StartCapture();
  void AdvanceSwitch(SOptionRow& row);
  void MoveSelection(int step);
  void RebuildKeysText(SKeyActionRow& row);
  int FilledSlot(int pageRow) const;
};
