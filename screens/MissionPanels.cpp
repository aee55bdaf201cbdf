/*
 * Runs the mission screen's panels: clock, stance and swarm, message output, weapons, faces,
 * skills, spells, quick items, minimap and unit information. Mouse events go through ButtonAt,
 * which turns a window position into a button number; a press captures the panel on its owner, and
 * the release hands the button then under the cursor to OnButton. Panels that deal with units hold
 * unit keys, not pointers, and look the unit up again when they need it. Orders leave through the
 * player client or as a pending action on the mission screen, and Update reads the units' state
 * back. Page, closed and speed settings are mirrored into arrays on the owner.
 */
#include "screens/MissionPanels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <numbers>

#include "interface/I3DFigure.h"
#include "interface/I3DScrollText.h"
#include "interface/I3DToolTip.h"
#include "interface/Interface3D.h"
#include "interface/ItemDraw.h"
#include "net/Player.h"
#include "objects/Unit.h"
#include "net/Party.h"
#include "objects/UnitDatabase.h"
#include "rules/Item.h"
#include "rules/Spell.h"
#include "screens/MissionScreen.h"
#include "screens/ScreenObjectives.h"

namespace {

// A sliding panel's button: it slides the other way, with the sling sound.
void StartSlide(int& sliding, float& direction) {
  PlayInterfaceSound("buttons\\battle\\sling.wav", false);
  // Positive runs towards closed and negative towards open, since the panels' Update adds elapsed
  // time times this sign to the slide progress. The progress itself is left alone, so a click in
  // mid-slide turns the panel round from where it stands.
  direction = -direction;
  sliding = 1;
}

constexpr float kPi = std::numbers::pi_v<float>;

// The owner's mission panel state: closed bytes, then page and fast ints.
constexpr int kOutputClosedByte = 1;
// Index 0 of both arrays belongs to the unit information panel and byte 2 to the minimap. Both are
// written there as plain numbers, so a new entry here must avoid them.
constexpr int kOutputPageInt = 1, kFastInt = 2;

}  // namespace

// --- shared panel handlers ---

int SCornerButtons::Hit(int32_t x, int32_t y) const {
  // Measures from the screen corner inwards: xSign turns the x axis towards the screen and y
  // counts upwards, so a point within the quarter circle gets an angle from 0 to pi/2. For the
  // clock (corner 800, 600, sign -1) the point 770, 580 gives dx 30, dy 20 and r about 36, which
  // is in the ring from 35 to 80; its angle of about 33.7 degrees falls in sector 1 of three
  // 30-degree sectors.
  const float dx = float((x - cornerX) * xSign), dy = float(cornerY - y);
  if (dx < 0 || dy < 0) return -1;
  const float r = std::sqrt(dx * dx + dy * dy);
  if (r <= discRadius) return discButton;
  // Disc and ring need not touch: with a disc of 34 and a ring from 35, a distance of 34.5 hits
  // neither.
  if (r < ringInner || r > ringOuter) return -1;
  const float sector = ringSpan / float(ringCount);
  const int k = int(std::atan2(dy, dx) / sector);
  // The angle at the far end of the span can divide to ringCount itself, one past the last sector,
  // which would return a number that belongs to no ring button.
  if (k >= ringCount) return -1;
  return ringFirst + k;
}

int CI3DMissionPanel::ButtonAt(int x, int y) const {
  // The default takes the hotspot's number as the button's. A panel that fills its hotspots
  // through AddButtonTip has to override this, because those hotspots all cover the whole layout
  // and overlap.
  const int hit = HotspotAt(x, y);
  return hit;
}

void CI3DMissionPanel::OnLButtonDown(uint32_t, int x, int y) {
  // A press beside the buttons is neither handled nor captured, so the later release does nothing
  // here either.
  if (ButtonAt(x, y) < 0) return;
  m_Handled = 1;
  m_pOwner->m_pCaptured = this;
}

void CI3DMissionPanel::OnLButtonUp(uint32_t, int x, int y) {
  // Acts just on a release whose press this panel captured, so a drag begun elsewhere can't
  // trigger a button. The button is looked up again at the release point: moving off the panel
  // before letting go cancels the click, and moving to another button fires that one.
  if (m_pOwner->m_pCaptured != this) return;
  // The capture ends before the handler runs, because a handler may push another screen, as the
  // clock's objectives button does, and the panel should not still hold the mouse then.
  m_pOwner->m_pCaptured = nullptr;
  m_Handled = 1;
  // Kept for handlers that need the point and not just the button number; the minimap works out
  // the clicked ground position from it.
  m_UpX = x;
  m_UpY = y;
  const int button = ButtonAt(x, y);
  if (button >= 0) OnButton(button);
}

void CI3DMissionPanel::OnMouseMove(uint32_t, int x, int y) {
  if (ButtonAt(x, y) >= 0) m_Handled = 1;
}

void CI3DMissionPanel::AddButtonTip(int id, int actionId) {
  // UpdateTooltips matches a hotspot's index with a button number, so calls must come in button
  // order. A button without a tip still needs its call, with id 0; leaving it out would shift the
  // tips of the buttons after it.
  CI3DHotspot* hotspot = AddHotspot();
  // The whole layout: whether the tip shows is the button's own test.
  hotspot->SetRect(0, 0, CInterface3D::kLayoutWidth, CInterface3D::kLayoutHeight);
  if (id) hotspot->SetTooltipById(id, 0, actionId);
}

void CI3DMissionPanel::UpdateTooltips(int) {
  const SI3DPoint point = CursorLayoutPoint();
  // ButtonAt gets the raw cursor position because the panels' overrides convert it to layout units
  // themselves, while the hotspots below get the converted point. Hotspots of other buttons get a
  // point far outside the layout, as their full-size rectangles would otherwise all show their
  // tips at once.
  const int button = ButtonAt(m_pOwner->m_CursorX, m_pOwner->m_CursorY);
  for (size_t i = 0; i < m_Hotspots.size(); ++i)
    m_Hotspots[i]->UpdateTooltip(int(i) == button ? point.x : -100000, int(i) == button ? point.y : -100000);
}

void CI3DMissionPanel::DrawTooltips() {
  UpdateTooltips(0);
  for (CI3DHotspot* hotspot : m_Hotspots)
    if (hotspot->m_pTooltip) hotspot->m_pTooltip->BlitSurfaces();
}

int CI3DMissionPanel::OnMouseWheel(uint32_t, int, int x, int y) {
  // The wheel has no effect here but counts as handled over a button.
  if (ButtonAt(x, y) >= 0) m_Handled = 1;
  return 1;
}

// --- clock ---

CI3DObjectClock::CI3DObjectClock(CInterface3D* owner, CI3DScreenMission* mission) : CI3DMissionPanel(owner, mission) {}

void CI3DObjectClock::Build(int fast) {
  m_LayoutRect = {720, 520, 800, 600};
  DeleteHotspots();
  const bool single = !MissionWorld().IsNetworkGame();
  AddButtonTip(10400, 1);
  // The two speed tips drop out in a network game, where OnButton ignores the speed buttons. Id 0
  // keeps their places in the order.
  AddButtonTip(single ? 10402 : 0, 2);
  AddButtonTip(single ? 10403 : 0, 3);
  AddButtonTip(10401, 4);
  m_Fast = fast ? 1 : 0;
  // The world holds the tick length, so a rebuilt clock has to set it again; Update mirrors the
  // speed to the owner but doesn't touch the world.
  MissionWorld().SetTickLength(m_Fast ? kFastTick : kNormalTick);
  m_pOwner->m_MissionPanelInts[kFastInt] = m_Fast;
  m_Blink = 0;
  m_GearAngle = 0;
  BuildFigures();
}

int CI3DObjectClock::ButtonAt(int x, int y) const {
  m_pOwner->ScreenToLayout(x, y);
  // The three ring sectors number upwards from kPause and start at the screen's bottom edge, so
  // the enum values have to stay consecutive in the order of the sectors.
  static constexpr SCornerButtons kButtons{800, 600, -1, 34, kObjectives, 35, 80, kPause, 3, kPi / 2};
  return kButtons.Hit(x, y);
}

void CI3DObjectClock::OnButton(int button) {
  IMissionWorld& world = MissionWorld();
  switch (button) {
    case kPause: TogglePause(); break;
    case kNormal:
    case kFast:
      // The buttons end a pause; the keys do nothing during one.
      if (world.IsNetworkGame()) break;
      if (world.IsClientPaused()) world.RequestPause(false);
      ChooseSpeed(button == kFast);
      PlayInterfaceSound("buttons\\battle\\clock.wav", false);
      break;
    case kObjectives: OpenObjectives(); break;
    default: break;
  }
}

void CI3DObjectClock::ChooseSpeed(int fast) {
  // Three copies must agree: the member that Update draws from, the world's tick length and the
  // owner's stored setting. Change the speed through here rather than by setting one of them.
  m_Fast = fast;
  MissionWorld().SetTickLength(fast ? kFastTick : kNormalTick);
  m_pOwner->m_MissionPanelInts[kFastInt] = fast;
}

void CI3DObjectClock::TogglePause() {
  PlayInterfaceSound("buttons\\battle\\clock.wav", false);
  IMissionWorld& world = MissionWorld();
  // Toggles from the world's own pause state, not from a copy in the panel, so a pause that began
  // elsewhere is ended by the next press.
  world.RequestPause(!world.IsClientPaused());
}

void CI3DObjectClock::SetFast() {
  IMissionWorld& world = MissionWorld();
  if (world.IsClientPaused() || world.IsNetworkGame()) return;
  PlayInterfaceSound("buttons\\battle\\clock.wav", false);
  ChooseSpeed(1);
}

void CI3DObjectClock::SetNormal() {
  IMissionWorld& world = MissionWorld();
  if (world.IsClientPaused() || world.IsNetworkGame()) return;
  PlayInterfaceSound("buttons\\battle\\clock.wav", false);
  ChooseSpeed(0);
}

