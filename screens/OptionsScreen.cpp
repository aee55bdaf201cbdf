/*
 * Shows the game's options as tabbed pages of sliders, switches and key bindings, working on
 * copies so that the player can still cancel. CreateLayout builds the rows, LoadValues fills them
 * from g_GameSettings and g_KeyBindings, and SelectGroup maps one tab's rows onto the page slots
 * that drawing and input go through. Update takes changes over from the child controls and
 * previews sound and gamma at once. OK runs WriteValues to copy the result into the globals;
 * Cancel runs Restore to send the untouched settings to the devices again. Key rebinding goes
 * through m_PendingKey, with a message box in between when the key is taken.
 */
#include "screens/OptionsScreen.h"

#include <algorithm>
#include <cmath>

#include "audio/SoundManager.h"
#include "foundation/GameSettings.h"
#include "interface/I3DFigure.h"
#include "interface/I3DScreenModel.h"
#include "interface/I3DScrollBar.h"
#include "interface/I3DSurface.h"
#include "interface/I3DSwitcher.h"
#include "interface/Interface3D.h"
#include "platform/Text.h"
#include "render/Figure.h"
#include "render/Visualizator.h"
#include "screens/EscapeMenu.h"
#include "screens/MessageBox.h"
#include "world/WorldClient.h"

// Each entry gives id, text name, control kind, slider maximum, group and page row. An entry's
// position must equal its id, because Update indexes m_OptionRows with the EOption constants. The
// group is an index into g_OptionGroupNames: brightness, with 0 and 10, sits on the "video" page
// in row 10. Within one group a row number may be used once, since SelectGroup keeps one option
// per slot.
const SOptionDesc g_OptionDescs[kOptionCount] = {
    {0, "volume_sfx", SOptionDesc::kSlider, 100, 1, 0},
    {1, "volume_stream", SOptionDesc::kSlider, 100, 1, 1},
    {2, "volume_voice", SOptionDesc::kSlider, 100, 1, 2},
    {3, "power_kbd", SOptionDesc::kSlider, 100, 2, 0},
    {4, "power_mouse", SOptionDesc::kSlider, 100, 2, 1},
    {5, "scroll_border", SOptionDesc::kSlider, 10, 2, 2},
    {6, "rubber_select", SOptionDesc::kSlider, 10, 2, 3},
    {7, "shadow_units", SOptionDesc::kSwitch, 2, 0, 0},
    {8, "shadow_buildings", SOptionDesc::kSwitch, 2, 0, 1},
    {9, "shadow_flora", SOptionDesc::kSwitch, 2, 0, 2},
    {10, "marks", SOptionDesc::kSwitch, 2, 0, 4},
    {11, "footprints", SOptionDesc::kSwitch, 2, 0, 5},
    {12, "select_type", SOptionDesc::kSwitch, 2, 0, 6},
    {13, "show_path", SOptionDesc::kSwitch, 2, 0, 7},
    {14, "brightness", SOptionDesc::kSlider, 100, 0, 10},
    {15, "contrast", SOptionDesc::kSlider, 100, 0, 11},
    {16, "gamma", SOptionDesc::kSlider, 100, 0, 12},
    {17, "show_flying_hp", SOptionDesc::kSwitch, 2, 0, 8},
    {18, "show_tutorial", SOptionDesc::kSwitch, 2, 10, 11},
    {19, "autosave", SOptionDesc::kSwitch, 2, 3, 11},
    {20, "tooltip_time", SOptionDesc::kSlider, 20, 2, 4},
    {21, "switch_filters", SOptionDesc::kSwitch, 2, 3, 12},
    {22, "camera_reverse_x", SOptionDesc::kSwitch, 2, 2, 6},
    {23, "camera_reverse_y", SOptionDesc::kSwitch, 2, 2, 7},
    {24, "reverse_stereo", SOptionDesc::kSwitch, 2, 1, 4},
    {25, "difficulty", SOptionDesc::kSwitch, 2, 3, 0},
};

// The index is the group number used by the option and key action tables. The name also forms the
// text keys, so "video" looks up "option_group_video" for the tab caption and "tip
// option_group_video" for its tooltip.
const char* const g_OptionGroupNames[kOptionGroupCount] = {"video",   "sound",  "sens",  "game",   "select",
                                                           "actions", "camera", "items", "spells", "cshots",
                                                           "windows", "debug1", "debug2"};

