/*
 * Serializes skeletons, animation tables, figures, bones and tracks into byte images, and packs
 * named images into archives. The animation table is filled in place at fixed offsets, while the
 * other formats are appended field by field through CByteWriter. Both figure builders share the
 * Put helpers and differ in the order of streams and the place of the counts. The results nest: a
 * model archive takes finished part images and adds the skeleton, and an animations archive wraps
 * one inner archive per animation.
 */
#include "tools/FigureFiles.h"

#include <algorithm>
#include <cstring>

#include "foundation/Save.h"
#include "objects/AdbLayout.h"
#include "tools/ByteWriter.h"
#include "tools/ResWriter.h"

std::vector<uint8_t> BuildSkeletonLinks(const std::vector<std::pair<std::string, std::string>>& links) {
  CByteWriter out;
  out.PutU32(uint32_t(links.size()));
  for (const auto& [node, parent] : links) {
    out.PutU32(uint32_t(node.size()));
    out.PutText(node);
    out.PutU32(uint32_t(parent.size()));
    out.PutText(parent);
  }
  // Bytes() returns a reference, so without the move the whole buffer would be copied; out is
  // discarded here anyway.
  return std::move(out.Bytes());
}

// Each part is masked to its field width before shifting, so an oversized value loses its high
// bits instead of spilling into the next field. Kind 2, index 5, class 1 gives 0x80000 | 0x1400000
// | 0x40000000 = 0x41480000.
uint32_t AdbFlags(uint32_t kind, uint32_t index, uint32_t cls, uint32_t group, uint32_t bits) {
  return (bits & adb::kWantedMask) | (group & 7) << adb::kGroupShift | (kind & 0xF) << adb::kKindShift |
         (index & 0xFF) << adb::kIndexShift | (cls & 3) << adb::kClassShift;
}

std::vector<uint8_t> BuildAdbTable(const std::vector<SAdbRecordDesc>& records, float a, float b, float c) {
  // The zero fill matters: it pads short names and leaves any bytes that no field below covers at
  // zero.
  std::vector<uint8_t> bytes(adb::kHeaderSize + records.size() * adb::kRecordSize, 0);
  CSave::ToLittle(int32_t(records.size()), bytes.data() + adb::kCountAt);
  const float values[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) CSave::ToLittle(values[i], bytes.data() + adb::kValuesAt + 4 * i);
  for (size_t i = 0; i < records.size(); ++i) {
    uint8_t* r = bytes.data() + adb::kHeaderSize + i * adb::kRecordSize;
    // A name that fills the field has no terminating zero, so its end is then known only from
    // kNameSize.
    std::memcpy(r, records[i].name.data(), std::min<size_t>(records[i].name.size(), adb::kNameSize));
    CSave::ToLittle(records[i].flags, r + adb::kFlagsAt);
    CSave::ToLittle(records[i].chance, r + adb::kChanceAt);
    const SAdbRecordDesc& d = records[i];
    CSave::ToLittle(d.duration, r + adb::kDurationAt);
    CSave::ToLittle(d.attackTime, r + adb::kAttackTimeAt);
    CSave::ToLittle(d.repeat, r + adb::kRepeatAt);
    CSave::ToLittle(d.soundTime, r + adb::kSoundTimeAt);
    for (int k = 0; k < adb::kSoundCount; ++k) r[adb::kSoundsAt + k] = d.sounds[k];
    CSave::ToLittle(d.bowFlags, r + adb::kBowFlagsAt);
    for (int k = 0; k < adb::kStepCount; ++k) CSave::ToLittle(d.stepTimes[k], r + adb::kStepTimesAt + 4 * k);
    CSave::ToLittle(d.bowRelease, r + adb::kBowReleaseAt);
    CSave::ToLittle(d.bowReload, r + adb::kBowReloadAt);
    CSave::ToLittle(d.groundSpeed, r + adb::kGroundSpeedAt);
    CSave::ToLittle(d.blend, r + adb::kBlendAt);
  }
  return bytes;
}

