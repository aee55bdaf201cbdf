/*
 * Draws the party's region as a tilted 3D map that can be turned, and starts travel, a zone's
 * objectives or the camp from clicks. CreateLayout builds parallel lists of zones, quests and
 * towns with their figures, from party variables and "map.txt". Update places the figures and,
 * after a turn ends, has the zones drawn in grey codes, which ZoneAt later reads to find the zone
 * under the pointer. A changed angle therefore needs RebuildOrientation, PlaceMapFigures and, at
 * the end of the turn, m_RegionDirty. FindRoute searches the scenario table's exits and leaves its
 * results in m_RouteTimes.
 */
#include "screens/ScreenGlobalMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/CloudsGenerator.h"
#include "foundation/FatalError.h"
#include "foundation/GameSettings.h"
#include "foundation/GlobalVarTable.h"
#include "foundation/LogChannels.h"
#include "foundation/StringUtils.h"
#include "foundation/TextReader.h"
#include "interface/I3DCursor.h"
#include "interface/I3DFigure.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "platform/Display.h"
#include "platform/Text.h"
#include "render/DXDirect3D.h"
#include "render/DXDirectDrawSurface.h"
#include "render/Figure.h"
#include "render/PixelFormat.h"
#include "render/Texture.h"
#include "screens/EscapeMenu.h"
#include "screens/ScreenObjectives.h"
#include "screens/ScreenSession.h"
#include "screens/TravelScreenUtil.h"
#include "world/ScenarioTable.h"

// Can be replaced at run time. OnKeyDown accepts both a null pointer here and a null screen
// returned from the call, and then opens no menu.
CI3DScreen* (*g_MakeEscapeMenu)(CInterface3D* owner) = [](CInterface3D* owner) -> CI3DScreen* {
  return new CI3DScreenEscapeMenu(owner);
};

namespace {

constexpr int32_t kTextureFormat = 3;
constexpr int32_t kCloudFormat = 33;  // 16-bit 4-4-4-4
constexpr int kCloudSide = 256;
constexpr float kPi = 3.14159265358979323846f;
// 144 degrees about the x axis. The tilt is fixed; only the turn about z changes.
constexpr float kTilt = 0.8f * kPi;
constexpr uint32_t kPanelColour = 0xA0000000u;
constexpr uint32_t kTextColour = 0xA7D7E4;
constexpr uint32_t kCloudColours[3] = {0x649B00E1u, 0x6E9B007Du, 0xB9690AC3u};
// Offsets along the map's own z axis. They go through MapToView like every marker, so the layers
// tilt and turn with the map.
constexpr float kCloudHeights[3] = {-0.5f, 0.7f, 2.0f};
constexpr float kCloudOffsetsV[3] = {0.3f, 0.6f, 0.0f};
// In texture widths a second: a layer repeats after 100, 60 and 30 seconds.
constexpr float kCloudSpeeds[3] = {0.01f, 0.016666668f, 0.033333335f};
constexpr uint32_t kShadeFlat = 1, kShadeGouraud = 2;
constexpr int kCursorTurning = 22;

constexpr const char* kWindSound = "buttons\\globalmap\\wind.wav";
constexpr const char* kMoveSound = "buttons\\globalmap\\move.wav";
constexpr const char* kTransitSound = "buttons\\globalmap\\transit.wav";
constexpr const char* kOkSound = "buttons\\globalmap\\ok.wav";
constexpr const char* kZoneSound = "buttons\\globalmap\\zone.wav";

CString Caption(const CString& key) {
  CString text;
  FindInterfaceText(key.c_str(), text);
  return text;
}

// Up to three numbers of a line's fields from `first` on; missing ones are 0.
void ThreeNumbers(const CStringArray& fields, size_t first, float out[3]) {
  // A field that holds no number also gives 0, as atof does, so a damaged line yields a usable
  // position.
  for (size_t i = 0; i < 3; ++i)
    out[i] = first + i < fields.size() ? float(std::atof(fields[first + i].c_str())) : 0.0f;
}

// The "#position" of a zone's section of "map.txt": its numbers stand on the
// directive's own line or, like every other directive's, on the next one.
void ReadZonePosition(const CString& zone, float out[3]) {
  CTextReader* texts = InterfaceTexts();
  // When the text cannot be opened, `out` keeps what the caller had in it.
  if (!texts || !texts->OpenText("map.txt")) return;
  CStringArray fields;
  if (texts->FindLine(LowerAscii("#zone " + zone).c_str()) && texts->FindLine("#position")) {
    texts->ReadLineFields(fields, 0);
    // The first field is the directive itself, so more than one field means the numbers share its
    // line: "#position 1 2 0" splits into four fields and the numbers start at field 1. A lone
    // "#position" sends the reading on to the next line that is no comment, where they start at
    // field 0.
    if (fields.size() > 1) {
      ThreeNumbers(fields, 1, out);
    } else if (texts->SkipComments()) {
      texts->ReadLineFields(fields, 0);
      ThreeNumbers(fields, 0, out);
    }
  }
  // Reached whether or not the zone was found, so that every successful OpenText is paired with a
  // close.
  texts->CloseText();
}

// The three numbers on the line after a quest's "#quest" entry.
void ReadQuestPosition(const CString& quest, float out[3]) {
  CTextReader* texts = InterfaceTexts();
  if (!texts || !texts->OpenText("map.txt")) return;
  CStringArray fields;
  if (texts->FindLine(LowerAscii("#quest " + quest).c_str()) && texts->SkipComments()) {
    texts->ReadLineFields(fields, 0);
    ThreeNumbers(fields, 0, out);
  }
  texts->CloseText();
}

void SetColour(CI3DFigure* figure, float r, float g, float b) {
  // A figure list may hold null where a name was empty, so callers pass their entries on
  // unchecked.
  if (!figure) return;
  figure->m_Colour[0] = r;
  figure->m_Colour[1] = g;
  figure->m_Colour[2] = b;
}

}  // namespace

CI3DScreenGlobalMap::CI3DScreenGlobalMap(CInterface3D* owner) : CI3DScreen(owner) {}

CI3DScreenGlobalMap::~CI3DScreenGlobalMap() = default;

// Depends on m_NoCamp, which CreateLayout reads from the party's variables before it asks for the
// tutorial.
const char* CI3DScreenGlobalMap::GetTutorialName() { return m_NoCamp == 1 ? "global_map_nocamp" : "global_map"; }

// The map has no state of its own worth keeping, but the word gives the save an interface block,
// and CreateLayout takes the presence of that block as the sign of a loaded game.
void CI3DScreenGlobalMap::SaveState() { ScreenSession().WriteInterfaceWord(0); }