namespace {

constexpr float kScale = 100.0f;
constexpr float kAnimationSeconds = 0.5f;
constexpr const char* kOkSound = "buttons\\messbox\\ok.wav";
constexpr const char* kCancelSound = "buttons\\messbox\\cancel.wav";
constexpr const char* kSelectSound = "buttons\\save\\select.wav";
// Combined with the message box's button code in the result, so that OnChildClosed can tell the
// answer to the key conflict question from other results.
constexpr int32_t kConflictBase = 0x10000;
// Height in pixels of one tab or page row. Hotspots, controls, texts and the selection bar all
// step by it and must stay aligned.
constexpr int kLine = 24;

// These values match the ids and the order of g_OptionDescs; a new option has to be added at the
// same position in both.
enum EOption : int32_t {
  kVolumeSfx = 0,
  kVolumeStream,
  kVolumeVoice,
  kPowerKeyboard,
  kPowerMouse,
  kScrollBorder,
  kRubberSelect,
  kShadowUnits,
  kShadowBuildings,
  kShadowFlora,
  kMarks,
  kFootprints,
  kSelectType,
  kShowPath,
  kBrightness,
  kContrast,
  kGamma,
  kShowFlyingHp,
  kShowTutorial,
  kAutosave,
  kTooltipTime,
  kSwitchFilters,
  kReverseX,
  kReverseY,
  kReverseStereo,
  kDifficulty
};

// The text of a key, or `fallback` when the key has none.
CString TextOr(const CString& key, const char* fallback) {
  CString text;
  return FindInterfaceText(key.c_str(), text) ? text : CString(fallback);
}

// Rounded to the nearest step, so that OK without a change gives the stored
// value back (truncating lowered it a step on many values at every OK).
int32_t Nearest(float value) { return static_cast<int32_t>(std::lround(value)); }

// The row value of an option from the settings record.
int32_t ValueOf(int32_t id, const CGameSettings& s) {
  // Switch options may come back as any integer here; LoadValues reduces them to 0 or 1. The
  // conversions must stay the inverse of those in Store.
  switch (id) {
    case kVolumeSfx: return s.m_AudioSFX;
    case kVolumeStream: return s.m_AudioStreaming;
    case kVolumeVoice: return s.m_AudioSpeech;
    // A power of 0 to 2 maps to 0 to 100, so 1.0 shows as 50. The scroll power stands for the
    // whole group of four that Store writes.
    case kPowerKeyboard: return Nearest(s.m_CameraDefaultScrollPowerKeyboard * 50.0f);
    case kPowerMouse: return Nearest(s.m_CameraDefaultScrollPowerMouse * 50.0f);
    case kScrollBorder: return s.m_CameraBorderScrollArea;
    // Integer division drops the remainder: a stored 37 shows as 3. WriteValues skips unchanged
    // rows, so the 37 survives an OK that did not touch this slider.
    case kRubberSelect: return s.m_CameraFrameSelectionSensetiveArea / 10;
    case kShadowUnits: return s.m_UnitShadow;
    case kShadowBuildings: return s.m_BuildingShadow;
    case kShadowFlora: return s.m_FloraShadow;
    case kMarks: return s.m_EnableBloodprints;
    case kFootprints: return s.m_EnableFootprints;
    case kSelectType: return s.m_SelectionType;
    case kShowPath: return s.m_DrawPath;
    // The range -1 to 1 maps to 0 to 100, with the neutral 0.0 in the middle at 50.
    case kBrightness: return Nearest((s.m_Brightness + 1.0f) * 50.0f);
    case kContrast: return Nearest((s.m_Contrast + 1.0f) * 50.0f);
    case kGamma: return Nearest((s.m_Gamma + 1.0f) * 50.0f);
    case kShowFlyingHp: return s.m_DrawFlyingHP;
    case kShowTutorial: return s.m_ShowTutorial;
    case kAutosave: return s.m_Autosave;
    // The slider counts quarters: a stored 1.5 shows as 6, and the maximum of 20 stands for 5.0.
    case kTooltipTime: return Nearest(s.m_ToolTipTime * 4.0f);
    case kSwitchFilters: return s.m_SwitchFilters;
    // The setting is a factor of the axis, not a flag; anything but exactly 1.0 counts as
    // reversed.
    case kReverseX: return s.m_CameraFlipXAxis != 1.0f;
    case kReverseY: return s.m_CameraFlipYAxis != 1.0f;
    case kReverseStereo: return s.m_ReverseStereo;
    case kDifficulty: return s.m_CurrentDifficulty;
    default: return 0;
  }
}

// The reverse conversion into the settings record.
void Store(int32_t id, int32_t v, CGameSettings& s, bool networkGame) {
  // Shared by the camera powers and the picture settings: 75 gives 1.5, which brightness, contrast
  // and gamma lower by 1 to 0.5.
  const float power = float(v) * 0.02f;
  switch (id) {
    case kVolumeSfx: s.m_AudioSFX = v; break;
    case kVolumeStream: s.m_AudioStreaming = v; break;
    case kVolumeVoice: s.m_AudioSpeech = v; break;
    // One slider drives scrolling, rotating, pitching and zooming alike, so moving it overwrites
    // any separate values these four had in the settings.
    case kPowerKeyboard:
      s.m_CameraDefaultScrollPowerKeyboard = s.m_CameraDefaultRotatePowerKeyboard =
          s.m_CameraDefaultPitchPowerKeyboard = s.m_CameraDefaultZoomPowerKeyboard = power;
      break;
    case kPowerMouse:
      s.m_CameraDefaultScrollPowerMouse = s.m_CameraDefaultRotatePowerMouse = s.m_CameraDefaultPitchPowerMouse =
          s.m_CameraDefaultZoomPowerMouse = power;
      break;
    case kScrollBorder: s.m_CameraBorderScrollArea = v; break;
    case kRubberSelect: s.m_CameraFrameSelectionSensetiveArea = v * 10; break;
    case kShadowUnits: s.m_UnitShadow = v; break;
    case kShadowBuildings: s.m_BuildingShadow = v; break;
    case kShadowFlora: s.m_FloraShadow = v; break;
    case kMarks: s.m_EnableBloodprints = v; break;
    case kFootprints: s.m_EnableFootprints = v; break;
    case kSelectType: s.m_SelectionType = v; break;
    case kShowPath: s.m_DrawPath = v; break;
    case kBrightness: s.m_Brightness = power - 1.0f; break;
    case kContrast: s.m_Contrast = power - 1.0f; break;
    case kGamma: s.m_Gamma = power - 1.0f; break;
    case kShowFlyingHp: s.m_DrawFlyingHP = v; break;
    case kShowTutorial: s.m_ShowTutorial = v; break;
    case kAutosave: s.m_Autosave = v; break;
    case kTooltipTime: s.m_ToolTipTime = float(v) * 0.25f; break;
    case kSwitchFilters: s.m_SwitchFilters = v; break;
    case kReverseX: s.m_CameraFlipXAxis = v ? -1.0f : 1.0f; break;
    case kReverseY: s.m_CameraFlipYAxis = v ? -1.0f : 1.0f; break;
    case kReverseStereo: s.m_ReverseStereo = v; break;
    case kDifficulty:
      // A network game keeps the difficulty its host chose.
      if (!networkGame) s.m_CurrentDifficulty = s.m_StoredDifficulty = v;
      break;
    default: break;
  }
}

// May return null, so callers test the result before they use it.
CSoundManager* Sound() { return g_WorldClient.GetSoundManager(); }

// Sends the stored picture settings, not the rows' values. Restore uses it to undo the preview
// that Update makes while a slider moves.
void SetGammaFromSettings() {
  if (g_Visualizator)
    g_Visualizator->SetGamma(g_GameSettings.m_Brightness, g_GameSettings.m_Contrast, g_GameSettings.m_Gamma);
}

}  // namespace

