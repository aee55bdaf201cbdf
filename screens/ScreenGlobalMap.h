#pragma once
// The global map: the ostel that holds the party's zone as a model the player
// turns, its zones coloured by what the party knows of them, markers for open
// quests and reachable towns, drifting clouds, the ostel's name and the game
// date. Pointing at a zone names it and lists its quests; clicking a zone
// opens its objectives screen, where the entrance is chosen; clicking a town
// travels there, and the camp button takes the party to its camp.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/Quaternion.h"
#include "foundation/Types.h"
#include "interface/I3DScreen.h"

class CCloudsGenerator;
class CI3DFigure;
class CI3DSurface;
class CTexture;
struct SScenarioOstel;
struct SScenarioZone;

struct SGlobalMapZone {
  int32_t state = 0;  // "z." of the zone: 0 not known, 1 open, 2 visited
  int32_t base = -1;  // the town this zone leads to, -1 for none
  CString name;
  CString caption;
};

struct SGlobalMapBase {
  int32_t zone = 0;  // the zone entry it was found from
  float position[3] = {0, 0, 0};
  CString name;
  CString caption;
};

struct SGlobalMapObj {
  int32_t zone = 0;
  float position[3] = {0, 0, 0};
  CString quest;
  CString caption;
};

// The screen Escape opens over the map (tests put their own here); null:
// Escape does nothing.
extern CI3DScreen* (*g_MakeEscapeMenu)(CInterface3D* owner);

class CI3DScreenGlobalMap : public CI3DScreen {
 public:
  static constexpr int kScreenId = 4;
  static constexpr int kRegionWidth = 400, kRegionHeight = 300;
  // Grey codes 24 + 16 i name zone i; the 16th level would spill over a byte.
  static constexpr int kMaxPickedZones = 15;
  static constexpr int kFirstBaseSpot = 3;
  static constexpr int kQuickSaveAction = 53, kQuickLoadAction = 54;
  static constexpr uint32_t kClearColour = 0xFF00000Au;
  // The search walks every path of crossable zones; a scenario table from a
  // host could hold more paths than a click can wait for, so it stops here.
  static constexpr int32_t kMaxRouteSteps = 100000;

  explicit CI3DScreenGlobalMap(CInterface3D* owner);
  ~CI3DScreenGlobalMap() override;

  bool Draw() override;
  void Update() override;
  void CreateLayout() override;
  void Close() override;
  void OnChildClosed(int result) override;
  void SaveState() override;
  const char* GetTutorialName() override;
  void OnCancel() override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonUp(uint32_t keys, int x, int y) override;
  void OnMouseMove(uint32_t keys, int x, int y) override;
  void OnRButtonDown(uint32_t keys, int x, int y) override;
  void OnRButtonUp(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  // "ostel CAPTION party X Y Z zones NAME=STATE ... bases NAME L T R B; ...
  // quests NAME ...": what the map shows and where a click on a town aims.
  CString DescribeForScript() override;

  // The route search from the party's zone to the route target: 0 when
  // found (the route times filled), -1 otherwise.
  int FindRoute(const char* target);
  // The zone the region picture names at a layout point, -1 for none.
  int ZoneAt(int layoutX, int layoutY) const;
  // Colours the zones and towns for the hovered zone z or town b (-1: none).
  void HoverColouring(int z, int b);
  // Draws the zones flat in their grey codes and reads the picture back.
  void DrawRegionPicture();
  // The orientation for the turn angle, and a map point on the screen.
  void RebuildOrientation();
  Vec3 MapToView(const float p[3]) const;

  int32_t m_ZoneCount = 0, m_QuestCount = 0, m_BaseCount = 0, m_MarkerTotal = 0;
  int32_t m_TurnDirection = 0;
  float m_Clock = 0;
  CString m_OstelCaption;
  float m_PartyPosition[3] = {0, 0, 0};
  std::vector<SGlobalMapZone> m_Zones;
  std::vector<SGlobalMapBase> m_Bases;
  std::vector<SGlobalMapObj> m_Quests;
  std::vector<std::pair<SScenarioZone*, int32_t>> m_RouteStack;
  float m_RouteTime = 0;
  CString m_RouteTarget;
  uint8_t m_RouteFound = 0, m_RouteInside = 0;
  int32_t m_RouteSteps = 0;  // zones searched by the running search
  // The running search's look-ups by zone index of the scenario table.
  std::vector<std::vector<int32_t>> m_RouteExitTargets;
  std::vector<uint8_t> m_RouteCrossable;
  std::vector<int32_t> m_RouteOnStack;
  int32_t m_RouteTargetIndex = -1;
  std::map<int32_t, float> m_RouteTimes;
  CQuaternion m_Orientation{1, 0, 0, 0};
  float m_TurnAngle = 0;
  int32_t m_RegionDirty = 1;
  // The region picture, halved: one grey code a pixel.
  std::vector<uint8_t> m_Region;
  std::unique_ptr<CCloudsGenerator> m_pClouds;
  uint8_t m_Dragging = 0;
  int32_t m_DragX = 0, m_DragY = 0, m_LastDragX = 0;
  float m_DragAngle = 0;
  CString m_HoveredName;
  uint8_t m_ZoneBaseLinks = 0;
  int32_t m_NoCamp = 0;
  float m_Highlight[3] = {0, 1, 0};
  uint8_t m_AutosavePending = 0;
  int32_t m_WindSound = -1;
  CString m_DateText;

  // Figures by their part (null where a named figure cannot be made).
  CI3DFigure* m_pPartyMarker = nullptr;
  CI3DFigure* m_pMarkerBase = nullptr;
  CI3DFigure* m_pOstelModel = nullptr;
  std::vector<CI3DFigure*> m_ZoneFigures, m_QuestFigures, m_BaseFigures;
  CI3DFigure* m_pCloudLayers[3] = {};
  CI3DFigure* m_pDescBack = nullptr;
  CI3DFigure* m_pDescFrame = nullptr;
  CI3DFigure* m_pCampButton = nullptr;
  CI3DSurface* m_pDescSurface = nullptr;
  CI3DSurface* m_pDateSurface = nullptr;
  // The ostel's pictures; null when missing.
  CTexture* m_pMapTexture = nullptr;
  CTexture* m_pSysTexture = nullptr;
  CTexture* m_pGreyTexture = nullptr;

 private:
  // Set while the region picture is drawn, with the device states it turned off.
  uint8_t m_InRegionPass = 0;
  uint32_t m_PassSavedFog = 0, m_PassSavedAntialias = 0;
  CTexture* m_pSaveload = nullptr;
  CTexture* m_pCloudTexture = nullptr;

  void ReadPositions(const SScenarioZone& partyZone);
  void PlaceMapFigures();
  void TravelToBase(int base);
  void ShowDescription(int zone, int base);
  void HideDescription();
  // Searches the zone of that index of the scenario table.
  void SearchZone(int32_t zone);
  static bool MayCross(const SScenarioZone& zone);
  void StepClouds(float elapsed);
};
