#pragma once
// The sky: a dome figure that follows the camera, turns slowly and is
// coloured by the time of day, with a glow towards the sun.
#include <cstdint>
#include <vector>

#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "render/Figure.h"

class CMaterial;
class IEnvironmentRenderer;

// The sky's figure: a loaded figure whose colours come from the time of
// day instead of the lights (its colours-valid flag stays set, so drawing
// uses what SetColours wrote).
class CSkyFigure : public CFigureLoaded {
 public:
  static constexpr int32_t kKind = 68;
  static constexpr int kClassId = 32;

  ~CSkyFigure() override;
  const char* GetClassName() const override { return "CSkyObject"; }
  int GetClassId() const override { return kClassId; }
  void Clear() override;

  // Colours every vertex: the sky colour, and towards the sun a glow whose
  // strength the vertex's factor (kept per vertex) and its turn to the sun
  // decide. The specular alpha carries the glow as the vertex's fog factor.
  void SetColours(const Vec3& sunDirection, const float skyColour[3], const float sunColour[3]);

  // The glow factor per vertex: sqrt(-normal z) where the vertex stands at
  // least a unit high (0 for a normal pointing up), else 0.
  std::vector<float> m_Glow;
  int32_t m_ColourSets = 0;
};

// The sky object of the client world.
class CSkyDome {
 public:
  static constexpr float kTurnRate = 0.00033333333f;  // radians per client step

  CSkyDome() = default;
  CSkyDome(const CSkyDome&) = delete;
  CSkyDome& operator=(const CSkyDome&) = delete;
  ~CSkyDome() { Clear(); }

  // No figure, no material, texture "sky00", turning.
  void Init();
  // Lets the figure and the material go.
  void Clear();
  // Takes one count on each (none clears).
  void SetFigure(CSkyFigure* figure);
  void SetMaterial(CMaterial* material);
  // The zone's sky: a cave's stands still.
  void SetTexture(const char* name, bool rotating);

  // Centred under the eye, turned by the client frame time when rotating,
  // drawn alone with the sky texture. 1, or 0 when the renderer failed;
  // nothing to draw without a figure.
  int Draw(IEnvironmentRenderer& renderer, const Vec3& eye, float frameTime);
  // The figure's matrix for an eye and a time (rows for column vectors).
  void PlacementMatrix(const Vec3& eye, float frameTime, float matrix[16]) const;
  void SetColours(const Vec3& sunDirection, const float skyColour[3], const float sunColour[3]);

  CSkyFigure* m_Figure = nullptr;   // counted
  CMaterial* m_Material = nullptr;  // counted
  CString m_Texture = "sky00";
  int32_t m_Rotating = 1;
};
