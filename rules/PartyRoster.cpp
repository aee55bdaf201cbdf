/*
 * Keeps the parties and shops of a game and turns them into a tagged block and back. The party
 * list holds named parties, and StoreParty and RestoreParty copy between it and the party in play;
 * a second table holds parties by numeric id. Saving runs Serialize into a memory block, which may
 * then go to a file. Loading fills a separate roster and swaps it in only when every part was
 * read, so a failed load leaves the current roster as it was.
 */
#include "rules/PartyRoster.h"

#include <unordered_set>
#include <utility>

#include "foundation/FileSave.h"
#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "rules/TagLists.h"

// Never destroyed: the server world's players reach it when they go, and its
// parties and shops would release their items at exit.
CPartyRoster& g_PartyRoster = *new CPartyRoster;
// Starts at 1 because LoadStoredParty takes id 0 to mean an empty party.
int32_t CPartyRoster::s_NextPartyId = 1;

namespace {

// The object of an object field, when it is of the expected class and no
// other field took it; the caller owns it. A foreign object is deleted here.
template <class T>
T* ClaimObject(CTagStream& stream, uint8_t tag, std::unordered_set<const CFundament*>& taken) {
  // Two fields may refer to the same object. The second claim gets null and deletes nothing, since
  // the first claim has already settled who owns it. Callers treat null as a failed read.
  CFundament* object = stream.ReadObjectRef(tag);
  if (!object || !taken.insert(object).second) return nullptr;
  T* typed = dynamic_cast<T*>(object);
  if (!typed) delete object;
  return typed;
}

// Reading: the number of fields of a tag in the current block, when within
// the limit; -1 otherwise.
int BoundedCount(CTagStream& stream, uint8_t tag, int32_t limit) {
  // The limit is checked before anything is allocated, so a damaged count cannot size a container.
  const int count = stream.CountTags(tag);
  return count <= limit ? count : -1;
}

}  // namespace

bool SerializePartyBlock(CTagStream& stream, uint8_t tag, CParty& party) {
  // The party is saved into a block of its own, which becomes a single field of the stream. When
  // reading, a missing field returns false and leaves the party untouched.
  CMemorySave block;
  if (!stream.IsReading()) {
    party.Save(block, true);
    stream.SerializeMemorySave(tag, block);
    return true;
  }
  if (stream.GetFieldLength(tag) < 0) return false;
  stream.SerializeMemorySave(tag, block);
  // The inner block takes the outer stream's version so that the party is read by the same format,
  // and reading starts at its first byte.
  block.version = stream.GetVersion();
  block.Seek(0);
  return party.Load(block, true) != 0;
}

// ---------------------------------------------------------------------------
// CSingleParty

CSingleParty::CSingleParty() { m_Party.Init(); }

CSingleParty::~CSingleParty() = default;

void CSingleParty::Serialize(CTagStream& stream) {
  stream.SerializeString(1, m_Name);
  // Serialize returns nothing, so the outcome is kept in a member for the code that reads the
  // party list.
  m_ReadOk = SerializePartyBlock(stream, 2, m_Party);
}

// ---------------------------------------------------------------------------
// CPartyList

CParty* CPartyList::FindByName(const CString& name) {
  // An exact name wins wherever it stands; otherwise the last unnamed party serves. With parties
  // "" and "A", asking for "A" gives "A" and asking for "B" gives the unnamed one. Null means that
  // neither exists.
  CParty* fallback = nullptr;
  for (const auto& entry : m_Parties) {
    if (entry->m_Name == name) return &entry->m_Party;
    if (entry->m_Name.empty()) fallback = &entry->m_Party;
  }
  return fallback;
}

// Names are not checked for duplicates; FindByName returns the first match. The returned pointer
// stays valid while the list grows, because each party is a separate heap object.
CSingleParty* CPartyList::AddParty(const CString& name) {
  auto party = std::make_unique<CSingleParty>();
  party->m_Name = name;
  m_Parties.push_back(std::move(party));
  return m_Parties.back().get();
}

void CPartyList::RemoveParty(const CString& name) {
  // Removes every party of that name, and pointers to them obtained earlier become invalid.
  std::erase_if(m_Parties, [&](const std::unique_ptr<CSingleParty>& entry) { return entry->m_Name == name; });
}