void CI3DObjectClock::OpenObjectives() {
  // Opening the objectives ends the pulsing of their button, which Update draws from this flag.
  m_Blink = 0;
  PlayInterfaceSound("buttons\\battle\\click.wav", false);
  auto* objectives = new CI3DScreenObjectives(m_pOwner);
  objectives->Setup(MissionWorld().GetZoneName().c_str(), nullptr, 0, 0);
  m_pOwner->PushScreen(objectives, true, true);
}

void CI3DObjectClock::Update() {
  m_pOwner->m_MissionPanelInts[kFastInt] = m_Fast;
  // Despite its name, the value is used as the time step since the last frame: it is added to
  // phases here and taken off countdowns in other panels.
  const float frame = GetTimeSeconds();
  m_PulsePhase += frame;
  while (m_PulsePhase >= 1) m_PulsePhase -= 1;
  // One cycle a second between 1.0 at phase 0 and 0.4 at phase 0.5.
  m_Pulse = 0.7f + 0.3f * std::cos(2 * kPi * m_PulsePhase);
  if (MissionWorld().IsClientPaused()) {
    // Runs against the pulse: 0.4 while the pulse is at 1.0, and 1.0 while it is at 0.4.
    m_DialColour = 1.4f - m_Pulse;
    // The indicator points at the middle of the active button's sector: 165 degrees for pause, 135
    // for normal and 105 for fast. These match the 30-degree sectors of ButtonAt, which count from
    // the left, so a change to the ring needs new angles here.
    m_IndicatorAngle = 11 * kPi / 12;
    m_IndicatorShown = m_PulsePhase > 0.5f;
  } else {
    m_DialColour = 1.0f;
    m_IndicatorAngle = m_Fast ? 7 * kPi / 12 : 3 * kPi / 4;
    m_IndicatorShown = true;
    // The gear stands still in a pause and turns twice as fast at fast speed. The loop below takes
    // off steps of 30 degrees so that the angle stays small.
    m_GearAngle += m_Fast ? frame : frame * 0.5f;
  }
  while (m_GearAngle > kPi / 6) m_GearAngle -= kPi / 6;
  m_ObjectivesColour = m_Blink ? m_Pulse : 1.0f;
  m_Hour = MissionWorld().GetHourOfDay();
  PlaceFigures();
}

// --- stance and swarm ---

CI3DObjectCommands::CI3DObjectCommands(CInterface3D* owner, CI3DScreenMission* mission)
    : CI3DMissionPanel(owner, mission) {}

void CI3DObjectCommands::Build() {
  m_LayoutRect = {0, 520, 80, 600};
  DeleteHotspots();
  AddButtonTip(10500, 27);
  // Button 0, the swarm disc, comes first with action 27; buttons 1 to 4 follow with tips 10501 to
  // 10504 and actions 23 to 26.
  for (int i = 1; i <= 4; ++i) AddButtonTip(10500 + i, 22 + i);
  m_Stance = kNoneSelected;
  m_Swarm = kMixed;
  DeleteFigures();
  // Textures survive a rebuild, unlike figures and hotspots, so they are fetched just when there
  // are none yet.
  if (m_Textures.empty()) ShareTextures({2});
  if (CI3DFigure* frame = AddFigure(nullptr)) frame->BuildRing(12, 80, 0, 600, 82, 24, 4, 4, 55, 90, 60);
  // The sector pictures stand on the ring, each at its sector's middle.
  for (int s = 0; s < 4; ++s) {
    // A quarter circle split in four gives sectors of pi/8, with middles at odd multiples of
    // pi/16. The radius 57.5 lies halfway between the ring's 35 and 80. For s = 0 the angle is
    // 11.25 degrees, so the picture is centred near 56.4, 588.8.
    const float a = float(2 * s + 1) * kPi / 16, x = 57.5f * std::cos(a), y = 600 - 57.5f * std::sin(a);
    AddQuad(16, x - 18, y - 18, x + 18, y + 18, 34 * s, 192, 34 * s + 34, 226);
  }
  AddArrow(0.5f);
  AddQuad(14, 0, 566, 34, 600, 0, 222, 34, 256);
  ShowState();
}

int CI3DObjectCommands::ButtonAt(int x, int y) const {
  m_pOwner->ScreenToLayout(x, y);
  // Disc 0 is the swarm button and the ring gives 1 to 4, counted from the bottom edge upwards.
  // OnButton takes 1 off to get the stance, so this numbering, the tips and the pictures have to
  // change together.
  static constexpr SCornerButtons kButtons{0, 600, 1, 34, 0, 35, 80, 1, 4, kPi / 2};
  return kButtons.Hit(x, y);
}

void CI3DObjectCommands::OnButton(int button) {
  if (button == 0)
    ToggleSwarm();
  else
    SetStance(button - 1);
}

void CI3DObjectCommands::SetStance(int stance) {
  CPlayerClient* player = MissionWorld().GetPlayerClient();
  // Stances run from 0 to 3. Without a player client there is nobody to send the order, so the
  // button shows no change and makes no sound.
  if (!player || stance < 0 || stance > 3) return;
  PlayInterfaceSound("buttons\\battle\\click.wav", false);
  for (int32_t id : m_pMission->SelectedIds()) player->SendUnitStance(id, uint8_t(stance));
  // Shown at once, but just until the next Update, which reads the stance from the selected units
  // again.
  m_Stance = stance;
}

void CI3DObjectCommands::ToggleSwarm() {
  PlayInterfaceSound("buttons\\battle\\click.wav", false);
  CPlayerClient* player = MissionWorld().GetPlayerClient();
  // A mixed selection is first made uniform: with swarm values 1, 0, 1 the press switches all
  // selected units on, and once they all report 1 the next press switches them off. With nothing
  // selected the flag comes out as 0.
  bool allSwarm = true;
  for (CUnit* unit : m_pMission->m_PartyUnits)
    if ((unit->m_Flags & CI3DScreenMission::kSelected) && unit->swarm != 1) allSwarm = false;
  const uint8_t flag = allSwarm ? 0 : 1;
  if (player)
    for (int32_t id : m_pMission->SelectedIds()) player->SendSwarm(id, flag);
  m_Swarm = flag;
}

float CI3DObjectCommands::SwarmTexelOffset(int swarm) {
  // Offsets as fractions of the texture's width: on a side of 256 texels they are 0, 86 and 123.
  // The last picture serves both a mixed selection and none at all.
  if (swarm == 1) return 0;
  if (swarm == 0) return 0.3359375f;
  return 0.48046875f;
}

void CI3DObjectCommands::Update() {
  if (!MissionWorld().GetPlayerClient()) return;
  // kNoneSelected also means that no selected unit has been met yet. The first one sets the value,
  // and a later one that differs turns it into kMixed, which then stays because it equals no
  // unit's own value. Stances 1, 1, 2 go through 1, 1 and kMixed.
  int stance = kNoneSelected, swarm = kNoneSelected;
  for (CUnit* unit : m_pMission->m_PartyUnits) {
    if (!(unit->m_Flags & CI3DScreenMission::kSelected)) continue;
    stance = stance == kNoneSelected ? unit->moveMode : (stance == unit->moveMode ? stance : kMixed);
    swarm = swarm == kNoneSelected ? unit->swarm : (swarm == unit->swarm ? swarm : kMixed);
  }
  m_Stance = stance;
  m_Swarm = swarm;
  ShowState();
}

// --- message output ---

CI3DObjectOutput::CI3DObjectOutput(CInterface3D* owner, CI3DScreenMission* mission, CI3DScrollText* view)
    : CI3DMissionPanel(owner, mission), m_pView(view) {}

void CI3DObjectOutput::Build(int page, int closed) {
  m_LayoutRect = {180, 0, 620, 100};
  // Values other than 1 fall back to the log, so a stored page number needs no check by the
  // caller.
  m_Page = page == 1 ? 1 : 0;
  m_SlideOffset = closed ? kSlideDistance : 0;
  m_SlideProgress = closed ? 1.0f : 0.0f;
  m_SlideDirection = closed ? 1.0f : -1.0f;
  // Set although the panel already stands at its end position: the first Update then runs the
  // slide step once, which puts the text view in its place, and clears the flag again.
  m_Sliding = 1;
  DeleteHotspots();
  AddButtonTip(10200, 0);
  AddButtonTip(10201, MissionKeys::kText1);
  AddButtonTip(10202, MissionKeys::kText2);
  // The panel's body is button 3 and has no tip, but it needs its hotspot to keep the count.
  AddButtonTip(0, 0);
  DeleteFigures();
  if (m_Textures.empty()) ShareTextures({2});
  AddFlat(20, 180, 20, 620, 95, 0x50000000u);  // shading, and the darker bar of the buttons
  AddFlat(20, 180, 0, 620, 20, 0xB4000000u);
  AddArrow(0.7f);
  AddQuad(10, 185, 0, 215, 20, 2, 128, 32, 148);
  AddQuad(10, 215, 0, 245, 20, 2, 150, 32, 170);
  if (CI3DFigure* frame = AddFigure(nullptr)) frame->BuildStrip(18, 80, 180, -5, 620, 100, 5, 4, 55, 90, 60);
  RememberPlaces();
  ShowPage();
  PlaceFigures();
}

int CI3DObjectOutput::ButtonAt(int x, int y) const {
  m_pOwner->ScreenToLayout(x, y);
  // The arrow stays put while the rest slides up, so it is tested before the shift. For the rest,
  // adding the offset to y turns the cursor back to the open position: with an offset of 50, a
  // cursor at y 30 is tested as 80. The page buttons come before the body, whose rectangle
  // contains them.
  if (SI3DRect{385, 0, 415, 20}.Holds(x, y)) return 0;
  const int32_t shifted = y + m_SlideOffset;
  if (SI3DRect{185, 0, 215, 20}.Holds(x, shifted)) return 1;
  if (SI3DRect{215, 0, 245, 20}.Holds(x, shifted)) return 2;
  if (SI3DRect{180, 0, 620, 100}.Holds(x, shifted)) return 3;
  return -1;
}

