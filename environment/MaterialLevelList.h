#pragma once
// The water levels of terrain materials that the server raises or lowers
// over a number of steps: the server world steps, sends and saves the list,
// the client reads it and hands every level to its terrain.
#include <cstddef>
#include <cstdint>
#include <vector>

class CSave;
class CTerrain;

struct SMaterialLevel {
  int32_t material;
  int32_t stepsLeft;
  float level;
  float step;  // change per server step
};
static_assert(sizeof(SMaterialLevel) == 16);

class CMaterialLevelList {
 public:
  // Records a list may hold when read from outside.
  static constexpr int32_t kMaxRecords = 65535;

  // The material's level moves to the target in equal parts over the steps
  // (at least 1); a material not listed yet starts at level 0.
  void SetTarget(int32_t material, float target, int32_t steps);
  // Advances every moving record; a record that stands at exactly 0 is
  // dropped. True when anything moved.
  bool Step();
  // A 4-byte count, then the 16-byte records as they are.
  void Write(CSave& stream) const;
  // Reads a list written by Write; 0 (the list unchanged) when the count is
  // negative, above `maxRecords` or past the bytes left, or the stream ends.
  int Read(CSave& stream, int32_t maxRecords = kMaxRecords);
  // Reads the list and gives every level to the terrain (when there is one);
  // records of unknown materials or with levels that are no numbers are
  // skipped there.
  int LoadAndApply(CSave& stream, CTerrain* terrain);
  void Clear() { m_Records.clear(); }
  size_t Size() const { return m_Records.size(); }

  std::vector<SMaterialLevel> m_Records;
};
