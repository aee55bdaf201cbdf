/*
 * Builds the table of ostels and zones from directive lines in texts, looks up its records by
 * name, tests points against exit areas and moves exit lists through streams. Load empties the
 * table and has ReadFile append first one text and then the other. In ReadFile a directive such as
 * "#zone" or "#exit" opens a record, and the directives after it fill the record opened last, so
 * the order of lines in a text matters. Exits travel through streams separately from the table, as
 * a count followed by records.
 */
#include "world/ScenarioTable.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/BareName.h"
#include "foundation/LogChannels.h"
#include "foundation/Save.h"
#include "foundation/StringUtils.h"
#include "foundation/TextReader.h"

CScenarioTable g_ScenarioTable;

namespace {

// The C library's conversions: text that is not a number gives 0.
int32_t ToInt(const CString& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }
float ToFloat(const CString& text) { return static_cast<float>(std::atof(text.c_str())); }
float ToRadians(const CString& degrees) {
  return static_cast<float>(std::atof(degrees.c_str()) * 3.14159265358979323846 * (1.0 / 180.0));
}

// The match is exact, including letter case. The -1 for an unknown word lets the caller keep the
// zone's initial kind.
int32_t KindOf(const CString& word) {
  if (word == "game") return SScenarioZone::kGame;
  if (word == "edge") return SScenarioZone::kEdge;
  if (word == "brief") return SScenarioZone::kBrief;
  return -1;
}

// An unknown word gives the default weather, which is not the same as "none".
int32_t WeatherOf(const CString& word) {
  if (word == "none") return SScenarioZone::kWeatherNone;
  if (word == "snow") return SScenarioZone::kWeatherSnow;
  if (word == "tornado") return SScenarioZone::kWeatherTornado;
  return SScenarioZone::kWeatherDefault;
}

// Needs at least four values, which the callers check. The fifth is the turn in degrees; without
// it the angle is reset to 0 rather than kept.
void ReadArea(const CStringArray& values, float* area, float& angle) {
  for (int i = 0; i < 4; ++i) area[i] = ToFloat(values[i]);
  angle = values.size() >= 5 ? ToRadians(values[4]) : 0.0f;
}

}  // namespace

// Turns the point back about the centre by the area angle and tests it against the unturned
// rectangle. With area 0, 0, 4, 2 and a quarter turn, the centre is (2, 1), and point (2, 2.5)
// becomes about (3.5, 1), which is inside. The corners must be in ascending order, since x1 above
// x2 matches no point.
bool SZoneExit::ContainsPoint(float x, float y) const {
  const float x1 = removeArea[0], y1 = removeArea[1], x2 = removeArea[2], y2 = removeArea[3];
  if (areaAngle == 0.0f) return x1 <= x && x <= x2 && y1 <= y && y <= y2;
  const float cx = (x1 + x2) * 0.5f;
  const float cy = (y1 + y2) * 0.5f;
  const float dx = x - cx;
  const float dy = y - cy;
  const float c = std::cos(areaAngle);
  const float s = std::sin(areaAngle);
  const float u = cx + dx * c + dy * s;
  const float v = cy - dx * s + dy * c;
  return x1 <= u && u <= x2 && y1 <= v && v <= y2;
}

void SZoneExit::Write(CSave& stream) const {
  stream.Write<float>(passTime);
  for (float v : deployArea) stream.Write<float>(v);
  for (float v : removeArea) stream.Write<float>(v);
  stream.WriteString(targetZone);
  stream.Write<int32_t>(entrance);
  stream.Write<float>(viewAngle);
  stream.Write<uint8_t>(hasDeployAngle);
  stream.Write<float>(deployAngle);
  stream.Write<float>(areaAngle);
}

// Mirrors Write field by field, so a change to one needs the same change in the other and in
// kMinWireSize. Each read stands before "&& ok", so an earlier failure does not skip the later
// reads.
bool SZoneExit::Read(CSave& stream) {
  bool ok = stream.Read(passTime);
  for (float& v : deployArea) ok = stream.Read(v) && ok;
  for (float& v : removeArea) ok = stream.Read(v) && ok;
  stream.ReadCStringInto(targetZone);
  ok = stream.Read(entrance) && ok;
  ok = stream.Read(viewAngle) && ok;
  ok = stream.Read(hasDeployAngle) && ok;
  ok = stream.Read(deployAngle) && ok;
  ok = stream.Read(areaAngle) && ok;
  return ok;
}