void CI3DObjectOutput::OnButton(int button) {
  if (button == 0) {
    StartSlide(m_Sliding, m_SlideDirection);
  } else if (button == 1 || button == 2) {
    // Button 1 shows page 0, the log, and button 2 page 1, the items. Button 3, the body, takes
    // the click and does nothing with it.
    m_Page = button - 1;
    ShowPage();
    PlayInterfaceSound("buttons\\battle\\click.wav", false);
  }
}

void CI3DObjectOutput::AppendText(const CString& text) {
  // The log grows whichever page is shown. The view gets the text directly just while it shows the
  // log; otherwise ShowPage sets the whole log when the player turns back to it.
  m_Log += text;
  if (m_Page == 0 && m_pView) m_pView->AppendText(text.c_str());
}

void CI3DObjectOutput::ClearLog() {
  m_Log.clear();
  if (m_Page == 0 && m_pView) m_pView->SetText("");
}

void CI3DObjectOutput::ShowPage() {
  PlaceFigures();
  if (!m_pView) return;
  // The item page reads from its top; the log from its newest line.
  m_pView->SetText(m_Page == 1 ? m_ItemPage.c_str() : m_Log.c_str());
  if (m_Page == 0) m_pView->SetPosition(m_pView->GetRange());
}

void CI3DObjectOutput::SelectPage(int page) {
  // Closed is judged by direction, so a panel still sliding shut counts as closed and is turned
  // round. A closed panel opens at the asked page, an open one turns to it, and asking for the
  // page already shown closes the panel.
  const bool closed = m_SlideDirection > 0;
  if (closed) {
    m_Page = page;
    PlayInterfaceSound("buttons\\battle\\sling.wav", false);
    m_SlideDirection = -1;
    m_Sliding = 1;
  } else if (m_Page != page) {
    m_Page = page;
  } else {
    PlayInterfaceSound("buttons\\battle\\sling.wav", false);
    m_SlideDirection = 1;
    m_Sliding = 1;
  }
  ShowPage();
}

void CI3DObjectOutput::AddMoneyLine(int32_t money) {
  // Zero or negative amounts add no line.
  if (money <= 0) return;
  CString pickedUp, format;
  FindInterfaceText("combat_picked_up", pickedUp);
  FindInterfaceText("format_money", format);
  AppendText(pickedUp + " " + FormatMoney(format.c_str(), money) + "\n");
}

void CI3DObjectOutput::AddItemLine(const CItem& item, bool crippled) {
  CString head;
  FindInterfaceText(crippled ? "combat_crippled" : "combat_picked_up", head);
  AppendText(head + " " + MissionWorld().FormatItemLine(item) + "\n");
}

void CI3DObjectOutput::BuildItemPage() {
  IMissionWorld& world = MissionWorld();
  std::vector<CItem*> items;
  world.GetPlayerItems(items);
  std::vector<std::pair<CItem*, int32_t>> kinds;
  for (CItem* item : items) {
    // Equal items become one line with their counts added, in the order in which they are first
    // met: stacks of 3 and 2 give one entry of 5. The pair points at the first stack, whose count
    // is borrowed further down.
    auto same = std::find_if(kinds.begin(), kinds.end(), [item](const auto& k) { return k.first->IsEqual(*item); });
    if (same != kinds.end())
      same->second += item->m_Count;
    else
      kinds.emplace_back(item, item->m_Count);
  }
  m_ItemPage.clear();
  const CParty* party = world.GetParty();
  if (party && party->m_Money > 0) {
    CString format;
    FindInterfaceText("format_money", format);
    m_ItemPage += FormatMoney(format.c_str(), party->m_Money) + "\n";
  }
  for (auto& [item, count] : kinds) {
    // The line shows the summed count; the item is the player's own, so its
    // count goes back at once.
    const int32_t own = item->m_Count;
    item->m_Count = count;
    m_ItemPage += world.FormatItemLine(*item) + "\n";
    item->m_Count = own;
  }
  // The text is stored in any case, but the view is refreshed just when the item page is up, so
  // that a player reading the log keeps his place.
  if (m_Page == 1) ShowPage();
}

int CI3DObjectOutput::AddQuestNotice(const char* name, float value, bool singlePlayer) {
  std::vector<CString> parts;
  CString part;
  // Splits the name at its dots. The end of the string goes through the same branch as a dot, so
  // the last part is stored as well: "a.b.c" gives three parts, an empty name one empty part.
  for (const char* p = name;; ++p) {
    if (*p == '.' || *p == 0) {
      parts.push_back(part);
      part.clear();
      if (*p == 0) break;
    } else {
      part += *p;
    }
  }
  // A name of another shape is no quest: its notice is an empty line.
  const bool quest = parts.size() == 3, subobjective = parts.size() == 4;
  IMissionWorld& world = MissionWorld();
  // In single player a sub-objective counts just when the variable of its quest, named by the
  // first three parts, isn't 0. Otherwise nothing is logged and -1 tells the caller that there was
  // no notice.
  if (subobjective && singlePlayer && world.GetPartyVar((parts[0] + "." + parts[1] + "." + parts[2]).c_str()) == 0)
    return -1;

  // The result starts as the value cut to an integer and is then changed for two cases: a
  // completed quest gives 3 and a failed quest or sub-objective gives 1. A completed sub-objective
  // keeps its 2.
  int sound = int(value);
  CString out;
  if (quest || subobjective) {
    const char* key;
    if (value == 2) {
      key = quest ? "combat_complete_quest" : "combat_complete_subobj";
      if (quest) sound = 3;
    } else if (value == 3) {
      key = quest ? "combat_failed_quest" : "combat_failed_subobj";
      sound = 1;
    } else {
      key = quest ? "combat_get_quest" : "combat_get_subobj";
    }
    CString notice;
    FindInterfaceText(key, notice);

    // The title: the quest text's first line, or the line after the
    // sub-objective's head, comment lines skipped.
    const CString text = world.GetNamedText(("quest " + parts[2]).c_str());
    CString title;
    const CString head = quest ? CString() : "#subobj " + parts[3];
    // A quest takes the first line that isn't a comment, so it starts as found; a sub-objective
    // has to meet its head first. From the lines "## note", "Find the ring", "#subobj 2", "Ask the
    // smith", the quest gets "Find the ring" and sub-objective 2 gets "Ask the smith". If the head
    // is absent, the title stays empty.
    bool found = quest;
    size_t start = 0;
    while (start <= text.size()) {
      // The last line may lack a line break, in which case the end of the text closes it.
      size_t end = text.find('\n', start);
      if (end == CString::npos) end = text.size();
      // Carriage returns at the end are stripped below, as a head from a text with CR LF line ends
      // would otherwise never equal the one built above.
      CString line = text.substr(start, end - start);
      while (!line.empty() && line.back() == '\r') line.pop_back();
      start = end + 1;
      if (line.rfind("##", 0) == 0) continue;
      if (found) {
        title = line;
        break;
      }
      if (line == head) found = true;
      if (end == text.size()) break;
    }

    // The literals are split after \x07 because C is a hex digit: written together, the compiler
    // would read \x07C as one escape.
    out = quest ? "\x07"
                  "C\xEE\xE3\x31 "
                : "\x07"
                  "C\xFF\xB3\x31 ";
    out += notice + " " + title;
  }
  out +=
      "\x07"
      "C\xE4\xD7\xA7\n";
  AppendText(out);
  // Negative values are raised to 0, which keeps -1 for the suppressed notice alone.
  return std::max(sound, 0);
}

void CI3DObjectOutput::Update() {
  if (m_Sliding) {
    // A full slide takes 0.3 seconds. Clamping makes the progress land exactly on 0 or 1, which is
    // what ends the slide below.
    m_SlideProgress = std::clamp(m_SlideProgress + GetTimeSeconds() * m_SlideDirection / 0.3f, 0.0f, 1.0f);
    const float p = m_SlideProgress;
    // Starts and stops gently: progress 0.25 gives 0.125, 0.5 gives 0.5 and 0.75 gives 0.875. Both
    // halves meet at 0.5, so there is no jump.
    const float eased = p < 0.5f ? 2 * p * p : 1 - 2 * (1 - p) * (1 - p);
    m_SlideOffset = int(kSlideDistance * eased);
    if (m_SlideProgress <= 0 || m_SlideProgress >= 1) m_Sliding = 0;
    // The text view is not one of the panel's figures and has to be moved along with them.
    if (m_pView) m_pView->SetRect({190, 25 - m_SlideOffset, 610, 89 - m_SlideOffset});
    PlaceFigures();
  }
  // Stored by direction and not by position, so a panel caught in mid-slide is remembered at the
  // end it is heading for.
  m_pOwner->m_MissionPanelBytes[kOutputClosedByte] = m_SlideDirection > 0 ? 1 : 0;
  m_pOwner->m_MissionPanelInts[kOutputPageInt] = m_Page;
}