// A slot holds an index into m_ActionRows first and one into m_OptionRows second; -1 marks a
// missing part, and a slot with two of them is an empty row.
CI3DScreenOptions::CI3DScreenOptions(CInterface3D* owner) : CI3DScreen(owner) {
  for (auto& slot : m_PageSlots) slot = {-1, -1};
}

void CI3DScreenOptions::CreateLayout() {
  m_LayoutRect = {0, 0, 800, 600};
  AddTexture("saveload", 3);
  CreateTexture(256, 256, 30);

  if (CI3DFigure* ok = AddFigure(nullptr)) ok->BuildQuad(3, kScale, 213, 526, 287, 574, 81, 2, 155, 50);
  if (CI3DFigure* cancel = AddFigure(nullptr)) cancel->BuildQuad(3, kScale, 513, 526, 587, 574, 160, 2, 234, 50);
  // The order in which hotspots are added is their numbering, which OnLButtonDown relies on: 0 is
  // OK, 1 is Cancel, then one for each tab, then one for each page row. A hotspot inserted between
  // these would shift the rest.
  AddHotspot()->SetRect(213, 526, 287, 574);
  m_Hotspots.back()->SetTooltipById(70100);
  AddHotspot()->SetRect(513, 526, 587, 574);
  m_Hotspots.back()->SetTooltipById(70101);
  m_pSelectionBar = AddFigure(nullptr);
  if (m_pSelectionBar) {
    m_pSelectionBar->BuildQuad(3, kScale, 250, 108, 692, 132, 0, 0, 0, 0);
    m_pSelectionBar->m_pTexture = nullptr;
    m_pSelectionBar->m_Flags |= CFigure::kUnlit;
    m_pSelectionBar->m_UnlitDiffuse = 0xC8A06800u;
  }

  // The two lists are filled by appending, so they are emptied first to keep their indices equal
  // to the group numbers.
  m_Tabs.clear();
  m_GroupCaptions.clear();
  for (int i = 0; i < kOptionTabCount; ++i) {
    const CString name = g_OptionGroupNames[i];
    CI3DHotspot* spot = AddHotspot();
    spot->SetRect(100, 156 + kLine * i, 250, 180 + kLine * i);
    spot->SetTooltip(TextOr("tip option_group_" + name, "").c_str());
    CI3DFigure* tab = AddFigure(nullptr);
    if (tab) tab->BuildQuad(3, kScale, 110, float(158 + kLine * i), 240, float(177 + kLine * i), 122, 108, 252, 127);
    // A null figure is stored too; skipping it would shift the later tabs against their groups.
    // DrawPage tests for null.
    m_Tabs.push_back(tab);
    m_GroupCaptions.push_back(TextOr("option_group_" + name, name.c_str()));
  }
  if (CI3DFigure* frame = AddFigure(nullptr)) frame->BuildStrip(2, kScale, 95, 95, 705, 505, 5, 2, 254, 180, 249);
  if (CI3DFigure* panel = AddFigure(nullptr)) {
    panel->BuildQuad(5, kScale, 100, 100, 700, 500, 0, 0, 0, 0);
    panel->m_pTexture = nullptr;
    panel->m_Flags |= CFigure::kUnlit;
    panel->m_UnlitDiffuse = 0xA0000000u;
  }
  // The row hotspots end at x 520, left of the sliders and switches that start at 530, so a click
  // on a control does not also hit its row.
  for (int k = 0; k < kPageRows; ++k) AddHotspot()->SetRect(250, 156 + kLine * k, 520, 180 + kLine * k);
  // The surface starts at screen point 100, 100, so the text coordinates in DrawPage are 100 less
  // than those used here: the first row's hotspot begins at y 156, its caption at 60 on the page,
  // which is 160 on the screen.
  m_pPage = AddSurface(
      new CI3DSurface(m_pOwner, SI3DRect{100, 100, 700, 500}, CI3DSurface::kColorKey | CI3DSurface::kVisible));
  // The escape menu's stone with only its "options" button; the opening
  // animation slides it up.
  m_pModel = CI3DScreenEscapeMenu::AddStone(*this);
  m_pModel->SetVisible(false);
  m_pModel->ShowPart("options", true);
  m_pModel->ShowPart("optionslabel", true);
  // Progress 1 means the opening is over. Without the escape menu beneath, there is no stone to
  // slide and the page is usable at once.
  m_AnimationProgress = m_FromEscapeMenu ? 0.0f : 1.0f;
  m_Capturing = 0;
  m_PendingKey = nullptr;

  m_OptionRows.clear();
  for (const SOptionDesc& desc : g_OptionDescs) {
    SOptionRow row;
    row.desc = &desc;
    row.caption = TextOr(CString("option_") + desc.name, desc.name);
    if (desc.kind == SOptionDesc::kSlider) {
      row.slider = new CI3DHScrollBar(m_pOwner, 0, 0, 100, 100, 3.0f, desc.maximum, 1.0f);
      row.slider->SetRect({530, 163 + kLine * desc.row, 680, 173 + kLine * desc.row});
      AddChild(row.slider);
    } else {
      // The label given to the constructor belongs to value 0 and the added one to value 1. For
      // the difficulty that makes 0 hard and 1 easy.
      const bool difficulty = desc.id == kDifficulty;
      row.switcher =
          new CI3DSwitcher(m_pOwner, 530, 160 + kLine * desc.row, 690, 176 + kLine * desc.row,
                           TextOr(difficulty ? "difficulty_hard" : "option_off", difficulty ? "hard" : "OFF").c_str());
      row.switcher->AddValue(TextOr(difficulty ? "difficulty_easy" : "option_on", difficulty ? "easy" : "ON").c_str());
      AddChild(row.switcher);
    }
    m_OptionRows.push_back(row);
  }
  // Has to run between the two loops: it needs the option rows to exist, and it fills
  // m_LocalBindings, from which the action rows below find their keys.
  LoadValues();

  m_ActionRows.clear();
  // Id 0 in the binding table means that a scan code has no action, so the rows start at id 1 and
  // the row of an action is m_ActionRows[id - 1].
  for (int id = 1; id < kKeyActionCount; ++id) {
    SKeyActionRow row;
    row.action = &g_KeyActionDescs[id];
    row.caption = TextOr(CString("action_") + row.action->name, row.action->name);
    // Takes the lowest scan code that is bound to the action and has a key description. An action
    // without one keeps an empty list and shows no key.
    for (int scan = 0; scan < kKeyBindingCount; ++scan) {
      if (m_LocalBindings[size_t(scan)] != id) continue;
      if (const SKeyDesc* key = FindKeyDescByScanCode(scan)) {
        row.keys.push_back(key);
        break;
      }
    }
    RebuildKeysText(row);
    m_ActionRows.push_back(row);
  }
  m_ShadowsChanged = 0;
  SelectGroup(0);
  // When the stone slides in first, Update asks for the tutorial at the end of the animation
  // instead.
  if (!m_FromEscapeMenu) m_pOwner->ShowTutorialForScreen(false);
}

