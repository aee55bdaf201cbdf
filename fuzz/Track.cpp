// Animation tracks (".ast", used in place): a track is read whole or left
// empty, and evaluating it at any time stays inside its data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "render/AnimationTrack.h"
#include "tools/FigureFiles.h"

// Seeds a small track of two vertices over two frames, one built from an empty description, and
// the sample tracks.
void FuzzSeeds(CFuzzSeeds& seeds) {
  STrackDesc walk;
  walk.positions = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
  walk.rotations = {{1, 0, 0, 0}, {0.7071f, 0, 0, 0.7071f}};
  walk.verticesPerFrame = 2;
  walk.frames = {{{0, 0, 0}, {1, 1, 1}}, {{2, 2, 2}, {3, 3, 3}}};
  seeds.Add("track", BuildTrack(walk));
  seeds.Add("track", BuildTrack(STrackDesc{}));
  for (const SSampleSeed& track : SampleTracks()) seeds.Add("track", track.bytes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Declared before the track so that it is destroyed after it: the track points into these bytes.
  std::vector<uint8_t> bytes(data, data + size);
  CAnimationTrack track;
  const uint8_t* at = bytes.data();
  const int read = track.Read(&at, bytes.data() + bytes.size());
  // Holds after a refused read too; a cursor exactly at the end is allowed.
  if (at < bytes.data() || at > bytes.data() + bytes.size()) abort();
  // Negative, huge, infinite and NaN times are tried even when the read failed, so an empty track
  // must bear them as well.
  for (float t : {-2.0f, 0.0f, 0.25f, 1.0f, 2.5f, 1e6f, std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN()})
    track.Evaluate(t);
  // Checked whatever the read returned, so a refusal may not leave the count and the offsets
  // disagreeing.
  if (track.m_VertexOffsets.GetSize() != int(track.m_VertexCount)) abort();
  if (read) FuzzAccepted("track");
  return 0;
}
