/*
 * Shows the quests of one zone with the chosen quest's text, the zone's description and a map with
 * its entrances, and in travel mode sends the party through the entrance picked. Setup stores the
 * mode and start zone that CreateLayout reads, so it has to run first. CreateLayout builds the
 * fixed parts and ShowZone fills in the rest, on opening and again when the arrows change the
 * zone. Figures and hotspots form layers in their lists, fixed parts first, then entrances, then
 * quest places, and a layer is rebuilt by trimming the list back to where it began.
 */
#include "screens/ScreenObjectives.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/GlobalVarTable.h"
#include "foundation/Quaternion.h"
#include "foundation/StringUtils.h"
#include "foundation/TextReader.h"
#include "interface/I3DFigure.h"
#include "interface/I3DScrollBar.h"
#include "interface/I3DScrollText.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "platform/Text.h"
#include "render/DXDirect3D.h"
#include "render/Figure.h"
#include "rules/QuestDatabase.h"
#include "screens/ScreenSession.h"
#include "screens/TravelScreenUtil.h"
#include "world/ScenarioTable.h"

// The quest shown last, kept outside the screen so that a later opening can select it again.
// BuildQuestList clears it when the zone has no quests.
CString g_RememberedQuest;

namespace {

constexpr int32_t kTextureFormat = 3;
constexpr uint32_t kStateAlphaRef = 24;
constexpr uint32_t kPanelColour = 0xA0000000u;
constexpr uint32_t kRowMarkerColour = 0xC8A06800u;
constexpr uint32_t kTitleColour = 0x31B3FF, kBodyColour = 0xA7D7E4;
constexpr float kPi = 3.14159265358979323846f;
// The zone map: its middle and half its larger side in the layout.
constexpr float kMapX = 580, kMapY = 190, kMapHalf = 150;

constexpr const char* kOkSound = "buttons\\tutorial\\ok.wav";
constexpr const char* kCancelSound = "buttons\\messbox\\cancel.wav";
constexpr const char* kBoxOkSound = "buttons\\messbox\\ok.wav";
constexpr const char* kSelectSound = "buttons\\objectives\\select.wav";
constexpr const char* kEnterSound = "buttons\\objectives\\enter.wav";

// The first line of a named text; false when there is no such text.
bool FirstLineOf(const CString& name, CString& line) {
  CTextReader* texts = InterfaceTexts();
  if (!texts || !texts->OpenText(name.c_str())) return false;
  texts->ReadLine(line, 1);
  texts->CloseText();
  TrimRightChars(line, "\r\n");
  return true;
}

// Makes a six character colour code: byte 7, the letter C, three raw colour bytes and a space. The
// finished text is passed on through c_str(), so a component of 0 would read as the end of the
// text.
CString Colour(uint8_t r, uint8_t g, uint8_t b) {
  CString code;
  code += '\x07';
  code += 'C';
  code += char(r);
  code += char(g);
  code += char(b);
  code += ' ';
  return code;
}

CString Label(const char* key) {
  CString text;
  FindInterfaceText(key, text);
  return text;
}

}  // namespace

CI3DScreenObjectives::CI3DScreenObjectives(CInterface3D* owner) : CI3DScreen(owner) {}

// Keeps the pointer to the times, not a copy, so the map must outlive the screen's use of it. Its
// keys are exit indexes of the zone; a null map makes ShowZone judge the entrances by party
// variables instead.
void CI3DScreenObjectives::Setup(const char* zone, const std::map<int32_t, float>* times, int32_t travel,
                                 int32_t zoneList) {
  m_StartName = zone ? zone : "";
  m_EntranceTimes = times;
  m_TravelMode = travel;
  m_ZoneListMode = zoneList;
}

const char* CI3DScreenObjectives::GetTutorialName() { return m_TravelMode ? "quest_global_map" : "quest_mission"; }

