/*
 * Runs the save screen and the load screen as one class, with m_SaveMode choosing between them.
 * CreateLayout builds the figures, hotspots and list, ScanSaves fills m_List from disk, and
 * RedrawList and ShowShot repaint text and picture from m_List, m_Selected and m_FirstVisible. In
 * save mode row 0 stands for a new save that is not on disk yet, so row 0 is treated apart in many
 * places. Mouse and keys change the selection or the name being typed; overwriting and deleting
 * first push a message box, whose answer comes back through OnChildClosed. While the opening slide
 * runs, input is ignored.
 */
#include "screens/SaveLoad.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "foundation/CheckedFloat.h"
#include "foundation/TextReader.h"
#include "interface/I3DFigure.h"
#include "interface/I3DScreenModel.h"
#include "interface/I3DScrollBar.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "platform/Display.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "render/Figure.h"
#include "render/Texture.h"
#include "screens/EscapeMenu.h"
#include "screens/MessageBox.h"
#include "world/GameSession.h"

namespace {

constexpr uint32_t kTextColour = 0xA7D7E4;
constexpr uint32_t kCaretColour = 0x31B3FF;
constexpr uint32_t kBarColour = 0xC8A06800u;
constexpr uint32_t kPanelColour = 0xA0000000u;
constexpr float kScale = 100.0f;
constexpr float kSlideSeconds = 0.5f;
// Hotspots, text and selection bar all step by this height and must stay in line: row 2 has its
// hotspot from 156 to 180, its bar centred at 168, and its text at 59 within a surface that starts
// at 100.
constexpr int kRowHeight = 24;
constexpr const char* kSelectSound = "buttons\\save\\select.wav";
constexpr const char* kDeleteSound = "buttons\\save\\delete.wav";
constexpr const char* kOkSound = "buttons\\messbox\\ok.wav";
constexpr const char* kCancelSound = "buttons\\messbox\\cancel.wav";
constexpr const char* kErrorName = "Error Save";

// These are Windows virtual-key codes. The first four equal the character codes of the same keys,
// which is why OnChar can compare characters with them.
enum EKey { kBack = 8, kTab = 9, kEnter = 13, kEscape = 27, kPageUp = 33, kPageDown = 34 };
enum EMoveKey { kEnd = 35, kHome = 36, kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kDelete = 46 };

CString Text(const char* key) {
  CString text;
  FindInterfaceText(key, text);
  return text;
}

// The first line of a named text of the tables, empty when there is none.
CString FirstLine(const CString& name) {
  CTextReader* texts = g_Interface3D ? g_Interface3D->Host().GetTexts() : nullptr;
  CString line;
  if (!texts || !texts->OpenText(name.c_str())) return line;
  texts->ReadLine(line, 1);
  texts->CloseText();
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

// The number a folder name carries from its fifth character, 0 when none or
// when it does not fit 31 bits.
int32_t FolderNumber(const CString& name) {
  // The digits start behind the four letters of "save": "save12" gives 12, "saveq" gives 0.
  if (name.size() <= 4) return 0;
  int64_t number = 0;
  for (size_t i = 4; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    number = number * 10 + (name[i] - '0');
    // Testing after each digit keeps the 64-bit number far from overflow, however long the name
    // is.
    if (number > INT32_MAX) return 0;
  }
  return int32_t(number);
}

}  // namespace

CString GetZoneTitle(const SSaveEntry& entry) {
  const CString title = FirstLine("zone " + entry.zoneName);
  return title.empty() ? Text("save_camp") : title;
}

CString GetOstelTitle(const SSaveEntry& entry) {
  const CString title = FirstLine("ostel " + entry.ostelName);
  return title.empty() ? CString("Unknown") : title;
}

// Default names are worked out when the list is built. The reserved folders are recognised by
// name; other folders take the title of the zone they were saved in.
CString SaveNameForSlot(const SSaveEntry& entry) {
  if (entry.folderName == kQuickSaveFolder) return Text("save_quick");
  if (entry.folderName == kEnterSaveFolder) return Text("save_auto_enter");
  if (entry.folderName == kExitSaveFolder) return Text("save_auto_exit");
  return GetZoneTitle(entry);
}

CString FormatSaveTime(int64_t time) {
  const std::time_t t = std::time_t(time);
  std::tm local{};
  // A time that cannot be converted gives an empty text, so the row simply shows no date. 5 March
  // at 14:07 gives "05/03, 14:07".
  if (!localtime_r(&t, &local)) return CString();
  char buffer[128];
  const size_t n = std::strftime(buffer, sizeof buffer, "%d/%m, %H:%M", &local);
  return CString(buffer, n);
}

// Hours are turned into whole minutes first and split from there: 25.5 hours are 1530 minutes, so
// day 1530 / 1440 + 1 = 2, and the remaining 90 minutes read 1:30.
CString FormatGameTime(float hours) {
  // The save's description says it: a damaged one shows day 1, 0:00.
  const int minutes = CheckedFloatToInt(double(hours) * 60.0, 0, INT32_MAX, 0);
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s  %d,  %d:%02d", Text("save_day").c_str(), minutes / 1440 + 1,
                (minutes % 1440) / 60, (minutes % 1440) % 60);
  return buffer;
}