// Builds the rotation afresh from m_TurnAngle instead of adding small turns to the old one, so
// rounding errors do not pile up. The figures keep their old placement until PlaceMapFigures runs.
void CI3DScreenGlobalMap::RebuildOrientation() {
  CQuaternion q(m_TurnAngle, Vec3{0, 0, 1});
  q.MultiplyInPlace(CQuaternion(kTilt, Vec3{1, 0, 0}));
  const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  // A quaternion and its negative are the same rotation; the sign is chosen so that w is not
  // negative. Dividing by the length keeps the rotation from scaling the map.
  const float sign = q.w < 0 ? -1.0f : 1.0f;
  m_Orientation = CQuaternion(sign * q.w / length, sign * q.x / length, sign * q.y / length, sign * q.z / length);
}

// Turns a map point about the map's origin and moves it to the view centre. The y term reverses
// the projection that PlaceMapFigures applies for the hotspots, so the two have to change
// together.
Vec3 CI3DScreenGlobalMap::MapToView(const float p[3]) const {
  // The view-space point of layout (400, 280) at depth 10.
  const float depth = 10.0f;
  const Vec3 centre{0.0f, (280 * CI3DFigure::kLayoutUnit - 0.75f) * CI3DFigure::kHalfWidth * depth, depth};
  Vec3 turned{0, 0, 0};
  m_Orientation.Rotate(turned, Vec3{p[0], p[1], p[2]});
  return Vec3{centre.x + turned.x, centre.y + turned.y, centre.z + turned.z};
}

void CI3DScreenGlobalMap::ReadPositions(const SScenarioZone& partyZone) {
  ReadZonePosition(partyZone.name, m_PartyPosition);
}