void WriteZoneExits(CSave& stream, const std::vector<SZoneExit>& exits) {
  stream.Write<int32_t>(static_cast<int32_t>(exits.size()));
  for (const SZoneExit& exit : exits) exit.Write(stream);
}

bool ReadZoneExits(CSave& stream, std::vector<SZoneExit>& out) {
  out.clear();
  int32_t count = 0;
  if (!stream.Read(count) || count < 0) return false;
  const uint32_t left = stream.GetSize() - stream.GetPosition();
  // Checked before the resize, so a false count cannot claim a huge allocation. A record takes at
  // least 54 bytes: with 108 bytes left a count of 2 passes and 3 is refused.
  if (static_cast<uint32_t>(count) > left / SZoneExit::kMinWireSize) return false;
  out.resize(static_cast<size_t>(count));
  for (SZoneExit& exit : out) {
    if (!exit.Read(stream)) {
      out.clear();
      return false;
    }
  }
  return true;
}

int CScenarioTable::Load(CTextReader& texts) {
  // A second start in one process reads the texts again: nothing of the
  // first may count as the campaign's.
  Clear();
  ReadFile(texts, "map.txt");
  // Taken between the two reads: with 12 zones from the first text and 3 from the second it stays
  // 12 while m_Zones holds 15. A text that does not open simply adds nothing.
  m_CampaignZoneCount = m_Zones.size();
  ReadFile(texts, "map-LMP.txt");
  return 1;
}

bool IsZonelessTarget(const CString& name) { return EqualNoCase(name.c_str(), "endofgame"); }

