/*
 * Holds the unit rule tables and answers lookups in them by name and by index. One set of
 * Serialize functions both reads and writes, the stream deciding the direction, so a field is
 * listed once for both. Load empties the tables, fills them from the stream, builds the name maps
 * and then links kind and part type names to indices, in that order, because each step needs the
 * one before. LoadSoundLists is a separate step on the loaded kinds. Lookups return pointers into
 * the public vectors, so these hold only until a table is cleared, grown or loaded again.
 */
#include "objects/UnitDatabase.h"

#include <algorithm>
#include <cctype>

#include "audio/SoundManager.h"
#include "foundation/StringUtils.h"
#include "foundation/TagStream.h"
#include "objects/RuleArchive.h"

CUnitDatabase g_unitDatabase;

namespace {

// A fixed block of int32 fields numbered from 0.
void SerializeIntBlock(CTagStream& stream, uint8_t tag, int32_t (&values)[4]) {
  // When no block is opened the four values keep what they had, and EndBlock must not be called.
  if (!stream.BeginBlock(tag)) return;
  for (uint8_t i = 0; i < 4; ++i) stream.Serialize(i, values[i]);
  stream.EndBlock();
}

// The cast through unsigned char is needed because tolower is undefined for negative values, which
// a plain char above 127 can have.
std::string Lowered(const CString& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// A field is known by its tag, not by its place: naturalAttack[2] has tag 36 while its neighbours
// have 15 and 16. Tags 0 to 43 are all in use here, so a new field needs 44 or above, and a number
// must stay with its field for stored files to keep their meaning.
void SUnitPrototype::Serialize(CTagStream& s) {
  s.SerializeString(0, name);
  s.SerializeString(1, kindName);
  s.Serialize(2, kindIndex);
  s.Serialize(3, skinNumber);
  s.Serialize(4, hairNumber);
  s.Serialize(5, visual[0]);
  s.Serialize(6, visual[1]);
  s.Serialize(7, visual[2]);
  s.Serialize(34, value34);
  s.Serialize(35, mobility);
  s.Serialize(37, portraitSize);
  s.Serialize(38, portraitHeight);
  s.Serialize(40, cameraShake);
  s.SerializeString(8, soundFolderOverride);
  s.Serialize(9, firstPool);
  s.Serialize(10, secondPool);
  s.Serialize(41, level);
  s.Serialize(43, killExperience);
  s.Serialize(11, protectionFactor);
  s.Serialize(12, speed);
  s.Serialize(13, afterDamage);
  s.Serialize(14, naturalAttack[0]);
  s.Serialize(15, naturalAttack[1]);
  s.Serialize(36, naturalAttack[2]);
  s.Serialize(16, naturalAttack[3]);
  s.Serialize(17, naturalAttack[4]);
  s.Serialize(18, naturalDamageMin);
  s.Serialize(39, naturalWeaponClass);
  s.Serialize(19, naturalDamageRange);
  s.Serialize(20, naturalAttackKind);
  s.Serialize(21, skillDefaults[0]);
  s.Serialize(22, skillDefaults[1]);
  s.Serialize(23, skillDefaults[2]);
  s.Serialize(24, afterNamedMark);
  s.Serialize(25, senseA);
  s.Serialize(26, senseB);
  SerializeIntBlock(s, 27, blockA);
  SerializeIntBlock(s, 28, blockB);
  SerializeStringList(s, 29, armourList);
  s.Serialize(30, skillFloats);
  SerializeStringList(s, 31, spellList);
  SerializeStringList(s, 32, itemList);
  s.SerializeString(33, firstWeapon);
  s.SerializeString(42, secondWeapon);
}

void SUnitBodyPartEntry::Serialize(CTagStream& s) {
  s.SerializeString(0, partTypeName);
  s.Serialize(1, partTypeIndex);
  s.Serialize(2, weight);
  s.Serialize(3, share);
}

void SUnitKind::Serialize(CTagStream& s) {
  s.SerializeString(0, name);
  s.Serialize(1, typeCode);
  s.Serialize(2, hitPointRegen);
  s.Serialize(3, manaRegen);
  s.Serialize(4, afterLegs);
  s.Serialize(5, value5);
  s.Serialize(6, viewAngle);
  s.Serialize(7, modeFactor);
  s.Serialize(36, value36);
  s.Serialize(8, legsMatter);
  s.Serialize(9, layerWord);
  s.Serialize(10, layerWord2);
  s.Serialize(11, damageShare);
  s.Serialize(39, protection);
  // Part i lives in a block of tag 12 + i, so the last part has tag 17. The entry's own tags start
  // again from 0 inside that block and do not clash with the kind's tags.
  for (int i = 0; i < 6; ++i)
    if (s.BeginBlock(uint8_t(12 + i))) {
      bodyParts[i].Serialize(s);
      s.EndBlock();
    }
  s.SerializeString(30, figureName);
  SerializeStringList(s, 31, list31);
  SerializeStringList(s, 32, list32);
  s.Serialize(33, figureOffset);
  s.Serialize(40, bloodPrint);
  s.Serialize(42, footprint);
  s.Serialize(43, footPart);
  s.Serialize(41, castingSound);
  s.SerializeString(44, hitMaterial);
  s.Serialize(45, startingFoot);
  s.Serialize(46, sizeFactor);
  s.SerializeString(34, soundFolder);
  SerializeStringList(s, 35, soundNames);
  s.Serialize(37, idleSoundChance);
  s.Serialize(38, attackSoundChance);
  // Four separate fields with tags 47 to 50, not one block, so these numbers are taken as well.
  for (int i = 0; i < 4; ++i) s.Serialize(uint8_t(47 + i), mouth[i]);
}

void SUnitPartType::Serialize(CTagStream& s) {
  s.SerializeString(0, name);
  s.Serialize(4, partKind);
  s.Serialize(1, first);
  s.Serialize(2, second);
  s.Serialize(3, crippleMask);
}

void SUnitStats::Serialize(CTagStream& s) {
  s.SerializeString(0, name);
  s.Serialize(1, value1);
  s.Serialize(2, level);
  s.Serialize(3, attributes[0]);
  s.Serialize(4, attributes[1]);
  s.Serialize(5, attributes[2]);
  s.Serialize(6, skillsA);
  s.Serialize(7, skillsB);
  SerializeStringList(s, 8, perkNames);
  SerializeStringList(s, 9, list9);
  SerializeStringList(s, 10, list10);
  SerializeStringList(s, 11, list11);
  s.Serialize(12, value12);
  s.Serialize(13, value13);
  s.Serialize(14, flag14);
}

void SPlayerHeroRecord::Serialize(CTagStream& s) {
  s.SerializeString(0, prototypeName);
  s.Serialize(1, voice);
  SerializeStringList(s, 2, weapons);
  SerializeStringList(s, 3, quickItems);
  SerializeStringList(s, 4, spells);
  s.Serialize(5, money);
  s.Serialize(6, experience);
}

// ---------------------------------------------------------------------------

void CUnitDatabase::Clear() {
  // The maps are rebuilt over the empty tables, as they would otherwise still give positions of
  // records that are gone.
  prototypes.clear();
  stats.clear();
  kinds.clear();
  partTypes.clear();
  playerHeroes.clear();
  BuildNameMaps();
}

void CUnitDatabase::Serialize(CTagStream& stream) {
  SerializeRecordTable(stream, kPartTypeSection, partTypes);
  SerializeRecordTable(stream, kKindSection, kinds);
  SerializeRecordTable(stream, kPrototypeSection, prototypes);
  SerializeRecordTable(stream, kStatsSection, stats);
  // A reading stream must ask for this section although the table is still empty; only when
  // writing does an empty table leave the section out.
  if (stream.IsReading() || !playerHeroes.empty()) SerializeRecordTable(stream, kPlayerHeroSection, playerHeroes);
  // Writing changes no record, so the maps are rebuilt after reading alone, once the mapped tables
  // are filled.
  if (stream.IsReading()) BuildNameMaps();
}

int CUnitDatabase::Load(const CString& folder, const CString& archiveName) {
  // Clear runs inside the callback, so the old tables stay until there are bytes to read. The
  // stream's damage count goes back to ReadRuleDatabase as the callback's result.
  ReadRuleDatabase(folder + archiveName, "units.udb", "Can't open units database\n", [this](CMemorySave& bytes) {
    Clear();
    CTagStream stream;
    stream.Open(bytes, true);
    Serialize(stream);
    stream.Close();
    return stream.GetDamage();
  });
  Link();
  return 1;
}

// Player heroes get no map; FindPlayerHero scans their table instead.
void CUnitDatabase::BuildNameMaps() {
  m_Prototypes.Build(prototypes);
  m_Stats.Build(stats);
  m_Kinds.Build(kinds);
  m_PartTypes.Build(partTypes);
}

// Overwrites the indices that came from the file with the positions the names have in the tables
// as loaded. It needs the maps of kinds and part types, so it follows Serialize.
void CUnitDatabase::Link() {
  for (SUnitPrototype& prototype : prototypes) prototype.kindIndex = m_Kinds.IndexOf(prototype.kindName.c_str());
  for (SUnitKind& kind : kinds)
    for (SUnitBodyPartEntry& entry : kind.bodyParts)
      entry.partTypeIndex = m_PartTypes.IndexOf(entry.partTypeName.c_str());
}

void CUnitDatabase::LoadSoundLists(const CSoundManager& sound) {
  CStringArray files;
  sound.ListFiles(files, "*.wav");
  // Lowercased once here, so that the comparison with each lowercased prefix below ignores letter
  // case.
  for (CString& file : files) file = Lowered(file);
  for (SUnitKind& kind : kinds) {
    // Element i of soundCounts belongs to element i of soundNames. Assigning zeros first lets the
    // function run again without adding to old counts.
    kind.soundCounts.assign(kind.soundNames.size(), 0);
    for (size_t i = 0; i < kind.soundNames.size(); ++i) {
      kind.soundNames[i] = Lowered(kind.soundNames[i]);
      const std::string& prefix = kind.soundNames[i];
      // Counts by prefix alone: "step" matches "step1.wav" and "step2.wav" and gives 2, but it
      // would count "stepper.wav" too. A file name shorter than the prefix never matches.
      kind.soundCounts[i] = int32_t(std::count_if(files.begin(), files.end(), [&prefix](const CString& file) {
        return file.compare(0, prefix.size(), prefix) == 0;
      }));
    }
  }
}

const SUnitPrototype* CUnitDatabase::FindPrototype(const char* name) const {
  return m_Prototypes.Find(prototypes, name);
}
const SUnitKind* CUnitDatabase::FindKind(const char* name) const { return m_Kinds.Find(kinds, name); }
const SUnitPartType* CUnitDatabase::FindPartType(const char* name) const { return m_PartTypes.Find(partTypes, name); }
const SUnitStats* CUnitDatabase::FindStats(const char* name) const { return m_Stats.Find(stats, name); }
int32_t CUnitDatabase::PrototypeIndex(const char* name) const { return m_Prototypes.IndexOf(name); }
const SUnitPrototype* CUnitDatabase::GetPrototype(int32_t index) const { return CRecordNameMap::At(prototypes, index); }
// GetUnitKindByName passes kindIndex here even when Link left it at -1, and relies on null as the
// answer.
const SUnitKind* CUnitDatabase::GetKind(int32_t index) const { return CRecordNameMap::At(kinds, index); }
const SUnitPartType* CUnitDatabase::GetPartType(int32_t index) const { return CRecordNameMap::At(partTypes, index); }

// The first matching record wins here, unlike in the name maps, where a later one does.
const SPlayerHeroRecord* CUnitDatabase::FindPlayerHero(const char* prototypeName) const {
  auto record = std::find_if(playerHeroes.begin(), playerHeroes.end(), [prototypeName](const SPlayerHeroRecord& hero) {
    return EqualNoCase(hero.prototypeName.c_str(), prototypeName);
  });
  return record == playerHeroes.end() ? nullptr : &*record;
}

// Goes from the name to the prototype, through its kindIndex to the kind, and takes that kind's
// type code. The index is the one Link set, so the answer is right only after linking.
int32_t CUnitDatabase::GetUnitKindByName(const char* name) const {
  const SUnitPrototype* prototype = FindPrototype(name);
  const SUnitKind* kind = prototype ? GetKind(prototype->kindIndex) : nullptr;
  return kind ? kind->typeCode : SUnitKind::kUnknownTypeCode;
}