CI3DScreenSaveLoad::CI3DScreenSaveLoad(CInterface3D* owner) : CI3DScreen(owner) {}

CI3DScreenSaveLoad::~CI3DScreenSaveLoad() = default;

// m_SaveMode and m_Sliding must be set before this runs, since tooltips, stone parts and the first
// selection depend on them. The scroll bar and the list surface must exist before ScanSaves and
// RedrawList use them.
void CI3DScreenSaveLoad::CreateLayout() {
  AddTexture("saveload", 3);
  m_pShotTexture = CreateTexture(256, 256, 30);
  m_LayoutRect = {0, 0, CInterface3D::kLayoutWidth, CInterface3D::kLayoutHeight};

  // The first four numbers are the place in the layout, the last four the part of the texture
  // shown there. AddFigure's result is tested, so callers must expect null too.
  auto quad = [this](float depth, float l, float t, float r, float b, int tl, int tt, int tr, int tb) {
    CI3DFigure* figure = AddFigure(nullptr);
    if (figure) figure->BuildQuad(depth, kScale, l, t, r, b, tl, tt, tr, tb);
    return figure;
  };
  // A quad without texture in one unlit colour, used for the panels and the selection bar.
  auto plain = [&](float depth, float l, float t, float r, float b, uint32_t colour) {
    CI3DFigure* figure = quad(depth, l, t, r, b, 0, 0, 0, 0);
    if (figure) {
      figure->m_pTexture = nullptr;
      figure->m_Flags |= CFigure::kUnlit;
      figure->m_UnlitDiffuse = colour;
    }
    return figure;
  };
  quad(3, 163, 526, 237, 574, 81, 2, 155, 50);
  quad(3, 563, 526, 637, 574, 160, 2, 234, 50);
  quad(3, 363, 526, 437, 574, 2, 2, 76, 50);
  // The texture is 256 x 256 but a picture has 192 rows, so the quad shows the upper 192 and
  // leaves out the rest.
  m_pPicture = quad(3, 410, 100, 700, 320, 0, 0, 256, 192);
  if (m_pPicture) {
    m_pPicture->m_pTexture = m_pShotTexture;
    m_pPicture->m_Visible = 0;
  }
  m_pSelectionBar = plain(3, 108, 108, 370, 132, kBarColour);
  if (m_pSelectionBar) m_pSelectionBar->m_Visible = 0;
  const SI3DRect frames[3] = {{95, 95, 395, 505}, {405, 95, 705, 325}, {405, 335, 705, 505}};
  for (const SI3DRect& r : frames)
    if (CI3DFigure* frame = AddFigure(nullptr))
      frame->BuildStrip(2, kScale, float(r.left), float(r.top), float(r.right), float(r.bottom), 5, 2, 254, 180, 249);
  plain(5, 100, 100, 390, 500, kPanelColour);
  plain(5, 410, 100, 700, 320, kPanelColour);
  plain(5, 410, 340, 700, 500, kPanelColour);

  // The order of adding matters: the mouse handlers tell the hotspots apart by number. The rows
  // come last and in sequence, because a row is found by subtracting kFirstRowSpot.
  CI3DHotspot* confirm = AddHotspot();
  confirm->SetRect(163, 526, 237, 574);
  confirm->SetTooltipById(m_SaveMode ? 60100 : 60101);
  CI3DHotspot* cancel = AddHotspot();
  cancel->SetRect(563, 526, 637, 574);
  cancel->SetTooltipById(60103);
  CI3DHotspot* erase = AddHotspot();
  erase->SetRect(363, 526, 437, 574);
  erase->SetTooltipById(60102);
  for (int k = 0; k < kVisibleRows; ++k) AddHotspot()->SetRect(108, 108 + kRowHeight * k, 370, 132 + kRowHeight * k);
  m_pList = AddSurface(
      new CI3DSurface(m_pOwner, SI3DRect{100, 100, 700, 500}, CI3DSurface::kColorKey | CI3DSurface::kVisible));
  m_pScrollBar = new CI3DScrollBar(m_pOwner, 108, 108, 384, 492, 3, 0, 1);
  AddChild(m_pScrollBar);

  m_pModel = CI3DScreenEscapeMenu::AddStone(*this);
  m_pModel->SetVisible(false);
  m_pModel->ShowPart(m_SaveMode ? "save" : "load", true);
  m_pModel->ShowPart(m_SaveMode ? "savelabel" : "loadlabel", true);
  if (m_Sliding) m_Slide = 0;
  // The slide is measured from this moment; without the stamp the first Update would count the
  // time before the screen was built.
  m_LastUpdate = m_pOwner->Host().Now();

  ScanSaves();
  if (m_SaveMode) {
    m_Selected = 0;
    // ScanSaves has just put the new-save row in front, so row 0 exists and the edit text starts
    // as its default name.
    if (!m_List.empty()) ResetEditText();
  } else {
    // The second-newest save is offered: with one save nothing is selected.
    m_Selected = m_List.empty() ? 0 : 1;
  }
  RedrawList();
  ShowShot();
  // With a slide the tutorial waits until Update has brought the stone to rest.
  if (!m_Sliding) m_pOwner->ShowTutorialForScreen(false);
}

