/*
 * Implements the values that scripts work on: object references, groups of objects, areas, and
 * sets of named variables. A group is a vector sorted by the key each object had on entry, and
 * both the quick insert and the single-walk set operations depend on that order, so code that adds
 * entries has to keep it. A variable set holds four types, numbered 1 to 4, each as a list of
 * values and a list of names in step; a name is resolved to a type and an index, which then
 * address the value directly.
 */
#include "script/ScriptObject.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <unordered_set>

#include "foundation/Save.h"

CMapObject* CScriptObject::AsUnit() const {
  CMapObject* object = m_Object.Get();
  return object && object->GetClassId() == kScriptUnitClassId ? object : nullptr;
}

// ---------------------------------------------------------------------------
// Groups

bool CScriptObjectGroup::Less(const SEntry& a, const SEntry& b) {
  const CMapObject* x = a.object.Get();
  const CMapObject* y = b.object.Get();
  // Null entries come first and rank equal among themselves, as sorting needs an order in which no
  // entry precedes itself.
  if (!x || !y) return !x && y;
  // The stored key is compared, not the object's present one, so a key that changes later does not
  // disturb the order.
  if (a.key != b.key) return a.key < b.key;
  // std::less orders even unrelated pointers consistently, which a plain < does not promise.
  return std::less<const CMapObject*>()(x, y);
}

CScriptObjectGroup::SEntry CScriptObjectGroup::Entry(CMapObject* object) {
  SEntry entry;
  entry.object = object;
  entry.key = object ? object->GetKey() : -1;
  return entry;
}

void CScriptObjectGroup::Insert(CMapObject* object) {
  if (!object) return;
  SEntry entry = Entry(object);
  auto at = std::lower_bound(m_Entries.begin(), m_Entries.end(), entry, Less);
  // A hit at the sorted place saves the full scan below.
  if (at != m_Entries.end() && at->object.Get() == object) return;
  // An object whose key changed since it entered sits where its old key put it.
  if (Contains(object)) return;
  m_Entries.insert(at, std::move(entry));
}

void CScriptObjectGroup::InsertList(const std::vector<CMapObject*>& objects) {
  // Insert may scan the whole group for each object; from 16 objects on, a hash set takes the
  // place of those scans.
  if (objects.size() < 16) {
    for (CMapObject* object : objects) Insert(object);
    return;
  }
  // Many at once: the new objects sorted, then merged in.
  std::unordered_set<const CMapObject*> held;
  held.reserve(m_Entries.size() + objects.size());
  for (const SEntry& entry : m_Entries) held.insert(entry.object.Get());
  std::vector<SEntry> added;
  // The set refuses objects the group already holds as well as repeats within the list, so an
  // object given twice is added once.
  for (CMapObject* object : objects)
    if (object && held.insert(object).second) added.push_back(Entry(object));
  if (added.empty()) return;
  std::sort(added.begin(), added.end(), Less);
  std::vector<SEntry> merged;
  merged.reserve(m_Entries.size() + added.size());
  // std::merge needs both ranges sorted by Less. The entries are moved out, so m_Entries is not
  // usable again until the swap.
  std::merge(std::make_move_iterator(m_Entries.begin()), std::make_move_iterator(m_Entries.end()),
             std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()), std::back_inserter(merged),
             Less);
  m_Entries.swap(merged);
}

void CScriptObjectGroup::Remove(CMapObject* object) {
  // Searched by identity from the front, since the stored key may no longer be the object's key
  // and a binary search could miss it.
  for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
    if (it->object.Get() == object) {
      m_Entries.erase(it);
      return;
    }
  }
}

bool CScriptObjectGroup::Contains(const CMapObject* object) const {
  for (const SEntry& entry : m_Entries)
    if (entry.object.Get() == object) return true;
  return false;
}