// Expands a printf-style format by hand, because the format comes from the text tables and not
// from the code. The first d, i or u conversion takes the amount; a second one, or another such as
// %s, is copied out as it stands. "%5d gold" with 42 gives "   42 gold".
CString FormatMoney(const char* format, int32_t amount) {
  CString out;
  bool filled = false;
  for (const char* p = format; *p;) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    if (p[0] == '%' && !filled) {
      // Flags, width, then d, i or u: the one conversion that takes the amount.
      const char* q = p + 1;
      bool left = false, zero = false, plus = false;
      // The test for *q comes first because strchr also finds the terminating zero and would run
      // past the end of the format. Space and # are accepted but change nothing.
      for (; *q && std::strchr("-+ 0#", *q); ++q) {
        left = left || *q == '-';
        zero = zero || *q == '0';
        plus = plus || *q == '+';
      }
      size_t width = 0;
      // Reading stops once the width has reached 64, so it can't exceed 639. In "%1000d" the last
      // 0 is left over, no conversion letter follows, and the text is copied unchanged.
      for (; *q >= '0' && *q <= '9' && width < 64; ++q) width = width * 10 + size_t(*q - '0');
      if (*q == 'd' || *q == 'i' || *q == 'u') {
        // Widened to 64 bits so that the lowest 32-bit amount can be negated without overflow. For
        // u the bits are read as unsigned, so -1 prints as 4294967295.
        const int64_t wide = *q == 'u' ? int64_t(uint32_t(amount)) : int64_t(amount);
        CString digits = std::to_string(wide < 0 ? -wide : wide);
        const CString sign = wide < 0 ? "-" : (plus ? "+" : "");
        const size_t used = sign.size() + digits.size();
        const size_t pad = width > used ? width - used : 0;
        // Zeros go between sign and digits, spaces in front of the sign: -42 gives "-00042" for
        // %06d and "   -42" for %6d. Left alignment wins over zero filling, as in printf.
        if (left)
          out += sign + digits + CString(pad, ' ');
        else if (zero)
          out += sign + CString(pad, '0') + digits;
        else
          out += CString(pad, ' ') + sign + digits;
        filled = true;
        p = q + 1;
        continue;
      }
    }
    out += *p++;
  }
  return out;
}

// --- weapons ---

CI3DObjectWeapons::CI3DObjectWeapons(CInterface3D* owner, CI3DScreenMission* mission)
    : CI3DMissionPanel(owner, mission) {
  m_LayoutRect = {80, 520, 240, 600};
}

CUnit* CI3DObjectWeapons::GetUnit() const {
  // Searches the present party by key, so a unit that has left it gives null instead of a stale
  // pointer. Callers have to expect that even when a key is set.
  if (m_UnitKey < 0) return nullptr;
  for (CUnit* unit : m_pMission->m_PartyUnits)
    if (unit->GetKey() == m_UnitKey) return unit;
  return nullptr;
}

void CI3DObjectWeapons::PlaceButton(int button, bool held) {
  // Callers pass m_Selected unchecked, and -1 for no selection ends here without effect.
  if (button < 0 || size_t(button) >= m_Buttons.size()) return;
  SButton& b = m_Buttons[size_t(button)];
  // Buttons stand 40 units apart from x 80, so button 2 covers 160 to 200. The held one is drawn
  // higher and smaller, and its hotspot reaches up to 495 instead of 520 to cover the raised
  // figure.
  const int32_t left = 80 + 40 * button;
  b.x = float(100 + 40 * button);
  if (held) {
    b.y = 540;
    b.depth = 12;
    b.scale = 0.65f;
    b.specular = 0xFF282828u;
    b.hotspot = {left, 495, left + 40, 600};
    ShowButton(b);
    return;
  }
  // 1.2 to the button count, multiplied out as the count stands now.
  float grow = 1.0f;
  // With three buttons the factor is 1.728. While SetUnit is still adding them, the first is
  // placed with 1.2 and the second with 1.44, so a button put back later can get a larger size
  // than it had at first.
  for (size_t i = 0; i < m_Buttons.size(); ++i) grow *= 1.2f;
  b.y = 560;
  b.depth = 24 * grow;
  b.scale = grow;
  b.specular = 0xFF000000u;
  b.hotspot = {left, 520, left + 40, 600};
  ShowButton(b);
}

void CI3DObjectWeapons::SetUnit(CUnit* unit) {
  m_UnitKey = unit ? unit->GetKey() : -1;
  m_Buttons.clear();
  m_Selected = -1;
  DeleteFigures();
  for (CI3DHotspot* hotspot : m_Hotspots) hotspot->SetTooltip("", 0, 0);
  if (m_Textures.empty()) ShareTextures({0});
  if (!unit) return;
  for (int slot = 0; slot < kSlots; ++slot) {
    // Empty slots get no button, so button and slot numbers differ: weapons in slots 0 and 2
    // become buttons 0 and 1. The slot kept in each entry is what goes to the server and is
    // compared with weaponToDraw.
    const CItem* weapon = unit->GetWeapon(slot);
    if (!weapon) continue;
    SButton button;
    button.slot = slot;
    // The entry has to be in the list before PlaceButton, which ignores indices past the end and
    // takes its size from the count.
    m_Buttons.push_back(button);
    AddButton(*weapon);
    PlaceButton(int(m_Buttons.size()) - 1, false);
  }
  for (size_t i = 0; i < m_Buttons.size(); ++i)
    if (m_Buttons[i].slot == unit->weaponToDraw) m_Selected = int(i);
  PlaceButton(m_Selected, true);
}

void CI3DObjectWeapons::Select(int button) {
  // Choosing the weapon already held stops here, without sound or message.
  if (button < 0 || size_t(button) >= m_Buttons.size() || button == m_Selected) return;
  PlaceButton(m_Selected, false);
  PlaceButton(button, true);
  m_Selected = button;
  PlayInterfaceSound("buttons\\battle\\weapon.wav", false);
  CUnit* unit = GetUnit();
  CPlayerClient* player = MissionWorld().GetPlayerClient();
  // The unit has the last word: Update compares its weaponToDraw with the highlighted button and
  // moves the highlight whenever they differ.
  if (unit && player) player->SendUnitMode(unit->GetKey(), uint8_t(m_Buttons[size_t(button)].slot));
}

void CI3DObjectWeapons::SelectSlot(int slot) {
  for (size_t i = 0; i < m_Buttons.size(); ++i)
    if (m_Buttons[i].slot == slot) Select(int(i));
}

void CI3DObjectWeapons::Update() {
  CUnit* unit = GetUnit();
  if (!unit) return;
  // Compared by slot, with -1 for no highlighted button. When the unit's slot has no button, the
  // highlight is taken away and none is set.
  const int shown = m_Selected >= 0 ? m_Buttons[size_t(m_Selected)].slot : -1;
  if (unit->weaponToDraw == shown) return;
  PlaceButton(m_Selected, false);
  m_Selected = -1;
  for (size_t i = 0; i < m_Buttons.size(); ++i)
    if (m_Buttons[i].slot == unit->weaponToDraw) m_Selected = int(i);
  PlaceButton(m_Selected, true);
}

int CI3DObjectWeapons::ButtonAt(int x, int y) const {
  m_pOwner->ScreenToLayout(x, y);
  for (size_t i = 0; i < m_Buttons.size(); ++i)
    if (m_Buttons[i].hotspot.Holds(x, y)) return int(i);
  return -1;
}

// --- faces ---

CI3DObjectFaces::CI3DObjectFaces(CInterface3D* owner, CI3DScreenMission* mission) : CI3DMissionPanel(owner, mission) {
  m_LayoutRect = {250, 440, 550, 600};
}

CString CI3DObjectFaces::HeadName(const CString& model, float build, int headNumber) {
  // Builds from 0.2 to 0.8, both included, count as the middle shape. Model "hu" with build 0.5
  // and head number 0 gives "infahume1face"; the number in the name starts at 1.
  const char* shape = build < 0.2f ? "th" : build > 0.8f ? "fa" : "me";
  return "infa" + model + shape + std::to_string(headNumber + 1) + "face";
}

void CI3DObjectFaces::FaceNamesOf(const CUnit& unit, float build, CString& head, CString& picture) {
  // The kind names the model, the prototype's numbers the head and picture.
  const SUnitKind* kind = unit.GetKindRecord();
  FaceNamesOf(kind ? kind->figureName : CString(), unit.GetPrototype(), build, head, picture);
}

void CI3DObjectFaces::FaceNamesOf(const CString& model, const SUnitPrototype* prototype, float build, CString& head,
                                  CString& picture) {
  head = HeadName(model, build, HeadNumberOf(prototype));
  picture = FacePictureName(model, FaceNumberOf(prototype));
}

void CI3DObjectFaces::Place(int b, int count, bool network, bool ownFound, int32_t& left, int32_t& width) {
  // The row is centred on x 400. Three faces of 56 start at 316, 372 and 428. In a network game
  // just the first face is 56 wide, and that if the own unit was found; the others are 40, so
  // three faces start at 332, 388 and 428.
  if (!network) {
    width = 56;
    left = 400 + 56 * b - (56 * count) / 2;
    return;
  }
  const int32_t first = ownFound ? 56 : 40;
  const int32_t rowLeft = 400 - (first + 40 * (count - 1)) / 2;
  width = b == 0 ? first : 40;
  left = b == 0 ? rowLeft : rowLeft + first + 40 * (b - 1);
}

CUnit* CI3DObjectFaces::UnitOf(const SFaceEntry& face) const {
  if (face.unitKey < 0) return nullptr;
  for (CUnit* unit : m_pMission->m_PartyUnits)
    if (unit->GetKey() == face.unitKey) return unit;
  return nullptr;
}

