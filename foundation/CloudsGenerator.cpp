/*
 * Builds cloud frames in 16 small steps and fades between the last two finished ones. Step turns
 * elapsed time into build steps on the work frame, rotates the three frames after step 15, and
 * maps each blended intensity through the colour table. The noise layers are shared by all frames,
 * so the steps of one frame have to run in order and finish before another frame is begun.
 * SetColorTable and Prime belong before the first Step, which otherwise works on zeros.
 */
#include "foundation/CloudsGenerator.h"

#include <cmath>

#include "foundation/Isaac.h"

CPerlinGenerator::CPerlinGenerator(int side) : m_Side(side > 0 ? side : 0) {
  size_t area = static_cast<size_t>(m_Side) * static_cast<size_t>(m_Side);
  m_Frames.assign(area * 3, 0);
  m_Older = m_Frames.data();
  m_Newer = m_Older + area;
  m_Work = m_Newer + area;
}

void CPerlinGenerator::SetColorTable(int threshold, int base, float speed) {
  m_Threshold = threshold;
  m_Base = base;
  m_Speed = speed;
  for (int i = 0; i < 256; ++i) {
    int e = i - threshold;
    if (e < 0) e = 0;
    double x = std::pow(static_cast<double>(base) / 255.0, e);
    // For base 204 and an intensity 3 above the threshold, x is 0.8^3 = 0.512 and alpha 124. Its
    // top four bits, 7, in front of full white give 0x7FFF.
    auto alpha = static_cast<uint8_t>(static_cast<int>(std::floor(255.0 - 255.0 * x)));
    m_ColorTable[i] = static_cast<uint16_t>((alpha / 16) * 4096 + 4095);
  }
}

void CPerlinGenerator::Prime() {
  for (int s = 0; s < 16; ++s) BuildStep(m_Older, s);
  for (int s = 0; s < 16; ++s) BuildStep(m_Newer, s);
}

void CPerlinGenerator::Step(uint16_t* out, float elapsed) {
  m_Phase += elapsed * m_Speed;
  while (m_Phase >= 1.0f) {
    m_Phase -= 1.0f;
    BuildStep(m_Work, m_StepIndex);
    if (m_StepIndex == 15) {
      uint8_t* older = m_Older;
      m_Older = m_Newer;
      m_Newer = m_Work;
      m_Work = older;
      m_StepIndex = 0;
    } else {
      ++m_StepIndex;
    }
  }
  // The newer frame's weight runs from 1 in 256 at step 0 to about 254 just before the rotation,
  // which hides the change of frames. At step 8 with phase 0 it is 128.
  int blend = static_cast<int>((static_cast<float>(m_StepIndex) + m_Phase) * 0.0625 * 254.0 + 1.0);
  size_t area = static_cast<size_t>(m_Side) * static_cast<size_t>(m_Side);
  for (size_t i = 0; i < area; ++i) out[i] = m_ColorTable[(blend * m_Newer[i] + (256 - blend) * m_Older[i]) >> 8 & 255];
}

void CCloudsGenerator::GenerateLayer(int layer) {
  uint32_t b = IsaacNext(g_IsaacState);
  uint32_t c = IsaacNext(g_IsaacState);
  uint32_t d = IsaacNext(g_IsaacState);
  for (uint32_t i = 0; i < 32; ++i) {
    for (uint32_t j = 0; j < 32; ++j) {
      uint32_t n = i + 57u * j;
      n ^= n << 13;
      // Masked to 29 bits, so that the sums of four cells below fit in 32 bits.
      m_Grid[32 * i + j] = static_cast<int32_t>((d + n * (c + n * n * b)) & 0x1FFFFFFFu);
    }
  }
  uint8_t* out = m_Layers[layer & 3];
  auto g = [this](int k) { return static_cast<uint32_t>(m_Grid[k & (kLayerSize - 1)]); };
  for (int k = 0; k < kLayerSize; ++k) {
    uint32_t corners = g(k - 33) + g(k - 31) + g(k + 31) + g(k + 33);
    uint32_t sides = g(k - 32) + g(k - 1) + g(k + 1) + g(k + 32);
    // Corners weigh 1/16 each, sides 1/8 and the centre 1/4, together 1; the shift by 21 keeps the
    // top 8 of 29 bits.
    out[k] = static_cast<uint8_t>(((corners >> 4) + (sides >> 3) + (g(k) >> 2)) >> 21);
  }
}

uint8_t CCloudsGenerator::IntensityOfSum(int32_t sum) {
  int32_t s = sum - 7168;
  // From here on the shift below would reach 256 and wrap in a byte. A sum of 13568 gives 6400 >>
  // 6 = 100.
  if (s >= 0x4000) return 255;
  // Below the offset the sky is clear: a wrapped low byte would put dense
  // cloud where the noise is thinnest.
  if (s < 0) return 0;
  return static_cast<uint8_t>(s >> 6);
}

uint8_t CCloudsGenerator::RenderTexel(int x, int y) const {
  auto at = [](const uint8_t* layer, int cx, int cy) -> int32_t { return layer[(cy & 31) * 32 + (cx & 31)]; };
  const uint8_t* l0 = m_Layers[0];
  const uint8_t* l1 = m_Layers[1];
  const uint8_t* l2 = m_Layers[2];
  const uint8_t* l3 = m_Layers[3];
  // The layers weigh 64, 32, 16 and 8, so the sum is at most 120 * 255 = 30600. In the coarsest, x
  // = 12 lies halfway between cells 1 and 2.
  int32_t sum = 0;
  {
    int cx = x / 8, cy = y / 8, fx = x % 8, fy = y % 8;
    sum += (at(l0, cx, cy) * (8 - fx) + at(l0, cx + 1, cy) * fx) * (8 - fy) +
           (at(l0, cx, cy + 1) * (8 - fx) + at(l0, cx + 1, cy + 1) * fx) * fy;
  }
  {
    int cx = x / 4, cy = y / 4, fx = x % 4, fy = y % 4;
    sum += 2 * ((at(l1, cx, cy) * (4 - fx) + at(l1, cx + 1, cy) * fx) * (4 - fy) +
                (at(l1, cx, cy + 1) * (4 - fx) + at(l1, cx + 1, cy + 1) * fx) * fy);
  }
  {
    int cx = x / 2, cy = y / 2, fx = x % 2, fy = y % 2;
    sum += 4 * ((at(l2, cx, cy) * (2 - fx) + at(l2, cx + 1, cy) * fx) * (2 - fy) +
                (at(l2, cx, cy + 1) * (2 - fx) + at(l2, cx + 1, cy + 1) * fx) * fy);
  }
  sum += 8 * at(l3, x, y);
  return IntensityOfSum(sum);
}

void CCloudsGenerator::BuildStep(uint8_t* frame, int step) {
  if (step >= 1 && step <= 4) {
    GenerateLayer(step - 1);
    return;
  }
  // Step 7 renders rows 0 to 31 and step 14 rows 224 to 255; steps 0, 5, 6 and 15 do nothing.
  if (step < 7 || step > 14) return;
  int first = 32 * (step - 7);
  for (int y = first; y < first + 32 && y < m_Side; ++y) {
    uint8_t* row = frame + static_cast<size_t>(y) * static_cast<size_t>(m_Side);
    for (int x = 0; x < m_Side; ++x) row[x] = RenderTexel(x, y);
  }
}