// Rebuilds the list from disk and scrolls it to the top. The selection is left alone, so callers
// have to bring m_Selected back into range and redraw.
void CI3DScreenSaveLoad::ScanSaves() {
  m_List.clear();
  int32_t highest = 0;
  for (const plat::FileEntry& file : plat::ListFiles(g_GameSession.GetWorkPath() + "saves\\save*")) {
    if (!file.isFolder || file.name == "." || file.name == "..") continue;
    SSaveEntry entry;
    ReadSaveInfo(file.name.c_str(), entry);
    // An entry without a readable description stays in the list under an error name, so that it
    // can still be selected and deleted.
    if (entry.invalid)
      entry.displayName = kErrorName;
    else if (entry.displayName.empty())
      entry.displayName = SaveNameForSlot(entry);
    highest = std::max(highest, FolderNumber(entry.folderName));
    m_List.push_back(std::move(entry));
  }
  // Newest first; saves without a time last.
  std::stable_sort(m_List.begin(), m_List.end(), [](const SSaveEntry& a, const SSaveEntry& b) {
    // Two entries without a time compare as equal, which keeps the ordering valid and leaves them
    // as they were found. Times 0, 50 and 90 come out as 90, 50, 0.
    return a.saveTime != 0 && (b.saveTime == 0 || a.saveTime > b.saveTime);
  });
  if (m_SaveMode) {
    char folder[32];
    // The new folder is one above the highest number found, so gaps are not reused: with save3 and
    // save7 on disk it is save8. The sum is made in 64 bits to avoid overflow.
    std::snprintf(folder, sizeof folder, "save%d", int(int64_t(highest) + 1 > INT32_MAX ? highest : highest + 1));
    SSaveEntry row = DescribeRunningGame(folder);
    row.displayName = SaveNameForSlot(row);
    // Inserted after the sort: this row has no time and would otherwise sink to the end.
    m_List.insert(m_List.begin(), std::move(row));
    m_GamePicture.clear();
    // The size is checked here because ShowPicture copies rows without checking. A thumbnail of
    // another size is dropped.
    if (m_pOwner->m_Thumbnail.size() == size_t(kSaveShotWidth) * kSaveShotHeight) m_GamePicture = m_pOwner->m_Thumbnail;
  }
  const int count = int(m_List.size());
  // The range is the highest first row that still fills the page; 0 means there is nothing to
  // scroll.
  if (m_pScrollBar) m_pScrollBar->SetRange(count > kVisibleRows ? count - kVisibleRows : 0);
  m_FirstVisible = 0;
}