void CI3DObjectFaces::Rebuild(bool ownFound) {
  IMissionWorld& world = MissionWorld();
  const bool network = world.IsNetworkGame();
  m_Faces.clear();
  // Party units come first and in the party's order, so a face's index is also the unit's index in
  // m_PartyUnits. Other players follow after them.
  for (CUnit* unit : m_pMission->m_PartyUnits) {
    SFaceEntry face;
    face.unitKey = unit->GetKey();
    face.build = unit->GetVisual()[1];
    FaceNamesOf(*unit, face.build, face.head, face.picture);
    // Starting from the present hit points keeps the first Update from showing a hit that never
    // happened.
    face.lastHitPoints = unit->m_Stats.hitPoints;
    face.selected = (unit->m_Flags & CI3DScreenMission::kSelected) != 0;
    face.tilt = face.selected ? kSelectedTilt : 0;
    m_Faces.push_back(face);
  }
  if (network)
    for (int32_t player : m_pMission->m_SessionOthers) {
      // No unit key is set for another player, and playerId stands in for it. UnitOf finds nothing
      // for such a face, so Update passes it over.
      SFaceEntry face;
      face.otherPlayer = 1;
      face.playerId = player;
      // The player's hero record names the prototype; its head in the middle build.
      const SUnitPrototype* prototype = g_unitDatabase.FindPrototype(world.GetPlayerHero(player).c_str());
      const SUnitKind* kind = prototype ? g_unitDatabase.GetKind(prototype->kindIndex) : nullptr;
      face.build = 0.5f;
      FaceNamesOf(kind ? kind->figureName : CString(), prototype, face.build, face.head, face.picture);
      m_Faces.push_back(face);
    }
  DeleteFigures();
  DeleteHotspots();
  DeleteTextures();
  m_FaceTextures.clear();
  ShareTextures({2});
  // The marker has to be the first figure, as Update fetches it with FigureAt(0). It stays hidden
  // until Update finds the followed unit's face.
  if (CI3DFigure* marker = AddQuad(10, 0, 0, 20, 20, 34, 150, 54, 170)) marker->m_Visible = 0;
  const int count = int(m_Faces.size());
  for (int b = 0; b < count; ++b) {
    int32_t left = 0, width = 0;
    Place(b, count, network, ownFound, left, width);
    SFaceEntry& face = m_Faces[size_t(b)];
    face.rect = {left, 510, left + width, 600};
    AddFaceFigures(size_t(b));
    CI3DHotspot* hotspot = AddHotspot();
    // As with AddButtonTip, the hotspot spans the layout and is matched to the face by its index,
    // so exactly one is added for each face, in order.
    hotspot->SetRect(0, 0, CInterface3D::kLayoutWidth, CInterface3D::kLayoutHeight);
    CUnit* unit = UnitOf(face);
    const CString name = unit ? m_pMission->GetUnitDisplayName(unit) : world.GetPlayerName(face.playerId);
    // Just the first three faces of a single-player game get a selection key in their tip.
    hotspot->SetTooltip(name.c_str(), 0, !network && b < 3 ? MissionKeys::kSelectFirst + b : 0);
  }
}

void CI3DObjectFaces::SetSelected(int index, bool on) {
  if (index < 0 || size_t(index) >= m_Faces.size()) return;
  m_Faces[size_t(index)].selected = on;
  m_Faces[size_t(index)].tilt = on ? kSelectedTilt : 0;
  if (CI3DFigure* frame = FaceFigure(size_t(index), kFrame)) frame->m_Visible = on ? 1 : 0;
}

void CI3DObjectFaces::StartAnimation(int index, int type) {
  if (index < 0 || size_t(index) >= m_Faces.size() || m_Faces[size_t(index)].otherPlayer) return;
  m_Faces[size_t(index)].animation = type;
  // Starting below zero holds the animation back by a random time of up to 0.3 seconds, so faces
  // told to move together don't do so in step.
  m_Faces[size_t(index)].animationTime = -0.3f * MissionWorld().RandomUnit();
}

void CI3DObjectFaces::Update() {
  IMissionWorld& world = MissionWorld();
  // A pause makes the step zero: flashes, expressions and animations freeze, while the hit point
  // and mana fractions are still read.
  const float t = world.IsClientPaused() ? 0.0f : GetTimeSeconds();
  CI3DFigure* marker = FigureAt(0);
  if (marker) marker->m_Visible = 0;
  const int32_t followed = world.GetFollowedKey();
  for (size_t b = 0; b < m_Faces.size(); ++b) {
    SFaceEntry& face = m_Faces[b];
    CUnit* unit = UnitOf(face);
    if (!unit) continue;
    const SMapObjectStats& s = unit->m_Stats;
    // A maximum of 0 gives an empty bar instead of a division by zero, and hit points below 0
    // count as 0.
    face.hitFraction = s.maxHitPoints > 0 ? float(std::max<int>(s.hitPoints, 0)) / float(s.maxHitPoints) : 0.0f;
    face.manaFraction = s.maxMana > 0 ? float(std::max<int>(s.mana, 0)) / float(s.maxMana) : 0.0f;
    const int32_t hitPoints = std::max<int32_t>(s.hitPoints, 0);
    if (hitPoints < face.lastHitPoints) {
      face.flash = 1.0f;
      face.lastHitPoints = hitPoints;
      face.expression = 2;
      face.expressionTime = 0;
    } else {
      face.flash = std::max(face.flash - t, 0.0f);
    }
    if (face.expression) {
      face.expressionTime += t;
      // Expression 1 holds for four seconds and the others for two, in unpaused time.
      if (face.expressionTime > (face.expression == 1 ? 4.0f : 2.0f)) face.expression = 0;
    }
    face.variant = face.expression ? face.expression : (s.maxMana == 0 || face.manaFraction < 0.25f ? 3 : 0);
    // A unit's build can change during the mission, and the head's name depends on it. The
    // picture's name doesn't, so that result is dropped and just the head figure is replaced.
    if (face.build != unit->GetVisual()[1]) {
      face.build = unit->GetVisual()[1];
      CString picture;
      FaceNamesOf(*unit, face.build, face.head, picture);
      if (CI3DFigure* head = FaceFigure(b, kHead)) ReplaceFigure(head, face.head.c_str());
    }
    // A chance of t/3 in each frame starts a glance about every three seconds on average, whatever
    // the frame rate. A running animation is not interrupted, and in a pause none begins.
    if (!face.animation && t > 0 && world.RandomUnit() < t / 3) {
      face.animation = 3;
      face.animationTime = 0;
      // Turn and nod each reach at most 7.5 degrees to either side.
      const float turn = (2 * world.RandomUnit() - 1) * kPi / 24;
      const float nod = (2 * world.RandomUnit() - 1) * kPi / 24;
      CQuaternion::Multiply(face.glanceTarget, QuaternionFromAxisAngle({0, 1, 0}, turn),
                            QuaternionFromAxisAngle({1, 0, 0}, nod));
      face.glanceSpeed = 1 + 2 * world.RandomUnit();
    }
    if (face.animation) {
      face.animationTime += t;
      const float pi = 3.1415927f;
      // Animation 1 lasts about 0.63 seconds and animation 2 about 1.26. A glance lasts 2 pi over
      // its speed, from about 6.3 seconds at speed 1 down to 2.1 at speed 3.
      const float end = face.animation == 1 ? pi / 5 : face.animation == 2 ? 2 * pi / 5 : 2 * pi / face.glanceSpeed;
      if (face.animationTime >= end) face.animation = 0;
    }
    ShowFace(b, t);
    if (marker && followed >= 0 && followed == face.unitKey) {
      marker->m_Visible = 1;
      // Centred over the face, at y 460.
      marker->SetScreenPosition(float(face.rect.left + face.rect.right) / 2, 510 - 60 + 10, 10);
    }
  }
}

int CI3DObjectFaces::ButtonAt(int x, int y) const {
  m_pOwner->ScreenToLayout(x, y);
  for (size_t i = 0; i < m_Faces.size(); ++i)
    if (m_Faces[i].rect.Holds(x, y)) return int(i);
  return -1;
}

void CI3DObjectFaces::OnLButtonDown(uint32_t, int x, int y) {
  const int index = ButtonAt(x, y);
  // In choice mode a click on a face names a player for a chat command instead of selecting the
  // unit. It acts on the press and captures nothing, so the release that follows is ignored
  // although the mode is already over. A press beside the faces leaves the mode on.
  if (m_pMission->m_ChoiceMode) {
    if (index < 0) return;
    const SFaceEntry& face = m_Faces[size_t(index)];
    IMissionWorld& world = MissionWorld();
    const int32_t player = face.otherPlayer ? face.playerId : world.PlayerIdOfUnit(face.unitKey);
    world.SendChatCommand(m_pMission->m_ChoiceMode == 1 ? 4 : 5, std::to_string(player));
    m_pMission->m_ChoiceMode = 0;
    m_Handled = 1;
    return;
  }
  if (index < 0) return;
  m_Handled = 1;
  // A press on another player's face is swallowed but not captured, so its release selects
  // nothing.
  if (!m_Faces[size_t(index)].otherPlayer) m_pOwner->m_pCaptured = this;
}

void CI3DObjectFaces::OnLButtonUp(uint32_t, int x, int y) {
  if (m_pMission->m_ChoiceMode || m_pOwner->m_pCaptured != this) return;
  m_pOwner->m_pCaptured = nullptr;
  m_Handled = 1;
  const int index = ButtonAt(x, y);
  if (index < 0) return;
  // Passed on as a click on the unit itself, so selecting or aiming an armed action at a face
  // follows the same path as in the world.
  if (CUnit* unit = UnitOf(m_Faces[size_t(index)])) m_pMission->OnWorldClick(unit, 0, 0);
}

void CI3DObjectFaces::OnMouseMove(uint32_t, int x, int y) {
  const int index = ButtonAt(x, y);
  if (index < 0) return;
  m_Handled = 1;
  if (m_pMission->m_ChoiceMode) {
    m_pOwner->Host().SetCursorShape(CI3DScreenMission::kCursorDefault);
    return;
  }
  if (CUnit* unit = UnitOf(m_Faces[size_t(index)])) m_pMission->OnHover(unit, 0, 0);
}

// --- side panels ---

int CI3DSidePanel::ButtonAt(int x, int y) const {
  m_pOwner->ScreenToLayout(x, y);
  // The button number is an index into the rectangles, so a derived panel has to keep its own
  // lists in the same order.
  for (size_t i = 0; i < m_ButtonRects.size(); ++i)
    if (m_ButtonRects[i].Holds(x, y)) return int(i);
  return -1;
}

CUnit* CI3DSidePanel::GetUnit() const {
  if (m_UnitKey < 0) return nullptr;
  for (CUnit* unit : m_pMission->m_PartyUnits)
    if (unit->GetKey() == m_UnitKey) return unit;
  return nullptr;
}

