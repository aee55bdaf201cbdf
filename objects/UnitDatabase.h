#pragma once
// The unit rule database ("units.udb"): every creature and hero's prototype,
// its kind (body, figure, sounds), the kinds of body parts, the personal
// stats of named units and the player-hero records. Each table keeps its
// records in file order (a record's position is its index) and an exact name
// map in which a later record of a name wins.
//
// The file is a tagged block stream of top-level table blocks 1 part types,
// 2 kinds, 3 prototypes, 4 stats and the optional 5 player heroes; a record
// is a block of tag 1 inside its table, every field under the tag noted
// beside it. A string list is a block of tag-1 string fields. Values marked
// "kept" or by their tag alone are carried for the parameter builder and the
// client; this database does not interpret them.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Types.h"
#include "objects/RuleArchive.h"

class CSoundManager;
class CTagStream;

struct SUnitPrototype {
  CString name;                     // 0
  CString kindName;                 // 1
  int32_t kindIndex = -1;           // 2: relinked after loading
  int32_t skinNumber = 0;           // 3
  int32_t hairNumber = 0;           // 4: -1 no hair
  float visual[3] = {};             // 5, 6, 7
  uint32_t value34 = 0;             // 34
  float mobility = 0;               // 35
  float portraitSize = 0;           // 37: the information panel's zoom (and the briefing's talk distance)
  float portraitHeight = 0;         // 38: where the panel's portrait stands (and the briefing's look-at height)
  float cameraShake = 0;            // 40
  CString soundFolderOverride;      // 8
  float firstPool = 0;              // 9
  float secondPool = 0;             // 10
  int32_t level = 0;                // 41: of units without a named key
  int32_t killExperience = 0;       // 43
  float protectionFactor = 0;       // 11
  float speed = 0;                  // 12: the speed base
  int32_t afterDamage = 0;          // 13: the int32 after the natural damage range
  float naturalAttack[5] = {};      // 14, 15, 36, 16, 17
  float naturalDamageMin = 0;       // 18
  uint32_t naturalWeaponClass = 0;  // 39: its first byte
  float naturalDamageRange = 0;     // 19
  int32_t naturalAttackKind = 0;    // 20
  int32_t skillDefaults[3] = {};    // 21, 22, 23
  int32_t afterNamedMark = 0;       // 24: the int32 after the named mark
  float senseA[6] = {};             // 25: the sense-A bases; element i pairs with element i of 26
  float senseB[6] = {};             // 26: the sense-B bases
  int32_t blockA[4] = {};           // 27: a block of fields 0-3
  int32_t blockB[4] = {};           // 28: a block of fields 0-3
  CStringArray armourList;          // 29
  float skillFloats[3] = {};        // 30
  CStringArray spellList;           // 31
  CStringArray itemList;            // 32
  CString firstWeapon;              // 33: "none" or empty: none
  CString secondWeapon;             // 42

  void Serialize(CTagStream& stream);
};

// One body part of a kind: a block of tag 12 + part number.
struct SUnitBodyPartEntry {
  CString partTypeName;        // 0
  int32_t partTypeIndex = -1;  // 1: relinked after loading
  float weight = 0;            // 2: the part exists when not 0
  float share = 0;             // 3: its share of the unit's hit points

  void Serialize(CTagStream& stream);
};

struct SUnitKind {
  static constexpr int32_t kUnknownTypeCode = 51;

  CString name;                      // 0
  int32_t typeCode = 0;              // 1: 50 humanoid hero, 51, 52
  float hitPointRegen = 0;           // 2
  float manaRegen = 0;               // 3
  int32_t afterLegs = 0;             // 4: the int32 after legs-matter
  int32_t value5 = 0;                // 5
  int32_t viewAngle = 0;             // 6: degrees
  float modeFactor[4] = {};          // 7: run, walk, sneak, crawl
  uint8_t value36[24] = {};          // 36
  int32_t legsMatter = 0;            // 8
  int32_t layerWord = 0;             // 9: its low 16 bits
  int32_t layerWord2 = 0;            // 10: its low 16 bits, twice
  float damageShare[7] = {};         // 11: of the natural attack
  float protection[7] = {};          // 39: x the prototype's protection factor
  SUnitBodyPartEntry bodyParts[6];   // 12-17
  CString figureName;                // 30
  CStringArray list31;               // 31
  CStringArray list32;               // 32
  float figureOffset = 0;            // 33
  int32_t bloodPrint = 0;            // 40
  int32_t footprint = 0;             // 42
  int32_t footPart = 0;              // 43
  int32_t castingSound = 0;          // 41
  CString hitMaterial;               // 44
  uint8_t startingFoot = 0;          // 45
  float sizeFactor = 0;              // 46
  CString soundFolder;               // 34
  CStringArray soundNames;           // 35
  std::vector<int32_t> soundCounts;  // not stored: LoadSoundLists
  int32_t idleSoundChance = 0;       // 37
  int32_t attackSoundChance = 0;     // 38
  int32_t mouth[4] = {};             // 47-50