void CI3DScreenGlobalMap::CreateLayout() {
  // A game loaded into the map brings its interface block; that arrival is
  // no fresh one, and neither is the way back from the camp.
  const bool loaded = ScreenSession().TakeInterfaceBlock();
  m_AutosavePending = !loaded && ScreenSession().GetPreviousScreenId() != 5;

  SScenarioZone* partyZone = g_ScenarioTable.FindZone(ScreenSession().GetPartyZone().c_str());
  SScenarioOstel* ostel = partyZone ? g_ScenarioTable.FindOstel(partyZone->ostel.c_str()) : nullptr;
  if (!ostel) {
    // The party's zone comes from a save or a host: without it there is no
    // map to show, and the screen stays empty rather than ending the game.
    LogChannel(kLogEvent) << "Global map: no ostel for the party's zone \"" << ScreenSession().GetPartyZone() << "\""
                          << std::endl;
    // Nothing has been added at this point, neither hotspots nor a region picture. Update and
    // OnMouseMove therefore test m_Hotspots before placing figures, and ZoneAt answers -1 for an
    // empty picture.
    return;
  }
  const CString ostelName = ostel->name;
  m_OstelCaption = Caption("ostel " + ostelName);
  ReadPositions(*partyZone);

  m_pMapTexture = AddTexture((ostelName + "Map").c_str(), kTextureFormat);
  m_pSysTexture = AddTexture((ostelName + "Sys").c_str(), kTextureFormat);
  m_pGreyTexture = AddTexture((ostelName + "MapG").c_str(), kTextureFormat);
  m_pSaveload = AddTexture("saveload", kTextureFormat);
  m_pCloudTexture = CreateTexture(kCloudSide, kCloudSide, kCloudFormat);
  m_TurnAngle = 0;
  RebuildOrientation();

  // Gives null for an empty name. Callers still push that null, since the figure lists share their
  // indexes with m_Zones, m_Quests and m_Bases.
  auto named = [&](const CString& name, CTexture* texture) {
    CI3DFigure* figure = name.empty() ? nullptr : AddFigure(name.c_str());
    if (figure) figure->m_pTexture = texture;
    return figure;
  };
  m_pPartyMarker = named(ostel->strings[0], m_pSysTexture);
  m_pMarkerBase = named(ostel->strings[1], m_pSysTexture);
  if (m_pMarkerBase) m_pMarkerBase->SetScale(0.8f);
  m_pOstelModel = named(ostel->strings[3], m_pGreyTexture);

  // Zones.
  for (int32_t index : ostel->zones) {
    // Zones skipped here take no slot, so a position in m_Zones is not the zone's index in the
    // scenario table. From here on the screen's own index is the one used for picking, quests and
    // towns.
    if (index < 0 || size_t(index) >= g_ScenarioTable.m_Zones.size()) continue;
    const SScenarioZone& zone = g_ScenarioTable.m_Zones[size_t(index)];
    if (zone.kind != SScenarioZone::kGame || zone.figure.empty()) continue;
    SGlobalMapZone entry;
    // The state decides the look and the use of a zone: 0 is grey and cannot be clicked, 2 is
    // drawn at half brightness, and other values are drawn in full. FindRoute reads the variable
    // again through MayCross.
    entry.state = SaturatedInt(ScreenSession().GetPartyVar(("z." + zone.name).c_str()));
    entry.name = zone.name;
    entry.caption = Caption("zone " + zone.name);
    m_Zones.push_back(entry);
    m_ZoneFigures.push_back(named(zone.figure, m_pMapTexture));
  }
  m_ZoneCount = int32_t(m_Zones.size());
  // The surplus zones are still drawn and coloured; they are only left out of the region picture,
  // so the pointer does not find them.
  if (m_ZoneCount > kMaxPickedZones)
    LogChannel(kLogEvent) << "Global map: " << m_ZoneCount - kMaxPickedZones << " zones of " << ostelName << " beyond "
                          << kMaxPickedZones << " cannot be picked" << std::endl;

  // Open quests.
  for (int32_t z = 0; z < m_ZoneCount; ++z) {
    // With its dot, so that "zone1" does not take the quests of "zone12".
    CGlobalVarTable vars;
    ScreenSession().GetClientPartyVarsByPrefix(("q." + m_Zones[size_t(z)].name + ".").c_str(), vars);
    vars.ForEach([&](const CString& name, float value) {
      // The names have the form "q.<zone>.<quest>", hence three parts with the quest last. Only a
      // value of exactly 1 counts as open.
      const CStringArray parts = SplitAtDots(name);
      if (value != 1.0f || parts.size() != 3) return;
      SGlobalMapObj quest;
      quest.zone = z;
      quest.quest = parts[2];
      quest.caption = Caption("quest " + parts[2]);
      ReadQuestPosition(parts[2], quest.position);
      m_Quests.push_back(quest);
      CI3DFigure* figure = named(ostel->strings[2], m_pSysTexture);
      if (figure) figure->SetScale(0.3f);
      SetColour(figure, 1, 1, 1);
      // Pushed even when null, because PlaceMapFigures walks m_Quests and m_QuestFigures with one
      // index.
      m_QuestFigures.push_back(figure);
    });
  }
  m_QuestCount = int32_t(m_Quests.size());

  // Towns the party may travel to.
  for (int32_t z = 0; z < m_ZoneCount; ++z) {
    const SScenarioZone* zone = g_ScenarioTable.FindZone(m_Zones[size_t(z)].name.c_str());
    if (!zone) continue;
    for (const SZoneExit& exit : zone->exits) {
      const SScenarioZone* target = g_ScenarioTable.FindZone(exit.targetZone.c_str());
      if (!target || target->kind != SScenarioZone::kBrief || target->figure.empty()) continue;
      // A town is listed only when its own variable is exactly 2, a stricter test than MayCross,
      // which lets routes run through a kBrief zone for any value but 0.
      if (ScreenSession().GetPartyVar(("z." + target->name).c_str()) != 2.0f) continue;
      SGlobalMapBase base;
      base.zone = z;
      base.name = target->name;
      base.caption = Caption("zone " + target->name);
      ReadZonePosition(target->name, base.position);
      // The size before the push is the index the new entry will get. Only a zone in state 2 is
      // linked to a town, and with several such exits the last one stays.
      if (m_Zones[size_t(z)].state == 2) m_Zones[size_t(z)].base = int32_t(m_Bases.size());
      // Entries are made for each exit, not for each town, so a town that two zones lead to is
      // listed twice, each time with its own zone.
      m_Bases.push_back(base);
      CI3DFigure* figure = named(target->figure, m_pSysTexture);
      if (figure) figure->SetScale(0.3f);
      SetColour(figure, 1, 1, 1);
      m_BaseFigures.push_back(figure);
    }
  }
  m_BaseCount = int32_t(m_Bases.size());
  m_MarkerTotal = m_ZoneCount + m_QuestCount + m_BaseCount;

  // Cloud layers, mirrored over the whole layout.
  for (int i = 0; i < 3; ++i) {
    CI3DFigure* layer = AddFigure(nullptr);
    m_pCloudLayers[i] = layer;
    if (!layer) continue;
    // The three layers share one texture. This one runs through it the other way up, so that it
    // does not show the same pattern as the layers above it.
    if (i == 0)
      layer->BuildQuad(25, 100, 700, 0, 100, 600, 0, 256, 256, 0);
    else
      layer->BuildQuad(25, 100, 700, 0, 100, 600, 0, 0, 256, 256);
    layer->m_pTexture = m_pCloudTexture;
    layer->m_Flags |= CFigure::kUnlit;
    layer->m_UnlitDiffuse = kCloudColours[i];
    layer->m_TextureOffset[1] = kCloudOffsetsV[i];
  }
  // Stays hidden until DrawRegionPicture shows it at the end of its pass.
  if (m_pCloudLayers[2]) m_pCloudLayers[2]->m_Visible = 0;
  m_Region.assign(size_t(kRegionWidth) * kRegionHeight, 0);

  // The description panel, built on hover.
  m_pDescBack = AddFigure(nullptr);
  if (m_pDescBack) {
    MakeUntextured(m_pDescBack, kPanelColour);
    m_pDescBack->m_Visible = 0;
  }
  m_pDescFrame = AddFigure(nullptr);
  if (m_pDescFrame) {
    m_pDescFrame->m_pTexture = m_pSaveload;
    m_pDescFrame->m_Visible = 0;
  }
  m_pDescSurface = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{400, 20, 780, 300}, CI3DSurface::kColorKey));
  m_pDescSurface->SetVisible(false, false);

  // The date panel.
  if (CI3DFigure* back = AddFigure(nullptr)) {
    back->BuildQuad(3, 100, 20, 20, 170, 70, 0, 0, 0, 0);
    MakeUntextured(back, kPanelColour);
  }
  if (CI3DFigure* frame = AddFigure(nullptr)) {
    frame->m_pTexture = m_pSaveload;
    frame->BuildStrip(3, 100, 15, 15, 175, 75, 5, 2, 254, 180, 249);
  }
  m_pDateSurface =
      AddSurface(new CI3DSurface(m_pOwner, SI3DRect{20, 20, 170, 70}, CI3DSurface::kColorKey | CI3DSurface::kVisible));
  {
    // The variable counts hours. A value of 26.5 gives 1590 minutes, shown as day 2, 2:30, since
    // days count from 1. The clamp keeps a negative time from giving a negative day or minute.
    const int32_t minutes = std::max(SaturatedInt(ScreenSession().GetPartyVar("gtime") * 60.0f), 0);
    char date[256];
    std::snprintf(date, sizeof date, "%s  %d,  %d:%02d", Caption("save_day").c_str(), minutes / 1440 + 1,
                  minutes % 1440 / 60, minutes % 60);
    m_DateText = date;
    const uint32_t format = plat::kTextCenter | plat::kTextVCenter | plat::kTextSingleLine;
    m_pDateSurface->DrawText(m_OstelCaption.c_str(), {0, 5, 150, 25}, 2, kTextColour, format, true);
    m_pDateSurface->DrawText(m_DateText.c_str(), {0, 25, 150, 45}, 2, kTextColour, format, true);
  }

  // Buttons.
  m_NoCamp = ScreenSession().GetPartyVar("i.nocamp") == 1.0f ? 1 : 0;
  m_pCampButton = AddFigure(nullptr);
  if (m_pCampButton) {
    m_pCampButton->m_pTexture = m_pSaveload;
    m_pCampButton->BuildQuad(3, 100, 15, 525, 107, 585, 2, 151, 94, 211);
    m_pCampButton->m_Visible = m_NoCamp ? 0 : 1;
  }
  if (CI3DFigure* left = AddFigure(nullptr)) {
    left->m_pTexture = m_pSaveload;
    left->BuildQuad(3, 100, 689, 537, 737, 585, 81, 55, 129, 103);
  }
  if (CI3DFigure* right = AddFigure(nullptr)) {
    right->m_pTexture = m_pSaveload;
    right->BuildQuad(3, 100, 737, 537, 785, 585, 134, 55, 182, 103);
  }
  // The order of the hotspots is their meaning in OnLButtonDown: 0 is the right arrow, 1 the left
  // arrow, 2 the camp, and the towns follow from kFirstBaseSpot. The camp's spot is added even
  // when its button is hidden, so that the towns' numbers do not shift.
  CI3DHotspot* spot = AddHotspot();
  spot->SetRect(737, 537, 785, 585);
  spot->SetTooltipById(90102);
  spot = AddHotspot();
  spot->SetRect(689, 537, 737, 585);
  spot->SetTooltipById(90101);
  spot = AddHotspot();
  spot->SetRect(15, 525, 107, 585);
  spot->SetTooltipById(90100);
  // These have no rectangle yet. PlaceMapFigures sets them from the towns' positions, so it has to
  // run after all of them exist.
  for (int32_t b = 0; b < m_BaseCount; ++b) AddHotspot();
  PlaceMapFigures();

  if (EqualNoCase(ostelName.c_str(), "raruv")) {
    m_Highlight[0] = 0.37109375f;
    m_Highlight[1] = 0.5078125f;
    m_Highlight[2] = 0.625f;
  } else if (EqualNoCase(ostelName.c_str(), "vaziveduz")) {
    m_Highlight[0] = 0.390625f;
    m_Highlight[1] = 0.1953125f;
    m_Highlight[2] = 0.0859375f;
  }
  // On this map zones and towns act as one: HoverColouring lights both, and pointing at or
  // clicking a linked zone counts as its town.
  m_ZoneBaseLinks = EqualNoCase(ostelName.c_str(), "zediv") ? 1 : 0;

  HoverColouring(-1, -1);
  m_Dragging = 0;
  ScreenSession().SetWeather(0, 0.0f);
  ScreenSession().StopMusicNow();

  m_pClouds = std::make_unique<CCloudsGenerator>(kCloudSide);
  m_pClouds->SetColorTable(119, 248, 2.0f);
  m_pClouds->Prime();
  ScreenSession().SetClearColour(kClearColour);

  m_RegionDirty = 1;
  // Run here once so that the region picture exists before the first mouse message. It draws a
  // whole frame, so the figures, the clouds and m_Region must be ready by now.
  Update();
  // A looping sound; its handle is kept because Close has to stop it.
  m_WindSound = PlayInterfaceSound(kWindSound, true);

  // Presented first: the back buffer holds the zones' grey codes of the
  // region picture, which the save's picture must not show.
  if (m_AutosavePending && g_GameSettings.m_Autosave) ScreenSession().SaveToFolder("saveb", true);
  m_AutosavePending = 0;
  m_pOwner->ShowTutorialForScreen(false);
}