namespace {

const CSpell* CarriedSpell(const CItem* item) { return item ? item->m_Spell.Get() : nullptr; }

// The spell aims at one object rather than at a point.
bool AimsAtObject(const CSpell& spell) { return (spell.m_SpellFlags & CSpell::kAreaNoShow) != 0; }

// A spell cast at once: a hostile one on the nearest hostile unit, another on
// the caster; the sound tells whether it went.
void UseAtOnce(CI3DScreenMission& mission, CUnit& unit, const CSpell& spell, bool quickItem) {
  CMapObject* target = spell.IsTargetedKind() ? MissionWorld().FindNearestHostileUnit(&unit) : &unit;
  // The caster himself can't be null, so just a hostile spell with nobody to hit ends here.
  if (!target) {
    PlayInterfaceSound("buttons\\battle\\nomagic.wav", false);
    return;
  }
  if (AimsAtObject(spell)) {
    mission.UseOnTarget(target, quickItem, 0);
  } else {
    Vec3 point;
    target->GetPosition(point);
    mission.UseAtPoint(point, &unit, quickItem);
  }
  PlayInterfaceSound("buttons\\battle\\click.wav", false);
}

}  // namespace

CI3DObjectSkills::CI3DObjectSkills(CInterface3D* owner, CI3DScreenMission* mission) : CI3DSidePanel(owner, mission) {
  m_LayoutRect = {0, 250, 40, 510};
}

void CI3DObjectSkills::Select(int button) {
  // Buttons are numbered as in m_Values. Pressing the armed button again disarms it; m_Selected
  // isn't changed here, but read to recognise that case.
  if (button < 0 || size_t(button) >= m_Values.size()) return;
  PlayInterfaceSound("buttons\\battle\\click.wav", false);
  if (button == m_Selected) {
    m_pMission->ClearPendingAction();
    return;
  }
  const int32_t value = m_Values[size_t(button)];
  // Value 0 arms the science action; other values arm the follow action, which gets the value as
  // its last argument.
  m_pMission->SetPendingAction(value == 0 ? CI3DScreenMission::kActionScience : CI3DScreenMission::kActionFollow,
                               button, value);
}

CI3DObjectSpells::CI3DObjectSpells(CInterface3D* owner, CI3DScreenMission* mission) : CI3DSidePanel(owner, mission) {
  m_LayoutRect = {760, 190, 800, 510};
}

void CI3DObjectSpells::SetUnit(CUnit* unit) {
  m_UnitKey = unit ? unit->GetKey() : -1;
  m_Slots.clear();
  m_ButtonRects.clear();
  m_Selected = -1;
  DeleteButtons();
  if (m_Textures.empty()) ShareTextures({1});
  if (!unit) return;
  // Spells close up without gaps, and m_Slots leads back from button to slot: spells in slots 1
  // and 4 become buttons 0 and 1.
  for (int slot = 0; slot < 8; ++slot)
    if (unit->GetSpell(slot)) m_Slots.push_back(slot);
  // The newest button at the bottom, the first at the top; each button's
  // picture in the cell of its own number.
  const int32_t n = int32_t(m_Slots.size());
  for (int32_t i = 0; i < n; ++i) {
    // With three spells, button 0 is in row 2 and covers y 390 to 430, while button 2 is in row 0
    // and covers 470 to 510.
    const int32_t row = n - 1 - i;
    m_ButtonRects.push_back({760, 470 - 40 * row, 800, 510 - 40 * row});
    const CItem& spell = *unit->GetSpell(m_Slots[size_t(i)]);
    // Eight cells of 64 by 64 in two columns: button 5 uses the cell at 192, 64.
    const int32_t cellX = i < 4 ? 128 : 192, cellY = 64 * (i % 4);
    CopyPictureIntoTexture(this, m_Textures.empty() ? nullptr : m_Textures[0], spell.GetPictureName().c_str(), 64, 64,
                           64, 64, cellX, cellY);
    AddButtonFigure(spell.GetIconFigureName(), {0, 0, 1}, 780, float(490 - 40 * row), 40, m_ButtonRects.back(), cellX,
                    cellY);
    // The key belongs to the spell slot and not to the button, so it stays the same when other
    // slots are empty.
    SetButtonTip(size_t(i), SpellTip(spell), MissionKeys::kSpellFirst + m_Slots[size_t(i)]);
  }
}

int CI3DObjectSpells::ButtonOfSlot(int slot) const {
  for (size_t i = 0; i < m_Slots.size(); ++i)
    if (m_Slots[i] == slot) return int(i);
  return -1;
}

void CI3DObjectSpells::Select(int button) {
  if (button < 0 || size_t(button) >= m_Slots.size()) return;
  PlayInterfaceSound("buttons\\battle\\click.wav", false);
  if (button == m_Selected) {
    m_pMission->ClearPendingAction();
    return;
  }
  CUnit* unit = GetUnit();
  const CSpell* spell = unit ? CarriedSpell(unit->GetSpell(m_Slots[size_t(button)])) : nullptr;
  if (!spell) {
    // Nothing to arm: the button only takes the highlight from the last one.
    ClearHighlights();
    Highlight(button);
    return;
  }
  // Hands over the slot number. ButtonOfSlot leads back from it to the button.
  m_pMission->SetPendingAction(
      AimsAtObject(*spell) ? CI3DScreenMission::kActionSpellOnTarget : CI3DScreenMission::kActionSpellAtPoint,
      m_Slots[size_t(button)], -1);
}

void CI3DObjectSpells::CastNow(int button) {
  CUnit* unit = GetUnit();
  if (!unit || button < 0 || size_t(button) >= m_Slots.size()) return;
  const int slot = m_Slots[size_t(button)];
  // UseAtOnce passes no slot on, so the slot reaches the mission screen through this pending
  // action. It has to be set first, and it is cleared afterwards whether or not a target was
  // found.
  m_pMission->SetPendingAction(CI3DScreenMission::kActionSpellOnTarget, slot, -1);
  if (const CSpell* spell = CarriedSpell(unit->GetSpell(slot)))
    UseAtOnce(*m_pMission, *unit, *spell, false);
  else
    PlayInterfaceSound("buttons\\battle\\click.wav", false);
  m_pMission->ClearPendingAction();
}

void CI3DObjectSpells::OnButton(int button) {
  if (m_pOwner->m_LeftDoubleClick)
    CastNow(button);
  else
    Select(button);
}

CI3DObjectItems::CI3DObjectItems(CInterface3D* owner, CI3DScreenMission* mission) : CI3DSidePanel(owner, mission) {
  m_LayoutRect = {520, 500, 720, 600};
  // Places run from right to left: place 0 starts at x 670 and place 3 at 520, in the lower row.
  // Places 4 to 7 repeat this 50 units higher. The lower row holds quick items and the upper one
  // quest items.
  for (int k = 0; k < 8; ++k) {
    const int32_t left = 670 - 50 * (k % 4), top = k < 4 ? 550 : 500;
    m_ButtonRects.push_back({left, top, left + 50, top + 50});
  }
}

int CI3DObjectItems::ButtonAt(int x, int y) const {
  // A place without an item counts as no button, so a click there is not taken by the panel.
  const int hotspot = CI3DSidePanel::ButtonAt(x, y);
  return hotspot >= 0 && m_SlotMap[hotspot] >= 0 ? hotspot : -1;
}

void CI3DObjectItems::SetUnit(CUnit* unit) {
  m_UnitKey = unit ? unit->GetKey() : -1;
  m_Entries.clear();
  std::fill(std::begin(m_SlotMap), std::end(m_SlotMap), -1);
  m_Selected = -1;
  DeleteButtons();
  if (m_Textures.empty()) ShareTextures({0});
  if (!unit) return;
  // Entry k's picture in cell k; its figure at its hotspot.
  auto add = [this](const CItem& item, int hotspot, uint8_t quick) {
    const int32_t k = int32_t(m_Entries.size());
    const int32_t cellX = k < 4 ? 128 : 192, cellY = 64 * (k % 4);
    // The figure goes to the middle of its place: hotspot 5 is column 1 of the upper row, at 645,
    // 525. The entry number picks just the texture cell, since entries close up while places keep
    // their gaps.
    const int column = hotspot % 4;
    const float x = float(695 - 50 * column), y = hotspot < 4 ? 575.0f : 525.0f;
    CopyPictureIntoTexture(this, m_Textures.empty() ? nullptr : m_Textures[0], item.GetPictureName().c_str(), 64, 64,
                           64, 64, cellX, cellY);
    CI3DFigure* figure = AddButtonFigure(item.GetIconFigureName(), {1, 0, 0}, x, y, 20, {680, 560, 720, 600}, cellX,
                                         cellY, hotspot < 4 ? 0.55f : 0.85f, hotspot < 4 ? 0.65f : 1.0f);
    if (figure) figure->SetScreenPosition(x, y, 20);
    m_SlotMap[hotspot] = k;
    m_Entries.push_back({quick, item.GetKey(), figure});
  };
  for (int i = 0; i < 4; ++i) {
    const CItem* item = unit->GetQuickItem(i);
    // Unlike spells, a quick item stays at the place of its own slot, and an empty slot leaves a
    // gap.
    if (!item || item->m_Count <= 0) continue;
    add(*item, i, 1);
    SetButtonTip(size_t(i), QuickItemTip(*item), MissionKeys::kItemFirst + i);
  }
  IMissionWorld& world = MissionWorld();
  // Quest items come from the player's whole stock, so they are shown for his own hero and not for
  // other party units. The first four found fill the upper row.
  if (!world.IsOwnHero(unit)) return;
  std::vector<CItem*> items;
  world.GetPlayerItems(items);
  int taken = 0;
  for (CItem* item : items) {
    if (taken == 4) break;
    if (!dynamic_cast<CItemQuest*>(item)) continue;
    add(*item, 4 + taken, 0);
    CString title, description;
    world.DescribeItem(*item, title, description);
    SetButtonTip(size_t(4 + taken), description, 0);
    ++taken;
  }
}

