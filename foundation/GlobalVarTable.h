#pragma once
// Named float variables (script globals, party variables). A variable set to
// 0 is removed, so an absent name and the value 0 are the same thing.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Types.h"

class CSave;

class CGlobalVarTable {
 public:
  // 0 when absent.
  float Get(std::string_view name) const;
  // Nothing for an empty name; 0 removes the name.
  void Set(std::string_view name, float value);
  void Remove(std::string_view name);
  void Clear();
  // Empties `other` and copies into it every entry whose name begins with the prefix.
  void CollectByPrefix(std::string_view prefix, CGlobalVarTable& other) const;

  // Each entry in bucket order: name with its zero, float value; then an empty name.
  void Save(CSave& stream) const;
  // Clears, then reads pairs until an empty name; values are kept as read, 0
  // included. 0 when the data ends before the empty name.
  int Load(CSave& stream);

  size_t GetCount() const { return m_Count; }
  size_t GetBucketCount() const { return m_Buckets.size(); }
  // Calls f(name, value) for each entry in bucket order.
  template <class F>
  void ForEach(F&& f) const {
    for (const Bucket& bucket : m_Buckets)
      for (const Entry& entry : bucket) f(entry.first, entry.second);
  }

  // h = h * 5 + c over the bytes, each taken as a signed 8-bit value.
  static uint32_t Hash(std::string_view name);

 private:
  using Entry = std::pair<CString, float>;
  using Bucket = std::vector<Entry>;

  Entry* Find(std::string_view name);
  const Entry* Find(std::string_view name) const;
  // Inserts or replaces without the rule for 0.
  void Put(std::string_view name, float value);
  void Rehash(size_t bucketCount);

  std::vector<Bucket> m_Buckets;
  size_t m_Count = 0;
};
