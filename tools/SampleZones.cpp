/*
 * Turns the sample's zone description into map files in two stages. Reading goes line by line: a
 * zone line opens a zone, later lines fill the one opened last, and the first bad line ends the
 * read with a message. Writing builds the terrain first, because units and patrol points take
 * their height from it, then the object records, and last the region graph, which is given the
 * path of the terrain archive. Object lines keep their extra keys as text until writing, so bad
 * values there surface only then, after the terrain archive exists.
 */
#include "tools/SampleZones.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/BaseManager.h"
#include "objects/MapObjectManager.h"
#include "objects/MapObjectRecords.h"
#include "objects/UnitDatabase.h"
#include "tools/MobWriter.h"
#include "tools/SampleDescription.h"
#include "tools/SampleRuleDatabases.h"
#include "tools/TerrainWriter.h"
#include "tools/ZoneGraphWriter.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The words here double as the object lines the reader accepts besides unit, so WriteSampleZone
// can look a kind up with at(), which would throw for a word not in the map.
const std::map<std::string, int32_t> kObjectCodes = {
    {"tree", kCodeTree}, {"building", kCodeBuilding}, {"stone", kCodeStone}, {"stuff", kCodeStuff},
    {"trap", kCodeTrap}, {"torch", kCodeTorch},       {"lever", kCodeLever},
};

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The ground under (x, y): the terrain's vertices around the point, blended.
float GroundHeight(const CTerrainWriter& terrain, float x, float y) {
  // Floor, not a cast to int, keeps the fractions between 0 and 1 for negative coordinates too:
  // -0.25 gives cell -1 and fraction 0.75.
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - float(x0), fy = y - float(y0);
  const float h00 = terrain.ground(x0, y0), h10 = terrain.ground(x0 + 1, y0);
  const float h01 = terrain.ground(x0, y0 + 1), h11 = terrain.ground(x0 + 1, y0 + 1);
  // Blends along x on both rows, then between the rows along y. At (2.25, 5.5) each row takes 0.75
  // of vertex 2 and 0.25 of vertex 3, and the rows y = 5 and y = 6 then count half each.
  return (h00 * (1 - fx) + h10 * fx) * (1 - fy) + (h01 * (1 - fx) + h11 * fx) * fy;
}

// Numbers of a key; `what` names it in messages.
bool KeyInt(const CDescReader& reader, const SSampleObject& o, const char* key, int32_t& out, std::string* error) {
  auto it = o.keys.find(key);
  // A missing key is no error: out keeps the value the caller set, which is how defaults work.
  if (it == o.keys.end()) return true;
  if (!ParseDescInt(it->second, out)) return Fail(error, reader.Error(o.line, std::string("bad ") + key));
  return true;
}

// Takes over one object line and checks only its shape, id and position; the keys are copied
// unparsed. The caller must pass a line with at least one field, since the kind is read before the
// count is checked.
bool ReadObject(const CDescReader& reader, const SDescLine& line, SSampleObject& o, std::string* error) {
  o.line = line.number;
  o.kind = line.fields[0];
  const bool unit = o.kind == "unit";
  if (line.fields.size() != (unit ? 5u : 4u))
    return Fail(error, reader.Error(line, unit ? "expected: unit ID X Y PROTOTYPE" : "expected: KIND ID X Y"));
  // "-": the key of the object's script name, by which scripts and texts find it.
  const auto name = line.keys.find("name");
  if (line.fields[1] == "-") {
    if (name == line.keys.end() || name->second.empty())
      return Fail(error, reader.Error(line, "an object keyed by its name needs name="));
    o.id = NameToKey(name->second.c_str());
  } else if (!ParseDescInt(line.fields[1], o.id)) {
    return Fail(error, reader.Error(line, "bad id or position"));
  }
  if (!ParseDescFloat(line.fields[2], o.x) || !ParseDescFloat(line.fields[3], o.y))
    return Fail(error, reader.Error(line, "bad id or position"));
  if (unit) o.prototype = line.fields[4];
  o.keys = line.keys;
  return true;
}

}  // namespace