bool CI3DScreenSaveLoad::IsReservedSlot() const {
  if (!HasSelection()) return false;
  const CString& folder = m_List[size_t(m_Selected)].folderName;
  return folder == kQuickSaveFolder || folder == kEnterSaveFolder || folder == kExitSaveFolder;
}

int CI3DScreenSaveLoad::TextWidth(const CString& text) const { return m_pOwner->MeasureText(text.c_str(), 1).x; }

// Repaints all text from the current state, so it must be called after a change to the list, the
// selection, the scroll position, the edit text or the caret.
void CI3DScreenSaveLoad::RedrawList() {
  m_Caret = std::clamp(m_Caret, 0, int(m_EditText.size()));
  // -1 stands for no caret drawn. It is set again below when the selected row is on the page and
  // can be edited.
  m_CaretX = -1;
  // Hidden first, so that no bar remains when the selected row has been scrolled off the page.
  if (m_pSelectionBar) m_pSelectionBar->m_Visible = 0;
  if (!m_pList) return;
  m_pList->Clear();
  const uint32_t nameFormat = plat::kTextNoPrefix;
  for (int k = 0; k < kVisibleRows && m_FirstVisible + k < int(m_List.size()); ++k) {
    const int row = m_FirstVisible + k;
    const SSaveEntry& entry = m_List[size_t(row)];
    const int top = 11 + kRowHeight * k;
    const bool selected = row == m_Selected;
    // The text being typed is shown in place of the stored name; m_List itself is not changed by
    // editing.
    const CString& name = selected && m_SaveMode && m_Editing ? m_EditText : entry.displayName;
    m_pList->DrawText(name.c_str(), {12, top, 190, top + 21}, 1, kTextColour, nameFormat, true);
    if (selected) {
      if (m_SaveMode && !IsReservedSlot()) {
        // The caret stands behind the width of the text to its left. Beyond the name's width limit
        // it is not drawn.
        const int width = TextWidth(m_EditText.substr(0, size_t(m_Caret)));
        if (width < kMaxNameWidth) {
          int x = 12 + width, y1 = top, y2 = top + 18;
          int x2 = x;
          // Both ends are converted to screen pixels before filling, which keeps the caret one
          // pixel wide at every resolution. x2 is a throwaway, since the call converts its
          // arguments in place.
          m_pOwner->LayoutToScreen(x, y1);
          m_pOwner->LayoutToScreen(x2, y2);
          m_pList->FillPixels({x, y1, x + 1, y2}, kCaretColour);
          m_CaretX = x;
        }
      }
      if (m_pSelectionBar) {
        // 239 and 120 are the centre of the bar's quad, 108 to 370 across and 108 to 132 down,
        // moved on by whole rows.
        m_pSelectionBar->SetScreenPosition(239, float(120 + kRowHeight * k), 3);
        m_pSelectionBar->m_Visible = 1;
      }
    }
    if (!(row == 0 && m_SaveMode))
      // Right-aligned on the selection bar's end, its box wide enough for a
      // date in the interface font at every resolution; the name's box ends
      // where a date's first digit begins.
      m_pList->DrawText(FormatSaveTime(entry.saveTime).c_str(), {180, top, 270, top + 21}, 1, kTextColour,
                        plat::kTextRight, true);
  }
  // An invalid entry has no description to show, so the details panel stays empty.
  if (!HasSelection() || m_List[size_t(m_Selected)].invalid) return;
  const SSaveEntry& entry = m_List[size_t(m_Selected)];
  m_pList->DrawText(GetOstelTitle(entry).c_str(), {340, 260, 590, 284}, 1, kTextColour, plat::kTextLeft, true);
  m_pList->DrawText(GetZoneTitle(entry).c_str(), {340, 284, 590, 308}, 1, kTextColour, plat::kTextLeft, true);
  m_pList->DrawText(FormatGameTime(entry.gameHours).c_str(), {340, 308, 590, 332}, 1, kTextColour, plat::kTextLeft,
                    true);
  m_pList->DrawText(entry.folderName.c_str(), {340, 360, 580, 385}, 1, kTextColour, plat::kTextRight, true);
}