// Copies the bindings and settings into the screen's own rows. Setting the controls here does not
// count as a change by the player, because Update compares what they report with row.value, which
// is already the same.
void CI3DScreenOptions::LoadValues() {
  std::copy(std::begin(g_KeyBindings), std::end(g_KeyBindings), m_LocalBindings.begin());
  for (SOptionRow& row : m_OptionRows) {
    row.value = ValueOf(row.desc->id, g_GameSettings);
    // A switch has two states: any stored value other than 0 is on.
    if (row.switcher) row.value = row.value != 0;
    // Kept as the reference by which WriteValues recognises the rows that changed.
    row.loaded = row.value;
    if (row.slider) row.slider->SetPosition(row.value);
    if (row.switcher) row.switcher->SetValue(row.value);
  }
}

// Runs on OK alone. The bindings are copied as a whole, while settings are written row by row, and
// the shadows are released last, when the new shadow settings are already stored.
void CI3DScreenOptions::WriteValues() {
  std::copy(m_LocalBindings.begin(), m_LocalBindings.end(), std::begin(g_KeyBindings));
  const bool network = m_pOwner->Host().IsNetworkGame();
  // Only rows the player changed are written: a value read through a
  // conversion and written back need not give the stored one again.
  for (const SOptionRow& row : m_OptionRows)
    if (row.value != row.loaded) Store(row.desc->id, row.value, g_GameSettings, network);
  if (m_ShadowsChanged) g_WorldClient.FreeUnusedShadows();
}