void CI3DScreenObjectives::CreateLayout() {
  if (CDXDirect3D* device = m_pOwner->GetDevice()) {
    // The old value is kept for Close to put back; otherwise later drawing would go on with the
    // reference of 1 set here.
    m_SavedAlphaRef = device->GetRenderState(kStateAlphaRef);
    device->SetRenderState(kStateAlphaRef, 1);
  }
  m_StateLabels.clear();
  for (int i = 0; i < 3; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "obj_%d", i);
    m_StateLabels.push_back(Label(key));
  }

  m_pScrollText = static_cast<CI3DScrollText*>(AddChild(new CI3DScrollText(m_pOwner, "", 60, 190, 384, 510, 10.0f)));
  m_pScrollBar = static_cast<CI3DScrollBar*>(AddChild(new CI3DScrollBar(m_pOwner, 60, 30, 384, 150, 3.0f, 0, 1.0f)));

  m_pSaveload = AddTexture("saveload", kTextureFormat);
  m_pCross = AddTexture("cross", kTextureFormat);
  // Marks where the shared textures end. ShowZone removes the textures after this count, which
  // drops the former zone's map and leaves these two alone.
  m_OwnTextures = m_Textures.size();
  const int flags = CI3DSurface::kColorKey | CI3DSurface::kVisible;
  // Text is placed relative to the surface, not the layout: row 0 is drawn from y 13, which is 33
  // in the layout and so inside the row's 30 to 54.
  m_pListSurface = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{50, 20, 390, 160}, flags));
  m_pZoneSurface = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{410, 380, 750, 520}, flags));
  AddSurface(new CI3DSurface(m_pOwner, SI3DRect{280, 540, 520, 580}, flags));

  // With Cancel shown, the two buttons lie evenly about x 400, at 163 to 237 and 563 to 637.
  // Alone, OK sits in the middle at 363 to 437.
  const int okLeft = m_TravelMode ? 163 : 363;
  for (int i = 0; i < kOwnFigures; ++i) {
    m_Own[i] = AddFigure(nullptr);
    if (!m_Own[i]) return;  // nothing can be drawn; the screen stays empty
    m_Own[i]->m_pTexture = m_pSaveload;
  }
  auto frame = [](CI3DFigure* f, float l, float t, float r, float b) {
    f->BuildStrip(3, 100, l, t, r, b, 5, 2, 254, 180, 249);
  };
  m_Own[kOkFigure]->BuildQuad(3, 100, float(okLeft), 536, float(okLeft + 74), 584, 81, 2, 155, 50);
  m_Own[kCancelFigure]->BuildQuad(3, 100, 563, 536, 637, 584, 160, 2, 234, 50);
  m_Own[kCancelFigure]->m_Visible = m_TravelMode ? 1 : 0;
  // The quad is built for row 0, centred on (215, 42); DrawQuestList moves that centre to the
  // chosen row.
  m_Own[kRowMarker]->BuildQuad(3, 100, 60, 30, 370, 54, 0, 0, 0, 0);
  MakeUntextured(m_Own[kRowMarker], kRowMarkerColour);
  m_Own[kRowMarker]->m_Visible = 0;
  m_Own[kBottomPanel]->BuildQuad(15, 100, 285, 541, 515, 579, 0, 0, 0, 0);
  MakeUntextured(m_Own[kBottomPanel], kPanelColour);
  frame(m_Own[kBottomFrame], 280, 536, 520, 584);
  static const float kPanels[4][4] = {
      {50, 20, 390, 160}, {50, 180, 390, 520}, {410, 20, 750, 360}, {410, 380, 750, 520}};
  // Slots 6 to 9 take the panels and 10 to 13 their frames, each 5 units larger on every side. The
  // named figure slots must stay clear of these numbers, or one quad would replace another.
  for (int i = 0; i < 4; ++i) {
    const float* p = kPanels[i];
    m_Own[6 + i]->BuildQuad(15, 100, p[0], p[1], p[2], p[3], 0, 0, 0, 0);
    MakeUntextured(m_Own[6 + i], kPanelColour);
    frame(m_Own[10 + i], p[0] - 5, p[1] - 5, p[2] + 5, p[3] + 5);
  }
  m_Own[kPreviousZone]->BuildQuad(3, 100, 414, 384, 443, 404, 2, 114, 31, 134);
  m_Own[kNextZone]->BuildQuad(3, 100, 717, 384, 746, 404, 33, 114, 62, 134);
  // The arrows stay hidden unless BuildZoneList finds at least two zones to switch between.
  m_Own[kPreviousZone]->m_Visible = m_Own[kNextZone]->m_Visible = 0;
  for (int r = 0; r < kRows; ++r) {
    CI3DFigure* icon = m_Own[kFirstStateIcon + r];
    icon->BuildQuad(2.8f, 100, 62, float(31 + 24 * r), 79, float(53 + 24 * r), 4, 164, 72, 252);
    icon->m_pTexture = m_pCross;
    icon->m_Visible = 0;
  }

  // The order of adding fixes the hotspot numbers that OnLButtonDown compares: OK, Cancel,
  // previous, next, then the rows. Cancel is added outside travel mode too, so that the numbers
  // after it do not shift; its click is ignored there.
  CI3DHotspot* ok = AddHotspot();
  ok->SetRect(okLeft, 536, okLeft + 74, 584);
  ok->SetTooltipById(m_TravelMode ? 80100 : 80102);
  CI3DHotspot* cancel = AddHotspot();
  cancel->SetRect(563, 536, 637, 584);
  if (m_TravelMode) cancel->SetTooltipById(80101);
  AddHotspot()->SetRect(414, 384, 443, 404);
  AddHotspot()->SetRect(717, 384, 746, 404);
  for (int k = 0; k < kRows; ++k) {
    CI3DHotspot* row = AddHotspot();
    row->SetRect(60, 30 + 24 * k, 360, 54 + 24 * k);
    row->SetTooltipById(80111);
  }

  if (m_ZoneListMode) {
    BuildZoneList();
    // BuildZoneList has already asked for the screen to close in this case, so no zone is shown
    // and no tutorial started.
    if (m_ZoneList.empty()) return;
    ShowZone(m_ZoneList[size_t(m_ZoneIndex)].c_str());
  } else {
    ShowZone(m_StartName.c_str());
  }
  m_pOwner->ShowTutorialForScreen(false);
}

