#pragma once
// The objectives screen: the quests of one zone with the current quest's
// description on the left, the zone's map with its entrances and the quest's
// places on the right. Opened from the global map it is where the player
// picks the entrance by which the party enters the zone and starts the
// journey; opened from the town it browses the zones of the party's quests.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DScreen.h"

class CI3DFigure;
class CI3DScrollBar;
class CI3DScrollText;
class CI3DSurface;
class CTexture;

struct SEntranceDesc {
  uint8_t available = 0;
  int32_t index = 0;  // in the zone's entrance list, "none" entries counted
  float time = 0;
  float centreX = 0, centreY = 0;  // zone units
  float x = 0, y = 0;              // marker point in the layout
};

// The quest shown last, for the whole process: the screen reopens on it.
extern CString g_RememberedQuest;

class CI3DScreenObjectives : public CI3DScreen {
 public:
  static constexpr int kOwnFigures = 21, kOwnHotspots = 9;
  static constexpr int kRows = 5;
  // Figures of the screen's own layout.
  enum EFigure {
    kOkFigure = 0,
    kCancelFigure = 1,
    kRowMarker = 2,
    kMapFigure = 3,
    kBottomPanel = 4,
    kBottomFrame = 5,
    kPreviousZone = 14,
    kNextZone = 15,
    kFirstStateIcon = 16,
  };
  enum EHotspot { kOkSpot = 0, kCancelSpot = 1, kPreviousSpot = 2, kNextSpot = 3, kFirstRowSpot = 4 };
  static constexpr int kObjectivesAction = 4;
  static constexpr float kCompletedIconOffset = 0.265625f;
  static constexpr float kUnavailableOffset = -0.125f;

  explicit CI3DScreenObjectives(CInterface3D* owner);

  // Before the push: the zone to show, the entrance times of the global map
  // (not owned; null elsewhere), travel mode (from the global map) and
  // zone-list mode (from the town).
  void Setup(const char* zone, const std::map<int32_t, float>* times, int32_t travel, int32_t zoneList);

  void CreateLayout() override;
  void Close() override;
  const char* GetTutorialName() override;
  void Update() override;
  void OnKeyDown(int key, int repeat, int flags) override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;

  void ShowZone(const char* name);
  void SelectEntrance(int32_t i);
  void Travel();

  // The quest list.
  void BuildQuestList();
  void SelectQuest();
  void DrawQuestList();
  void ShowQuest();
  void LoadQuestPlaces(const char* quest);
  // True when a comes before b: quests the database does not know first,
  // then by descending "order" (compared unsigned).
  static bool QuestOrder(const CString& a, const CString& b);

  // A layout point of the zone map for a point in zone units.
  void MapPoint(float zx, float zy, float& x, float& y) const;

  CStringArray m_ZoneList;
  CString m_StartName;
  int32_t m_TravelMode = 0;
  const std::map<int32_t, float>* m_EntranceTimes = nullptr;
  int32_t m_ZoneListMode = 0;
  int32_t m_ZoneIndex = 0;
  CString m_ZoneName;
  std::vector<SEntranceDesc> m_Entrances;
  int32_t m_SelectedEntrance = -1;
  int32_t m_CurrentQuest = -1, m_ShownQuest = -1;
  CStringArray m_QuestNames;
  CI3DScrollBar* m_pScrollBar = nullptr;
  int32_t m_ListOffset = 0;
  float m_MarkerScale = 1.0f;
  float m_BlinkClock = 0;
  std::vector<std::pair<float, float>> m_QuestPlaces;
  CStringArray m_StateLabels;
  uint32_t m_SavedAlphaRef = 0;

  // The description as last given to the scroll text.
  CString m_Description;
  CI3DScrollText* m_pScrollText = nullptr;
  CI3DSurface* m_pListSurface = nullptr;
  CI3DSurface* m_pZoneSurface = nullptr;
  CI3DFigure* m_Own[kOwnFigures] = {};
  // Set once the journey is asked for: the screens go with the next update,
  // and a second Enter in the same batch must not add the time again.
  uint8_t m_Travelling = 0;

 private:
  CTexture* m_pSaveload = nullptr;
  CTexture* m_pCross = nullptr;
  size_t m_OwnTextures = 0;
  // Where the entrance markers end and the quest places begin.
  size_t m_EntranceFiguresEnd = kOwnFigures, m_EntranceHotspotsEnd = kOwnHotspots;
  // The zone map's size in zone units (32 a cell) and the larger of the two.
  float m_MapW = 0, m_MapH = 0, m_MapM = 1;

  void TrimFigures(size_t count);
  void TrimHotspots(size_t count);
  void BuildZoneList();
  void MoveQuest(int32_t delta);
  void Blink();
};
