/*
 * Builds modal question boxes and turns a button click or a key into one answer for the screen
 * below. CreateLayout measures the wrapped texts, centres a panel of that height and adds hotspots
 * in a fixed order, because clicks are told apart by hotspot index alone. Buttons and keys end in
 * the virtual Answer, which plays a sound and asks the owner to pop the box with the answer joined
 * to the result base. The difficulty box overrides Answer to store the chosen level first, and the
 * end-of-game box quits on OK instead of popping.
 */
#include "screens/MessageBox.h"

#include <string>

#include "foundation/GameSettings.h"
#include "interface/I3DFigure.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "platform/Text.h"
#include "render/Figure.h"
#include "world/GameSession.h"
#include "world/SessionServices.h"

namespace {

constexpr uint32_t kTitleColour = 0x31B3FF;
constexpr uint32_t kBodyColour = 0xA7D7E4;
constexpr uint32_t kPanelColour = 0xA0000000u;  // black at alpha 160
constexpr int32_t kTextureFormat = 3;
constexpr float kDepth = 3.0f, kScale = 100.0f;
constexpr const char* kOkSound = "buttons\\messbox\\ok.wav";
constexpr const char* kCancelSound = "buttons\\messbox\\cancel.wav";

CString Text(const char* key) {
  CString text;
  FindInterfaceText(key ? key : "", text);
  return text;
}

// Height of a text wrapped into the rectangle (nothing drawn).
int Measure(CI3DSurface* surface, const CString& text, const SI3DRect& rect, int font, uint32_t format) {
  // Word wrap is forced on as in the later draw; otherwise a long text would measure as a single
  // line and the panel would be too low.
  return surface->DrawText(text.c_str(), rect, font, 0, format | plat::kTextCalcRect | plat::kTextWordBreak, false);
}

}  // namespace

CI3DScreenMessageBox::CI3DScreenMessageBox(CInterface3D* owner, const char* titleKey, const char* bodyKey,
                                           int32_t resultBase, int32_t buttons, int32_t bodyFormat)
    : CI3DScreen(owner),
      m_TitleKey(titleKey ? titleKey : ""),
      m_Title(Text(titleKey)),
      m_Body(Text(bodyKey)),
      m_ResultBase(resultBase),
      m_Buttons(buttons),
      m_BodyFormat(bodyFormat) {}

CI3DSurface* CI3DScreenMessageBox::BeginLayout(int32_t top) {
  AddTexture("saveload", kTextureFormat);
  return AddSurface(
      new CI3DSurface(m_pOwner, SI3DRect{200, top, 600, 500}, CI3DSurface::kColorKey | CI3DSurface::kVisible));
}

void CI3DScreenMessageBox::DrawTitle(CI3DSurface* surface, int32_t surfaceTop, int32_t panelTop) {
  // From layout to surface coordinates: a panel at 200 on a surface starting at 50 puts the title
  // at 200 + 15 - 50 = 165.
  const int32_t y = panelTop + 15 - surfaceTop;
  surface->DrawText(m_Title.c_str(), {15, y, 385, 450}, 2, kTitleColour, plat::kTextWordBreak | plat::kTextCenter,
                    true);
}

void CI3DScreenMessageBox::LayPanelAndButtons(int32_t top, int32_t bottom, int32_t buttons) {
  m_PanelTop = top;
  m_PanelBottom = bottom;
  if (CI3DFigure* panel = AddFigure(nullptr)) {
    panel->BuildQuad(kDepth, kScale, 200, float(top), 600, float(bottom), 0, 0, 0, 0);
    panel->m_pTexture = nullptr;
    panel->m_Flags |= CFigure::kUnlit;
    panel->m_UnlitDiffuse = kPanelColour;
  }
  if (CI3DFigure* frame = AddFigure(nullptr))
    frame->BuildStrip(kDepth, kScale, 195, float(top - 5), 605, float(bottom + 5), 5, 2, 254, 180, 249);

  const bool ok = buttons & kOkButton, cancel = buttons & kCancelButton;
  const float buttonTop = float(bottom + 26), buttonBottom = float(bottom + 74);
  // Two buttons stand at 263 and 463. A single one stands at 363, where its 74 pixels are centred
  // on 400.
  const int32_t okLeft = cancel ? 263 : 363, cancelLeft = ok ? 463 : 363;
  CI3DHotspot* okSpot = AddHotspot();
  if (ok) {
    if (CI3DFigure* figure = AddFigure(nullptr))
      figure->BuildQuad(kDepth, kScale, float(okLeft), buttonTop, float(okLeft + 74), buttonBottom, 81, 2, 155, 50);
    okSpot->SetRect(okLeft, bottom + 26, okLeft + 74, bottom + 74);
    okSpot->SetTooltipById(kOkTip);
  } else {
    okSpot->SetRect(0, 0, 0, 0);  // keeps Cancel at index 1
  }
  if (cancel) {
    if (CI3DFigure* figure = AddFigure(nullptr))
      figure->BuildQuad(kDepth, kScale, float(cancelLeft), buttonTop, float(cancelLeft + 74), buttonBottom, 160, 2, 234,
                        50);
    CI3DHotspot* spot = AddHotspot();
    spot->SetRect(cancelLeft, bottom + 26, cancelLeft + 74, bottom + 74);
    spot->SetTooltipById(kCancelTip);
  }
}