  void Serialize(CTagStream& stream);
};

struct SUnitPartType {
  CString name;             // 0
  int32_t partKind = 0;     // 4: 2 hand, 3 leg
  float first[7] = {};      // 1
  float second[7] = {};     // 2
  int32_t crippleMask = 0;  // 3: bit t, damage type t can cripple

  void Serialize(CTagStream& stream);
};

// Personal stats of a named unit, found by its prototype's name.
struct SUnitStats {
  CString name;              // 0
  int32_t value1 = 0;        // 1
  int32_t level = 0;         // 2
  float attributes[3] = {};  // 3, 4, 5
  uint8_t skillsA[3] = {};   // 6
  uint8_t skillsB[8] = {};   // 7
  CStringArray perkNames;    // 8
  CStringArray list9, list10, list11;
  uint32_t value12 = 0, value13 = 0;
  uint8_t flag14 = 0;  // 14

  void Serialize(CTagStream& stream);
};

// A hero that players may choose: its prototype, whether the prototype is
// offered as a voice, its starting kit by item and spell names, and the
// money and experience it starts with.
struct SPlayerHeroRecord {
  CString prototypeName;    // 0
  int32_t voice = 0;        // 1
  CStringArray weapons;     // 2
  CStringArray quickItems;  // 3
  CStringArray spells;      // 4
  int32_t money = 0;        // 5
  float experience = 0;     // 6

  void Serialize(CTagStream& stream);
};

class CUnitDatabase {
 public:
  static constexpr uint8_t kPartTypeSection = 1, kKindSection = 2, kPrototypeSection = 3, kStatsSection = 4,
                           kPlayerHeroSection = 5;

  // Reads "units.udb" of folder + archiveName into emptied tables and links
  // them; 1, or a fatal error.
  int Load(const CString& folder, const CString& archiveName);
  // Every table; reading fills them in file order and builds the name maps,
  // writing writes the player heroes only when there are any.
  void Serialize(CTagStream& stream);
  // Indices of kinds and part types from their names (-1 unknown).
  void Link();
  // Each kind's sound counts: listed "*.wav" names that begin with the
  // sound name, both lowercased.
  void LoadSoundLists(const CSoundManager& sound);
  void Clear();

  const SUnitPrototype* FindPrototype(const char* name) const;
  const SUnitKind* FindKind(const char* name) const;
  const SUnitPartType* FindPartType(const char* name) const;
  const SUnitStats* FindStats(const char* name) const;
  int32_t PrototypeIndex(const char* name) const;
  const SUnitPrototype* GetPrototype(int32_t index) const;
  const SUnitKind* GetKind(int32_t index) const;
  const SUnitPartType* GetPartType(int32_t index) const;
  // The type code of the named prototype's kind; 51 when either is unknown.
  int32_t GetUnitKindByName(const char* name) const;
  // The player-hero record of a prototype name (any letter case), or null.
  const SPlayerHeroRecord* FindPlayerHero(const char* prototypeName) const;

  std::vector<SUnitPrototype> prototypes;
  std::vector<SUnitStats> stats;
  std::vector<SUnitKind> kinds;
  std::vector<SUnitPartType> partTypes;
  std::vector<SPlayerHeroRecord> playerHeroes;

 private:
  void BuildNameMaps();

  CRecordNameMap m_Prototypes, m_Stats, m_Kinds, m_PartTypes;
};

extern CUnitDatabase g_unitDatabase;