// One walk over both sorted groups serves the three set operations: which
// entries stay is decided by where they are found.
void CScriptObjectGroup::Merge(const CScriptObjectGroup& a, const CScriptObjectGroup& b, bool onlyA, bool onlyB,
                               bool both) {
  // Built apart from the inputs, so this group may itself be a or b. With keys {1, 3} in a and {3,
  // 5} in b, the union is {1, 3, 5}, the difference {1} and the intersection {3}.
  std::vector<SEntry> out;
  out.reserve(a.m_Entries.size() + (onlyB ? b.m_Entries.size() : 0));
  size_t i = 0, j = 0;
  while (i < a.m_Entries.size() && j < b.m_Entries.size()) {
    const SEntry& x = a.m_Entries[i];
    const SEntry& y = b.m_Entries[j];
    // Identity is tested before order. An object met on both sides is kept with the entry of a,
    // and so with the key stored there.
    if (x.object.Get() == y.object.Get()) {
      if (both) out.push_back(x);
      ++i;
      ++j;
    } else if (Less(y, x)) {
      if (onlyB) out.push_back(y);
      ++j;
    } else {
      if (onlyA) out.push_back(x);
      ++i;
    }
  }
  // The walk ends when either group runs out; what remains of the other is treated as found there
  // alone.
  if (onlyA)
    for (; i < a.m_Entries.size(); ++i) out.push_back(a.m_Entries[i]);
  if (onlyB)
    for (; j < b.m_Entries.size(); ++j) out.push_back(b.m_Entries[j]);
  m_Entries.swap(out);
}

void CScriptObjectGroup::Union(const CScriptObjectGroup& a, const CScriptObjectGroup& b) {
  Merge(a, b, true, true, true);
}

void CScriptObjectGroup::Difference(const CScriptObjectGroup& a, const CScriptObjectGroup& b) {
  Merge(a, b, true, false, false);
}

void CScriptObjectGroup::Intersection(const CScriptObjectGroup& a, const CScriptObjectGroup& b) {
  Merge(a, b, false, false, true);
}

void CScriptObjectGroup::Assign(const CScriptObjectGroup& other) {
  if (&other != this) m_Entries = other.m_Entries;
}

void CScriptObjectGroup::CopyToList(std::vector<CMapObjectPtr>& list) const {
  list.clear();
  list.reserve(m_Entries.size());
  for (const SEntry& entry : m_Entries) list.emplace_back(entry.object);
}

// Drops entries whose object is gone and those marked for removal but still present. The rest keep
// their order, so no new sort is needed.
void CScriptObjectGroup::Purge() {
  std::erase_if(m_Entries, [](const SEntry& entry) {
    const CMapObject* object = entry.object.Get();
    return !object || (object->GetFlags() & kObjRemove);
  });
}

// The keys are not written; Load takes them from the objects again.
void CScriptObjectGroup::Save(CSave& stream) const {
  stream.Write<int32_t>(static_cast<int32_t>(m_Entries.size()));
  for (const SEntry& entry : m_Entries) entry.object.Save(stream);
}

int CScriptObjectGroup::Load(CSave& stream, const std::function<CMapObject*(int32_t)>& find) {
  m_Entries.clear();
  int32_t count = stream.Read<int32_t>();
  // The minimum keeps the unsigned subtraction from wrapping if the position is past the end.
  uint32_t left = stream.GetSize() - std::min(stream.GetSize(), stream.GetPosition());
  // Each id takes 4 bytes, so 40 bytes left allow at most 10 entries. A larger count is refused
  // before memory is reserved for it, and the group stays empty.
  if (!stream.ok || count < 0 || static_cast<uint32_t>(count) > left / 4) return 0;
  m_Entries.reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = stream.Read<int32_t>();
    // An id of -1 and a null result from find both become null entries.
    m_Entries.push_back(Entry(id == -1 ? nullptr : find(id)));
  }
  // Keys may have changed since saving, so the saved order is not enough. Sorting also puts
  // repeats of one object side by side, which std::unique needs.
  std::stable_sort(m_Entries.begin(), m_Entries.end(), Less);
  // A damaged save may name one object twice.
  m_Entries.erase(std::unique(m_Entries.begin(), m_Entries.end(),
                              [](const SEntry& a, const SEntry& b) { return a.object.Get() && a.object == b.object; }),
                  m_Entries.end());
  return stream.ok;
}

