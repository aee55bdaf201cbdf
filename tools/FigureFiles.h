#pragma once
// Writers of the figure data: the skeleton link lists (".lnk"), the
// animation tables (".adb", in the layout of objects/AdbLayout.h that the
// objects read in place), figure files (".fig", render/FigData.h), bone
// offsets, model archives (".mod", ".bon", ".anm") and animation tracks
// (".ast", render/AnimationTrack.h).
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Quaternion.h"
#include "foundation/Vector.h"
#include "render/FigData.h"

// A skeleton: a uint32 count, then per link the node name and its parent's
// name, each a uint32 byte length and the bytes (an empty parent: a root).
std::vector<uint8_t> BuildSkeletonLinks(const std::vector<std::pair<std::string, std::string>>& links);

// One animation record: its name (at most 20 bytes, cut there), its flags
// word (bits 0-14 wanted bits, 15-17 group, 18-21 kind, 22-29 index, 30-31
// class), its chance (0-100) and its animation data (objects/AdbLayout.h).
// Data left 0 reads as none.
struct SAdbRecordDesc {
  std::string name;
  uint32_t flags = 0;
  int32_t chance = 100;
  uint32_t duration = 0;
  int32_t attackTime = 0;
  int32_t repeat = 0;
  float soundTime = 0;
  std::array<uint8_t, 4> sounds = {0, 0, 0, 0};
  uint32_t bowFlags = 0;
  std::array<float, 4> stepTimes = {0, 0, 0, 0};
  float bowRelease = 0, bowReload = 0;
  float groundSpeed = 0, blend = 0;
};
// The flags word of a record from its parts.
uint32_t AdbFlags(uint32_t kind, uint32_t index, uint32_t cls = 0, uint32_t group = 0, uint32_t bits = 0);
// An .adb table: the header with the three values, then the records.
std::vector<uint8_t> BuildAdbTable(const std::vector<SAdbRecordDesc>& records, float a = 0, float b = 0, float c = 0);

// ---- Figures, models and animations ----
// A figure to write: the vertices of each variant listed by hand (one list
// per variant, all of one length; four vertices to a block, the last block
// padded with zeros), the header bounds of each variant, and the streams
// that have no variants.
struct SFigDesc {
  int32_t surfaceParam = 0;
  int32_t surfaceKind = 0;
  uint32_t reserved = 0;                      // the FIG header's unread word
  std::vector<std::vector<Vec3>> positions;   // [variant][vertex]
  std::vector<SFigHeaderBounds> bounds;       // [variant]
  std::vector<std::array<float, 4>> normals;  // four to a block; the fourth value as stored
  std::vector<SFigTexCoord> texCoords;
  std::vector<SFigCorner> corners;
  std::vector<STLLightingPair> pairs;
  std::vector<uint16_t> indices;
  uint32_t skippedRecords = 0;  // headerless only: 52-byte records of zeros
};
// The FIG layouts: one variant gives "FIG" with `fourth` as the fourth byte
// ('1' unless a test wants another), eight give "FIG8".
std::vector<uint8_t> BuildFigFile(const SFigDesc& desc, char fourth = '1');
// The headerless layout (six variants).
std::vector<uint8_t> BuildHeaderlessFigFile(const SFigDesc& desc);

// A bone entry: six or eight variants of one vec3, variant 0 first.
std::vector<uint8_t> BuildBoneEntry(const std::vector<Vec3>& variants);
// A ".bon" archive: per node name its bone entry.
std::vector<uint8_t> BuildBonesArchive(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& bones);
// A ".mod" archive: the part figures by part name and the skeleton under the
// model's own name.
std::vector<uint8_t> BuildModelArchive(const std::string& model,
                                       const std::vector<std::pair<std::string, std::vector<uint8_t>>>& parts,
                                       const std::vector<std::pair<std::string, std::string>>& links);

// An animation track (".ast").
struct STrackDesc {
  std::vector<CQuaternion> rotations;
  std::vector<Vec3> positions;
  uint32_t verticesPerFrame = 0;
  std::vector<std::vector<Vec3>> frames;  // each of verticesPerFrame offsets
};
std::vector<uint8_t> BuildTrack(const STrackDesc& desc);
// An ".anm" archive: per animation name a nested archive of its tracks by
// node name.
using STrackSet = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
std::vector<uint8_t> BuildAnimationsArchive(const std::vector<std::pair<std::string, STrackSet>>& animations);