// Joins the names with a separator after each one, then strips the trailing blanks and bars: two
// keys A and B give "A  |  B", and an empty list gives an empty text.
void CI3DScreenOptions::RebuildKeysText(SKeyActionRow& row) {
  CString text;
  for (const SKeyDesc* key : row.keys) text += CString(key->displayName) + "  |  ";
  while (!text.empty() && (text.back() == ' ' || text.back() == '|')) text.pop_back();
  row.keysText = text;
}

// Rebuilds the slots for one tab. The rows must exist before the call. Entries whose row lies
// outside the page are left off it but keep their values.
void CI3DScreenOptions::SelectGroup(int group) {
  m_CurrentGroup = std::clamp(group, 0, kOptionTabCount - 1);
  for (auto& slot : m_PageSlots) slot = {-1, -1};
  // Tooltips are reset for the whole page first, otherwise rows that are empty in the new group
  // would keep the text of the previous one.
  for (int k = 0; k < kPageRows; ++k) m_Hotspots[size_t(kFirstRowHotspot + k)]->SetTooltipById(0);
  for (size_t i = 0; i < m_OptionRows.size(); ++i) {
    const SOptionDesc& desc = *m_OptionRows[i].desc;
    if (desc.group != m_CurrentGroup || desc.row < 0 || desc.row >= kPageRows) continue;
    m_PageSlots[size_t(desc.row)].second = int(i);
    m_Hotspots[size_t(kFirstRowHotspot + desc.row)]->SetTooltip(TextOr(CString("tip option_") + desc.name, "").c_str());
  }
  for (size_t i = 0; i < m_ActionRows.size(); ++i) {
    const SKeyActionDesc& action = *m_ActionRows[i].action;
    if (action.group != m_CurrentGroup || action.row < 0 || action.row >= kPageRows) continue;
    m_PageSlots[size_t(action.row)].first = int(i);
    m_Hotspots[size_t(kFirstRowHotspot + action.row)]->SetTooltip(
        TextOr(CString("tip action_") + action.name, "").c_str());
  }
  // The controls of all groups share the same screen area, so every one is hidden before those of
  // this page are shown.
  for (SOptionRow& row : m_OptionRows) {
    if (row.slider) row.slider->SetVisible(0, true);
    if (row.switcher) row.switcher->SetVisible(0, true);
  }
  // The selection goes to the first filled row. On a page with none it stays 0, and the checks
  // with FilledSlot keep that row from being marked.
  m_SelectedRow = 0;
  bool first = true;
  for (int k = 0; k < kPageRows; ++k) {
    const int option = m_PageSlots[size_t(k)].second;
    if (option >= 0) {
      SOptionRow& row = m_OptionRows[size_t(option)];
      if (row.slider) row.slider->SetVisible(1, true);
      if (row.switcher) row.switcher->SetVisible(1, true);
    }
    if (first && FilledSlot(k)) {
      m_SelectedRow = k;
      first = false;
    }
  }
  m_Capturing = 0;
  DrawPage();
}

// Also answers 0 for numbers outside the page, so callers may pass a hotspot number less its
// offset without a range check.
int CI3DScreenOptions::FilledSlot(int pageRow) const {
  if (pageRow < 0 || pageRow >= kPageRows) return 0;
  return m_PageSlots[size_t(pageRow)].first >= 0 || m_PageSlots[size_t(pageRow)].second >= 0;
}