// Collects the zones that have a quest variable "q.ZONE.QUEST" equal to 1. Outside a network game
// a zone must also share the start zone's ostel. The screen asks to close when the start zone is
// unknown or nothing is found.
void CI3DScreenObjectives::BuildZoneList() {
  m_ZoneList.clear();
  m_ZoneIndex = 0;
  SScenarioZone* start = g_ScenarioTable.FindZone(m_StartName.c_str());
  if (!start) {
    m_pOwner->RequestPop(0);
    return;
  }
  const bool network = m_pOwner->Host().IsNetworkGame();
  CGlobalVarTable vars;
  ScreenSession().GetClientPartyVarsByPrefix("q.", vars);
  CString preferred;
  vars.ForEach([&](const CString& name, float value) {
    const CStringArray parts = SplitAtDots(name);
    // Three parts name a quest, as in "q.zone1.letter"; names with a fourth part belong to a
    // quest's sub-objectives and are passed over.
    if (parts.size() != 3) return;
    // Taken before the value is tested, so the zone of the last quest step is noted even when that
    // quest is no longer at 1.
    if (parts[2] == m_pOwner->m_LastQuestStep) preferred = parts[1];
    if (value != 1.0f) return;
    SScenarioZone* zone = g_ScenarioTable.FindZone(parts[1].c_str());
    if (!zone || (!network && !EqualNoCase(zone->ostel.c_str(), start->ostel.c_str()))) return;
    // A zone with several quests at 1 is entered once.
    if (std::find(m_ZoneList.begin(), m_ZoneList.end(), parts[1]) == m_ZoneList.end()) m_ZoneList.push_back(parts[1]);
  });
  // With no quest at 1 anywhere suitable, the zone of the last quest step is shown alone. It has
  // not been looked up yet; ShowZone closes the screen if the table lacks it.
  if (m_ZoneList.empty() && !preferred.empty()) m_ZoneList.push_back(preferred);
  if (m_ZoneList.empty()) {
    m_pOwner->RequestPop(0);
    return;
  }
  const auto at = std::find(m_ZoneList.begin(), m_ZoneList.end(), preferred);
  // The preferred zone may be missing from the list, for example when it lies on another ostel;
  // the index then stays at 0.
  if (!preferred.empty() && at != m_ZoneList.end()) m_ZoneIndex = int32_t(at - m_ZoneList.begin());
  if (m_ZoneList.size() >= 2) {
    m_Own[kPreviousZone]->m_Visible = m_Own[kNextZone]->m_Visible = 1;
    m_Hotspots[kPreviousSpot]->SetTooltipById(80200);
    m_Hotspots[kNextSpot]->SetTooltipById(80201);
  }
}

void CI3DScreenObjectives::Close() {
  if (CDXDirect3D* device = m_pOwner->GetDevice()) device->SetRenderState(kStateAlphaRef, m_SavedAlphaRef);
}

// Removes from the back, so the indexes below count keep their meaning for m_Own, the entrances
// and the recorded layer ends.
void CI3DScreenObjectives::TrimFigures(size_t count) {
  while (m_Figures.size() > count) RemoveFigureAt(int(m_Figures.size()) - 1);
}

void CI3DScreenObjectives::TrimHotspots(size_t count) {
  while (m_Hotspots.size() > count) RemoveHotspot(int(m_Hotspots.size()) - 1);
}

// Turns a zone position into a layout point, with the larger side spanning 300 units and y
// flipped, since zone y grows upwards. In a zone of 64 by 64, (64, 64) gives x = 32 / 64 * 300 +
// 580 = 730 and y = 190 - 150 = 40, the top right corner. ShowZone keeps m_MapM at 32 or more, so
// the divisor is not zero.
void CI3DScreenObjectives::MapPoint(float zx, float zy, float& x, float& y) const {
  x = (zx - m_MapW / 2) / m_MapM * 300 + kMapX;
  y = kMapY - (zy - m_MapH / 2) / m_MapM * 300;
}