void CI3DObjectItems::Select(int hotspot) {
  CUnit* unit = GetUnit();
  if (!unit || hotspot < 0 || hotspot > 3) return;
  const CItem* item = m_SlotMap[hotspot] >= 0 ? unit->GetQuickItem(hotspot) : nullptr;
  if (item) PlayInterfaceSound("buttons\\battle\\click.wav", false);
  // Disarms on a second click, and also when the place has no item to use.
  if (!item || hotspot == m_Selected) {
    m_pMission->ClearPendingAction();
    return;
  }
  const int32_t shape = item->GetShapeClass();
  // Items of other shape classes can't be armed; the action pending so far stays as it is.
  if (shape != 5 && shape != 8) return;
  const CSpell* spell = CarriedSpell(item);
  const int type = !spell                 ? CI3DScreenMission::kActionNone
                   : AimsAtObject(*spell) ? CI3DScreenMission::kActionItemOnTarget
                                          : CI3DScreenMission::kActionItemAtPoint;
  m_pMission->SetPendingAction(type, hotspot, -1);
}

void CI3DObjectItems::UseNow(int hotspot) {
  CUnit* unit = GetUnit();
  const CItem* item = unit && hotspot >= 0 && hotspot < 4 ? unit->GetQuickItem(hotspot) : nullptr;
  if (!item) return;
  // Set for the same reason as in CastNow: the quick slot is handed over this way. An item that
  // can't be cast makes just the click, and the action is cleared in any case.
  m_pMission->SetPendingAction(CI3DScreenMission::kActionItemOnTarget, hotspot, -1);
  const int32_t shape = item->GetShapeClass();
  const CSpell* spell = CarriedSpell(item);
  if ((shape == 5 || shape == 8) && spell)
    UseAtOnce(*m_pMission, *unit, *spell, true);
  else
    PlayInterfaceSound("buttons\\battle\\click.wav", false);
  m_pMission->ClearPendingAction();
}

void CI3DObjectItems::SelectQuestItem(int hotspot) {
  if (hotspot < 4 || hotspot > 7 || m_SlotMap[hotspot] < 0) return;
  PlayInterfaceSound("buttons\\battle\\click.wav", false);
  if (hotspot == m_Selected) {
    m_pMission->ClearPendingAction();
    return;
  }
  const SEntry& entry = m_Entries[size_t(m_SlotMap[hotspot])];
  // The entry holds the item's key and not a pointer, so the item is looked up in the player's
  // present stock. Its quest ids have to be in the mission's record before the action is armed
  // below.
  std::vector<CItem*> items;
  MissionWorld().GetPlayerItems(items);
  for (CItem* item : items)
    if (item->GetKey() == entry.itemId) {
      const SItemQuestIds ids = item->GetQuestIds();
      std::copy(std::begin(ids.values), std::end(ids.values), m_pMission->m_KeyRecord);
    }
  m_pMission->SetPendingAction(CI3DScreenMission::kActionUseKey, hotspot, entry.itemId);
}

void CI3DObjectItems::OnButton(int hotspot) {
  // Quest items are armed by single and double clicks alike; just the quick items can be used at
  // once.
  if (hotspot >= 4) {
    SelectQuestItem(hotspot);
  } else if (m_pOwner->m_LeftDoubleClick) {
    UseNow(hotspot);
  } else {
    Select(hotspot);
  }
}

// --- minimap ---

CI3DObjectMap::CI3DObjectMap(CInterface3D* owner, CI3DScreenMission* mission) : CI3DMissionPanel(owner, mission) {}

void CI3DObjectMap::Build(float zoom, int closed) {
  m_LayoutRect = {615, 0, 800, 165};
  float width = 0, height = 0;
  MissionWorld().GetZoneSize(width, height);
  // A missing zone, or one without a size, counts as 32 x 32.
  if (width <= 0 || height <= 0) width = height = 32;
  m_ZoneWidth = width;
  m_ZoneHeight = height;
  m_ZoneSize = std::max(width, height);
  // The zone's longer side fills the window, which runs from -1 to 1, at zoom 1.
  m_Scale = 2.0f / m_ZoneSize;
  // For zones of 20 units or more, the window then spans 20 zone units at full zoom, whatever the
  // zone's size: 100 units allow a zoom of 5. Smaller zones can't be zoomed.
  m_MaxZoom = std::max(0.05f * m_ZoneSize, 1.0f);
  m_Zoom = std::clamp(zoom, 1.0f, m_MaxZoom);
  m_SlideOffset = closed ? kSlideDistance : 0;
  m_SlideProgress = closed ? 1.0f : 0.0f;
  m_SlideDirection = closed ? 1.0f : -1.0f;
  m_Sliding = 1;
  // The map disc's outline: 16 points at 0.8 window units.
  m_Outline.clear();
  for (int i = 0; i < 16; ++i) {
    const float a = 2 * kPi * float(i) / 16;
    m_Outline.push_back({0.8f * std::cos(a), 0.8f * std::sin(a)});
  }
  m_Polygon = WindowPolygon();
  DeleteHotspots();
  // In the order of ButtonAt: the arrow, the map disc, the square around it, zoom in, zoom out,
  // north and the panel's body. The entries with 0 have no tip and keep the numbering.
  for (const auto& [tip, action] : {std::pair{10300, int(MissionKeys::kMinimap)},
                                    {0, 0},
                                    {0, 0},
                                    {10301, 0},
                                    {10302, 0},
                                    {10303, int(MissionKeys::kCameraNorth)},
                                    {0, 0}})
    AddButtonTip(tip, action);
  BuildFigures(MissionWorld().GetZoneMapPicture());
  CollectMarkers();
  BuildWindowFigures();
}

SMapPoint CI3DObjectMap::ScreenToZone(float wx, float wy, bool withZoom) const {
  // Window y counts downwards and zone y upwards, hence the minus below. With a zone of 100, zoom
  // 2 and the centre at 50, 50, one zone unit is 0.04 window units, so the window point 0.8, 0.8
  // is the zone point 70, 30.
  const float z = m_Scale * (withZoom ? m_Zoom : 1.0f);
  return {m_CentreX + wx / z, m_CentreY - wy / z};
}