// Places everything that depends on the angle except the party's marker, which moves by itself and
// is placed in Update. Needs one hotspot for each town, which is why callers first check that the
// layout was built.
void CI3DScreenGlobalMap::PlaceMapFigures() {
  const float origin[3] = {0, 0, 0};
  const Vec3 centre = MapToView(origin);
  auto place = [&](CI3DFigure* figure, const float p[3]) {
    if (figure) figure->Place(MapToView(p), m_Orientation);
  };
  place(m_pMarkerBase, m_PartyPosition);
  if (m_pOstelModel) m_pOstelModel->Place(centre, m_Orientation);
  for (CI3DFigure* figure : m_ZoneFigures)
    if (figure) figure->Place(centre, m_Orientation);
  for (size_t i = 0; i < 3; ++i) {
    const float p[3] = {0, 0, kCloudHeights[i]};
    place(m_pCloudLayers[i], p);
  }
  for (size_t i = 0; i < m_Quests.size(); ++i) place(m_QuestFigures[i], m_Quests[i].position);
  for (size_t i = 0; i < m_Bases.size(); ++i) {
    place(m_BaseFigures[i], m_Bases[i].position);
    // The hotspot follows the marker's point on the screen.
    const Vec3 at = MapToView(m_Bases[i].position);
    // The inverse of the layout projection: dividing by depth and kHalfWidth gives -1 to 1 across
    // the 800 units of width. A town at the map's origin lands on (400, 280) and gets the
    // rectangle 380, 255 to 420, 290, which reaches further up than down.
    const float x = (at.x / at.z / CI3DFigure::kHalfWidth + 1.0f) * 400.0f;
    const float y = at.y / at.z / CI3DFigure::kHalfWidth * 400.0f + 300.0f;
    m_Hotspots[size_t(kFirstBaseSpot) + i]->SetRect(SaturatedInt(x - 20), SaturatedInt(y - 25), SaturatedInt(x + 20),
                                                    SaturatedInt(y + 10));
  }
}

// Sets the colours of all zones and towns anew, so no earlier highlight has to be remembered. An
// index of -1 highlights nothing in its list.
void CI3DScreenGlobalMap::HoverColouring(int z, int b) {
  if (m_ZoneBaseLinks) {
    if (b >= 0 && b < m_BaseCount) z = m_Bases[size_t(b)].zone;
    if (z >= 0 && z < m_ZoneCount && m_Zones[size_t(z)].base >= 0) b = m_Zones[size_t(z)].base;
  }
  for (int32_t i = 0; i < m_ZoneCount; ++i) {
    CI3DFigure* figure = m_ZoneFigures[size_t(i)];
    if (!figure) continue;
    const bool hovered = i == z;
    // State 2 halves both colours, so a hovered zone still looks darker than an equally hovered
    // zone of another state. State 0 ignores the pointer.
    switch (m_Zones[size_t(i)].state) {
      case 0:
        figure->m_pTexture = m_pGreyTexture;
        SetColour(figure, 1, 1, 1);
        break;
      case 2:
        figure->m_pTexture = m_pMapTexture;
        if (hovered)
          SetColour(figure, m_Highlight[0] / 2, m_Highlight[1] / 2, m_Highlight[2] / 2);
        else
          SetColour(figure, 0.5f, 0.5f, 0.5f);
        break;
      default:
        figure->m_pTexture = m_pMapTexture;
        if (hovered)
          SetColour(figure, m_Highlight[0], m_Highlight[1], m_Highlight[2]);
        else
          SetColour(figure, 1, 1, 1);
        break;
    }
    // Undoes the flag that DrawRegionPicture sets to draw a zone in its grey code; with it left
    // on, the zone would keep that flat colour.
    figure->m_Flags &= ~CFigure::kUnlit;
  }
  for (int32_t i = 0; i < m_BaseCount; ++i) {
    if (i == b)
      SetColour(m_BaseFigures[size_t(i)], m_Highlight[0], m_Highlight[1], m_Highlight[2]);
    else
      SetColour(m_BaseFigures[size_t(i)], 1, 1, 1);
  }
}

int CI3DScreenGlobalMap::ZoneAt(int layoutX, int layoutY) const {
  // One cell of the picture covers 2 by 2 layout units, so layout (401, 281) reads cell (200,
  // 140).
  const int x = layoutX / 2, y = layoutY / 2;
  if (x < 0 || y < 0 || x >= kRegionWidth || y >= kRegionHeight || m_Region.empty()) return -1;
  const uint8_t c = m_Region[size_t(y) * kRegionWidth + size_t(x)];
  // The upper four bits hold the zone's index plus one. A code of 40 gives 40 / 16 - 1 = 1, the
  // second zone, while the black background has no upper bits and gives -1. The result may still
  // lie beyond m_ZoneCount, which callers check.
  return (c & 0xF0) ? c / 16 - 1 : -1;
}

