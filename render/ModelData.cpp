/*
 * Decodes bone offsets and skeleton link lists from raw entry bytes, with sizes tested before the
 * bytes are read. A damaged link list leaves no partial result, since the fail helper empties the
 * vector and returns 0.
 */
#include "render/ModelData.h"

#include <cstdint>

#include "foundation/LittleEndian.h"
#include "foundation/StringUtils.h"
#include "render/FigData.h"

int ReadBoneOffset(const void* data, int size, float a, float b, float c, Vec3& out) {
  if (!data || (size != kBoneSixVariantsSize && size < kBoneEightVariantsSize)) return 0;
  out = FigBlendVec3(static_cast<const uint8_t*>(data), size == kBoneSixVariantsSize ? 6 : 8, a, b, c);
  return 1;
}

int ReadSkeletonLinks(const void* data, size_t size, std::vector<SSkeletonLink>& links, std::string* why,
                      size_t maxName) {
  links.clear();
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t at = 0;
  auto fail = [&](const char* text) {
    links.clear();
    if (why) *why = text;
    return 0;
  };
  // Works on copies of the position, so at moves only after a whole name was read.
  auto readName = [&](CString& out) {
    const uint8_t* cursor = bytes + at;
    size_t remaining = size - at;
    if (!ReadLengthPrefixedString(out, cursor, remaining, maxName)) return false;
    at = size - remaining;
    return true;
  };
  if (!bytes || size < 4) return fail("shorter than its count");
  const uint32_t count = FromLittle<uint32_t>(bytes);
  at = 4;
  // Each link holds two lengths at least.
  if (count > (size - at) / 8) return fail("its count passes the end");
  // The check above bounds this allocation by the data: 20 bytes allow at most (20 - 4) / 8 = 2
  // links.
  links.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    SSkeletonLink link;
    if (!readName(link.node) || !readName(link.parent)) return fail("a name passes the end or is too long");
    links.push_back(std::move(link));
  }
  return 1;
}
