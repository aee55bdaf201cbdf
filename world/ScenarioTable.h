#pragma once
// The campaign's ostels and the zones on them, with each zone's files, kind,
// weather, sky, restriction and exits, read from the scenario texts "map.txt"
// and "map-LMP.txt" of the text archives (mission archives append their own).
// The table only grows, so zone indices stay valid.
#include <cstdint>
#include <vector>

#include "foundation/Types.h"

class CSave;
class CTextReader;

struct SZoneExit {
  float passTime = 0;
  float deployArea[4] = {};  // x1, y1, x2, y2
  float removeArea[4] = {};  // x1, y1, x2, y2
  float areaAngle = 0;       // radians
  CString targetZone;
  int32_t entrance = 0;  // counted from 0
  float viewAngle = 0;   // radians
  uint8_t hasDeployAngle = 0;
  float deployAngle = 0;  // radians

  // Whether the point lies in the remove area, turned about its centre by
  // the area angle; the bounds belong to the area.
  bool ContainsPoint(float x, float y) const;

  // The form a zone-state packet carries: pass time, deploy area, remove
  // area, target, entrance, view angle, deploy-angle flag, deploy angle and
  // last the area angle.
  void Write(CSave& stream) const;
  // False when the stream ran short (the record is then unusable).
  bool Read(CSave& stream);
  // The fewest bytes one record takes on the wire (an empty target name).
  static constexpr uint32_t kMinWireSize = 4 + 16 + 16 + 1 + 4 + 4 + 1 + 4 + 4;
};

// A counted list of exits as a zone-state packet carries it. The count is
// bounded by the bytes left; false (out emptied) on a short or lying list.
void WriteZoneExits(CSave& stream, const std::vector<SZoneExit>& exits);
bool ReadZoneExits(CSave& stream, std::vector<SZoneExit>& out);

struct SScenarioZone {
  enum EKind : int32_t { kGame = 0, kEdge = 1, kBrief = 2 };
  enum EWeather : int32_t { kWeatherNone = 0, kWeatherDefault = 1, kWeatherSnow = 2, kWeatherTornado = 3 };

  CString name;
  CString ostel;
  CString resB;
  CString resA;
  CString figure;
  CString mapsB;
  CString mapsA;
  CString camera;
  int32_t mapsX = 0;
  int32_t mapsY = 0;
  int32_t kind = kGame;
  int32_t weather = 0;
  int32_t sky = 0;  // 1 cave
  uint8_t restricted = 0;
  float restriction[3] = {};
  uint8_t cage = 0;
  std::vector<SZoneExit> exits;
};

struct SScenarioOstel {
  CString name;
  CString strings[5];
  std::vector<int32_t> zones;  // indices into the zone array, in reading order
};

class CScenarioTable {
 public:
  // Reads "map.txt" and then "map-LMP.txt" into an empty table, counting the
  // zones of the first. Returns 1.
  int Load(CTextReader& texts);
  // Appends what the named text holds: 1, or 0 when the text does not exist
  // (the table is then unchanged). Directives before the text's first "#zone"
  // apply to the last zone already in the table.
  int ReadFile(CTextReader& texts, const char* textName);

  // The first zone or ostel of that name in any letter case, or null.
  SScenarioZone* FindZone(const char* name);
  SScenarioOstel* FindOstel(const char* name);

  void Clear() {
    m_Ostels.clear();
    m_Zones.clear();
    m_CampaignZoneCount = 0;
  }

  std::vector<SScenarioOstel> m_Ostels;
  std::vector<SScenarioZone> m_Zones;
  // The first zones, those "map.txt" gave.
  size_t m_CampaignZoneCount = 0;
};

extern CScenarioTable g_ScenarioTable;

// A travel target that has no zone record: the end of the game.
bool IsZonelessTarget(const CString& name);
