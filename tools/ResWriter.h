#pragma once
// Writer of resource archives (.res), the counterpart of CMappedResource:
// the same name hash and chain rules, so that every entry written is found by
// the reader. Entries keep the order in which they were added.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class CResWriter {
 public:
  // Adds an entry; false (and nothing added) for a name longer than 1023
  // bytes or one that equals an earlier name ignoring ASCII case.
  bool Add(const std::string& name, const void* data, size_t size);
  bool Add(const std::string& name, const std::string& data) { return Add(name, data.data(), data.size()); }
  size_t GetCount() const { return m_Entries.size(); }

  // The archive image: header, entry data, directory, names.
  std::vector<uint8_t> Build() const;
  // Writes the image to a content path (new file, then rename).
  bool WriteFile(const std::string& path) const;

 private:
  struct SEntry {
    std::string name;
    std::vector<uint8_t> data;
  };
  std::vector<SEntry> m_Entries;
  std::unordered_set<std::string> m_FoldedNames;
};

// Places n names into a coalesced-chain hash table of exactly n slots: each
// name at its home slot (hash mod n) when that is free, the others in free
// slots linked onto the end of their home slot's chain. slot[i] is the index
// of the name stored at slot i, next[i] the chain link (-1 ends). Shared by the
// archive and keyed-file writers, which differ only in the hash.
void PlaceInChains(const std::vector<uint32_t>& homes, std::vector<int>& slot, std::vector<int>& next);
