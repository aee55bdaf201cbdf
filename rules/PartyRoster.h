#pragma once
// The party roster keeps what outlives a zone: the player's parties, the
// camp's shops and, in a network game, the parties of the players who have
// logged in. Leaving a zone stores the live party into it; entering the next
// zone (or loading a save game) restores the live party from it. Scripts keep
// several named parties and pick the one the next zone uses by the current
// party name. The roster goes into every save game.
//
// A stored roster comes from a save file, which may be damaged: every count
// is bounded, every object field must re-create an object of the expected
// class, and a failed load leaves the roster as it was.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/ObjectBase.h"
#include "foundation/Types.h"
#include "net/Party.h"
#include "rules/Shop.h"

class CFileSave;
class CMemorySave;
class CTagStream;

// A named party of the roster; the empty name marks the default party.
class CSingleParty : public CFundament {
 public:
  static constexpr int32_t kClassId = 2;

  CSingleParty();
  ~CSingleParty() override;
  CSingleParty(const CSingleParty&) = delete;
  CSingleParty& operator=(const CSingleParty&) = delete;

  // Tag 1 the name, tag 2 the party with its variables as a memory block.
  void Serialize(CTagStream& stream) override;
  bool ReadSucceeded() const { return m_ReadOk; }

  CParty m_Party;
  CString m_Name;

 private:
  bool m_ReadOk = false;
};

class CPartyList {
 public:
  // The party of the first entry with that exact name; else the party of the
  // last entry with the empty name; else null.
  CParty* FindByName(const CString& name);
  // Appends an empty party of that name (names need not be unique).
  CSingleParty* AddParty(const CString& name);
  // Removes every entry of that exact name.
  void RemoveParty(const CString& name);
  // Empties the list and both names.
  void Clear();
  // The zone where a new game's party starts.
  static constexpr const char* kNewGameZone = "gz1g";
  // The list becomes one empty-named party holding the hero "Hero" (a
  // "Human Hero"), standing in zone kNewGameZone at entry 0, with "gtime" 6.0.
  void AddDefaultHero();

  std::vector<std::unique_ptr<CSingleParty>> m_Parties;
  CString m_CurrentName;
  CString m_RestoredName;  // the current name at the last restore
};

class CPartyRoster {
 public:
  // Limits of a stored roster.
  static constexpr int32_t kMaxStoredParties = 1024;
  static constexpr int32_t kMaxEntries = 1024;
  static constexpr int32_t kMaxEntryValues = 4096;
  static constexpr int32_t kMaxShops = 64;
  static constexpr int32_t kMaxParties = 1024;

  // An entry of the entry list: nothing adds one, but stored rosters carry
  // the list.
  struct SEntry {
    CString first;
    CString second;
    std::vector<int32_t> values;
  };

  CPartyRoster() = default;
  ~CPartyRoster() = default;
  CPartyRoster(const CPartyRoster&) = delete;
  CPartyRoster& operator=(const CPartyRoster&) = delete;

  // The global's start and end: both leave the roster empty (parties, shops,
  // stored player parties, names). The player-id counter is not reset.
  void Create();
  void Destroy();

  // Zone changes: the live party goes into the roster and comes back.
  void StoreParty(CParty& party);
  void RestoreParty(CParty& party);

  // New games: the default hero party, then the game's shops.
  void NewSinglePlayerGame();
  void NewMultiplayerGame();

  // Network players: ids from 1 in every run of the program.
  void NextPartyId(int32_t& id);
  // Id 0 empties the party (true); an id without a stored party: false;
  // else the party becomes a copy of the stored one.
  bool LoadStoredParty(int32_t id, CParty& party);
  // The stored party of the id (made when missing) becomes a copy. True.
  bool StoreStoredParty(int32_t id, CParty& party);

  // Shops: the game's table of shops with their assortments; the first shop
  // of an id, or null; every shop restocks at the next visit.
  void CreateShops(bool multiplayer);
  CShop* FindShop(int32_t id);
  void MarkShopsForRestock();

  // The stored form, reading or writing as the stream is. Reading empties
  // every part first; false when the form is damaged (the roster then holds
  // what was read so far).
  bool Serialize(CTagStream& stream);
  // One block of the save file, through a tag stream of the file's version.
  // A failed load (false) leaves the roster as it was.
  void SaveToSave(CFileSave& file);
  bool LoadFromSave(CFileSave& file);
  // The same with the block in memory.
  void SaveToBlock(CMemorySave& block, int32_t version);
  bool LoadFromBlock(CMemorySave& block, int32_t version);

  void Swap(CPartyRoster& other) noexcept;

  std::map<uint32_t, std::unique_ptr<CParty>> m_StoredParties;
  std::vector<SEntry> m_Entries;
  int32_t m_Reserved = 0;
  CPartyList m_PartyList;
  std::vector<std::unique_ptr<CShop>> m_Shops;

 private:
  void Clear();
  bool SerializeStoredParties(CTagStream& stream);
  bool SerializeEntries(CTagStream& stream);
  bool SerializeShops(CTagStream& stream);
  bool SerializePartyList(CTagStream& stream);

  static int32_t s_NextPartyId;
};

extern CPartyRoster& g_PartyRoster;

// Enters CShop (class id 1) and CSingleParty (class id 2) in the tag
// stream's class registry; start-up does it before any save game is read.
void RegisterRosterClasses();

// A party with its variables as a memory block of a tagged stream (tag
// given); reading answers whether the party loaded whole.
bool SerializePartyBlock(CTagStream& stream, uint8_t tag, CParty& party);