// The caller must pass exactly 256 x 192 pixels, as rows are addressed without a size check.
// ReadSaveShot and the test in ScanSaves see to that.
void CI3DScreenSaveLoad::ShowPicture(const std::vector<uint16_t>& pixels) {
  m_ShownPicture = pixels;
  if (m_pShotTexture) {
    plat::SurfaceDesc desc;
    if (!m_pShotTexture->Lock(&desc) || !desc.pixels) return;
    // Row by row at the texture's own pitch.
    auto* base = static_cast<uint8_t*>(desc.pixels);
    // The pitch is in bytes and may exceed the 512 bytes of a picture row: row 2 is taken from
    // pixel 512 of the source but written at 2 * pitch.
    for (int y = 0; y < kSaveShotHeight && y < int(desc.height); ++y)
      std::copy_n(pixels.data() + size_t(y) * kSaveShotWidth, kSaveShotWidth,
                  reinterpret_cast<uint16_t*>(base + ptrdiff_t(y) * desc.pitch));
    m_pShotTexture->Unlock();
  }
  if (m_pPicture) m_pPicture->m_Visible = 1;
}

void CI3DScreenSaveLoad::ShowShot() {
  // Hidden and cleared before the tests, so that a row without a picture does not keep showing the
  // previous one.
  if (m_pPicture) m_pPicture->m_Visible = 0;
  m_ShownPicture.clear();
  if (!HasSelection() || m_List[size_t(m_Selected)].invalid) return;
  // Row 0 in save mode has no folder yet and shows the frame kept from the running game; the other
  // rows read their picture from disk.
  if (!m_SaveMode || m_Selected != 0) {
    std::vector<uint16_t> pixels;
    if (ReadSaveShot(m_List[size_t(m_Selected)].folderName.c_str(), pixels)) ShowPicture(pixels);
  } else if (!m_GamePicture.empty()) {
    ShowPicture(m_GamePicture);
  }
}

// The base identifies the question: OnChildClosed receives it combined with the button pressed.
// The detail, when given, goes on a line of its own below the body.
void CI3DScreenSaveLoad::PushBox(const char* title, const char* body, int base, int buttons, const CString& detail) {
  auto* box = new CI3DScreenMessageBox(m_pOwner, title, body, base, buttons, plat::kTextCenter);
  if (!detail.empty()) box->m_Body += "\n" + detail;
  m_pOwner->PushScreen(box, true, true);
}

void CI3DScreenSaveLoad::Confirm() {
  if (m_Selected < 0) return;
  // Loading plays its own click in LoadSelected, after the other sounds are stopped, so none is
  // played here.
  if (!m_SaveMode) {
    LoadSelected();
    return;
  }
  PlayInterfaceSound(kOkSound, false);
  // The new row has nothing to overwrite and is written at once; an existing save is asked about
  // first.
  if (m_Selected == 0)
    WriteSelected();
  else
    PushBox("overwrite", "overwrite_msg", kOverwriteBase, 3);
}

void CI3DScreenSaveLoad::AskDelete() {
  // The new-save row has no folder on disk, so there is nothing to delete.
  if (m_Selected < 0 || (m_SaveMode && m_Selected == 0)) return;
  PlayInterfaceSound(kDeleteSound, false);
  PushBox("delete", "delete_msg", kDeleteBase, 3);
}

// Does nothing once editing has begun, so the key handlers may call it on each key without losing
// what was typed. Reserved slots keep their fixed names.
void CI3DScreenSaveLoad::BeginEdit(bool clear) {
  if (!HasSelection() || IsReservedSlot() || m_Editing) return;
  m_Editing = true;
  if (clear) {
    m_EditText.clear();
    m_Caret = 0;
  } else {
    m_EditText = m_List[size_t(m_Selected)].displayName;
    m_Caret = int(m_EditText.size());
  }
}