void CI3DScreenObjectives::ShowZone(const char* name) {
  // CreateLayout fills m_Own in order and stops at the first figure it cannot make, so a last
  // entry that is set means the others are set too.
  if (!m_Own[kOwnFigures - 1]) return;
  m_ZoneName = name ? name : "";
  TrimFigures(kOwnFigures);
  TrimHotspots(kOwnHotspots);
  while (m_Textures.size() > m_OwnTextures) RemoveTexture(int(m_Textures.size()) - 1);
  m_Entrances.clear();
  m_QuestPlaces.clear();
  m_SelectedEntrance = -1;
  // The layer ends are reset together with the trimming, so they still agree with the lists if the
  // zone is not found and the method returns early.
  m_EntranceFiguresEnd = kOwnFigures;
  m_EntranceHotspotsEnd = kOwnHotspots;

  SScenarioZone* zone = g_ScenarioTable.FindZone(m_ZoneName.c_str());
  if (!zone) {
    m_pOwner->RequestPop(0);
    return;
  }

  // A zone without a size has nothing to scale by: its map is one cell.
  const float w = float(std::max(zone->mapsX, 0)), h = float(std::max(zone->mapsY, 0));
  // Scales the larger side to the full map square. A zone of 2 by 1 maps gives b = 0.5 and a quad
  // of 300 by 150; the texture rows then run from 128 to 256, because the picture fills its square
  // from the bottom left.
  const float b = 1.0f / std::max({w, h, 1.0f});
  CTexture* map = zone->mapsA.empty() ? nullptr : AddTexture(zone->mapsA.c_str(), kTextureFormat);
  CI3DFigure* mapFigure = m_Own[kMapFigure];
  mapFigure->BuildQuad(10, 100, kMapX - kMapHalf * b * w, kMapY - kMapHalf * b * h, kMapX + kMapHalf * b * w,
                       kMapY + kMapHalf * b * h, 0, int32_t((1 - b * h) * 256), int32_t(b * w * 256), 256);
  // Assigned even when null, because the texture of the former zone was removed above and the
  // figure must not keep pointing to it.
  mapFigure->m_pTexture = map;
  // One map cell measures 32 zone units on a side.
  m_MapW = 32 * w;
  m_MapH = 32 * h;
  m_MapM = std::max({m_MapW, m_MapH, 32.0f});

  bool anyTimed = false;
  float best = 0;
  for (size_t i = 0; i < zone->exits.size(); ++i) {
    const SZoneExit& exit = zone->exits[i];
    if (exit.targetZone == "none") continue;
    SEntranceDesc entry;
    // Exits to "none" are skipped, so the place in m_Entrances can differ from the exit's index.
    // If exit 0 is skipped, entry 0 holds index 1. Selection works with the place, Travel passes
    // on the index.
    entry.index = int32_t(i);
    // With route times, an exit is available when it has a time, and the quickest is selected
    // beforehand; on a tie the earlier one stays.
    if (m_EntranceTimes) {
      const auto found = m_EntranceTimes->find(int32_t(i));
      if (found != m_EntranceTimes->end()) {
        entry.time = found->second;
        entry.available = 1;
        if (!anyTimed || entry.time < best) {
          best = entry.time;
          m_SelectedEntrance = int32_t(m_Entrances.size());
        }
        anyTimed = true;
      }
    } else {
      // Without route times nothing is selected beforehand, and an entrance counts as unavailable
      // exactly when the variable of the zone behind it is 1.
      entry.available = ScreenSession().GetPartyVar(("z." + exit.targetZone).c_str()) != 1.0f;
    }
    entry.centreX = (exit.deployArea[0] + exit.deployArea[2]) / 2;
    entry.centreY = (exit.deployArea[1] + exit.deployArea[3]) / 2;
    MapPoint(entry.centreX, entry.centreY, entry.x, entry.y);
    m_Entrances.push_back(entry);
  }

  for (const SEntranceDesc& entry : m_Entrances) {
    CI3DFigure* marker = AddFigure(nullptr);
    // Stopping here leaves out the hotspot as well, so entrance figures and hotspots stay paired
    // one to one.
    if (!marker) break;
    marker->m_pTexture = m_pSaveload;
    const float x = entry.x, y = entry.y;
    marker->BuildTriangle(5, 100, x, y, x - 10, y + 20, x + 10, y + 20, 240, 226, 227, 254, 253, 254);
    // Read from the fresh marker as the normal size; SelectEntrance scales from this value, so
    // repeated selection does not make a marker grow.
    m_MarkerScale = marker->GetScale();
    // The offset from the middle as a share of the map size; the larger of u and v decides which
    // edge the entrance belongs to. With u = 0.4 and v = 0.1 it is the right edge: the arrow turns
    // a quarter and the hotspot moves 10 units right, to x - 5 up to x + 25.
    const float u = m_MapW > 0 ? (entry.centreX - m_MapW / 2) / m_MapW : 0;
    const float v = m_MapH > 0 ? (entry.centreY - m_MapH / 2) / m_MapH : 0;
    float turn = 0, dx = 0, dy = 0;
    if (std::fabs(v) < std::fabs(u)) {
      turn = u > 0 ? -kPi / 2 : kPi / 2;
      dx = u > 0 ? 10.0f : -10.0f;
    } else {
      turn = v > 0 ? kPi : 0;
      dy = v > 0 ? -10.0f : 10.0f;
    }
    if (turn != 0) marker->PlaceOrientation(CQuaternion(turn, Vec3{0, 0, 1}));
    CI3DHotspot* spot = AddHotspot();
    spot->SetRect(SaturatedInt(x - 15 + dx), SaturatedInt(y - 15 + dy), SaturatedInt(x + 15 + dx),
                  SaturatedInt(y + 15 + dy));
    spot->SetTooltipById(80110);
  }
  // Both ends must be recorded before BuildQuestList runs, because it leads to ShowQuest, which
  // trims to them and adds the quest place markers behind.
  m_EntranceFiguresEnd = m_Figures.size();
  m_EntranceHotspotsEnd = m_Hotspots.size();

  // Runs even with -1, which gives the markers their unselected look and hides the bottom panel.
  SelectEntrance(m_SelectedEntrance);
  if (m_TravelMode && !anyTimed) {
    m_Own[kOkFigure]->m_Visible = 0;
    m_Hotspots[kOkSpot]->SetTooltipById(0);
  }

  BuildQuestList();

  if (m_pZoneSurface) {
    // Cleared before the text is looked for, so a zone without one does not keep the former zone's
    // description.
    m_pZoneSurface->Clear();
    CTextReader* texts = InterfaceTexts();
    if (texts && texts->OpenText(("zone " + m_ZoneName).c_str())) {
      CString title, body;
      texts->ReadLine(title, 1);
      texts->ReadBlock(body, 0);
      texts->CloseText();
      TrimRightChars(title, "\r\n");
      m_pZoneSurface->DrawText(title.c_str(), {0, 5, 340, 25}, 1, kTitleColour, plat::kTextCenter, true);
      m_pZoneSurface->DrawText(body.c_str(), {10, 25, 330, 140}, 1, kBodyColour, 17, true);
    }
  }
}