// Redraws the whole page from the current state. Nothing on it refreshes by itself, so it has to
// be called after each change of the selection, the capture state or a key text.
void CI3DScreenOptions::DrawPage() {
  if (m_pPage) m_pPage->Clear();
  if (m_pSelectionBar) m_pSelectionBar->m_Visible = 0;
  auto text = [this](const CString& s, const SI3DRect& rect, int font, uint32_t colour, uint32_t format) {
    if (m_pPage) m_pPage->DrawText(s.c_str(), rect, font, colour, format, true);
  };
  for (int i = 0; i < kOptionTabCount; ++i) {
    const bool current = i == m_CurrentGroup;
    if (CI3DFigure* tab = m_Tabs[size_t(i)]) std::fill(tab->m_Colour, tab->m_Colour + 3, current ? 1.0f : 0.5f);
    text(m_GroupCaptions[size_t(i)], {10, 60 + kLine * i, 140, 80 + kLine * i}, 1, current ? kTextColour : kDimColour,
         plat::kTextCenter);
  }
  text(m_GroupCaptions[size_t(m_CurrentGroup)], {0, 10, 600, 34}, 2, kTextColour, plat::kTextCenter);
  for (int k = 0; k < kPageRows; ++k) {
    // If an action and an option share a slot, the action is the one drawn, and the input methods
    // prefer it as well. An option's value is not written here, as its slider or switch shows it.
    const auto [action, option] = m_PageSlots[size_t(k)];
    if (k == m_SelectedRow && m_pSelectionBar && FilledSlot(k)) {
      m_pSelectionBar->m_Visible = 1;
      m_pSelectionBar->SetScreenPosition(400, float(168 + kLine * k), 3);
    }
    const SI3DRect caption{160, 60 + kLine * k, 420, 80 + kLine * k};
    if (action >= 0) {
      const SKeyActionRow& row = m_ActionRows[size_t(action)];
      const uint32_t colour = (k == m_SelectedRow && m_Capturing) ? kCaptureColour : kTextColour;
      text(row.caption, caption, 1, colour, 0);
      text(row.keysText, {430, 60 + kLine * k, 590, 80 + kLine * k}, 1, colour, 0);
    } else if (option >= 0) {
      text(m_OptionRows[size_t(option)].caption, caption, 1, kTextColour, 0);
    }
  }
}

void CI3DScreenOptions::Update() {
  CI3DScreen::Update();
  if (Animating()) {
    // Progress grows with time, not frames: the slide lasts half a second, so a frame of 0.05
    // seconds adds 0.1.
    m_AnimationProgress += GetTimeSeconds() / kAnimationSeconds;
    if (m_AnimationProgress > 1.0f) {
      m_AnimationProgress = 1.0f;
      m_pOwner->ShowTutorialForScreen(false);
    }
  }
  // Collects moves of the three picture sliders, so that the gamma is set once after the loop with
  // all new values in place.
  bool gammaMoved = false;
  for (SOptionRow& row : m_OptionRows) {
    int value = 0;
    // Changes go into row.value and, for the volumes, straight to the sound manager.
    // g_GameSettings is left alone, which is what lets Restore bring the old sound back.
    if (row.slider && row.slider->GetChangedPosition(value) && value != row.value) {
      row.value = value;
      CSoundManager* sound = Sound();
      switch (row.desc->id) {
        case kVolumeSfx:
          if (sound) sound->SetSfxVolume(value);
          break;
        case kVolumeStream:
          if (sound) sound->SetStreamVolume(value);
          break;
        case kVolumeVoice:
          if (sound) sound->SetSpeechVolume(value);
          break;
        case kBrightness:
        case kContrast:
        case kGamma: gammaMoved = true; break;
        default: break;
      }
    }
    if (row.switcher && row.switcher->GetChangedValue(value) && value != row.value) {
      row.value = value;
      const int32_t id = row.desc->id;
      // Shadow switches are not previewed; the flag makes WriteValues release shadows on OK.
      if (id == kShadowUnits || id == kShadowBuildings || id == kShadowFlora) m_ShadowsChanged = 1;
      if (id == kReverseStereo && Sound()) Sound()->SetReverseStereo(value != 0);
    }
  }
  // Uses the rows' values because the settings still hold the old ones. The formula has to match
  // Store, or the picture would jump on OK: 75 gives 0.5 in both.
  if (gammaMoved && g_Visualizator)
    g_Visualizator->SetGamma(float(m_OptionRows[kBrightness].value) * 0.02f - 1.0f,
                             float(m_OptionRows[kContrast].value) * 0.02f - 1.0f,
                             float(m_OptionRows[kGamma].value) * 0.02f - 1.0f);
}

// Places the stone anew in each frame from the progress and keeps the text page hidden until the
// slide is over.
bool CI3DScreenOptions::Draw() {
  if (m_pPage) m_pPage->SetVisible(!Animating(), false);
  if (m_pModel)
    m_pModel->SetScreenPosition(CI3DScreenEscapeMenu::kStoneX, ModelY(m_AnimationProgress),
                                CI3DScreenEscapeMenu::kStoneDepth);
  // Only the stone moves in while the screen opens.
  if (Animating()) {
    // This path bypasses the base class's Draw, so the interface state is applied here before the
    // models are drawn.
    m_pOwner->ApplyInterfaceStateBlock();
    DrawModels();
    return true;
  }
  return CI3DScreen::Draw();
}

// The height moves by 220 times the eased progress: where SlideEase gives 0.5, the stone stands at
// kStoneY - 110.
float CI3DScreenOptions::ModelY(float progress) { return CI3DScreenEscapeMenu::kStoneY - 220 * SlideEase(progress); }