// Renders one frame with only the zones visible, each in a flat grey, and copies the back buffer
// into m_Region. Everything it changes for that frame, in figures, surfaces and device states, has
// to be put back before the next normal frame.
void CI3DScreenGlobalMap::DrawRegionPicture() {
  CDXDirect3D* device = m_pOwner->GetDevice();
  if (!device || m_ZoneCount == 0) return;
  // Only the zones are drawn, each in its grey code.
  std::vector<std::pair<CI3DFigure*, int32_t>> hidden;
  auto hide = [&](CI3DFigure* figure) {
    if (!figure) return;
    // The old visibility is kept with the figure, since some figures were hidden already and must
    // stay so.
    hidden.emplace_back(figure, figure->m_Visible);
    figure->m_Visible = 0;
  };
  std::vector<CI3DFigure*> zones(m_ZoneFigures.begin(), m_ZoneFigures.end());
  for (CI3DFigure* figure : m_Figures)
    if (std::find(zones.begin(), zones.end(), figure) == zones.end()) hide(figure);
  std::vector<CTexture*> textures;
  for (int32_t i = 0; i < m_ZoneCount; ++i) {
    CI3DFigure* figure = m_ZoneFigures[size_t(i)];
    if (!figure) continue;
    // Holds entries only for figures that are not null. The loop at the end skips the same nulls,
    // which keeps its own counter in step.
    textures.push_back(figure->m_pTexture);
    if (i >= kMaxPickedZones) {
      hide(figure);
      continue;
    }
    figure->m_pTexture = nullptr;
    figure->m_Flags |= CFigure::kUnlit;
    // Zone 0 gets 24, zone 1 gets 40 and so on. Each code sits in the middle of its band of 16, so
    // a back buffer with fewer bits a channel may round it without changing the zone. The
    // fifteenth zone's 248 is the last code that fits a byte. Full alpha keeps the blending set in
    // Draw from mixing it with the background.
    figure->m_UnlitDiffuse = 0xFF000000u + uint32_t(24 + 16 * i) * 0x010101u;
  }
  if (m_pDateSurface) m_pDateSurface->SetVisible(false, false);
  if (m_pDescSurface) m_pDescSurface->SetVisible(false, false);

  // The greys must come back exact: the screen's Draw turns off what could
  // blend or shade them once the frame has set its states.
  ScreenSession().SetClearColour(0xFF000000u);
  m_InRegionPass = 1;
  // Leads to this screen's Draw, which sees m_InRegionPass, stores the fog and antialias states
  // and switches them off. The lines below restore those two from the stored values and set
  // shading and dithering to fixed ones.
  m_pOwner->Host().PresentFrame(false, false);
  m_InRegionPass = 0;
  ScreenSession().SetClearColour(kClearColour);
  device->SetRenderState(plat::kRsShadeMode, kShadeGouraud);
  device->SetRenderState(plat::kRsDitherEnable, 1);
  device->SetRenderState(plat::kRsFogEnable, m_PassSavedFog);
  device->SetRenderState(plat::kRsAntialias, m_PassSavedAntialias);

  if (m_pDateSurface) m_pDateSurface->SetVisible(true, false);
  for (auto& [figure, visible] : hidden) figure->m_Visible = visible;
  // Comes after the loop, which would bring the panel back if it was open before the pass. The
  // text surface stays hidden too, until the next mouse move shows the description again.
  if (m_pDescBack) m_pDescBack->m_Visible = 0;
  if (m_pDescFrame) m_pDescFrame->m_Visible = 0;
  if (m_pCampButton && m_NoCamp) m_pCampButton->m_Visible = 0;
  if (m_pCloudLayers[2]) m_pCloudLayers[2]->m_Visible = 1;

  // The back buffer, halved, one grey code a pixel.
  if (CDXDirectDrawSurface* back = device->GetBackBuffer()) {
    plat::SurfaceDesc desc{};
    // If the lock fails, the previous picture stays in use.
    if (back->Lock(nullptr, &desc, plat::kLockWait | plat::kLockReadOnly)) {
      SPixelFormat format;
      format.FromDDPixelFormat(desc.pixelFormat);
      const int bytes = int(desc.pixelFormat.bitCount / 8);
      const int width = int(desc.width), height = int(desc.height);
      // The pixel is copied into a 32-bit value, so more than four bytes a pixel would overrun it.
      if (desc.pixels && bytes > 0 && bytes <= 4 && width > 0 && height > 0) {
        for (int y = 0; y < kRegionHeight; ++y) {
          // Takes the nearest row for whatever height the back buffer has. Multiplying before
          // dividing matters, as the integer quotient alone would lose the fraction.
          const uint8_t* row =
              static_cast<const uint8_t*>(desc.pixels) + ptrdiff_t(y * height / kRegionHeight) * desc.pitch;
          for (int x = 0; x < kRegionWidth; ++x) {
            uint32_t value = 0;
            std::memcpy(&value, row + (x * width / kRegionWidth) * bytes, size_t(bytes));
            // One channel is enough, because red, green and blue of a code are equal.
            m_Region[size_t(y) * kRegionWidth + size_t(x)] = uint8_t(format.Unpack(value) & 0xFF);
          }
        }
      }
      back->Unlock(nullptr);
    }
  }
  size_t t = 0;
  for (int32_t i = 0; i < m_ZoneCount; ++i)
    if (CI3DFigure* figure = m_ZoneFigures[size_t(i)]) figure->m_pTexture = textures[t++];
  HoverColouring(-1, -1);
}

void CI3DScreenGlobalMap::StepClouds(float elapsed) {
  if (!m_pClouds || !m_pCloudTexture || !m_pCloudTexture->GetSurface()) return;
  std::vector<uint16_t> texels(size_t(kCloudSide) * kCloudSide);
  m_pClouds->Step(texels.data(), elapsed);
  plat::SurfaceDesc desc{};
  if (!m_pCloudTexture->Lock(&desc)) FatalError("Can't lock surface.\n");
  // Copied row by row, since the surface's pitch may be larger than the 512 bytes of a row of
  // texels.
  for (int y = 0; y < kCloudSide && desc.pixels; ++y)
    std::memcpy(static_cast<uint8_t*>(desc.pixels) + ptrdiff_t(y) * desc.pitch, &texels[size_t(y) * kCloudSide],
                kCloudSide * sizeof(uint16_t));
  if (!m_pCloudTexture->Unlock()) FatalError("Can't unlock surface.\n");
}