void CI3DScreenObjectives::SelectEntrance(int32_t i) {
  // Entrance j is drawn by figure kOwnFigures + j. The second bound is needed because ShowZone may
  // have stopped before making a marker for each entrance.
  for (size_t j = 0; j < m_Entrances.size() && kOwnFigures + j < m_Figures.size(); ++j) {
    CI3DFigure* marker = m_Figures[kOwnFigures + j];
    if (int32_t(j) == i) {
      marker->SetScale(1.2f * m_MarkerScale);
      marker->m_TextureOffset[0] = 0;
      // Restarting the clock begins the blink at full strength, since cos(0) gives 0.4 + 0.6 = 1.
      m_BlinkClock = 0;
    } else {
      marker->SetScale(m_MarkerScale);
      marker->m_TextureOffset[0] = m_Entrances[j].available ? 0.0f : kUnavailableOffset;
    }
  }
  m_SelectedEntrance = i;
  if (m_Own[kBottomPanel]) m_Own[kBottomPanel]->m_Visible = 0;
  if (m_Own[kBottomFrame]) m_Own[kBottomFrame]->m_Visible = 0;
}

void CI3DScreenObjectives::Travel() {
  // The flag lets one journey start per screen, so a second key press or click cannot add the
  // travel time twice.
  if (m_Travelling || m_SelectedEntrance < 0 || size_t(m_SelectedEntrance) >= m_Entrances.size()) return;
  const SEntranceDesc& entry = m_Entrances[size_t(m_SelectedEntrance)];
  m_Travelling = 1;
  ScreenSession().AddTravelTime(entry.time);
  ScreenSession().TravelToZone(m_ZoneName.c_str(), entry.index);
}

void CI3DScreenObjectives::Update() {
  CI3DScreen::Update();
  int position = 0;
  // Scrolling moves the window over the list and leaves the current quest alone; once that quest
  // is out of view, no row is marked.
  if (m_pScrollBar && m_pScrollBar->GetChangedPosition(position)) {
    m_ListOffset = position;
    DrawQuestList();
  }
  Blink();
}

void CI3DScreenObjectives::Blink() {
  m_BlinkClock += GetTimeSeconds();
  const float t = m_BlinkClock;
  // The alpha for entrances not selected swings between about 51 and 204, while c, for the
  // selected one and the quest places, swings twice as fast between about 51 and 255. Both go into
  // the top byte of the colour.
  const uint32_t a = uint32_t(int32_t((std::cos(2.5f * t) * 0.3f + 0.5f) * 255));
  const uint32_t c = uint32_t(int32_t((std::cos(5.0f * t) * 0.4f + 0.6f) * 255));
  for (size_t j = kOwnFigures; j < m_Figures.size(); ++j) {
    CI3DFigure* figure = m_Figures[j];
    figure->m_Flags |= CFigure::kUnlit;
    if (j >= m_EntranceFiguresEnd)
      figure->m_UnlitDiffuse = (c << 24) | 0xFF0000u;
    else if (int32_t(j - kOwnFigures) == m_SelectedEntrance)
      figure->m_UnlitDiffuse = (c << 24) | 0xFFFFFFu;
    else
      figure->m_UnlitDiffuse = (a << 24) | 0xC8C8C8u;
  }
}