void CI3DScreenMessageBox::CreateLayout() {
  CI3DSurface* surface = BeginLayout(50);
  const int bodyFont = m_ResultBase == kEndOfGameBase ? 1 : 2;
  const int title = Measure(surface, m_Title, {15, 0, 385, 200}, 2, plat::kTextCenter);
  const int body = Measure(surface, m_Body, {15, 0, 385, 400}, bodyFont, plat::kTextCenter);
  // Centres the panel within a height of 550: a title of 20 and a body of 40 make it 120 high,
  // from 215 to 335.
  const int32_t top = (550 - (title + body + 60)) / 2;
  const int32_t bottom = top + title + body + 60;
  DrawTitle(surface, 50, top);
  // The surface starts at layout y 50, so top + title - 20 on it lies title + 30 below the panel's
  // top.
  surface->DrawText(m_Body.c_str(), {15, top + title - 20, 385, 450}, bodyFont, kBodyColour,
                    uint32_t(m_BodyFormat) | plat::kTextWordBreak, true);
  LayPanelAndButtons(top, bottom, m_Buttons);
}

void CI3DScreenMessageBox::Close() {
  DeleteFigures();
  DeleteSurfaces();
}

void PlayExitMoviesAndQuit(CInterface3D& owner) {
  // Both exit movies play before the end (the sample ships none; each is
  // skipped as a missing movie is).
  SessionServices().PlayMovie("Exit1.bik", 0, true, false);
  SessionServices().PlayMovie("Exit2.bik", 30000, false, true);
  owner.Host().RequestQuit(0);
}

void CI3DScreenMessageBox::Answer(int32_t answer) {
  if (answer == kOk && m_ResultBase == kEndOfGameBase) {
    PlayExitMoviesAndQuit(*m_pOwner);
    return;
  }
  PlayInterfaceSound(answer == kOk ? kOkSound : kCancelSound, false);
  // The low bits of the base are free, so both parts survive the or: 0x10000 and Cancel give
  // 0x10002.
  m_pOwner->RequestPop(m_ResultBase | answer);
}

void CI3DScreenMessageBox::OnLButtonDown(uint32_t keys, int x, int y) {
  CI3DScreen::OnLButtonDown(keys, x, y);
  switch (HotspotAt(x, y)) {
    case 0: Answer(kOk); break;
    case 1: Answer(kCancel); break;
    default: break;
  }
}

void CI3DScreenMessageBox::OnKeyDown(int key, int repeat, int flags) {
  CI3DScreen::OnKeyDown(key, repeat, flags);
  // When the base call has marked the key as handled, the box must not answer it as well.
  if (m_Handled) return;
  if (key != 13 && key != 27) return;
  // Escape answers Cancel even in a box that shows only OK.
  Answer(key == 13 ? kOk : kCancel);
  m_Handled = 1;
}

CString CI3DScreenMessageBox::DescribeForScript() {
  CString about = "title " + (m_TitleKey.empty() ? CString("-") : m_TitleKey) + " buttons";
  // Hotspot 0 is OK (empty when the box has none), hotspot 1 Cancel.
  const char* const names[] = {"OK", "Cancel"};
  // An empty rectangle is left out, so the placeholder for a missing OK button is not listed.
  for (size_t i = 0; i < 2 && i < m_Hotspots.size(); ++i)
    if (m_Hotspots[i]->m_Rect.right > m_Hotspots[i]->m_Rect.left) {
      about += ' ';
      about += DescribeHotspot(names[i], i);
    }
  return about;
}

// ---------------------------------------------------------------------------
// The difficulty box

CI3DLevelMessageBox::CI3DLevelMessageBox(CInterface3D* owner, const char* titleKey, const char* bodyKey,
                                         int32_t resultBase)
    : CI3DScreenMessageBox(owner, titleKey, bodyKey, resultBase, kOkButton | kCancelButton, plat::kTextCenter) {}