void CI3DScreenGlobalMap::Update() {
  CI3DScreen::Update();
  const float elapsed = GetTimeSeconds();
  // Asks for the pointer every frame of a drag, so the turn does not depend on mouse messages
  // arriving. OnMouseMove then takes the drag branch and does the turning.
  if (m_Dragging && m_TurnDirection == 0) {
    int x = 0, y = 0;
    m_pOwner->Host().GetCursorPosition(x, y);
    OnMouseMove(0, x, y);
  }
  if (m_TurnDirection != 0 || m_Dragging) {
    // An arrow turns the map by 45 degrees a second, a full circle in eight seconds. fmod keeps
    // the sign of its input, so a negative angle is lifted by one circle: -0.1 becomes about 6.18.
    m_TurnAngle = std::fmod(m_TurnAngle + elapsed * float(m_TurnDirection) * kPi * 0.25f, 2 * kPi);
    if (m_TurnAngle < 0) m_TurnAngle += 2 * kPi;
    RebuildOrientation();
    if (!m_Hotspots.empty()) PlaceMapFigures();
  }
  m_Clock += elapsed;
  if (m_pPartyMarker) {
    // The marker floats between 0.3 and 0.7 above the party's position and takes about 1.26
    // seconds for one swing.
    const float p[3] = {m_PartyPosition[0], m_PartyPosition[1],
                        m_PartyPosition[2] + 0.5f - 0.2f * std::cos(5.0f * m_Clock)};
    m_pPartyMarker->Place(MapToView(p), m_Orientation);
  }
  for (int i = 0; i < 3; ++i)
    if (m_pCloudLayers[i]) {
      const float u = m_Clock * kCloudSpeeds[i];
      // Keeps only the fraction, as a whole texture width changes nothing in a repeating pattern
      // and the offset would otherwise grow with the clock.
      m_pCloudLayers[i]->m_TextureOffset[0] = u - std::floor(u);
    }
  // Done after the figures are placed, so the picture matches the final angle. During a turn it is
  // out of date, but OnMouseMove looks up no zone then, and the extra frame is spent only once the
  // turn ends.
  if (m_RegionDirty) {
    DrawRegionPicture();
    m_RegionDirty = 0;
  }
  StepClouds(elapsed);
  if (m_Dragging) m_pOwner->Host().SetCursorShape(kCursorTurning);
}

bool CI3DScreenGlobalMap::Draw() {
  if (CDXDirect3D* device = m_pOwner->GetDevice()) {
    device->SetRenderState(plat::kRsAlphaBlendEnable, 1);
    device->SetRenderState(plat::kRsAlphaTestEnable, 0);
    device->SetRenderState(plat::kRsSrcBlend, plat::kBlendSrcAlpha);
    device->SetRenderState(plat::kRsDestBlend, plat::kBlendInvSrcAlpha);
    device->SetRenderState(plat::kRsAlphaRef, 1);
    if (m_InRegionPass) {
      // Read here and not before the frame, because the frame sets its own states first.
      // DrawRegionPicture puts these values back.
      m_PassSavedFog = device->GetRenderState(plat::kRsFogEnable);
      m_PassSavedAntialias = device->GetRenderState(plat::kRsAntialias);
      device->SetRenderState(plat::kRsShadeMode, kShadeFlat);
      device->SetRenderState(plat::kRsDitherEnable, 0);
      device->SetRenderState(plat::kRsFogEnable, 0);
      device->SetRenderState(plat::kRsAntialias, 0);
    }
  }
  return CI3DScreen::Draw();
}

void CI3DScreenGlobalMap::Close() {
  // Without the generator StepClouds returns at once, and with the picture empty ZoneAt finds no
  // zone, so a late call does no work on closed parts.
  m_pClouds.reset();
  m_Region.clear();
  if (m_WindSound >= 0) StopInterfaceSound(m_WindSound);
  m_WindSound = -1;
}

// A button released over the child screen may not have been reported here, so turning and dragging
// both end. That has to happen before OnMouseMove, which would otherwise turn the map instead of
// finding what is under the pointer.
void CI3DScreenGlobalMap::OnChildClosed(int) {
  m_TurnDirection = 0;
  m_Dragging = 0;
  m_RegionDirty = 1;
  int x = 0, y = 0;
  m_pOwner->Host().GetCursorPosition(x, y);
  OnMouseMove(0, x, y);
}

void CI3DScreenGlobalMap::HideDescription() {
  if (m_pDescSurface) m_pDescSurface->SetVisible(false, false);
  if (m_pDescBack) m_pDescBack->m_Visible = 0;
  if (m_pDescFrame) m_pDescFrame->m_Visible = 0;
}

// A town takes precedence over a zone. With `base` below 0, `zone` must be a valid index, as
// neither is checked here.
void CI3DScreenGlobalMap::ShowDescription(int zone, int base) {
  const CString& name = base >= 0 ? m_Bases[size_t(base)].name : m_Zones[size_t(zone)].name;
  // Runs on every mouse move, so the sound is tied to a change of name. HideDescription leaves the
  // name in place, and returning to the same zone from empty ground is silent.
  if (name != m_HoveredName) PlayInterfaceSound(kZoneSound, false);
  m_HoveredName = name;
  const CString& caption = base >= 0 ? m_Bases[size_t(base)].caption : m_Zones[size_t(zone)].caption;
  int lines = 0;
  if (m_pDescSurface) {
    m_pDescSurface->SetVisible(true, false);
    m_pDescSurface->Clear();
    m_pDescSurface->DrawText(caption.c_str(), {10, 10, 300, 50}, 2, kTextColour, plat::kTextVCenter, true);
  }
  if (base < 0)
    for (const SGlobalMapObj& quest : m_Quests) {
      if (quest.zone != zone) continue;
      if (m_pDescSurface)
        m_pDescSurface->DrawText(quest.caption.c_str(), {20, 40 + 20 * lines, 350, 60 + 20 * lines}, 2, kTextColour, 0,
                                 true);
      ++lines;
    }
  if (m_pDescBack) {
    // The panel grows by 20 units for each quest: two quests put its bottom at 115 and that of the
    // frame at 120.
    m_pDescBack->BuildQuad(3, 100, 400, 20, 780, float(75 + 20 * lines), 0, 0, 0, 0);
    m_pDescBack->m_Visible = 1;
  }
  if (m_pDescFrame) {
    m_pDescFrame->BuildStrip(3, 100, 395, 15, 785, float(80 + 20 * lines), 5, 2, 254, 180, 249);
    m_pDescFrame->m_Visible = 1;
  }
}