// Drops unfinished typing and goes back to the row's stored name with the caret at its end.
void CI3DScreenSaveLoad::ResetEditText() {
  m_Editing = false;
  m_EditText = HasSelection() ? m_List[size_t(m_Selected)].displayName : CString();
  m_Caret = int(m_EditText.size());
}

void CI3DScreenSaveLoad::KeepSelectionVisible() {
  const int count = int(m_List.size());
  // The outer max covers an empty list, where count - 1 is -1 and the result must be 0.
  m_Selected = std::max(0, std::min(m_Selected, count - 1));
  // Scrolls no further than needed: a selection below the page becomes its last row, one above it
  // the first row.
  if (m_Selected >= m_FirstVisible + kVisibleRows) m_FirstVisible = m_Selected - (kVisibleRows - 1);
  if (m_Selected < m_FirstVisible) m_FirstVisible = m_Selected;
  if (m_pScrollBar) {
    m_pScrollBar->SetPosition(m_FirstVisible);
    // The position is read back into m_FirstVisible, the value Update compares with the bar's.
    m_pScrollBar->GetChangedPosition(m_FirstVisible);
  }
  ResetEditText();
  RedrawList();
  ShowShot();
}

void CI3DScreenSaveLoad::WriteSelected() {
  if (!HasSelection()) return;
  // Checked before the message and the wait cursor, so a refusal leaves neither behind.
  if (!HasDiskSpaceForSave()) {
    PushBox("no_disc_space", "no_disc_space_msg", kNoSpaceBase, CI3DScreenMessageBox::kOkButton);
    return;
  }
  const SSaveEntry& selected = m_List[size_t(m_Selected)];
  m_pOwner->ShowScreenMessage(Text("notify_saving").c_str());
  m_pOwner->Host().SetCursorShape(CInterface3D::kCursorWait);
  // The header describes the running game (the new-save row) under the
  // name the row is to carry.
  SSaveEntry header = m_List.front();
  // An unedited new save is stored with an empty name, so that the list goes on deriving it from
  // the folder or zone.
  header.displayName = m_Editing ? m_EditText : m_Selected != 0 ? selected.displayName : CString();
  header.saveTime = int64_t(std::time(nullptr));
  header.folderName = selected.folderName;
  const int saved = g_GameSession.SaveGame(header.folderName.c_str(), SaveDescriptionFiles(header, m_GamePicture));
  m_pOwner->Host().SetCursorShape(CInterface3D::kCursorDefault);
  // A failed save is said, never shown as done; the box's OK closes the screen.
  if (!saved)
    PushBox("save_failed", "save_failed_msg", kNoSpaceBase, CI3DScreenMessageBox::kOkButton,
            g_GameSession.m_SaveFailure);
  else
    m_pOwner->RequestPop(kDone);
}

// The load is only queued, and the screen is not popped here.
void CI3DScreenSaveLoad::LoadSelected() {
  if (!HasSelection() || m_List[size_t(m_Selected)].invalid) return;
  m_pOwner->ShowScreenMessage(Text("notify_loading").c_str());
  g_GameSession.StopAllSounds(1);
  // After the stop, so that the click is heard.
  PlayInterfaceSound(kOkSound, false);
  g_GameSession.QueueLoadGame(m_List[size_t(m_Selected)].folderName.c_str(), 0);
}

void CI3DScreenSaveLoad::DeleteSelected() {
  if (!HasSelection()) return;
  DeleteSaveFolder(m_List[size_t(m_Selected)].folderName.c_str());
  // The list is read again instead of removing one entry, so it shows what is really on disk. The
  // selection keeps its index and so falls on the save that followed the deleted one; after the
  // last row it moves up.
  ScanSaves();
  if (m_Selected >= int(m_List.size())) m_Selected = int(m_List.size()) - 1;
  ResetEditText();
  RedrawList();
  ShowShot();
}