namespace {

float Coord(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

void PutVec3(CByteWriter& out, const Vec3& v) {
  out.PutFloat(v.x);
  out.PutFloat(v.y);
  out.PutFloat(v.z);
}

// Variant 0 sets the vertex count for the whole figure.
size_t VertexCount(const SFigDesc& desc) { return desc.positions.empty() ? 0 : desc.positions[0].size(); }
// Rounds up to whole blocks of four: 0 gives 0, 4 gives 1 and 5 gives 2.
uint32_t BlocksOf(size_t n) { return uint32_t((n + 3) / 4); }

void PutBounds(CByteWriter& out, const SFigDesc& desc, size_t variants) {
  // A variant without bounds of its own gets a default SFigHeaderBounds, so the section always has
  // ten floats per variant.
  auto bound = [&](size_t v) { return v < desc.bounds.size() ? desc.bounds[v] : SFigHeaderBounds{}; };
  for (size_t v = 0; v < variants; ++v) PutVec3(out, bound(v).centre);
  for (size_t v = 0; v < variants; ++v) PutVec3(out, bound(v).min);
  for (size_t v = 0; v < variants; ++v) PutVec3(out, bound(v).max);
  for (size_t v = 0; v < variants; ++v) out.PutFloat(bound(v).radius);
}

// Per block: the x rows of every variant, then the y rows, then the z rows.
void PutPositionBlocks(CByteWriter& out, const SFigDesc& desc, size_t variants) {
  // With no positions this is 0 and the loops do not run, which keeps positions[0] below from
  // being read on an empty list.
  const size_t n = VertexCount(desc);
  for (uint32_t block = 0; block < BlocksOf(n); ++block)
    for (int axis = 0; axis < 3; ++axis)
      for (size_t v = 0; v < variants; ++v)
        for (size_t lane = 0; lane < 4; ++lane) {
          // Five vertices make two blocks; the second holds vertex 4 in lane 0 and zeros in lanes
          // 1 to 3.
          const size_t vertex = block * 4 + lane;
          // A variant with no list repeats variant 0, so one list is enough to fill all six
          // variants of the headerless layout.
          const auto& list = v < desc.positions.size() ? desc.positions[v] : desc.positions[0];
          out.PutFloat(vertex < list.size() ? Coord(list[vertex], axis) : 0.0f);
        }
}

void PutNormalBlocks(CByteWriter& out, const SFigDesc& desc) {
  for (uint32_t block = 0; block < BlocksOf(desc.normals.size()); ++block)
    for (size_t row = 0; row < 4; ++row)
      for (size_t lane = 0; lane < 4; ++lane) {
        // Each row holds one component of four normals, so a block is 16 floats, and missing
        // normals in the last block become zeros.
        const size_t normal = block * 4 + lane;
        out.PutFloat(normal < desc.normals.size() ? desc.normals[normal][row] : 0.0f);
      }
}

void PutTexCoords(CByteWriter& out, const SFigDesc& desc) {
  for (const SFigTexCoord& t : desc.texCoords) {
    out.PutFloat(t.u);
    out.PutFloat(t.v);
  }
}
void PutIndices(CByteWriter& out, const SFigDesc& desc) {
  for (uint16_t i : desc.indices) out.PutU16(i);
}
void PutCorners(CByteWriter& out, const SFigDesc& desc) {
  for (const SFigCorner& c : desc.corners) {
    out.PutU16(c.position);
    out.PutU16(c.normal);
    out.PutU16(c.texCoord);
  }
}
void PutPairs(CByteWriter& out, const SFigDesc& desc) {
  for (const STLLightingPair& p : desc.pairs) {
    out.PutU16(p.position);
    out.PutU16(p.normal);
  }
}

std::vector<uint8_t> BuildArchive(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
  CResWriter writer;
  for (const auto& [name, bytes] : entries) writer.Add(name, bytes.data(), bytes.size());
  return writer.Build();
}

}  // namespace

std::vector<uint8_t> BuildFigFile(const SFigDesc& desc, char fourth) {
  // Any list count other than eight is stored as one variant, taken from the first list.
  const size_t variants = desc.positions.size() == 8 ? 8 : 1;
  CByteWriter out;
  out.PutText("FIG");
  // With eight variants the caller's fourth byte is ignored.
  out.PutU8(variants == 8 ? '8' : uint8_t(fourth));
  // All counts come before any stream, in this fixed order. The first two count blocks of four,
  // not single vertices or normals; the rest count entries.
  out.PutU32(BlocksOf(VertexCount(desc)));
  out.PutU32(BlocksOf(desc.normals.size()));
  out.PutU32(uint32_t(desc.texCoords.size()));
  out.PutU32(uint32_t(desc.indices.size()));
  out.PutU32(uint32_t(desc.corners.size()));
  out.PutU32(uint32_t(desc.pairs.size()));
  out.PutU32(desc.reserved);
  out.PutI32(desc.surfaceParam);
  out.PutI32(desc.surfaceKind);
  PutBounds(out, desc, variants);
  PutPositionBlocks(out, desc, variants);
  PutNormalBlocks(out, desc);
  PutTexCoords(out, desc);
  PutIndices(out, desc);
  PutCorners(out, desc);
  PutPairs(out, desc);
  return std::move(out.Bytes());
}

// Here each count stands directly before its own stream, and the indices come last, after the
// pairs. The surface fields and the bounds lead, with no signature.
std::vector<uint8_t> BuildHeaderlessFigFile(const SFigDesc& desc) {
  CByteWriter out;
  out.PutI32(desc.surfaceParam);
  out.PutI32(desc.surfaceKind);
  PutBounds(out, desc, 6);
  out.PutU32(BlocksOf(VertexCount(desc)));
  PutPositionBlocks(out, desc, 6);
  out.PutU32(BlocksOf(desc.normals.size()));
  PutNormalBlocks(out, desc);
  out.PutU32(uint32_t(desc.texCoords.size()));
  PutTexCoords(out, desc);
  out.PutU32(desc.skippedRecords);
  // The count above must match these bytes, since the corner count follows directly: 2 records
  // need 104 zeros.
  for (uint32_t i = 0; i < desc.skippedRecords * 52; ++i) out.PutU8(0);
  out.PutU32(uint32_t(desc.corners.size()));
  PutCorners(out, desc);
  out.PutU32(uint32_t(desc.pairs.size()));
  PutPairs(out, desc);
  out.PutU32(uint32_t(desc.indices.size()));
  PutIndices(out, desc);
  return std::move(out.Bytes());
}

// Writes 12 bytes per variant and no count, so the number of variants shows only in the entry's
// size.
std::vector<uint8_t> BuildBoneEntry(const std::vector<Vec3>& variants) {
  CByteWriter out;
  for (const Vec3& v : variants) PutVec3(out, v);
  return std::move(out.Bytes());
}

std::vector<uint8_t> BuildBonesArchive(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& bones) {
  return BuildArchive(bones);
}

std::vector<uint8_t> BuildModelArchive(const std::string& model,
                                       const std::vector<std::pair<std::string, std::vector<uint8_t>>>& parts,
                                       const std::vector<std::pair<std::string, std::string>>& links) {
  // Copies the list so that the skeleton can be added last without changing the caller's parts.
  auto entries = parts;
  entries.emplace_back(model, BuildSkeletonLinks(links));
  return BuildArchive(entries);
}

// Writes three sections, each led by its count, even when empty: an empty track is four zero
// words, 16 bytes. Rotations go out w first.
std::vector<uint8_t> BuildTrack(const STrackDesc& desc) {
  CByteWriter out;
  out.PutU32(uint32_t(desc.rotations.size()));
  for (const CQuaternion& q : desc.rotations) {
    out.PutFloat(q.w);
    out.PutFloat(q.x);
    out.PutFloat(q.y);
    out.PutFloat(q.z);
  }
  out.PutU32(uint32_t(desc.positions.size()));
  for (const Vec3& p : desc.positions) PutVec3(out, p);
  out.PutU32(uint32_t(desc.frames.size()));
  out.PutU32(desc.verticesPerFrame);
  for (const auto& frame : desc.frames)
    for (uint32_t v = 0; v < desc.verticesPerFrame; ++v) PutVec3(out, v < frame.size() ? frame[v] : Vec3{0, 0, 0});
  return std::move(out.Bytes());
}

std::vector<uint8_t> BuildAnimationsArchive(const std::vector<std::pair<std::string, STrackSet>>& animations) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
  // The inner archive is finished first, then stored as plain bytes under the animation's name.
  for (const auto& [name, tracks] : animations) entries.emplace_back(name, BuildArchive(tracks));
  return BuildArchive(entries);
}