// ---------------------------------------------------------------------------
// Areas

bool SScriptArea::Contains(float x, float y) const {
  for (const SScriptAreaElement& e : elements) {
    // Kind 1 is a rectangle with its edges included. Any other kind is a circle around value[0],
    // value[1], with value[2] as the squared radius and the rim left out: with 25, a point 3 and 4
    // away gives 25 and is outside.
    if (e.kind == 1) {
      if (e.value[0] <= x && x <= e.value[2] && e.value[1] <= y && y <= e.value[3]) return true;
    } else {
      float dx = x - e.value[0], dy = y - e.value[1];
      if (dx * dx + dy * dy < e.value[2]) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Variable sets

int SScriptVariables::FindName(const CStringArray& names, const CString& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

// Any type other than 1 to 3 gives the group names, whereas Count reads 0 for an unknown type.
const CStringArray& SScriptVariables::Names(int type) const {
  switch (type) {
    case 1: return floatNames;
    case 2: return stringNames;
    case 3: return objectNames;
    default: return groupNames;
  }
}

int SScriptVariables::Count(int type) const {
  switch (type) {
    case 1: return static_cast<int>(floatValues.size());
    case 2: return static_cast<int>(stringValues.size());
    case 3: return static_cast<int>(objectValues.size());
    case 4: return static_cast<int>(groupValues.size());
    default: return 0;
  }
}

bool SScriptVariables::IsDeclared(const CString& name) const {
  int type, index;
  return FindVariable(name, type, index);
}

// Types are tried from 1 to 4, so a name declared under two types is found under the lower one.
// The loop counts in the output parameter itself, which therefore holds the answer on success.
bool SScriptVariables::FindVariable(const CString& name, int& type, int& index) const {
  for (type = 1; type <= 4; ++type) {
    index = FindName(Names(type), name);
    if (index >= 0) return true;
  }
  type = 0;
  index = -1;
  return false;
}

// Value and name are appended together because one index serves both lists. An existing name is
// not looked for; FindName would return the earlier entry.
void SScriptVariables::Add(int type, const CString& name) {
  switch (type) {
    case 1:
      floatValues.push_back(0.0f);
      floatNames.push_back(name);
      break;
    case 2:
      stringValues.emplace_back();
      stringNames.push_back(name);
      break;
    case 3:
      objectValues.emplace_back();
      objectNames.push_back(name);
      break;
    case 4:
      groupValues.emplace_back();
      groupNames.push_back(name);
      break;
  }
}

void SScriptVariables::PurgeRemoved() {
  for (CScriptObject& object : objectValues) object.Purge();
  for (CScriptObjectGroup& group : groupValues) group.Purge();
}

// Names and counts stay, so a type and index found earlier still lead to the same variable.
void SScriptVariables::ResetValues() {
  for (float& value : floatValues) value = 0.0f;
  for (CString& value : stringValues) value.clear();
  for (CScriptObject& value : objectValues) value.Clear();
  for (CScriptObjectGroup& value : groupValues) value.Clear();
}

// Values and names go together to keep a type's two lists equally long. Indices found earlier for
// that type are void afterwards.
void SScriptVariables::Clear(int type) {
  switch (type) {
    case 1:
      floatValues.clear();
      floatNames.clear();
      break;
    case 2:
      stringValues.clear();
      stringNames.clear();
      break;
    case 3:
      objectValues.clear();
      objectNames.clear();
      break;
    case 4:
      groupValues.clear();
      groupNames.clear();
      break;
  }
}

void SScriptVariables::Clear() {
  for (int type = 1; type <= 4; ++type) Clear(type);
}