// The low bit is the confirming button. Other answers fall to the default and leave list and
// selection as they were. OK on the no-space or failed-save box closes this screen as well.
void CI3DScreenSaveLoad::OnChildClosed(int result) {
  switch (result) {
    case kDeleteBase | 1: DeleteSelected(); break;
    case kOverwriteBase | 1: WriteSelected(); break;
    case kNoSpaceBase | 1: m_pOwner->RequestPop(kDone); break;
    default: break;
  }
}

// The stone rises from its escape menu height by an eased share of 80 in save mode, 150 in load
// mode.
float CI3DScreenSaveLoad::ModelY(float t) const {
  return CI3DScreenEscapeMenu::kStoneY - (m_SaveMode ? 80 : 150) * SlideEase(t);
}

void CI3DScreenSaveLoad::PlaceModel(float y) {
  if (m_pModel) m_pModel->SetScreenPosition(CI3DScreenEscapeMenu::kStoneX, y, CI3DScreenEscapeMenu::kStoneDepth);
}

bool CI3DScreenSaveLoad::Draw() {
  if (m_Sliding) {
    // The button slides in alone; the list follows when it stands.
    if (m_pList) m_pList->SetVisible(false, false);
    // The base Draw is not called during the slide, so the state block has to be applied here
    // before the models are drawn.
    PlaceModel(ModelY(m_Slide));
    m_pOwner->ApplyInterfaceStateBlock();
    DrawModels();
    return true;
  }
  if (m_pList && !m_pList->IsVisible()) m_pList->SetVisible(true, false);
  // Resting uses the same formula with t = 1, so the stone does not jump when the slide ends.
  PlaceModel(ModelY(1));
  return CI3DScreen::Draw();
}

void CI3DScreenSaveLoad::Update() {
  CI3DScreen::Update();
  if (m_Sliding) {
    // Timed by the clock: the renderer counts its frames in whole
    // milliseconds, and frames shorter than one would never end the slide.
    const uint32_t now = m_pOwner->Host().Now();
    // Milliseconds become a share of the half second: 100 ms add 0.2. The unsigned difference
    // stays right when the clock wraps round.
    m_Slide += float(now - m_LastUpdate) * 0.001f / kSlideSeconds;
    m_LastUpdate = now;
    if (m_Slide > 1) {
      m_Slide = 1;
      m_Sliding = false;
      m_pOwner->ShowTutorialForScreen(false);
    }
  }
  int first = m_FirstVisible;
  // The list is redrawn only when the bar's position differs from the shown one, not on each
  // frame.
  if (m_pScrollBar && m_pScrollBar->GetChangedPosition(first) && first != m_FirstVisible) {
    m_FirstVisible = first;
    RedrawList();
  }
}

void CI3DScreenSaveLoad::Close() {
  m_GamePicture.clear();
  // RedrawList and ShowShot test these pointers, so a late call after closing leaves the figures
  // alone.
  m_pPicture = m_pSelectionBar = nullptr;
}

void CI3DScreenSaveLoad::Select(int row) {
  // Choosing the same row again keeps the text being typed; another row discards it. Nothing is
  // redrawn here, which is left to the caller.
  if (row == m_Selected) return;
  m_Selected = row;
  ResetEditText();
}

// Gives one line of state, for example "load sliding 0 selected 1 text - rows save2=Camp;
// save1=Bridge". The dash means that no name is being edited.
CString CI3DScreenSaveLoad::DescribeForScript() {
  CString about = CString(m_SaveMode ? "save" : "load") + " sliding " + (m_Sliding ? "1" : "0") + " selected " +
                  std::to_string(m_Selected) + " text " + (m_Editing ? m_EditText : CString("-")) + " rows";
  const char* separator = " ";
  for (const SSaveEntry& row : m_List) {
    about += separator + row.folderName + "=" + row.displayName;
    separator = "; ";
  }
  return about;
}