int CScenarioTable::ReadFile(CTextReader& texts, const char* textName) {
  if (!texts.OpenText(textName)) return 0;

  // Directives before the text's first zone go on with the last zone read.
  int zone = static_cast<int>(m_Zones.size()) - 1;
  // No exit is carried over from an earlier text, so exit directives are skipped until this text
  // has its own "#exit".
  int exit = -1;
  CStringArray line;
  CStringArray values;
  // A directive's values stand on the next line that is no comment, whatever
  // that line holds.
  auto readValues = [&]() -> const CStringArray& {
    texts.ReadLineFields(values, 1);
    return values;
  };

  while (texts.FindLine(nullptr)) {
    texts.ReadLineFields(line, 1);
    if (line.empty()) continue;
    const CString& directive = line[0];
    // Looked up again from the indices for each line, because adding a zone or an exit can move
    // the vector's elements and leave older pointers dangling.
    SScenarioZone* current = zone >= 0 ? &m_Zones[zone] : nullptr;
    SZoneExit* currentExit = current && exit >= 0 ? &current->exits[exit] : nullptr;

    if (directive == "#ostel") {
      if (line.size() < 2) continue;
      SScenarioOstel& ostel = m_Ostels.emplace_back();
      ostel.name = line[1];
      // Five value lines are consumed in every case; an empty one leaves its string empty.
      for (CString& text : ostel.strings) {
        const CStringArray& v = readValues();
        if (!v.empty()) text = v[0];
      }
    } else if (directive == "#zone") {
      if (line.size() < 4) continue;
      const int index = static_cast<int>(m_Zones.size());
      SScenarioZone& z = m_Zones.emplace_back();
      z.name = line[1];
      z.ostel = line[2];
      const int32_t kind = KindOf(line[3]);
      if (kind >= 0) z.kind = kind;
      // Only ostels already read are found, and the name must match exactly, so an "#ostel" has to
      // come before its zones. Otherwise the zone keeps the ostel's name but is in no ostel's
      // list.
      for (SScenarioOstel& ostel : m_Ostels) {
        if (ostel.name == z.ostel) {
          ostel.zones.push_back(index);
          break;
        }
      }
      z.weather = SScenarioZone::kWeatherDefault;
      z.sky = 0;
      z.restricted = 0;
      z.cage = 0;
      zone = index;
      // The new zone has no exits yet; an index kept from the previous zone would point past its
      // list.
      exit = -1;
    } else if (directive == "#res") {
      if (!current) continue;
      const CStringArray& v = readValues();
      if (v.size() >= 2) {
        // The two names become file names under maps\; a table can come from
        // a host's mission archive, so anything but a plain name is dropped.
        for (const CString& name : {v[0], v[1]}) {
          if (!IsBareName(name))
            LogChannel(kLogEvent) << "Scenario zone " << current->name << ": refused map name \"" << name << "\""
                                  << std::endl;
        }
        current->resA = IsBareName(v[0]) ? v[0] : CString();
        current->resB = IsBareName(v[1]) ? v[1] : CString();
      }
    } else if (directive == "#camera") {
      if (!current) continue;
      const CStringArray& v = readValues();
      if (!v.empty()) current->camera = v[0];
    } else if (directive == "#maps") {
      if (!current) continue;
      const CStringArray& first = readValues();
      if (first.size() >= 2) {
        current->mapsX = ToInt(first[0]);
        current->mapsY = ToInt(first[1]);
      }
      // Both references name the same array, so the first line's values must be used before this
      // call overwrites them.
      const CStringArray& second = readValues();
      if (second.size() >= 2) {
        current->mapsA = second[0];
        current->mapsB = second[1];
      }
    } else if (directive == "#figure") {
      if (!current) continue;
      const CStringArray& v = readValues();
      if (!v.empty()) current->figure = v[0];
    } else if (directive == "#weather") {
      if (!current) continue;
      const CStringArray& v = readValues();
      if (!v.empty()) current->weather = WeatherOf(v[0]);
    } else if (directive == "#cage") {
      if (current) current->cage = 1;
    } else if (directive == "#restrict") {
      if (!current) continue;
      const CStringArray& v = readValues();
      if (v.size() >= 3) {
        current->restricted = 1;
        for (int i = 0; i < 3; ++i) current->restriction[i] = ToFloat(v[i]);
      }
    } else if (directive == "#sky") {
      if (!current) continue;
      const CStringArray& v = readValues();
      if (!v.empty()) current->sky = v[0] == "cave" ? 1 : 0;
    } else if (directive == "#exit") {
      if (!current) continue;
      current->exits.emplace_back();
      exit = static_cast<int>(current->exits.size()) - 1;
      // The exit exists even if this line is too short; it then keeps an empty target and entrance
      // 0.
      const CStringArray& v = readValues();
      if (v.size() >= 2) {
        current->exits[exit].targetZone = v[0];
        // Texts count entrances from 1, so "3" is stored as 2.
        current->exits[exit].entrance = ToInt(v[1]) - 1;
      }
    } else if (directive == "#deploy") {
      if (!currentExit) continue;
      const CStringArray& v = readValues();
      if (v.size() >= 4) {
        ReadArea(v, currentExit->deployArea, currentExit->areaAngle);
        // The remove area follows the deploy area unless a later "#remove" replaces it; a
        // "#deploy" after "#remove" overwrites it again.
        std::memcpy(currentExit->removeArea, currentExit->deployArea, sizeof currentExit->removeArea);
      }
    } else if (directive == "#remove") {
      if (!currentExit) continue;
      const CStringArray& v = readValues();
      // Both areas share one angle and the last directive sets it, so a "#remove" with four values
      // puts it back to 0.
      if (v.size() >= 4) ReadArea(v, currentExit->removeArea, currentExit->areaAngle);
    } else if (directive == "#passtime") {
      if (!currentExit) continue;
      const CStringArray& v = readValues();
      if (!v.empty()) currentExit->passTime = ToFloat(v[0]);
    } else if (directive == "#view") {
      if (!currentExit) continue;
      const CStringArray& v = readValues();
      currentExit->viewAngle = v.empty() ? 0.0f : ToRadians(v[0]);
    } else if (directive == "#deployangle") {
      if (!currentExit) continue;
      // Set before the value is read, so an empty value line still counts as a given angle of 0.
      currentExit->hasDeployAngle = 1;
      const CStringArray& v = readValues();
      currentExit->deployAngle = v.empty() ? 0.0f : ToRadians(v[0]);
    }
  }

  texts.CloseText();
  return 1;
}

// Searches in reading order, so a campaign zone wins over a later one of the same name. The
// pointer leads into m_Zones and is good only until the table grows or is cleared.
SScenarioZone* CScenarioTable::FindZone(const char* name) {
  if (!name) return nullptr;
  for (SScenarioZone& zone : m_Zones)
    if (EqualNoCase(zone.name.c_str(), name)) return &zone;
  return nullptr;
}

// The same holds here for m_Ostels. Unlike the link made at "#zone", this lookup ignores letter
// case.
SScenarioOstel* CScenarioTable::FindOstel(const char* name) {
  if (!name) return nullptr;
  for (SScenarioOstel& ostel : m_Ostels)
    if (EqualNoCase(ostel.name.c_str(), name)) return &ostel;
  return nullptr;
}
