#pragma once
// The save and load screen: a list of the save folders, newest first, with
// the selected save's description and picture. In save mode the first row is
// a new save of the running game and rows may be renamed; saving over a row
// and deleting one ask first. It closes with kCancelled or kDone; a load
// leaves it open until the session replaces the screens.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DScreen.h"
#include "screens/MenuScreens.h"
#include "screens/SaveFolders.h"

class CI3DFigure;
class CI3DScreenModel;
class CI3DScrollBar;
class CI3DSurface;
class CTexture;

// The display name of a folder: the reserved folders by their texts, any
// other by its zone's title.
CString SaveNameForSlot(const SSaveEntry& entry);
// The first line of the text "zone <name>", else the text "save_camp".
CString GetZoneTitle(const SSaveEntry& entry);
// The first line of the text "ostel <name>", else "Unknown".
CString GetOstelTitle(const SSaveEntry& entry);
// A save time in local time as "%d/%m, %H:%M"; empty when it cannot be converted.
CString FormatSaveTime(int64_t time);
// Game hours as the text "save_day" with the day, hour and minute.
CString FormatGameTime(float hours);

class CI3DScreenSaveLoad : public CI3DScreen {
 public:
  static constexpr int kCancelled = 0x100001;
  static constexpr int kDone = 0x100002;
  static constexpr int kDeleteBase = 0x10000, kOverwriteBase = 0x20000, kNoSpaceBase = 0x30000;
  static constexpr int kVisibleRows = 16;
  static constexpr size_t kMaxNameLength = 60;
  // A typed name must measure less than this (layout units, font 1).
  static constexpr int kMaxNameWidth = 178;
  // Hotspots: buttons, then the visible rows.
  enum EHotspot { kConfirmSpot = 0, kCancelSpot = 1, kDeleteSpot = 2, kFirstRowSpot = 3 };

  explicit CI3DScreenSaveLoad(CInterface3D* owner);
  ~CI3DScreenSaveLoad() override;

  bool Draw() override;
  void Update() override;
  void CreateLayout() override;
  void Close() override;
  void OnChildClosed(int result) override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonDblClk(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  void OnChar(int character, int repeat, int flags) override;
  // "save|load sliding S selected N text TEXT rows FOLDER=NAME; ...": the
  // rows as listed (folder and shown name), the selection and the name
  // being typed.
  CString DescribeForScript() override;

  void ScanSaves();
  void Confirm();
  void AskDelete();
  void RedrawList();
  void ShowShot();
  void BeginEdit(bool clear);
  void ResetEditText();
  bool IsReservedSlot() const;
  void KeepSelectionVisible();
  void WriteSelected();
  void LoadSelected();
  void DeleteSelected();

  bool HasSelection() const { return m_Selected >= 0 && m_Selected < int(m_List.size()); }
  // The model's height in the layout for a slide progress.
  float ModelY(float progress) const;

  std::vector<SSaveEntry> m_List;
  int m_Selected = -1;
  int m_FirstVisible = 0;
  bool m_SaveMode = false;
  bool m_Sliding = false;
  float m_Slide = 0;
  uint32_t m_LastUpdate = 0;  // the clock at the last update (ms)
  EMenuOpener m_Opener = EMenuOpener::kGame;
  CI3DScrollBar* m_pScrollBar = nullptr;
  // The running game's thumbnail (save mode): 256 x 192 5:6:5, empty for none.
  std::vector<uint16_t> m_GamePicture;
  // The picture shown for the selected row, empty for none.
  std::vector<uint16_t> m_ShownPicture;
  CString m_EditText;
  bool m_Editing = false;
  int m_Caret = 0;
  CI3DScreenModel* m_pModel = nullptr;  // one of the widget's models
  CI3DFigure* m_pPicture = nullptr;
  CI3DFigure* m_pSelectionBar = nullptr;
  CI3DSurface* m_pList = nullptr;
  // Where a caret was drawn at the last redraw (surface pixels), x < 0: none.
  int m_CaretX = -1;

 private:
  void PlaceModel(float y);
  // A message box of the two texts; `detail` (a file and a reason) goes on a
  // line of its own under the body.
  void PushBox(const char* title, const char* body, int base, int buttons, const CString& detail = {});
  void Select(int row);
  int TextWidth(const CString& text) const;
  // Puts the picture into the listed saves' texture and shows the figure.
  void ShowPicture(const std::vector<uint16_t>& pixels);
  CTexture* m_pShotTexture = nullptr;
};