void CI3DScreenObjectives::MoveQuest(int32_t delta) {
  PlayInterfaceSound(kSelectSound, false);
  if (m_QuestNames.empty()) return;
  // May leave the range of the list, as a page up from the second quest does; SelectQuest clamps
  // it.
  m_CurrentQuest += delta;
  SelectQuest();
}

void CI3DScreenObjectives::OnKeyDown(int key, int repeat, int flags) {
  CI3DScreen::OnKeyDown(key, repeat, flags);
  if (m_Handled) return;
  // Set in advance and taken back by the default case, so that an unknown key can still be tested
  // against the key action below.
  m_Handled = 1;
  switch (key) {
    case 13:
      PlayInterfaceSound(kOkSound, false);
      if (m_TravelMode)
        Travel();
      else
        m_pOwner->RequestPop(0);
      return;
    case 27:
      PlayInterfaceSound(m_TravelMode ? kCancelSound : kOkSound, false);
      m_pOwner->RequestPop(0);
      return;
    case 33: MoveQuest(-kRows); return;
    case 34: MoveQuest(kRows); return;
    case 38: MoveQuest(-1); return;
    case 40: MoveQuest(1); return;
    default: m_Handled = 0; break;
  }
  if (m_pOwner->Host().KeyAction(flags & 0x1FF) == kObjectivesAction && !m_TravelMode) {
    PlayInterfaceSound(kBoxOkSound, false);
    m_pOwner->RequestPop(0);
    m_Handled = 1;
  }
}

void CI3DScreenObjectives::OnLButtonDown(uint32_t keys, int x, int y) {
  CI3DScreen::OnLButtonDown(keys, x, y);
  const int spot = HotspotAt(x, y);
  if (spot < 0) return;
  if (spot == kOkSpot) {
    PlayInterfaceSound(kOkSound, false);
    if (m_TravelMode)
      Travel();
    else
      m_pOwner->RequestPop(0);
  } else if (spot == kCancelSpot) {
    if (!m_TravelMode) return;
    PlayInterfaceSound(kCancelSound, false);
    m_pOwner->RequestPop(0);
  } else if (spot == kPreviousSpot || spot == kNextSpot) {
    const int32_t n = int32_t(m_ZoneList.size());
    if (!m_ZoneListMode || n < 2) return;
    // Going back adds n - 1 rather than subtracting 1, which keeps the remainder from turning
    // negative: with three zones, index 0 goes to (0 + 2) % 3 = 2.
    m_ZoneIndex = (m_ZoneIndex + (spot == kNextSpot ? 1 : n - 1)) % n;
    ShowZone(m_ZoneList[size_t(m_ZoneIndex)].c_str());
  } else if (spot < kOwnHotspots) {
    // Rows count from the scroll offset, so the second row at offset 3 is quest 4. An empty row
    // falls outside the list and is ignored.
    const int32_t quest = m_ListOffset + spot - kFirstRowSpot;
    if (quest < 0 || quest >= int32_t(m_QuestNames.size())) return;
    PlayInterfaceSound(kSelectSound, false);
    m_CurrentQuest = quest;
    // The clicked row is already in view, so the list is redrawn without the scrolling that
    // SelectQuest does.
    DrawQuestList();
    ShowQuest();
  } else if (size_t(spot) < m_EntranceHotspotsEnd) {
    // Entrance hotspots follow the fixed ones in the order of m_Entrances. Quest place hotspots
    // come after them and have no click action.
    const size_t entrance = size_t(spot - kOwnHotspots);
    if (m_TravelMode && m_Entrances[entrance].available) {
      PlayInterfaceSound(kEnterSound, false);
      SelectEntrance(int32_t(entrance));
    } else {
      PlayInterfaceSound(kCancelSound, false);
    }
  }
}

// ---------------------------------------------------------------------------
// The quest list

bool CI3DScreenObjectives::QuestOrder(const CString& a, const CString& b) {
  const SQuestRecord* qa = g_QuestDatabase.FindQuest(a.c_str());
  const SQuestRecord* qb = g_QuestDatabase.FindQuest(b.c_str());
  // Quests without a record sort before those with one, and two such quests count as equal;
  // std::sort needs this consistent order.
  if (!qa || !qb) return !qa && qb;
  // Higher order values come first. The comparison is unsigned, so a negative value counts as a
  // very large one and leads the list.
  return uint32_t(qb->order) < uint32_t(qa->order);
}

