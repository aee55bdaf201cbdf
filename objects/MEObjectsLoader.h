#pragma once
// The reading pass over a zone's map-object file (.mob) for the server world:
// the records are read into memory, the zone's side relations and world
// settings are taken from the file, every record becomes a world object
// (CWorldServer::AddObject), units get their AI logic, and, unless a saved
// zone is being restored, the zone script that the file carries is compiled.
//
// The file is a chunk file. Its first chunk holds the zone's own content:
//   0xABD0      five leaves in order: wind direction (vector), then four
//               floats: wind force, hour of the day and two unused values
//   0xB000      the records, one chunk each
//   0xACCEECCA  the zone script, plain (0xACCEECCB: scrambled)
//   0xDDDDDDD1  two leaves: the 32 x 32 side relations (raw 4096 bytes, row a
//               holding side a's relation to each side b: 0 allied,
//               1 neutral, 2 hostile) and the side names (text list)
//   0xC000      the side relations are applied (the default)
//   0xD000      the side relations are not applied
// The reading pass takes the first chunk whatever its id; our writer gives it
// kMobContentChunk. The AI graph (0x31415926) and a briefing zone's script
// container (0xA000) are further top-level chunks that other readers find.
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "foundation/ChunkTag.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "objects/MapObjectRecords.h"

class CUnit;
class CWorldServer;

// The id our writer gives the first chunk of a map-object file.
constexpr uint32_t kMobContentChunk = 0x30424F4D;  // the bytes "MOB0"
constexpr uint32_t kMobGraphChunk = 0x31415926;
constexpr uint32_t kMobScriptContainerChunk = 0xA000;

enum EMobContentChunk : uint32_t {
  kMobSettings = 0xABD0,
  kMobRecords = 0xB000,
  kMobApplySides = 0xC000,
  kMobKeepSides = 0xD000,
  kMobPlainScript = 0xACCEECCA,
  kMobScrambledScript = 0xACCEECCB,
  kMobSides = 0xDDDDDDD1,
};

// The chunk file of a zone's map objects; its own chunk dispatch is empty.
class CGameMOBFile : public CChunkFile {};

// The zone's side relations and side names.
struct SSideTable {
  static constexpr int kSides = 32;
  static constexpr int32_t kRawSize = kSides * kSides * 4;

  SSideTable() { Reset(); }
  // Everybody neutral toward everybody else and allied with itself; names
  // "Player-0" to "Player-31".
  void Reset();

  int32_t relation[kSides][kSides];
  CString names[kSides];
};

// The world settings of the file's 0xABD0 chunk.
struct SZoneSettings {
  bool present = false;
  Vec3 windDirection = {0, 0, 0};
  float windForce = 0;
  float hour = 0;
  float unused[2] = {0.2f, 0.6f};
};

// The records of a file by id. A later record with an id takes the place of
// an earlier one (which is freed); records of id -1 are all kept, since each
// takes the id that the world assigns. Iteration: ids ascending, then the
// records of id -1 in file order.
class CMERecordMap {
 public:
  void Add(std::unique_ptr<CMEBasicObject> record);
  size_t Count() const { return m_ById.size() + m_Unnumbered.size(); }
  int32_t LargestId() const { return m_LargestId; }
  void ForEach(const std::function<void(CMEBasicObject&)>& visit);
  void Clear();
  // The record with the id, or null (not for -1).
  CMEBasicObject* Find(int32_t id) const;

 private:
  std::map<int32_t, std::unique_ptr<CMEBasicObject>> m_ById;
  std::vector<std::unique_ptr<CMEBasicObject>> m_Unnumbered;
  int32_t m_LargestId = -1;
};

// Reads the children of the file's first chunk: the records, the side table
// and names, the script text and (when given) the world settings. Returns
// the flag of 0xC000/0xD000 (1 when neither is there). The file's damage
// flag tells whether the tree was whole.
int ReadMapObjectChunk(CChunkFile& file, CMERecordMap& records, SSideTable& sides, CString& script,
                       SZoneSettings* settings = nullptr);

class CMEObjectsLoader {
 public:
  CMEObjectsLoader(CWorldServer& world, CChunkFile& file) : m_World(world), m_File(file) {}
  virtual ~CMEObjectsLoader();

  // The reading pass over the open file. False (no object made, every record
  // freed) when the chunk tree is damaged: a size past its parent, or a file
  // that ends early. An empty file is an empty zone.
  virtual bool Load(int fromSave);

  // What the reading found (the records are gone once they made their objects).
  SSideTable m_Sides;
  SZoneSettings m_Settings;
  CString m_Script;
  int32_t m_ApplySides = 1;
  // Records that made no object, by record type.
  std::map<int32_t, int32_t> m_Unmade;

 private:
  void QuantizeVisuals(CMERecordMap& records);

  CWorldServer& m_World;
  CChunkFile& m_File;
};

// Gives a new unit the stored properties of its record: with statistics, its
// hit points, mana, movement, natural attack, armour, senses, combat skills
// and its spells, quick items, quest items, equipment and weapons (what it
// carried before is dropped); without (or with speed, maximum hit points and
// rate all 0) only its quick items and quest items. Names that make no item
// are skipped and logged; an item that finds no slot is given back.
void ApplyObjectProperties(const SMEUnitInfo& unitInfo, CUnit* unit);

// Appends one formatted line to "log.log"; the text is cut at 1023 bytes.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
