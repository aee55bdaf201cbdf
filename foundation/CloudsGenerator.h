#pragma once
// Animated cloud texture: two finished frames of value noise are cross-faded
// while the next frame is built in small steps, so that each call does a
// bounded amount of work. Frames are 8-bit intensities; the output is 16-bit
// 4-4-4-4 ARGB texels from a colour table.
#include <cstdint>
#include <vector>

class CPerlinGenerator {
 public:
  explicit CPerlinGenerator(int side);
  virtual ~CPerlinGenerator() = default;
  CPerlinGenerator(const CPerlinGenerator&) = delete;
  CPerlinGenerator& operator=(const CPerlinGenerator&) = delete;

  // Fills one 32 x 32 octave layer (1024 bytes).
  virtual void GenerateLayer(int layer) = 0;
  // Step `step` (0 ... 15) of building `frame`.
  virtual void BuildStep(uint8_t* frame, int step) = 0;

  // Intensities at or below threshold are transparent; above it alpha grows
  // toward opaque the faster the smaller base is.
  void SetColorTable(int threshold, int base, float speed);
  // Builds the older and then the newer frame completely.
  void Prime();
  // Advances by elapsed x speed steps and writes side x side texels.
  void Step(uint16_t* out, float elapsed);

  int GetSide() const { return m_Side; }
  uint16_t GetColor(int intensity) const { return m_ColorTable[intensity & 255]; }
  int GetStepIndex() const { return m_StepIndex; }
  float GetPhase() const { return m_Phase; }
  const uint8_t* GetOlderFrame() const { return m_Older; }
  const uint8_t* GetNewerFrame() const { return m_Newer; }

 protected:
  static constexpr int kLayerSide = 32;
  static constexpr int kLayerSize = kLayerSide * kLayerSide;

  int32_t m_Threshold = 0;
  int32_t m_Base = 0;
  float m_Speed = 0.0f;
  uint16_t m_ColorTable[256] = {};
  int32_t m_Grid[kLayerSize] = {};
  uint8_t m_Layers[4][kLayerSize] = {};
  std::vector<uint8_t> m_Frames;  // three side x side frames
  uint8_t* m_Older;
  uint8_t* m_Newer;
  uint8_t* m_Work;
  float m_Phase = 0.0f;
  int32_t m_StepIndex = 0;
  int32_t m_Side;
};

// Four octaves of smoothed random values (drawn from g_IsaacState), combined
// into one intensity per texel. The bands and octaves are laid out for a
// 256 x 256 texture: a wider one repeats the pattern across, and rows past 255
// stay empty.
class CCloudsGenerator : public CPerlinGenerator {
 public:
  explicit CCloudsGenerator(int side) : CPerlinGenerator(side) {}

  void GenerateLayer(int layer) override;
  void BuildStep(uint8_t* frame, int step) override;

  const uint8_t* GetLayer(int layer) const { return m_Layers[layer & 3]; }
  // The intensity of one texel from the current layers.
  uint8_t RenderTexel(int x, int y) const;
  // The byte of a combined layer sum (before the 7168 offset is taken off).
  static uint8_t IntensityOfSum(int32_t sum);
};