void CPartyList::Clear() {
  m_Parties.clear();
  m_CurrentName.clear();
  m_RestoredName.clear();
}

void CPartyList::AddDefaultHero() {
  Clear();
  // The hero's party has no name, so FindByName falls back to it for any name not in the list.
  CParty& party = AddParty("")->m_Party;
  party.AddPersonage("Hero", "Human Hero", "");
  party.m_ZoneName = kNewGameZone;
  party.m_Entry = 0;
  party.m_Variables.Set("gtime", 6.0f);
}

// ---------------------------------------------------------------------------
// CPartyRoster

void CPartyRoster::Create() { Clear(); }

void CPartyRoster::Destroy() { Clear(); }

void CPartyRoster::Clear() {
  m_StoredParties.clear();
  m_Entries.clear();
  m_Reserved = 0;
  m_PartyList.Clear();
  m_Shops.clear();
}

// Exchanges the contents member by member. A field added to the roster or to its party list must
// be added here as well, or a load would lose it.
void CPartyRoster::Swap(CPartyRoster& other) noexcept {
  std::swap(m_StoredParties, other.m_StoredParties);
  std::swap(m_Entries, other.m_Entries);
  std::swap(m_Reserved, other.m_Reserved);
  std::swap(m_PartyList.m_Parties, other.m_PartyList.m_Parties);
  std::swap(m_PartyList.m_CurrentName, other.m_PartyList.m_CurrentName);
  std::swap(m_PartyList.m_RestoredName, other.m_PartyList.m_RestoredName);
  std::swap(m_Shops, other.m_Shops);
}

void CPartyRoster::StoreParty(CParty& party) {
  // The party goes back to the slot it was restored from, not to the current name, which may
  // already point to the next party. With restored "A" and current "B", this writes "A";
  // RestoreParty then loads "B" and makes "B" the restored name.
  if (CParty* stored = m_PartyList.FindByName(m_PartyList.m_RestoredName)) stored->CopyFrom(party);
  // Party variables, zone and entry are shared by every party of the roster.
  for (const auto& entry : m_PartyList.m_Parties) {
    CParty& target = entry->m_Party;
    if (&target == &party) continue;
    target.m_Variables = party.m_Variables;
    target.m_ZoneName = party.m_ZoneName;
    target.m_Entry = party.m_Entry;
  }
}

void CPartyRoster::RestoreParty(CParty& party) {
  CParty* stored = m_PartyList.FindByName(m_PartyList.m_CurrentName);
  // When the caller passes the stored party itself there is nothing to copy. When no party
  // matches, the caller's party is cleared rather than left with old content.
  if (stored && stored != &party)
    party.CopyFrom(*stored);
  else if (!stored)
    party.Clear(true, false);
  m_PartyList.m_RestoredName = m_PartyList.m_CurrentName;
}

void CPartyRoster::NewSinglePlayerGame() {
  m_PartyList.AddDefaultHero();
  CreateShops(false);
}

void CPartyRoster::NewMultiplayerGame() {
  m_PartyList.AddDefaultHero();
  CreateShops(true);
}

void CPartyRoster::NextPartyId(int32_t& id) { id = s_NextPartyId++; }

bool CPartyRoster::LoadStoredParty(int32_t id, CParty& party) {
  if (id == 0) {
    party.Clear(true, false);
    return true;
  }
  // An unknown id returns false without changing the party. The cast to unsigned matches the one
  // in StoreStoredParty, so both reach the same key.
  auto it = m_StoredParties.find(static_cast<uint32_t>(id));
  if (it == m_StoredParties.end()) return false;
  if (it->second.get() != &party) party.CopyFrom(*it->second);
  return true;
}

bool CPartyRoster::StoreStoredParty(int32_t id, CParty& party) {
  // The lookup inserts an empty slot for a new id, which must be filled at once because the other
  // methods expect every slot to hold a party.
  std::unique_ptr<CParty>& stored = m_StoredParties[static_cast<uint32_t>(id)];
  if (!stored) {
    stored = std::make_unique<CParty>();
    stored->Init();
  }
  if (stored.get() != &party) stored->CopyFrom(party);
  return true;
}