// Clears the list first, and on failure leaves in it the zones read so far, so the list counts
// only when true is returned.
bool ReadSampleZones(const char* text, std::vector<SSampleZone>& zones, std::string* error) {
  CDescReader reader(text, "zones.txt");
  SDescLine line;
  zones.clear();
  while (reader.Next(line)) {
    const std::string& word = line.fields.empty() ? std::string() : line.fields[0];
    if (word == "zone") {
      SSampleZone zone;
      zone.line = line.number;
      if (line.fields.size() != 5 || !ParseDescInt(line.fields[3], zone.sectionsX) ||
          !ParseDescInt(line.fields[4], zone.sectionsY))
        return Fail(error, reader.Error(line, "expected: zone NAME STYLE SX SY"));
      zone.name = line.fields[1];
      zone.style = line.fields[2];
      zones.push_back(std::move(zone));
      continue;
    }
    if (zones.empty()) return Fail(error, reader.Error(line, "a zone line must come first"));
    // Fetched anew for each line, as adding a zone can move the vector's elements.
    SSampleZone& zone = zones.back();
    if (word == "wind") {
      if (line.fields.size() != 4 || !ParseDescFloat(line.fields[1], zone.windDirection.x) ||
          !ParseDescFloat(line.fields[2], zone.windDirection.y) || !ParseDescFloat(line.fields[3], zone.windForce))
        return Fail(error, reader.Error(line, "expected: wind DX DY FORCE"));
      // Wind or hour alone marks the settings as present; the one not given then goes along with
      // its default of 0.
      zone.hasSettings = true;
    } else if (word == "hour") {
      if (line.fields.size() != 2 || !ParseDescFloat(line.fields[1], zone.hour))
        return Fail(error, reader.Error(line, "expected: hour H"));
      zone.hasSettings = true;
    } else if (word == "pond") {
      if (line.fields.size() != 4 || !ParseDescFloat(line.fields[1], zone.pond.x) ||
          !ParseDescFloat(line.fields[2], zone.pond.y) || !ParseDescFloat(line.fields[3], zone.pond.radius) ||
          !(zone.pond.radius > 0))
        return Fail(error, reader.Error(line, "expected: pond X Y RADIUS (radius above 0)"));
    } else if (word == "hostile") {
      int32_t a = 0, b = 0;
      // The range matters beyond the message: WriteSampleZone uses both numbers as table indexes
      // without checking again.
      if (line.fields.size() != 3 || !ParseDescInt(line.fields[1], a) || !ParseDescInt(line.fields[2], b) || a < 0 ||
          b < 0 || a >= SSideTable::kSides || b >= SSideTable::kSides)
        return Fail(error, reader.Error(line, "expected: hostile A B (sides 0-31)"));
      zone.hostile.emplace_back(a, b);
    } else if (word == "script") {
      if (!reader.ReadBlock("end", zone.script)) return Fail(error, reader.Error(line, "script without end"));
    } else if (word == "briefing") {
      if (!reader.ReadBlock("end", zone.briefingScript)) return Fail(error, reader.Error(line, "briefing without end"));
    } else if (word == "unit" || kObjectCodes.count(word)) {
      SSampleObject o;
      if (!ReadObject(reader, line, o, error)) return false;
      zone.objects.push_back(std::move(o));
    } else {
      return Fail(error, reader.Error(line, "unknown line: " + word));
    }
  }
  return true;
}

