#pragma once
// The values scripts hold besides numbers and text: a counted reference to a
// map object, a set of them in a fixed order, and ground areas made of
// rectangles and circles; and the variable sets of globals, parameters and
// thread locals.
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "foundation/Types.h"
#include "objects/MapObject.h"

class CSave;

constexpr int kScriptUnitClassId = 80;
constexpr int kScriptLeverClassId = 93;

// A counted reference to one map object, or empty.
class CScriptObject {
 public:
  CMapObject* Get() const { return m_Object.Get(); }
  void Assign(CMapObject* object) {
    if (object != m_Object.Get()) m_Object = object;
  }
  void Clear() { m_Object.Release(); }
  // The object when it is a unit, else null.
  CMapObject* AsUnit() const;
  // Holds an object that the world has released (removed mark).
  bool IsRemoved() const { return m_Object.Get() && (m_Object->GetFlags() & kObjRemove); }
  void Purge() {
    if (IsRemoved()) Clear();
  }
  // The object's id, -1 when empty.
  void Save(CSave& stream) const { m_Object.Save(stream); }

 private:
  CMapObjectPtr m_Object;
};

// A set of object references, each object at most once, in ascending order
// of the key each object had when it entered (then of its address), so that
// walks over a group repeat after a save and load. Empty entries appear only
// after a load and sort first.
class CScriptObjectGroup {
 public:
  struct SEntry {
    CMapObjectPtr object;
    int32_t key;
  };

  int Size() const { return static_cast<int>(m_Entries.size()); }
  bool Empty() const { return m_Entries.empty(); }
  CMapObject* At(int i) const { return m_Entries[i].object.Get(); }
  const std::vector<SEntry>& Entries() const { return m_Entries; }

  // Null is ignored; an object already held changes nothing.
  void Insert(CMapObject* object);
  void InsertList(const std::vector<CMapObject*>& objects);
  void Remove(CMapObject* object);
  bool Contains(const CMapObject* object) const;
  // this := a + b, a - b, a x b.
  void Union(const CScriptObjectGroup& a, const CScriptObjectGroup& b);
  void Difference(const CScriptObjectGroup& a, const CScriptObjectGroup& b);
  void Intersection(const CScriptObjectGroup& a, const CScriptObjectGroup& b);
  void Assign(const CScriptObjectGroup& other);
  void CopyToList(std::vector<CMapObjectPtr>& list) const;
  // Drops entries of removed objects and empty entries.
  void Purge();
  void Clear() { m_Entries.clear(); }

  // int32 count, then the object ids (-1 for an empty entry).
  void Save(CSave& stream) const;
  // Reads a saved group, looking ids up with `find` (null when gone: an
  // empty entry); sorts and drops repeated objects. 0 when the count does
  // not fit the bytes that remain.
  int Load(CSave& stream, const std::function<CMapObject*(int32_t)>& find);

 private:
  static bool Less(const SEntry& a, const SEntry& b);
  void Merge(const CScriptObjectGroup& a, const CScriptObjectGroup& b, bool onlyA, bool onlyB, bool both);
  static SEntry Entry(CMapObject* object);

  std::vector<SEntry> m_Entries;
};

// A named region of the ground.
struct SScriptArea {
  struct SScriptAreaElement {
    int32_t kind;  // 1 rectangle (x1, y1, x2, y2), 0 circle (x, y, radius squared, 0)
    float value[4];
  };

  int32_t id = 0;
  std::vector<SScriptAreaElement> elements;

  void AddRect(float x1, float y1, float x2, float y2) { elements.push_back({1, {x1, y1, x2, y2}}); }
  void AddRound(float x, float y, float r) { elements.push_back({0, {x, y, r * r, 0.0f}}); }
  bool Contains(float x, float y) const;
};

// A variable set: values and names by type. Values live in deques so that
// references to them stay valid while texts compiled during a step add more.
struct SScriptVariables {
  std::deque<float> floatValues;
  CStringArray floatNames;
  std::deque<CString> stringValues;
  CStringArray stringNames;
  std::deque<CScriptObject> objectValues;
  CStringArray objectNames;
  std::deque<CScriptObjectGroup> groupValues;
  CStringArray groupNames;

  // Index of the first equal name, else -1.
  static int FindName(const CStringArray& names, const CString& name);
  const CStringArray& Names(int type) const;
  int Count(int type) const;
  bool IsDeclared(const CString& name) const;
  // Float, then string, object and group names; the type and index of the
  // first hit, or false with index -1.
  bool FindVariable(const CString& name, int& type, int& index) const;
  // Index of a variable of that type and name, or -1.
  int Find(int type, const CString& name) const { return FindName(Names(type), name); }
  // Appends a variable of the type with its empty value.
  void Add(int type, const CString& name);
  // Removed objects are let go; the variables stay.
  void PurgeRemoved();
  // 0, empty text, no object, empty group; names kept.
  void ResetValues();
  // The values and names of one type, or of all.
  void Clear(int type);
  void Clear();
};