void CI3DScreenGlobalMap::OnMouseMove(uint32_t keys, int x, int y) {
  CI3DScreen::OnMouseMove(keys, x, y);
  if (m_Dragging) {
    // The pinned pointer's motion; without a cursor (no display) the
    // messages' own points.
    int dx = x - m_LastDragX, dy = y - m_DragY;
    m_LastDragX = x;
    if (g_Cursor) {
      g_Cursor->GetRelativeDelta(dx, dy);
      // Clears the motion just used, so that the next message or frame does not count it again.
      g_Cursor->ResetRelativeDelta();
    }
    LogChannel(kLogGraphics) << dx << ":" << dy << std::endl;
    int layoutX = dx, layoutY = 0;
    m_pOwner->ScreenToLayout(layoutX, layoutY);
    // 300 layout units of sideways motion turn the map by one radian. Vertical motion has no part
    // in it.
    m_TurnAngle = std::fmod(m_TurnAngle + float(layoutX) * 0.0033333334f, 2 * kPi);
    if (m_TurnAngle < 0) m_TurnAngle += 2 * kPi;
    RebuildOrientation();
    if (!m_Hotspots.empty()) PlaceMapFigures();
    return;
  }
  int zone = -1, base = -1;
  const int spot = HotspotAt(x, y);
  // Nothing is highlighted while an arrow turns the map. The three button spots match neither
  // branch below, so pointing at a button hides the description instead of showing the zone behind
  // it.
  if (m_TurnDirection == 0) {
    if (spot >= kFirstBaseSpot) {
      base = spot - kFirstBaseSpot;
    } else if (spot < 0) {
      int lx = x, ly = y;
      m_pOwner->ScreenToLayout(lx, ly);
      zone = ZoneAt(lx, ly);
      if (zone >= m_ZoneCount) zone = -1;
      if (zone >= 0 && m_ZoneBaseLinks && m_Zones[size_t(zone)].base >= 0) {
        base = m_Zones[size_t(zone)].base;
        zone = -1;
      }
    }
  }
  HoverColouring(zone, base);
  if ((zone < 0 && base < 0) || (zone >= 0 && m_Zones[size_t(zone)].state == 0)) {
    HideDescription();
    return;
  }
  ShowDescription(zone, base);
}

void CI3DScreenGlobalMap::TravelToBase(int base) {
  if (base < 0 || base >= m_BaseCount) return;
  const CString name = m_Bases[size_t(base)].name;
  // Without a route there is no travel.
  if (FindRoute(name.c_str()) != 0) return;
  // Entrance 0 is the one the party arrives at below, so its time is the one charged. If the route
  // found leads only to other entrances, no time is added.
  const auto entry = m_RouteTimes.find(0);
  ScreenSession().AddTravelTime(entry == m_RouteTimes.end() ? 0.0f : entry->second);
  ScreenSession().TravelToZone(name.c_str(), 0);
}

void CI3DScreenGlobalMap::OnLButtonDown(uint32_t keys, int x, int y) {
  CI3DScreen::OnLButtonDown(keys, x, y);
  // Clicks are ignored while the right button turns the map, as the region picture does not match
  // the view then.
  if (m_Dragging) return;
  const int spot = HotspotAt(x, y);
  if (spot == 0 || spot == 1) {
    m_TurnDirection = spot == 0 ? -1 : 1;
    PlayInterfaceSound(kMoveSound, false);
  } else if (spot == 2) {
    // The spot stays in place when the button is hidden, so the click has to be refused here.
    if (m_NoCamp == 1) return;
    PlayInterfaceSound(kTransitSound, false);
    ScreenSession().SetConstructorVariable(0.0f);
    ScreenSession().SendEnterZone(5);
  } else if (spot >= kFirstBaseSpot) {
    PlayInterfaceSound(kOkSound, false);
    TravelToBase(spot - kFirstBaseSpot);
  } else {
    int lx = x, ly = y;
    m_pOwner->ScreenToLayout(lx, ly);
    const int zone = ZoneAt(lx, ly);
    if (zone < 0 || zone >= m_ZoneCount || m_Zones[size_t(zone)].state == 0) return;
    PlayInterfaceSound(kOkSound, false);
    if (m_ZoneBaseLinks && m_Zones[size_t(zone)].base >= 0) {
      TravelToBase(m_Zones[size_t(zone)].base);
      return;
    }
    const CString name = m_Zones[size_t(zone)].name;
    // The result is not needed: for a zone out of reach m_RouteTimes is simply empty when the
    // objectives screen receives it.
    FindRoute(name.c_str());
    auto* objectives = new CI3DScreenObjectives(m_pOwner);
    objectives->Setup(name.c_str(), &m_RouteTimes, 1, 0);
    m_pOwner->PushScreen(objectives, true, true);
  }
}

void CI3DScreenGlobalMap::OnLButtonUp(uint32_t keys, int x, int y) {
  CI3DScreen::OnLButtonUp(keys, x, y);
  // A click that did not turn the map leaves the region picture valid, so no new pass is asked
  // for.
  if (m_TurnDirection == 0) return;
  m_TurnDirection = 0;
  m_RegionDirty = 1;
}

void CI3DScreenGlobalMap::OnRButtonDown(uint32_t keys, int x, int y) {
  CI3DScreen::OnRButtonDown(keys, x, y);
  m_DragX = m_LastDragX = x;
  m_DragY = y;
  m_DragAngle = m_TurnAngle;
  m_Dragging = 1;
  // The cursor hides and the pointer is pinned: only its motion turns the
  // map, and it cannot run off the window's edge while turning.
  if (g_Cursor) {
    // Motion from before the drag is dropped, or the map would jump at the first move.
    g_Cursor->ResetRelativeDelta();
    g_Cursor->SetRelativeMode(true);
    g_Cursor->SetVisible(false);
  }
}

void CI3DScreenGlobalMap::OnRButtonUp(uint32_t keys, int x, int y) {
  CI3DScreen::OnRButtonUp(keys, x, y);
  OnCancel();
}

void CI3DScreenGlobalMap::OnCancel() {
  CI3DScreen::OnCancel();
  // OnRButtonUp comes here for every release of the right button, also when no drag is running,
  // and then nothing has to be restored.
  if (!m_Dragging) return;
  m_Dragging = 0;
  m_RegionDirty = 1;
  m_pOwner->Host().SetCursorShape(CInterface3D::kCursorDefault);
  // The cursor shows again where the drag began.
  if (g_Cursor) {
    g_Cursor->ResetRelativeDelta();
    g_Cursor->SetRelativeMode(false);
    g_Cursor->SetVisible(true);
    // The pointer was pinned during the drag, so it goes back to the point that OnRButtonDown
    // stored.
    if (g_Cursor->m_pPointer) g_Cursor->m_pPointer->SetPosition(m_DragX, m_DragY);
    g_Cursor->PointerMoved(m_DragX, m_DragY);
  }
}