// Holds the surfaces back during the slide, in step with Draw, which then shows the stone alone.
void CI3DScreenOptions::BlitSurfaces() {
  if (!Animating()) CI3DScreen::BlitSurfaces();
}

// Undoes the previews by sending the stored settings out again. Changed rows and bindings need no
// undoing, since they never left this screen's copies.
void CI3DScreenOptions::Restore() {
  if (CSoundManager* sound = Sound()) {
    sound->SetSfxVolume(g_GameSettings.m_AudioSFX);
    sound->SetStreamVolume(g_GameSettings.m_AudioStreaming);
    sound->SetSpeechVolume(g_GameSettings.m_AudioSpeech);
  }
  SetGammaFromSettings();
  // The stereo reversal heard in the preview goes back too.
  if (CSoundManager* sound = Sound()) sound->SetReverseStereo(g_GameSettings.m_ReverseStereo);
}

// Asks for the pop without ending the screen on the spot; OnLButtonDown still calls its base class
// after this returns.
void CI3DScreenOptions::Finish(const char* sound) {
  PlayInterfaceSound(sound, false);
  m_pOwner->RequestPop(kResult);
}

void CI3DScreenOptions::StartCapture() {
  m_Capturing = 1;
  PlayInterfaceSound(kOkSound, false);
  DrawPage();
}

// Flips 0 to 1 and 1 to 0 on the control and leaves row.value to Update, so side effects such as
// the stereo preview stay in one place.
void CI3DScreenOptions::AdvanceSwitch(SOptionRow& row) {
  if (!row.switcher) return;
  row.switcher->SetValue((row.switcher->GetValue() + 1) % 2);
}

void CI3DScreenOptions::OnLButtonDown(uint32_t keys, int x, int y) {
  if (Animating()) return;
  const int spot = HotspotAt(x, y);
  if (spot == 0) {
    // The values must be written before the screen is asked to close.
    WriteValues();
    Finish(kOkSound);
  } else if (spot == 1) {
    Restore();
    Finish(kCancelSound);
  } else if (spot >= kFirstGroupHotspot && spot < kFirstRowHotspot) {
    PlayInterfaceSound(kSelectSound, false);
    // Choosing another tab or row with the mouse ends a running key capture without binding
    // anything.
    m_Capturing = 0;
    SelectGroup(spot - kFirstGroupHotspot);
  } else if (spot >= kFirstRowHotspot && FilledSlot(spot - kFirstRowHotspot)) {
    PlayInterfaceSound(kSelectSound, false);
    m_SelectedRow = spot - kFirstRowHotspot;
    m_Capturing = 0;
    DrawPage();
  }
  CI3DScreen::OnLButtonDown(keys, x, y);
}

void CI3DScreenOptions::OnLButtonDblClk(uint32_t keys, int x, int y) {
  const int spot = HotspotAt(x, y);
  const int pageRow = spot - kFirstRowHotspot;
  if (spot >= kFirstRowHotspot && FilledSlot(pageRow)) {
    // A double click starts the capture on a key row and flips a switch row. A slider row has no
    // action here beyond the redraw.
    const auto [action, option] = m_PageSlots[size_t(pageRow)];
    if (action >= 0) {
      m_SelectedRow = pageRow;
      m_Capturing = 1;
      PlayInterfaceSound(kSelectSound, false);
    } else if (option >= 0 && m_OptionRows[size_t(option)].switcher) {
      AdvanceSwitch(m_OptionRows[size_t(option)]);
      PlayInterfaceSound(kOkSound, false);
    }
    DrawPage();
  }
  CI3DScreen::OnLButtonDblClk(keys, x, y);
}

// Skips empty rows and does not wrap: with rows 0, 1 and 3 filled, a step of 1 from row 1 goes to
// 3, and from 3 nothing happens, without a sound. The step must not be 0, or the loop might not
// end.
void CI3DScreenOptions::MoveSelection(int step) {
  for (int k = m_SelectedRow + step; k >= 0 && k < kPageRows; k += step) {
    if (!FilledSlot(k)) continue;
    m_SelectedRow = k;
    PlayInterfaceSound(kSelectSound, false);
    DrawPage();
    return;
  }
}

// Gives m_PendingKey to the selected row's action in the local bindings. If action 5 has key 30
// and takes key 31 from action 7, then 30 becomes free, action 7 loses 31 and 31 maps to 5. The
// selection must still be the row for which the key was pressed.
void CI3DScreenOptions::AssignPendingKey() {
  const int action = m_PageSlots[size_t(m_SelectedRow)].first;
  if (!m_PendingKey || action < 0) return;
  SKeyActionRow& row = m_ActionRows[size_t(action)];
  const SKeyDesc* key = m_PendingKey;
  m_PendingKey = nullptr;
  if (row.keys.size() == 1 && row.keys.front() == key) return;
  const int id = row.action->id;
  // The old keys are freed before the new one is entered; the other way round, a new key that was
  // already in the list would be cleared again.
  for (const SKeyDesc* old : row.keys) m_LocalBindings[size_t(old->scanCode)] = 0;
  row.keys.assign(1, key);
  RebuildKeysText(row);
  const int other = m_LocalBindings[size_t(key->scanCode)];
  if (other != 0 && other != id) {
    // Action rows start at id 1, hence the offset. The other action may be left without a key.
    SKeyActionRow& previous = m_ActionRows[size_t(other - 1)];
    previous.keys.erase(std::remove(previous.keys.begin(), previous.keys.end(), key), previous.keys.end());
    RebuildKeysText(previous);
  }
  m_LocalBindings[size_t(key->scanCode)] = uint8_t(id);
}