void CI3DScreenSaveLoad::OnLButtonDown(uint32_t keys, int x, int y) {
  if (m_Sliding) return;
  const int spot = HotspotAt(x, y);
  if (spot == kConfirmSpot) {
    Confirm();
  } else if (spot == kCancelSpot) {
    PlayInterfaceSound(kCancelSound, false);
    m_pOwner->RequestPop(kCancelled);
  } else if (spot == kDeleteSpot) {
    AskDelete();
  } else if (spot >= kFirstRowSpot && m_FirstVisible + spot - kFirstRowSpot < int(m_List.size())) {
    PlayInterfaceSound(kSelectSound, false);
    Select(m_FirstVisible + spot - kFirstRowSpot);
    RedrawList();
    ShowShot();
  }
  CI3DScreen::OnLButtonDown(keys, x, y);
}

void CI3DScreenSaveLoad::OnLButtonDblClk(uint32_t keys, int x, int y) {
  if (m_Sliding) return;
  const int spot = HotspotAt(x, y);
  if (spot >= kFirstRowSpot && m_FirstVisible + spot - kFirstRowSpot < int(m_List.size())) {
    Select(m_FirstVisible + spot - kFirstRowSpot);
    // Goes the same way as the confirm button: it loads, writes the new row, or asks before
    // overwriting.
    Confirm();
    return;
  }
  CI3DScreen::OnLButtonDblClk(keys, x, y);
}

void CI3DScreenSaveLoad::OnKeyDown(int key, int repeat, int flags) {
  if (m_Sliding) return;
  CI3DScreen::OnKeyDown(key, repeat, flags);
  // The base class gets the key first; when it has dealt with it, nothing more happens here.
  if (m_Handled) return;
  int move = 0;
  switch (key) {
    case kEnter: Confirm(); break;
    case kEscape:
      PlayInterfaceSound(kCancelSound, false);
      m_pOwner->RequestPop(kCancelled);
      break;
    case kPageUp: move = -kVisibleRows; break;
    case kPageDown: move = kVisibleRows; break;
    case kUp: move = -1; break;
    case kDown: move = 1; break;
    default: {
      // Keys not used here return without setting m_Handled; in load mode that includes the
      // editing keys.
      if (!m_SaveMode) return;
      const bool clears = key == kBack || key == kDelete;
      if (!clears && key != kEnd && key != kHome && key != kLeft && key != kRight) return;
      // Erasing keys start with an empty name, cursor keys with the present one and the caret at
      // its end: Left on "Camp" puts the caret at 3.
      BeginEdit(clears);
      if (m_Editing) {
        const size_t caret = size_t(m_Caret);
        if (key == kBack && caret > 0) {
          m_EditText.erase(caret - 1, 1);
          --m_Caret;
        } else if (key == kDelete && caret < m_EditText.size()) {
          m_EditText.erase(caret, 1);
        } else if (key == kEnd) {
          m_Caret = int(m_EditText.size());
        } else if (key == kHome) {
          m_Caret = 0;
        } else if (key == kLeft) {
          m_Caret = std::max(0, m_Caret - 1);
        } else if (key == kRight) {
          m_Caret = std::min(int(m_EditText.size()), m_Caret + 1);
        }
      }
      RedrawList();
      m_Handled = 1;
      return;
    }
  }
  if (move) {
    PlayInterfaceSound(kSelectSound, false);
    // The sum may leave the list; KeepSelectionVisible brings it back. A page down near the end
    // therefore selects the last row.
    m_Selected += move;
    KeepSelectionVisible();
  }
  m_Handled = 1;
}

void CI3DScreenSaveLoad::OnChar(int character, int repeat, int flags) {
  if (m_Sliding) return;
  CI3DScreen::OnChar(character, repeat, flags);
  // These keys also arrive as characters but belong to OnKeyDown, or are not wanted in a name.
  if (!m_SaveMode || character == kBack || character == kTab || character == kEnter || character == kEscape) return;
  // The first key typed on a row replaces its name.
  BeginEdit(true);
  if (!m_Editing || m_EditText.size() >= kMaxNameLength || m_pOwner->m_CtrlDown) return;
  // The character is tried on a copy, so one that makes the name too wide changes neither the text
  // nor the caret.
  CString edited = m_EditText;
  edited.insert(size_t(std::clamp(m_Caret, 0, int(edited.size()))), 1, char(character));
  if (TextWidth(edited) >= kMaxNameWidth) return;
  m_EditText = edited;
  ++m_Caret;
  RedrawList();
}