std::vector<SMapPoint> CI3DObjectMap::ClipToZone(std::vector<SMapPoint> polygon, float width, float height) {
  // One edge of the zone after the other: a point is inside when `inside`
  // holds; a crossing edge gets the crossing point.
  auto clip = [&polygon](auto inside, auto cross) {
    std::vector<SMapPoint> out;
    for (size_t i = 0; i < polygon.size(); ++i) {
      const SMapPoint a = polygon[i], b = polygon[(i + 1) % polygon.size()];
      if (inside(a)) out.push_back(a);
      // The division in `cross` can't be by zero: it runs just when one end is inside and the
      // other outside, so they differ in that coordinate. The edge from -5, 10 to 5, 20 crosses x
      // = 0 at 0, 15. An empty polygon passes through unchanged.
      if (inside(a) != inside(b)) out.push_back(cross(a, b));
    }
    // Each cut works on the result of the one before, through the captured parameter.
    polygon = out;
  };
  auto atX = [](float x) {
    return [x](SMapPoint a, SMapPoint b) { return SMapPoint{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
  };
  auto atY = [](float y) {
    return [y](SMapPoint a, SMapPoint b) { return SMapPoint{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
  };
  clip([](SMapPoint p) { return p.x >= 0; }, atX(0));
  clip([](SMapPoint p) { return p.y >= 0; }, atY(0));
  clip([width](SMapPoint p) { return p.x <= width; }, atX(width));
  clip([height](SMapPoint p) { return p.y <= height; }, atY(height));
  return polygon;
}

std::vector<SMapPoint> CI3DObjectMap::WindowPolygon() const {
  std::vector<SMapPoint> zone;
  for (const SMapPoint& p : m_Outline) zone.push_back(ScreenToZone(p.x, p.y, true));
  return ClipToZone(zone, m_ZoneWidth, m_ZoneHeight);
}

CI3DObjectMap::EMarkerPlace CI3DObjectMap::PlaceMarker(SMapPoint zoomed, SMapPoint unzoomed) {
  // The limits are squared radii: 0.6 is about 0.77 of the window. A marker too far out for the
  // zoomed map falls back to its unzoomed position, and is hidden if that is too far out as well.
  if (zoomed.x * zoomed.x + zoomed.y * zoomed.y <= 0.6f) return kZoomed;
  if (unzoomed.x * unzoomed.x + unzoomed.y * unzoomed.y <= 0.68f && std::abs(unzoomed.x) <= 0.97f &&
      std::abs(unzoomed.y) <= 0.97f)
    return kUnzoomed;
  return kHidden;
}

// Units have a slightly smaller limit than markers, a radius of about 0.75, and no unzoomed
// fallback.
bool CI3DObjectMap::ShowsUnit(SMapPoint zoomed) { return zoomed.x * zoomed.x + zoomed.y * zoomed.y <= 0.56f; }

int CI3DObjectMap::UnitColour(bool partyUnit, bool hostile, int32_t unitId, const CString& zone) {
  // This one unit gets colour 2 in this zone even as a party member, so the test has to come
  // before the party's.
  if (unitId == 666666 && zone == "gz20g") return 2;
  if (partyUnit) return 0;
  return hostile ? 2 : 1;
}

void CI3DObjectMap::Update() {
  IMissionWorld& world = MissionWorld();
  const float t = GetTimeSeconds();
  // Holding a button multiplies or divides the zoom by 2.5 a second. The power of the time step
  // makes this independent of the frame rate: 1 becomes 2.5 after one second and 6.25 after two,
  // up to the limit.
  if (m_ZoomHeld == 1) m_Zoom = std::min(m_Zoom * std::pow(2.5f, t), m_MaxZoom);
  if (m_ZoomHeld == 2) m_Zoom = std::max(m_Zoom / std::pow(2.5f, t), 1.0f);
  world.GetCameraGround(m_CentreX, m_CentreY, m_HeadingX, m_HeadingY);
  // A heading this short has no usable direction, so north takes its place.
  if (m_HeadingX * m_HeadingX + m_HeadingY * m_HeadingY < 0.001f * 0.001f) {
    m_HeadingX = 0;
    m_HeadingY = 1;
  }
  // Depends on both zoom and centre, so it has to follow them and come before the markers and
  // window figures are rebuilt.
  m_Polygon = WindowPolygon();
  if (m_Sliding) {
    m_SlideProgress = std::clamp(m_SlideProgress + t * m_SlideDirection / 0.3f, 0.0f, 1.0f);
    const float p = m_SlideProgress;
    const float eased = p < 0.5f ? 2 * p * p : 1 - 2 * (1 - p) * (1 - p);
    m_SlideOffset = int(kSlideDistance * eased);
    if (m_SlideProgress <= 0 || m_SlideProgress >= 1) m_Sliding = 0;
    if (m_Figures.size() > size_t(kArrow)) {
      CI3DFigure* arrow = m_Figures[kArrow];
      // The arrow is left out of the slide and placed by hand, since it has to stay reachable when
      // the panel is closed.
      SlideFigures(float(m_SlideOffset), 0, arrow);
      arrow->PlaceOrientation(TurnAboutZ(m_SlideDirection > 0 ? kPi / 2 : -kPi / 2));
      arrow->SetScreenPosition(m_SlideDirection > 0 ? 713 : 850, 20, 8.106086f);
    }
  }
  CollectMarkers();
  BuildWindowFigures();
  m_pOwner->m_MissionPanelBytes[2] = m_SlideDirection > 0 ? 1 : 0;
  m_NorthHighlight = std::max(m_NorthHighlight - t, 0.0f);
  if (m_Figures.size() > size_t(kNorth)) {
    const float north = m_NorthHighlight > 0 ? 1.0f : 0.5f;
    m_Figures[kNorth]->SetColour(north, north, north);
    for (int b = 0; b < 2; ++b) {
      const float c = m_ZoomHeld == b + 1 ? 1.0f : 0.5f;
      m_Figures[size_t(kZoomIn + b)]->SetColour(c, c, c);
    }
  }
}

int CI3DObjectMap::ButtonAt(int x, int y) const {
  m_pOwner->ScreenToLayout(x, y);
  // The arrow is tested at its fixed place, before the shift is applied.
  if (SI3DRect{780, 0, 800, 30}.Holds(x, y)) return 0;
  const int32_t sx = x - m_SlideOffset;  // the rest slides right
  const float dx = float(sx - 700), dy = float(y - 80);
  // The disc lies inside the square tested next, so it has to come first. A click in it is read
  // with the zoom, one in the corners around it without.
  if (dx * dx + dy * dy < 65.0f * 65.0f) return 1;
  if (SI3DRect{620, 0, 780, 160}.Holds(sx, y)) return 2;
  if (SI3DRect{780, 100, 800, 130}.Holds(sx, y)) return 3;
  if (SI3DRect{780, 130, 800, 160}.Holds(sx, y)) return 4;
  if (SI3DRect{780, 70, 800, 100}.Holds(sx, y)) return 5;
  if (SI3DRect{615, 0, 800, 165}.Holds(sx, y)) return 6;
  return -1;
}

void CI3DObjectMap::OnLButtonDown(uint32_t keys, int x, int y) {
  CI3DMissionPanel::OnLButtonDown(keys, x, y);
  const int button = ButtonAt(x, y);
  if (button == 3 || button == 4) {
    PlayInterfaceSound("buttons\\battle\\click.wav", false);
    // Button 3 becomes 1, zooming in, and button 4 becomes 2, zooming out. Update does the zooming
    // while this is set.
    m_ZoomHeld = button - 2;
  }
}

void CI3DObjectMap::OnButton(int button) {
  // The release that ends a zoom is not a click too, even if the cursor has moved onto the map
  // meanwhile.
  if (m_ZoomHeld) {
    m_ZoomHeld = 0;
    return;
  }
  if (button == 0) ToggleSlide();
  if (button == 5) ResetNorth();
  if (button != 1 && button != 2) return;
  int x = m_UpX, y = m_UpY;
  m_pOwner->ScreenToLayout(x, y);
  // The release point in window units around the disc's centre at 700, 80, with the slide taken
  // off.
  const float wx = float(x - m_SlideOffset - 700) / kWindowRadius, wy = float(y - 80) / kWindowRadius;
  const SMapPoint zone = ScreenToZone(wx, wy, button == 1);
  // The window can show area beyond the zone's edge; a click there doesn't move the camera.
  if (zone.x > 0 && zone.y > 0 && zone.x < m_ZoneWidth && zone.y < m_ZoneHeight)
    MissionWorld().LookAtGround(zone.x, zone.y);
}

int CI3DObjectMap::OnMouseWheel(uint32_t, int delta, int x, int y) {
  const int button = ButtonAt(x, y);
  if (button < 0) return 1;
  m_Handled = 1;
  if (button == 0) m_Zoom = std::clamp(m_Zoom * std::pow(2.5f, float(delta) / 1200.0f), 1.0f, m_MaxZoom);
  return 1;
}

void CI3DObjectMap::ToggleSlide() { StartSlide(m_Sliding, m_SlideDirection); }

void CI3DObjectMap::ResetNorth() {
  PlayInterfaceSound("buttons\\battle\\click.wav", false);
  MissionWorld().SetCameraYaw(0);
  // Keeps the north button bright for half a second, counted down by Update.
  m_NorthHighlight = 0.5f;
}

// --- unit information ---

CI3DObjectInfo::CI3DObjectInfo(CInterface3D* owner, CI3DScreenMission* mission) : CI3DMissionPanel(owner, mission) {}

int CI3DObjectInfo::ButtonAt(int x, int y) const {
  m_pOwner->ScreenToLayout(x, y);
  if (SI3DRect{0, 0, 20, 30}.Holds(x, y)) return 0;
  // The page buttons stand 30 units apart from y 100: a click at y 165 is in the third, gives
  // button 3 and so page 2.
  const int32_t sx = x + m_SlideOffset;  // the panel slides left
  for (int i = 0; i < 4; ++i)
    if (SI3DRect{0, 100 + 30 * i, 20, 130 + 30 * i}.Holds(sx, y)) return 1 + i;
  if (SI3DRect{0, 0, 185, 225}.Holds(sx, y)) return 5;
  return -1;
}

void CI3DObjectInfo::OnButton(int button) {
  if (button == 0) {
    StartSlide(m_Sliding, m_SlideDirection);
  } else if (button >= 1 && button <= 4) {
    PlayInterfaceSound("buttons\\battle\\click.wav", false);
    m_Page = button - 1;
    Reposition();
  }
}

void CI3DObjectInfo::SelectPage(int page) {
  if (page < 0 || page > 3) return;
  // Works like the output panel's SelectPage: a closed panel opens at the page, an open one turns
  // to it, and the page already shown closes the panel.
  if (m_SlideDirection > 0) {
    m_Page = page;
    m_SlideDirection = -1;
    m_Sliding = 1;
    PlayInterfaceSound("buttons\\battle\\sling.wav", false);
  } else if (m_Page != page) {
    m_Page = page;
  } else {
    m_SlideDirection = 1;
    m_Sliding = 1;
    PlayInterfaceSound("buttons\\battle\\sling.wav", false);
  }
  Reposition();
}

void CI3DObjectInfo::SetUnit(CUnit* unit) { m_UnitKey = unit ? unit->GetKey() : -1; }
void CI3DObjectInfo::SetHoverUnit(CUnit* unit) { m_HoverKey = unit ? unit->GetKey() : -1; }

CUnit* CI3DObjectInfo::GetShownUnit() const {
  IMissionWorld& world = MissionWorld();
  // The unit under the cursor goes before the chosen one. If its key no longer leads to a unit,
  // the chosen one is shown.
  if (CUnit* hover = m_HoverKey >= 0 ? world.GetClientUnit(m_HoverKey) : nullptr) return hover;
  return m_UnitKey >= 0 ? world.GetClientUnit(m_UnitKey) : nullptr;
}

CString CI3DObjectInfo::ConsiderKey(int32_t difference) {
  // Texts exist for differences up to 25, so 30 gives "consider_more25", 0 gives "consider_more0"
  // and -3 gives "consider_less3". The negation below is done in 64 bits because the lowest 32-bit
  // number has no positive counterpart.
  if (difference >= 0) return "consider_more" + std::to_string(std::min(difference, 25));
  return "consider_less" + std::to_string(std::min(-int64_t(difference), int64_t(25)));
}

void CI3DObjectInfo::Update() {
  if (m_Sliding) {
    m_SlideProgress = std::clamp(m_SlideProgress + GetTimeSeconds() * m_SlideDirection / 0.3f, 0.0f, 1.0f);
    const float p = m_SlideProgress;
    const float eased = p < 0.5f ? 2 * p * p : 1 - 2 * (1 - p) * (1 - p);
    m_SlideOffset = int(kSlideDistance * eased);
    if (m_SlideProgress <= 0 || m_SlideProgress >= 1) m_Sliding = 0;
    Reposition();
  }
  if (m_HoverKey >= 0) {
    CUnit* hover = MissionWorld().GetClientUnit(m_HoverKey);
    // Forgetting the key of a dead or vanished unit brings the chosen unit back into the panel.
    if (!hover || hover->IsDead()) m_HoverKey = -1;
  }
  m_pOwner->m_MissionPanelBytes[0] = m_SlideDirection > 0 ? 1 : 0;
  m_pOwner->m_MissionPanelInts[0] = m_Page;
}