void CI3DScreenOptions::OnChildClosed(int result) {
  // Only OK in the conflict box carries the binding out. With any other result the pending key is
  // dropped and both actions keep their keys.
  if (result == (kConflictBase | CI3DScreenMessageBox::kOk)) AssignPendingKey();
  m_PendingKey = nullptr;
  DrawPage();
}

void CI3DScreenOptions::OnKeyDown(int key, int repeat, int flags) {
  if (Animating()) return;
  CI3DScreen::OnKeyDown(key, repeat, flags);
  // A running capture takes the key even if the base class has handled it, and marks it handled so
  // that it does nothing else.
  if (m_Capturing) {
    m_Handled = 1;
    // The low eight bits are the scan code and bit 8 marks an extended key, which keeps pairs
    // apart: left Ctrl is 0x1D, right Ctrl 0x11D.
    const int scan = flags & 0x1FF;
    // Scan code 1 is Escape. It ends the capture but not the screen, and so cannot be bound
    // itself.
    if (scan == 1) {
      m_Capturing = 0;
      DrawPage();
      return;
    }
    const SKeyDesc* desc = FindKeyDescByScanCode(scan);
    // A key without a description is refused with a sound, and the capture goes on waiting for
    // another.
    if (!desc) {
      PlayInterfaceSound(kCancelSound, false);
      return;
    }
    m_Capturing = 0;
    m_PendingKey = desc;
    const int action = m_PageSlots[size_t(m_SelectedRow)].first;
    if (action >= 0) {
      PlayInterfaceSound(kOkSound, false);
      // Asks first only if the key belongs to a different action. Pressing a key that is free or
      // already this action's own goes straight to AssignPendingKey.
      const int other = m_LocalBindings[size_t(scan)];
      if (other != 0 && other != m_ActionRows[size_t(action)].action->id) {
        auto* box = new CI3DScreenMessageBox(m_pOwner, "key_already_mapped", nullptr, kConflictBase,
                                             CI3DScreenMessageBox::kOkButton | CI3DScreenMessageBox::kCancelButton,
                                             plat::kTextCenter);
        CString format;
        FindInterfaceText("key_already_mapped_msg", format);
        // The key's name and the other action's caption fill the text's "%s" places.
        box->m_Body =
            FillEventText(FillEventText(format, desc->displayName), m_ActionRows[size_t(other - 1)].caption.c_str());
        // The answer comes later through OnChildClosed; until then m_PendingKey holds the key and
        // the bindings stay as they are.
        m_pOwner->PushScreen(box, true, true);
      } else {
        AssignPendingKey();
      }
    }
    DrawPage();
    return;
  }
  if (m_Handled) return;
  const auto [action, option] = m_PageSlots[size_t(m_SelectedRow)];
  // The cases are Windows virtual key codes: 13 Enter, 27 Escape, 33 and 34 Page Up and Page Down,
  // 37 to 40 the arrows left, up, right and down.
  switch (key) {
    case 13:
      if (action >= 0) {
        StartCapture();
      } else if (option >= 0 && m_OptionRows[size_t(option)].switcher) {
        AdvanceSwitch(m_OptionRows[size_t(option)]);
        PlayInterfaceSound(kOkSound, false);
        DrawPage();
      }
      break;
    case 27:
      Restore();
      Finish(kCancelSound);
      break;
    case 33:
    case 34:
      // Page Up and Page Down stop at the first and last tab, without a sound, instead of wrapping
      // round.
      if ((key == 33 && m_CurrentGroup > 0) || (key == 34 && m_CurrentGroup < kOptionTabCount - 1)) {
        PlayInterfaceSound(kSelectSound, false);
        SelectGroup(m_CurrentGroup + (key == 33 ? -1 : 1));
      }
      break;
    case 38: MoveSelection(-1); break;
    case 40: MoveSelection(1); break;
    case 37:
    case 39:
      if (option >= 0 && m_OptionRows[size_t(option)].slider) {
        CI3DHScrollBar* slider = m_OptionRows[size_t(option)].slider;
        // Moves the control alone by one step; Update then takes the new position over and makes
        // the preview, as for a move with the mouse.
        slider->SetPosition(slider->GetPosition() + (key == 37 ? -1 : 1));
      }
      return;  // not marked handled
    default: return;
  }
  m_Handled = 1;
}