void CPartyRoster::CreateShops(bool multiplayer) {
  struct SRow {
    int32_t id;
    uint8_t crafted;
    uint8_t magic;
  };
  // Each row is id, sells crafted, sells magic. Multiplayer has no shop 2, and its shop 1 sells
  // magic as well.
  static constexpr SRow kSinglePlayer[] = {{1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}};
  static constexpr SRow kMultiplayer[] = {{1, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}};
  // Destroys the old shops, so pointers from FindShop do not outlive this call.
  m_Shops.clear();
  auto create = [&](const SRow& row) {
    auto shop = std::make_unique<CShop>();
    shop->m_Id = row.id;
    shop->m_SellsCrafted = row.crafted;
    shop->m_SellsMagic = row.magic;
    for (int k = 0; k < CShop::kFactorCount; ++k) shop->m_Factors[k] = CShop::kDefaultFactors[k];
    // The assortment is filled last, when id, sales flags and factors are all set.
    shop->FillAssortment();
    m_Shops.push_back(std::move(shop));
  };
  if (multiplayer)
    for (const SRow& row : kMultiplayer) create(row);
  else
    for (const SRow& row : kSinglePlayer) create(row);
}

CShop* CPartyRoster::FindShop(int32_t id) {
  for (const auto& shop : m_Shops)
    if (shop->m_Id == id) return shop.get();
  return nullptr;
}

void CPartyRoster::MarkShopsForRestock() {
  // Only sets the flag; no assortment is changed here.
  for (const auto& shop : m_Shops) shop->m_Restock = 1;
}

// ---------------------------------------------------------------------------
// Stored form

bool CPartyRoster::SerializeStoredParties(CTagStream& stream) {
  // Block 1 holds pairs of fields: a tag 1 block with the id, then a tag 2 field with the party.
  // The reader matches them by position, so the third id belongs to the third party.
  if (!stream.BeginBlock(1)) return false;
  bool ok = true;
  if (!stream.IsReading()) {
    for (auto& [id, party] : m_StoredParties) {
      stream.BeginBlock(1);
      uint32_t key = id;
      stream.Serialize(1, key);
      stream.EndBlock();
      SerializePartyBlock(stream, 2, *party);
    }
  } else {
    const int count = BoundedCount(stream, 1, kMaxStoredParties);
    // Unequal numbers of ids and parties would break the pairing, so they fail the read before any
    // party is made.
    ok = count >= 0 && count == stream.CountTags(2);
    for (int i = 0; ok && i < count; ++i) {
      stream.SetOccurrence(i + 1);
      uint32_t key = 0;
      ok = stream.BeginBlock(1);
      if (!ok) break;
      stream.Serialize(1, key);
      stream.EndBlock();
      // One stored party per id.
      ok = m_StoredParties.find(key) == m_StoredParties.end();
      if (!ok) break;
      auto party = std::make_unique<CParty>();
      party->Init();
      ok = SerializePartyBlock(stream, 2, *party);
      // The party is added even when its read failed. The false result makes LoadFromBlock discard
      // the whole roster.
      m_StoredParties.emplace(key, std::move(party));
    }
    stream.SetOccurrence(1);
  }
  stream.EndBlock();
  return ok;
}

bool CPartyRoster::SerializeEntries(CTagStream& stream) {
  if (!stream.BeginBlock(2)) return false;
  bool ok = true;
  if (stream.IsReading()) {
    const int count = BoundedCount(stream, 1, kMaxEntries);
    ok = count >= 0;
    // Reading creates the empty entries first, so that one loop can serve both directions.
    if (ok) m_Entries.assign(static_cast<size_t>(count), SEntry());
  }
  for (size_t i = 0; ok && i < m_Entries.size(); ++i) {
    SEntry& entry = m_Entries[i];
    stream.SetOccurrence(static_cast<int>(i) + 1);
    if (!stream.BeginBlock(1)) {
      ok = false;
      break;
    }
    stream.SerializeString(1, entry.first);
    stream.SerializeString(2, entry.second);
    if (stream.BeginBlock(3)) {
      // Looks into the value list only to count it, so an oversized list is refused before
      // SerializeIntList reads it. The block is closed again so that the list can be read from its
      // start.
      if (stream.IsReading() && stream.BeginBlock(1)) {
        ok = BoundedCount(stream, 1, kMaxEntryValues) >= 0;
        stream.EndBlock();
      }
      if (ok) SerializeIntList(stream, 1, entry.values);
      stream.EndBlock();
    }
    stream.EndBlock();
  }
  // Returns the stream to the first occurrence, so that later fields are not looked up at the
  // position of the last entry.
  stream.SetOccurrence(1);
  stream.EndBlock();
  return ok;
}