// Writes in a fixed order and stops at the first failure; files written by then stay on disk.
bool WriteSampleZone(const SSampleZone& zone, const std::string& mapsFolder, const std::string& resourcesFolder,
                     std::string* error) {
  const std::string where = "zone " + zone.name + ": ";
  CTerrainWriter terrain;
  if (!CTerrainWriter::Sample(zone.style, zone.name, zone.sectionsX, zone.sectionsY, terrain, &zone.pond))
    return Fail(error, where + "no terrain style " + zone.style);
  const std::string mpr = mapsFolder + zone.name + ".mpr";
  if (!terrain.WriteFile(mpr)) return Fail(error, where + "cannot write " + mpr);

  // Reads nothing here; it only puts the file name and line into messages about object keys.
  const CDescReader reader("", "zones.txt");
  const CUnitDatabase units = SampleUnits();
  // Owns the records; content.records holds plain pointers to them, so this list must live until
  // WriteMobFile is done. Its growth moves the owning pointers, not the records.
  std::vector<std::unique_ptr<CMEObject>> records;
  SMobContent content;
  content.settings.present = zone.hasSettings;
  content.settings.windDirection = zone.windDirection;
  content.settings.windForce = zone.windForce;
  content.settings.hour = zone.hour;
  // Set both ways, so one line makes the relation mutual: hostile 1 4 sets [1][4] and [4][1].
  for (const auto& [a, b] : zone.hostile) content.sides.relation[a][b] = content.sides.relation[b][a] = 2;
  content.script = zone.script;
  content.briefingScript = zone.briefingScript;

  for (const SSampleObject& o : zone.objects) {
    std::unique_ptr<CMEObject> record;
    if (o.kind == "unit") {
      auto unit = std::make_unique<CMEUnit>();
      // The sample's tables as written: no name maps, kinds by their index.
      auto prototype = std::find_if(units.prototypes.begin(), units.prototypes.end(),
                                    [&](const SUnitPrototype& p) { return p.name == o.prototype; });
      const SUnitKind* kind =
          prototype != units.prototypes.end() ? CRecordNameMap::At(units.kinds, prototype->kindIndex) : nullptr;
      if (!kind) return Fail(error, reader.Error(o.line, "no unit prototype " + o.prototype));
      unit->factoryType = kind->typeCode;
      unit->figureName = kind->figureName;
      unit->unitPrototype = o.prototype;
      unit->logicCount = 1;
      SGeneralUnitLogic& logic = unit->logic[0];
      // guard wins when a unit has both keys; with neither, the logic keeps its initial type.
      if (o.keys.count("guard")) {
        logic.logicType = 1;
        if (!ParseDescFloat(o.keys.at("guard"), logic.guardRadius))
          return Fail(error, reader.Error(o.line, "bad guard radius"));
      } else if (o.keys.count("patrol")) {
        logic.logicType = 2;
        const std::string& points = o.keys.at("patrol");
        // The bound includes the size, so the text after the last semicolon is parsed as a point
        // as well. With 11 characters and a semicolon at 5, the pieces start at 0 and 6; start
        // then becomes 12 and the loop ends. A trailing semicolon leaves an empty last piece,
        // which goes to the parser too.
        for (size_t start = 0; start <= points.size();) {
          size_t semicolon = points.find(';', start);
          if (semicolon == std::string::npos) semicolon = points.size();
          std::vector<float> xy;
          if (!ParseDescFloats(points.substr(start, semicolon - start), xy, 2))
            return Fail(error, reader.Error(o.line, "bad patrol point"));
          SPatrolPoint point;
          point.position = {xy[0], xy[1], GroundHeight(terrain, xy[0], xy[1])};
          logic.patrolPoints.push_back(point);
          start = semicolon + 1;
        }
      }
      record = std::move(unit);
    } else {
      const int32_t code = kObjectCodes.at(o.kind);
      if (o.kind == "lever") {
        auto lever = std::make_unique<CMELever>();
        int32_t key = 0, level = 0, positions = 2, cyclic = 0;
        if (!KeyInt(reader, o, "key", key, error) || !KeyInt(reader, o, "level", level, error) ||
            !KeyInt(reader, o, "positions", positions, error) || !KeyInt(reader, o, "cyclic", cyclic, error))
          return false;
        // Without a key the lock is all zero and a given level is dropped; with one, the key flag
        // is combined with 1.
        lever->lock = key ? SLockInfo{SLockInfo::kKeyFlag | 1, key, level} : SLockInfo{0, 0, 0};
        lever->positionCount = positions;
        lever->cyclic = cyclic != 0;
        lever->switchable = true;
        record = std::move(lever);
      } else if (o.kind == "torch") {
        record = std::make_unique<CMETorch>();
      } else if (o.kind == "trap") {
        record = std::make_unique<CMETrap>();
      } else {
        record = std::make_unique<CMEObject>();
      }
      record->factoryType = code;
      record->figureName = o.keys.count("figure") ? o.keys.at("figure") : o.kind;
    }
    record->id = o.id;
    // Units stand at their height in the world; every other object keeps
    // its height above the ground, which each client adds to its own ground.
    record->position = {o.x, o.y, o.kind == "unit" ? GroundHeight(terrain, o.x, o.y) : 0.0f};
    record->scriptName = o.keys.count("name") ? o.keys.at("name") : "";
    if (o.keys.count("texture")) record->nameC = o.keys.at("texture");
    if (o.keys.count("skin")) record->nameD = o.keys.at("skin");
    int32_t turn = 0, special = 0, side = 0;
    // These keys apply to units and other objects alike; absent ones leave 0: no turn, not
    // special, side 0.
    if (!KeyInt(reader, o, "turn", turn, error) || !KeyInt(reader, o, "special", special, error) ||
        !KeyInt(reader, o, "side", side, error))
      return false;
    // Checked before the cast to a byte, which would turn 256 into side 0 unnoticed.
    if (side < 0 || side >= SSideTable::kSides) return Fail(error, reader.Error(o.line, "side out of 0-31"));
    // turn is in degrees about the z axis: 90 becomes about 1.57 radians.
    record->orientation = QuaternionFromAxisAngle({0, 0, 1}, float(turn) * kPi / 180.0f);
    record->special = uint8_t(special != 0);
    record->side = uint8_t(side);
    content.records.push_back(record.get());
    records.push_back(std::move(record));
  }
  const std::string mob = mapsFolder + zone.name + ".mob";
  if (!WriteMobFile(mob, content)) return Fail(error, where + "cannot write " + mob);
  std::string why;
  if (!WriteZoneGraph(mpr, resourcesFolder, mapsFolder + zone.name + ".grp", &why))
    return Fail(error, where + "no region graph: " + why);
  return true;
}