void CI3DScreenObjectives::BuildQuestList() {
  m_QuestNames.clear();
  // Forgets the index shown for the former zone; if the new index were the same, ShowQuest would
  // otherwise return without loading the new quest.
  m_ShownQuest = -1;
  // With its dot, so that "zone1" does not take the quests of "zone12".
  CGlobalVarTable vars;
  ScreenSession().GetClientPartyVarsByPrefix(("q." + m_ZoneName + ".").c_str(), vars);
  CStringArray quests;
  vars.ForEach([&](const CString& name, float value) {
    const CStringArray parts = SplitAtDots(name);
    if (value != 0 && parts.size() == 3) quests.push_back(parts[2]);
  });
  std::sort(quests.begin(), quests.end(), QuestOrder);
  m_QuestNames = quests;

  // The zone list follows the last quest step, other openings return to the quest shown last. If
  // the wanted quest is not in this zone, the first one is taken.
  const CString& wanted = m_ZoneListMode ? m_pOwner->m_LastQuestStep : g_RememberedQuest;
  const auto at = std::find(m_QuestNames.begin(), m_QuestNames.end(), wanted);
  m_CurrentQuest = at == m_QuestNames.end() ? 0 : int32_t(at - m_QuestNames.begin());
  if (m_QuestNames.empty()) {
    m_CurrentQuest = -1;
    g_RememberedQuest.clear();
  } else {
    g_RememberedQuest = m_QuestNames[size_t(m_CurrentQuest)];
  }
  const int32_t count = int32_t(m_QuestNames.size());
  m_ListOffset = 0;
  if (m_pScrollBar) {
    m_pScrollBar->SetRange(count < 6 ? 0 : count - kRows);
    m_pScrollBar->SetPosition(0);
    int ignored = 0;
    // Takes up the change made by SetPosition, so that Update does not treat it as scrolling by
    // the player.
    m_pScrollBar->GetChangedPosition(ignored);
  }
  SelectQuest();
  // SelectQuest returns at once on an empty list, so the rows of the former zone have to be
  // cleared here.
  if (m_QuestNames.empty()) DrawQuestList();
}

// Clamps the current quest and scrolls just far enough to show it: at offset 0, quest kRows is one
// past the last visible row and moves the offset to 1.
void CI3DScreenObjectives::SelectQuest() {
  const int32_t count = int32_t(m_QuestNames.size());
  if (count == 0) return;
  m_CurrentQuest = std::clamp(m_CurrentQuest, 0, count - 1);
  if (m_CurrentQuest >= m_ListOffset + kRows)
    m_ListOffset = m_CurrentQuest - (kRows - 1);
  else if (m_CurrentQuest < m_ListOffset)
    m_ListOffset = m_CurrentQuest;
  if (m_pScrollBar) {
    m_pScrollBar->SetPosition(m_ListOffset);
    int ignored = 0;
    m_pScrollBar->GetChangedPosition(ignored);
  }
  DrawQuestList();
  ShowQuest();
}

void CI3DScreenObjectives::DrawQuestList() {
  if (!m_Own[kOwnFigures - 1]) return;
  m_Own[kRowMarker]->m_Visible = 0;
  for (int r = 0; r < kRows; ++r) m_Own[kFirstStateIcon + r]->m_Visible = 0;
  if (m_pListSurface) m_pListSurface->Clear();
  for (int r = 0; r < kRows && m_ListOffset + r < int32_t(m_QuestNames.size()); ++r) {
    const CString& quest = m_QuestNames[size_t(m_ListOffset + r)];
    CI3DFigure* icon = m_Own[kFirstStateIcon + r];
    icon->m_Visible = 1;
    CString title;
    // A quest without a text is listed under its internal name.
    if (!FirstLineOf("quest " + quest, title)) title = quest;
    // The values match those in ShowQuest, where 2 is labelled completed and 3 failed; a quest in
    // another state gets no icon.
    const int state = SaturatedInt(ScreenSession().GetPartyVar(("q." + m_ZoneName + "." + quest).c_str()));
    if (state == 2)
      icon->m_TextureOffset[0] = kCompletedIconOffset;
    else if (state == 3)
      icon->m_TextureOffset[0] = 0;
    else
      icon->m_Visible = 0;
    if (m_ListOffset + r == m_CurrentQuest) {
      // Row 2 puts the centre at 42 + 48 = 90, so the marker covers 78 to 102, the same span as
      // that row's hotspot.
      m_Own[kRowMarker]->SetScreenPosition(215, float(42 + 24 * r), 3);
      m_Own[kRowMarker]->m_Visible = 1;
    }
    if (m_pListSurface)
      m_pListSurface->DrawText(title.c_str(), {36, 13 + 24 * r, 320, 34 + 24 * r}, 1, kBodyColour, 0, true);
  }
}

