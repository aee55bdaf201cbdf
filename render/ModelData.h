#pragma once
// The small model files beside the figures: bone offsets (".bon" entries)
// and skeleton link lists (".lnk", or a model's skeleton entry).
//
// A bone entry is one vec3 (x, y, z as float32) stored as six variants (72
// bytes) or eight (96 bytes), variant 0 first, blended by the figure rules
// (render/FigData.h). An entry of any size but 72 is read as eight variants
// from its first 96 bytes; one shorter than that is damaged.
//
// A link list: a uint32 count N, then N times the node name and its parent's
// name, each a uint32 byte length L and L bytes without terminator. An empty
// parent marks a root candidate.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Types.h"
#include "foundation/Vector.h"

constexpr int kBoneSixVariantsSize = 72;
constexpr int kBoneEightVariantsSize = 96;
// Link names are shorter than this (the readers' name buffer).
constexpr size_t kMaxLinkNameLength = 4096;

// The bone offset blended for (a, b, c); 0 (out untouched) for null data or
// a damaged entry (a size other than 72 and below 96).
int ReadBoneOffset(const void* data, int size, float a, float b, float c, Vec3& out);

struct SSkeletonLink {
  CString node;
  CString parent;
};
// The links of a list in file order; 0 with the reason when the list is
// damaged (a count or length passing the data, a name of `maxName` bytes or
// more: the skeleton's node names are held to the name buffer's length).
int ReadSkeletonLinks(const void* data, size_t size, std::vector<SSkeletonLink>& links, std::string* why = nullptr,
                      size_t maxName = kMaxLinkNameLength);