bool CPartyRoster::SerializeShops(CTagStream& stream) {
  if (!stream.BeginBlock(4)) return false;
  bool ok = true;
  if (!stream.IsReading()) {
    for (const auto& shop : m_Shops) stream.WriteObjectRef(1, shop.get());
  } else {
    const int count = BoundedCount(stream, 1, kMaxShops);
    ok = count >= 0;
    std::unordered_set<const CFundament*> taken;
    for (int i = 0; ok && i < count; ++i) {
      stream.SetOccurrence(i + 1);
      CShop* shop = ClaimObject<CShop>(stream, 1, taken);
      // The shop is given to the list before its read result is tested, so a shop that failed to
      // read still has an owner that frees it.
      if (shop) m_Shops.emplace_back(shop);
      ok = shop && shop->ReadSucceeded();
    }
    stream.SetOccurrence(1);
  }
  stream.EndBlock();
  return ok;
}

bool CPartyRoster::SerializePartyList(CTagStream& stream) {
  if (!stream.BeginBlock(5)) return false;
  bool ok = true;
  if (!stream.IsReading()) {
    for (const auto& party : m_PartyList.m_Parties) stream.WriteObjectRef(1, party.get());
  } else {
    const int count = BoundedCount(stream, 1, kMaxParties);
    // The parties follow the same rules as the shops: a bounded count, one owner per object, and a
    // stop at the first one that fails.
    ok = count >= 0;
    std::unordered_set<const CFundament*> taken;
    for (int i = 0; ok && i < count; ++i) {
      stream.SetOccurrence(i + 1);
      CSingleParty* party = ClaimObject<CSingleParty>(stream, 1, taken);
      if (party) m_PartyList.m_Parties.emplace_back(party);
      ok = party && party->ReadSucceeded();
    }
    stream.SetOccurrence(1);
  }
  stream.SerializeString(2, m_PartyList.m_CurrentName);
  stream.SerializeString(3, m_PartyList.m_RestoredName);
  stream.EndBlock();
  return ok;
}

bool CPartyRoster::Serialize(CTagStream& stream) {
  // Reading adds to the containers, and stored parties reject an id already present, so old
  // content has to go first.
  if (stream.IsReading()) Clear();
  if (!SerializeStoredParties(stream) || !SerializeEntries(stream)) return false;
  // The reserved word is never used and always stored as 0.
  int32_t reserved = 0;
  stream.Serialize(3, reserved);
  if (stream.IsReading()) m_Reserved = reserved;
  return SerializeShops(stream) && SerializePartyList(stream);
}

void CPartyRoster::SaveToSave(CFileSave& file) {
  CMemorySave block;
  SaveToBlock(block, file.version);
  file.WriteBlock(block);
}

bool CPartyRoster::LoadFromSave(CFileSave& file) {
  CMemorySave block;
  if (!file.ReadBlock(block)) return false;
  return LoadFromBlock(block, file.version);
}

// The block receives its content when the stream is closed into it, so it must not be used before
// that.
void CPartyRoster::SaveToBlock(CMemorySave& block, int32_t version) {
  CTagStream stream;
  stream.Open(block, false, version);
  Serialize(stream);
  stream.Close(block);
}

bool CPartyRoster::LoadFromBlock(CMemorySave& block, int32_t version) {
  block.Seek(0);
  // Everything is read into a local roster. After a successful swap it holds the old parties and
  // shops and frees them on return; after a failure it frees the partly read ones.
  CPartyRoster loaded;
  CTagStream stream;
  stream.Open(block, true, version);
  const bool ok = loaded.Serialize(stream);
  stream.Close();
  if (ok) Swap(loaded);
  return ok;
}

// Shops and named parties are stored as object references, so their classes must be registered
// before a roster is read.
void RegisterRosterClasses() {
  CTagStream::RegisterClass<CShop>(CShop::kClassId);
  CTagStream::RegisterClass<CSingleParty>(CSingleParty::kClassId);
}