void CI3DScreenObjectives::ShowQuest() {
  // Redrawing the same quest would reset the text and rebuild its markers for nothing.
  if (m_CurrentQuest == m_ShownQuest) return;
  m_ShownQuest = m_CurrentQuest;
  m_Description.clear();
  if (m_pScrollText) m_pScrollText->SetText("");
  if (m_CurrentQuest < 0 || m_CurrentQuest >= int32_t(m_QuestNames.size())) return;
  const CString quest = m_QuestNames[size_t(m_CurrentQuest)];
  g_RememberedQuest = quest;

  const CString completed = Label("obj_completed"), failed = Label("obj_failed");
  const CString costExp = Label("obj_cost_exp"), costMoney = Label("obj_cost_money");
  CTextReader* texts = InterfaceTexts();
  if (texts && texts->OpenText(("quest " + quest).c_str())) {
    const CString plain = Colour(0xE4, 0xD7, 0xA7);
    CString block;
    texts->ReadBlock(block, 1);
    CString text = plain + block + "\n ";
    if (const SQuestRecord* record = g_QuestDatabase.FindQuest(quest.c_str())) {
      text += Colour(0xFF, 0xFF, 0xFF);
      char line[512];
      if (record->exp > 0) {
        std::snprintf(line, sizeof line, "%s %d\n ", costExp.c_str(), int(SaturatedInt(record->exp)));
        text += line;
      }
      if (record->money > 0) {
        std::snprintf(line, sizeof line, "%s %d\n ", costMoney.c_str(), int(SaturatedInt(record->money)));
        text += line;
      }
    }
    CStringArray head;
    while (texts->FindLine(nullptr)) {
      texts->ReadLineFields(head, 1);
      if (head.size() < 2) continue;
      // The heading of the next quest ends this one's sub-objectives.
      if (head[0] == "#quest") break;
      if (head[0] != "#subobj") continue;
      const int state =
          SaturatedInt(ScreenSession().GetPartyVar(("q." + m_ZoneName + "." + quest + "." + head[1]).c_str()));
      // A sub-objective whose variable is 0 is left out, so the player does not read of it yet.
      if (state == 0) continue;
      CString title;
      texts->ReadLine(title, 1);
      TrimRightChars(title, "\r\n");
      text += Colour(0xFF, 0xB3, 0x31) + title + " ";
      if (state == 2) text += Colour(0x74, 0xDC, 0x01) + completed;
      if (state == 3) text += Colour(0xFF, 0x60, 0x48) + failed;
      texts->ReadBlock(block, 1);
      text += "\n \n " + plain + block + "\n \n ";
    }
    texts->CloseText();
    m_Description = text;
    if (m_pScrollText) m_pScrollText->SetText(m_Description.c_str());
  }

  if (!g_ScenarioTable.FindZone(m_ZoneName.c_str())) return;
  LoadQuestPlaces(quest.c_str());
  // Drops the markers of the quest shown before and keeps the fixed parts and entrances in front
  // of them.
  TrimFigures(m_EntranceFiguresEnd);
  TrimHotspots(m_EntranceHotspotsEnd);
  for (const auto& place : m_QuestPlaces) {
    float x = 0, y = 0;
    MapPoint(place.first, place.second, x, y);
    CI3DFigure* marker = AddFigure(nullptr);
    if (!marker) break;
    marker->BuildQuad(5, 100, x - 10, y - 10, x + 10, y + 10, 0, 0, 128, 128);
    marker->m_pTexture = m_pCross;
    marker->m_Colour[0] = 1;
    marker->m_Colour[1] = marker->m_Colour[2] = 0;
    CI3DHotspot* spot = AddHotspot();
    spot->SetRect(SaturatedInt(x - 10), SaturatedInt(y - 10), SaturatedInt(x + 10), SaturatedInt(y + 10));
    spot->SetTooltipById(80112);
  }
}

// Fills the places as x, y pairs in zone units, from the quest record in a network game and from
// map.txt otherwise. Without a record or an entry the list stays empty and no marker is drawn.
void CI3DScreenObjectives::LoadQuestPlaces(const char* quest) {
  m_QuestPlaces.clear();
  if (!quest) return;
  if (m_pOwner->Host().IsNetworkGame()) {
    if (const SQuestRecord* record = g_QuestDatabase.FindQuest(quest))
      for (size_t i = 0; i + 1 < record->questPlaces.size(); i += 2)
        m_QuestPlaces.emplace_back(record->questPlaces[i], record->questPlaces[i + 1]);
    return;
  }
  CTextReader* texts = InterfaceTexts();
  if (!texts || !texts->OpenText("map.txt")) return;
  // The search key is put in lower case as a whole, quest name included.
  CString key = CString("#quest ") + quest;
  if (texts->FindLine(LowerAscii(key).c_str()) && texts->SkipComments() && texts->SkipComments()) {
    CStringArray fields;
    texts->ReadLineFields(fields, 0);
    // A last number without a partner is ignored: "10 20 30" gives the one place (10, 20). A field
    // that is no number reads as 0.
    for (size_t i = 0; i + 1 < fields.size(); i += 2)
      m_QuestPlaces.emplace_back(float(std::atof(fields[i].c_str())), float(std::atof(fields[i + 1].c_str())));
  }
  texts->CloseText();
}
