/*
 * Keeps named floats in a chained hash table whose bucket count is a prime that grows with the
 * number of entries. Lookup, insertion and removal pick the bucket as Hash modulo the bucket
 * count, so the count may change only through Rehash, which redistributes the entries. Set turns a
 * zero into a removal, while Put, which Load and CollectByPrefix call directly, stores it.
 */
#include "foundation/GlobalVarTable.h"

#include "foundation/Save.h"

namespace {

bool IsPrime(size_t n) {
  if (n < 2) return false;
  for (size_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

size_t NextPrimeAtLeast(size_t n) {
  while (!IsPrime(n)) ++n;
  return n;
}

}  // namespace

// The sum wraps at 32 bits. "ab" gives 97 * 5 + 98 = 583, which lands in bucket 2 of 7.
uint32_t CGlobalVarTable::Hash(std::string_view name) {
  uint32_t h = 0;
  for (char c : name) h = h * 5 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
  return h;
}

CGlobalVarTable::Entry* CGlobalVarTable::Find(std::string_view name) {
  if (m_Buckets.empty()) return nullptr;
  for (Entry& entry : m_Buckets[Hash(name) % m_Buckets.size()])
    if (entry.first == name) return &entry;
  return nullptr;
}

const CGlobalVarTable::Entry* CGlobalVarTable::Find(std::string_view name) const {
  return const_cast<CGlobalVarTable*>(this)->Find(name);
}

float CGlobalVarTable::Get(std::string_view name) const {
  const Entry* entry = Find(name);
  return entry ? entry->second : 0.0f;
}

void CGlobalVarTable::Rehash(size_t bucketCount) {
  std::vector<Bucket> old = std::move(m_Buckets);
  m_Buckets.assign(bucketCount, Bucket());
  for (Bucket& bucket : old)
    for (Entry& entry : bucket) m_Buckets[Hash(entry.first) % bucketCount].push_back(std::move(entry));
}

void CGlobalVarTable::Put(std::string_view name, float value) {
  if (Entry* entry = Find(name)) {
    entry->second = value;
    return;
  }
  // Growing comes before the bucket is chosen, because it changes the modulus and a new table has
  // no buckets at all. The sizes run 2, 3, 5, 7, 11: a fourth entry finds 3 buckets and asks for a
  // prime of at least 4, which is 5.
  if (m_Count + 1 > m_Buckets.size()) Rehash(NextPrimeAtLeast(m_Count + 1));
  m_Buckets[Hash(name) % m_Buckets.size()].emplace_back(CString(name), value);
  ++m_Count;
}

void CGlobalVarTable::Set(std::string_view name, float value) {
  // Save ends its data with an empty name, so a stored one would make Load stop early.
  if (name.empty()) return;
  if (value == 0.0f) {
    Remove(name);
    return;
  }
  Put(name, value);
}

void CGlobalVarTable::Remove(std::string_view name) {
  if (m_Buckets.empty()) return;
  Bucket& bucket = m_Buckets[Hash(name) % m_Buckets.size()];
  for (size_t i = 0; i < bucket.size(); ++i) {
    if (bucket[i].first == name) {
      bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(i));
      --m_Count;
      return;
    }
  }
}

void CGlobalVarTable::Clear() {
  for (Bucket& bucket : m_Buckets) bucket.clear();
  m_Count = 0;
}

void CGlobalVarTable::CollectByPrefix(std::string_view prefix, CGlobalVarTable& other) const {
  // Clearing the target would wipe the source if both were the same table.
  if (&other == this) return;
  other.Clear();
  ForEach([&](const CString& name, float value) {
    if (std::string_view(name).substr(0, prefix.size()) == prefix) other.Put(name, value);
  });
}

void CGlobalVarTable::Save(CSave& stream) const {
  ForEach([&](const CString& name, float value) {
    stream.WriteString(name);
    stream.Write<float>(value);
  });
  stream.WriteString("");
}

int CGlobalVarTable::Load(CSave& stream) {
  Clear();
  CString name;
  for (;;) {
    name.clear();
    for (;;) {
      char c = 0;
      // Entries read before the data ran out stay in the table.
      if (stream.Read(&c, 1) == 0) return 0;
      if (c == 0) break;
      name.push_back(c);
    }
    if (name.empty()) return 1;
    float value = 0;
    if (!stream.Read(value)) return 0;
    Put(name, value);
  }
}