void CI3DLevelMessageBox::CreateLayout() {
  m_Level = kHard;
  CI3DSurface* surface = BeginLayout(100);
  const int title = Measure(surface, m_Title, {15, 0, 385, 200}, 2, plat::kTextCenter);
  CString help;
  // Line breaks at the end are cut before measuring, since they would add empty lines to the
  // height.
  const bool hasHelp = FindInterfaceText("tip option_difficulty", help);
  while (!help.empty() && (help.back() == '\r' || help.back() == '\n')) help.pop_back();
  const int helpHeight = hasHelp ? Measure(surface, help, {15, 0, 385, 300}, 1, 0) : 0;
  // A title of 20 and a help text of 62 give a panel 190 high, from 180 to 370, with the first
  // marker row at 230.
  const int32_t top = (550 - (helpHeight + title + 108)) / 2;
  const int32_t bottom = top + helpHeight + title + 108;
  const int32_t row = top + title + 30;
  DrawTitle(surface, 100, top);
  if (hasHelp)
    surface->DrawText(help.c_str(), {15, title + top - 7, 385, 450}, 1, kBodyColour, plat::kTextWordBreak, true);

  const CString easy = Text("difficulty_easy"), hard = Text("difficulty_hard");
  // Half the width of a marker and its word, taking the mean of both words plus 30 for the marker
  // and gap. Words 40 and 60 wide give (50 + 30) / 2 = 40, so markers start at 360 and words at
  // layout x 390.
  const int32_t offset =
      ((m_pOwner->MeasureText(easy.c_str(), 2).x + m_pOwner->MeasureText(hard.c_str(), 2).x) / 2 + 30) / 2;
  // The surface starts at 100, so row - 100 puts the word level with its marker.
  surface->DrawText(easy.c_str(), {230 - offset, row - 100, 400, row - 100 + 24}, 2, kBodyColour, 0, true);
  surface->DrawText(hard.c_str(), {230 - offset, row - 76, 400, row - 76 + 24}, 2, kBodyColour, 0, true);

  // Has to run before the markers are added: it makes hotspots 0 and 1, and the markers must
  // become 2 and 3.
  LayPanelAndButtons(top, bottom, m_Buttons);
  const float left = float(400 - offset), right = float(421 - offset);
  m_EasyMarker = AddFigure(nullptr);
  if (m_EasyMarker) m_EasyMarker->BuildQuad(2.5f, kScale, left, float(row), right, float(row + 21), 209, 55, 230, 76);
  m_HardMarker = AddFigure(nullptr);
  if (m_HardMarker)
    m_HardMarker->BuildQuad(2.5f, kScale, left, float(row + 24), right, float(row + 45), 209, 55, 230, 76);
  AddHotspot()->SetRect(400 - offset, row, 421 - offset, row + 21);
  AddHotspot()->SetRect(400 - offset, row + 24, 421 - offset, row + 45);
  // Needed although m_Level is already hard, because it moves the marker's texture onto the
  // checked picture.
  Choose(kHard);
}

void CI3DLevelMessageBox::Choose(int32_t level) {
  m_Level = level;
  // Both offsets are written on each choice, so checking one marker unchecks the other. The
  // checked offset is -23/256 of the texture's width.
  if (m_EasyMarker) m_EasyMarker->m_TextureOffset[0] = level == kEasy ? kCheckedOffset : 0.0f;
  if (m_HardMarker) m_HardMarker->m_TextureOffset[0] = level == kHard ? kCheckedOffset : 0.0f;
}

void CI3DLevelMessageBox::Answer(int32_t answer) {
  // Cancel leaves the former difficulty alone. The level is stored before the base call asks for
  // the box to be popped.
  if (answer == kOk) g_GameSettings.m_CurrentDifficulty = m_Level;
  CI3DScreenMessageBox::Answer(answer);
}

CString CI3DLevelMessageBox::DescribeForScript() {
  CString about = CI3DScreenMessageBox::DescribeForScript() + " level " + (m_Level == kEasy ? "easy" : "hard");
  // Hotspots 2 and 3 are the easy and the hard marker.
  if (m_Hotspots.size() >= 4) {
    about += ' ';
    about += DescribeHotspot("easy", 2);
    about += ' ';
    about += DescribeHotspot("hard", 3);
  }
  return about;
}

// Does not pass the click on to the message box's handler, which would answer it a second time for
// hotspots 0 and 1.
void CI3DLevelMessageBox::OnLButtonDown(uint32_t, int x, int y) {
  // The markers take the click before any child could.
  switch (HotspotAt(x, y)) {
    case 0: Answer(kOk); break;
    case 1: Answer(kCancel); break;
    case 2: Choose(kEasy); break;
    case 3: Choose(kHard); break;
    default: break;
  }
}
