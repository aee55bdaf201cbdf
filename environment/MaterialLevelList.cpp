/*
 * Keeps one record per terrain material whose level is changing or is not 0: SetTarget plans the
 * change, Step carries it out, and Write and Read move the records through a stream in the same
 * field order.
 */
#include "environment/MaterialLevelList.h"

#include <cmath>

#include "environment/Terrain.h"
#include "foundation/Save.h"

void CMaterialLevelList::SetTarget(int32_t material, float target, int32_t steps) {
  if (steps < 1) steps = 1;
  for (SMaterialLevel& record : m_Records) {
    if (record.material != material) continue;
    // Starts from the level reached so far, even in mid-change: from 2 to 5 over 6 steps adds 0.5
    // per step.
    record.step = (target - record.level) / float(steps);
    record.stepsLeft = steps;
    return;
  }
  m_Records.push_back({material, steps, 0.0f, target / float(steps)});
}

bool CMaterialLevelList::Step() {
  bool moved = false;
  for (auto it = m_Records.begin(); it != m_Records.end();) {
    if (it->stepsLeft > 0) {
      --it->stepsLeft;
      it->level += it->step;
      moved = true;
    } else if (it->level == 0.0f) {
      // A record that arrives at 0 stays listed until the following Step, so its final level can
      // still be written out.
      it = m_Records.erase(it);
      continue;
    }
    ++it;
  }
  return moved;
}

void CMaterialLevelList::Write(CSave& stream) const {
  stream.Write<int32_t>(int32_t(m_Records.size()));
  for (const SMaterialLevel& r : m_Records) {
    stream.Write<int32_t>(r.material);
    stream.Write<int32_t>(r.stepsLeft);
    stream.Write<float>(r.level);
    stream.Write<float>(r.step);
  }
}

int CMaterialLevelList::Read(CSave& stream, int32_t maxRecords) {
  int32_t count = 0;
  if (!stream.Read(count) || count < 0 || count > maxRecords) return 0;
  const uint32_t size = stream.GetSize(), position = stream.GetPosition();
  const uint32_t left = position < size ? size - position : 0;
  // Checked before the records are allocated: with 160 bytes left, a count above 10 is refused.
  if (uint32_t(count) > left / 16) return 0;
  std::vector<SMaterialLevel> records(static_cast<size_t>(count));
  for (SMaterialLevel& r : records)
    if (!stream.Read(r.material) || !stream.Read(r.stepsLeft) || !stream.Read(r.level) || !stream.Read(r.step))
      return 0;
  m_Records = std::move(records);
  return 1;
}

int CMaterialLevelList::LoadAndApply(CSave& stream, CTerrain* terrain) {
  if (!Read(stream)) return 0;
  if (terrain)
    for (const SMaterialLevel& r : m_Records) terrain->SetMaterialLevel(r.material, r.level);
  return 1;
}
