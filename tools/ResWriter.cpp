/*
 * Packs named byte blocks into one archive image and supplies the chain placement for hashed name
 * tables. Add copies the bytes and refuses repeated names, so Build can hash the names, let
 * PlaceInChains assign the directory slots, and write data and names in the order of adding. Only
 * the directory is in slot order.
 */
#include "tools/ResWriter.h"

#include "foundation/MappedResource.h"
#include "platform/Files.h"
#include "tools/ByteWriter.h"

namespace {

std::string Folded(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

}  // namespace

// Each home must be below n. With homes {1, 1, 0}, name 0 takes slot 1 and name 2 takes slot 0 in
// the first pass; name 1 then gets the free slot 2, linked from slot 1. The result is slot {2, 0,
// 1} and next {-1, 2, -1}.
void PlaceInChains(const std::vector<uint32_t>& homes, std::vector<int>& slot, std::vector<int>& next) {
  const size_t n = homes.size();
  slot.assign(n, -1);
  next.assign(n, -1);
  std::vector<int> homeOf(n);
  std::vector<bool> placed(n, false);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t h = homes[i];
    if (slot[h] < 0) {
      slot[h] = static_cast<int>(i);
      placed[i] = true;
    }
  }
  // Every slot that is some name's home is taken now, so a chain holds only
  // names of one home and never merges with another.
  std::vector<int> tail(n);
  for (size_t s = 0; s < n; ++s) tail[s] = static_cast<int>(s);
  size_t freeSlot = 0;
  for (size_t i = 0; i < n; ++i) {
    // As many slots are free as names are left to place, so the search for a free one stays within
    // the table.
    if (placed[i]) continue;
    while (slot[freeSlot] >= 0) ++freeSlot;
    slot[freeSlot] = static_cast<int>(i);
    const uint32_t h = homes[i];
    next[tail[h]] = static_cast<int>(freeSlot);
    tail[h] = static_cast<int>(freeSlot);
  }
}

bool CResWriter::Add(const std::string& name, const void* data, size_t size) {
  if (name.size() > static_cast<size_t>(kResourceMaxNameLength)) return false;
  // The set holds folded names only for this test; the entry keeps its spelling.
  if (!m_FoldedNames.insert(Folded(name)).second) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  m_Entries.push_back(SEntry{name, std::vector<uint8_t>(p, p + size)});
  return true;
}

std::vector<uint8_t> CResWriter::Build() const {
  const size_t n = m_Entries.size();
  std::vector<uint32_t> homes(n);
  for (size_t i = 0; i < n; ++i)
    homes[i] = ResHashName(m_Entries[i].name.data(), m_Entries[i].name.size()) % static_cast<uint32_t>(n);
  std::vector<int> slot, next;
  PlaceInChains(homes, slot, next);

  CByteWriter w;
  w.PutU32(kResourceMagic);
  w.PutI32(static_cast<int32_t>(n));
  w.PutI32(0);  // directory offset, filled in below
  w.PutI32(0);  // names-block size
  std::vector<int32_t> dataOffset(n), nameOffset(n);
  for (size_t i = 0; i < n; ++i) {
    dataOffset[i] = static_cast<int32_t>(w.Size());
    w.PutBytes(m_Entries[i].data.data(), m_Entries[i].data.size());
  }
  int32_t names = 0;
  for (size_t i = 0; i < n; ++i) {
    // Name offsets count from the start of the names block: lengths 5 and 2 give offsets 0 and 5
    // and a block size of 7.
    nameOffset[i] = names;
    names += static_cast<int32_t>(m_Entries[i].name.size());
  }
  // The directory starts where the data ends, known only now. Bytes 8 and 12 follow the magic and
  // the entry count.
  w.PatchU32(8, static_cast<uint32_t>(w.Size()));
  w.PatchU32(12, static_cast<uint32_t>(names));
  for (size_t s = 0; s < n; ++s) {
    const size_t i = static_cast<size_t>(slot[s]);
    w.PutI32(next[s]);
    w.PutI32(static_cast<int32_t>(m_Entries[i].data.size()));
    w.PutI32(dataOffset[i]);
    w.PutI32(0);
    w.PutU16(static_cast<uint16_t>(m_Entries[i].name.size()));
    w.PutI32(nameOffset[i]);
  }
  for (const SEntry& e : m_Entries) w.PutText(e.name);
  return std::move(w.Bytes());
}

bool CResWriter::WriteFile(const std::string& path) const {
  const std::vector<uint8_t> image = Build();
  return plat::WriteWholeFile(path, image.data(), image.size());
}