void CI3DScreenGlobalMap::OnKeyDown(int key, int repeat, int flags) {
  CI3DScreen::OnKeyDown(key, repeat, flags);
  if (m_Handled) return;
  if (key == 27) {
    if (g_MakeEscapeMenu)
      if (CI3DScreen* menu = g_MakeEscapeMenu(m_pOwner)) m_pOwner->PushScreen(menu, true, true);
    // Escape counts as handled even when no menu was opened.
    m_Handled = 1;
    return;
  }
  // The nine bits kept are the scan code and the extended-key bit, which leaves out the repeat and
  // transition bits.
  switch (m_pOwner->Host().KeyAction(flags & 0x1FF)) {
    case kQuickSaveAction: ScreenSession().SaveToFolder("saveq", false); break;
    case kQuickLoadAction: ScreenSession().LoadFromFolder("saveq"); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// The route search

bool CI3DScreenGlobalMap::MayCross(const SScenarioZone& zone) {
  const float state = ScreenSession().GetPartyVar(("z." + zone.name).c_str());
  // The kinds read their variable differently: at 0 an edge zone can be crossed but a game or
  // brief zone cannot, and at 1 it is the brief zone alone. Zones of other kinds block the route.
  switch (zone.kind) {
    case SScenarioZone::kGame: return state == 2.0f;
    case SScenarioZone::kEdge: return state != 1.0f;
    case SScenarioZone::kBrief: return state != 0.0f;
    default: return false;
  }
}

// An empty list is written as "-", so each heading has something after it. A town whose hotspot
// has no description is given by its name alone.
CString CI3DScreenGlobalMap::DescribeForScript() {
  char line[96];
  std::snprintf(line, sizeof line, " party %.1f %.1f %.1f zones", m_PartyPosition[0], m_PartyPosition[1],
                m_PartyPosition[2]);
  CString about = "ostel " + m_OstelCaption + line;
  for (const SGlobalMapZone& zone : m_Zones) about += " " + zone.name + "=" + std::to_string(zone.state);
  if (m_Zones.empty()) about += " -";
  about += " bases ";
  CString bases;
  for (size_t i = 0; i < m_Bases.size(); ++i) {
    const CString spot = DescribeHotspot(m_Bases[i].name.c_str(), kFirstBaseSpot + i);
    bases += (bases.empty() ? "" : "; ") + (spot.empty() ? m_Bases[i].name : spot);
  }
  about += bases.empty() ? CString("-") : bases;
  about += " quests";
  for (const SGlobalMapObj& quest : m_Quests) about += " " + quest.quest;
  if (m_Quests.empty()) about += " -";
  return about;
}

// Returns 0 when the target can be reached from the party's zone and -1 otherwise. m_RouteTimes
// then maps each entrance of the target to the lowest time found and holds until the next call,
// which clears it.
int CI3DScreenGlobalMap::FindRoute(const char* target) {
  m_RouteTarget = target ? target : "";
  m_RouteTimes.clear();
  m_RouteFound = m_RouteInside = 0;
  m_RouteStack.clear();
  m_RouteTime = 0;
  m_RouteSteps = 0;

  // What every step asks of the table, looked up once: each exit's zone
  // (by the table's own lookup, first of a name in any case), which zones
  // may be crossed and which is the target.
  std::vector<SScenarioZone>& zones = g_ScenarioTable.m_Zones;
  std::map<CString, int32_t> byName;
  // Filled from the back, so the first zone of a name is written last and replaces the later ones.
  for (size_t z = zones.size(); z-- > 0;) byName[LowerAscii(zones[z].name)] = int32_t(z);
  auto indexOf = [&](const CString& name) {
    const auto found = byName.find(LowerAscii(name));
    return found == byName.end() ? -1 : found->second;
  };
  m_RouteExitTargets.assign(zones.size(), {});
  m_RouteCrossable.assign(zones.size(), 0);
  m_RouteOnStack.assign(zones.size(), 0);
  for (size_t z = 0; z < zones.size(); ++z) {
    for (const SZoneExit& exit : zones[z].exits) m_RouteExitTargets[z].push_back(indexOf(exit.targetZone));
    m_RouteCrossable[z] = MayCross(zones[z]) ? 1 : 0;
  }
  // An unknown target gives -1. SearchZone skips unresolved exits before it compares, so the two
  // cases of -1 do not match each other.
  m_RouteTargetIndex = indexOf(m_RouteTarget);
  const int32_t start = indexOf(ScreenSession().GetPartyZone());
  if (start >= 0) SearchZone(start);
  return m_RouteFound ? 0 : -1;
}

// Walks the routes depth first, without entering a zone that is already on the current one. Their
// number can grow very fast with the exits, so the calls of the whole search are counted and
// capped; times found before the cap stay.
void CI3DScreenGlobalMap::SearchZone(int32_t z) {
  if (++m_RouteSteps > kMaxRouteSteps) {
    // True only once: the loops of all outer calls test the same counter and stop, so the message
    // is not repeated.
    if (m_RouteSteps == kMaxRouteSteps + 1)
      LogChannel(kLogEvent) << "Global map: the route search to " << m_RouteTarget << " stopped after "
                            << kMaxRouteSteps << " zones" << std::endl;
    return;
  }
  SScenarioZone& zone = g_ScenarioTable.m_Zones[size_t(z)];
  for (size_t i = 0; i < zone.exits.size() && m_RouteSteps <= kMaxRouteSteps; ++i) {
    const SZoneExit& exit = zone.exits[i];
    const int32_t target = m_RouteExitTargets[size_t(z)][i];
    if (target < 0) continue;
    bool setInside = false;
    if (target == m_RouteTargetIndex) {
      m_RouteFound = 1;
      // The stack is empty only at the starting zone, so -1 marks a direct exit to the target.
      // Otherwise the time covers the exits crossed so far, without the one into the target: 2 for
      // the first exit and 3 for the last gives 2.
      const float value = m_RouteStack.empty() ? -1.0f : m_RouteTime;
      const auto stored = m_RouteTimes.find(exit.entrance);
      if (stored == m_RouteTimes.end() || m_RouteTime < stored->second) m_RouteTimes[exit.entrance] = value;
      if (m_RouteInside) continue;
      // The search may run on through the target to reach its other entrances. While that goes on,
      // meeting the target again only records a time.
      m_RouteInside = 1;
      setInside = true;
    }
    if (!m_RouteOnStack[size_t(target)] && m_RouteCrossable[size_t(target)]) {
      m_RouteStack.emplace_back(&zone, int32_t(i));
      // A counter, not a flag: a zone with an exit to itself can be on the stack twice, and the
      // inner return must not free it.
      ++m_RouteOnStack[size_t(z)];
      const float before = m_RouteTime;
      m_RouteTime += exit.passTime;
      SearchZone(target);
      // Restores the saved value instead of subtracting, so that rounding does not change the time
      // for the exits that follow.
      m_RouteTime = before;
      --m_RouteOnStack[size_t(z)];
      m_RouteStack.pop_back();
    }
    if (setInside) m_RouteInside = 0;
  }
}
