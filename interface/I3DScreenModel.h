#pragma once
// CI3DScreenModel: a textured, animated 3D model shown on a screen in front
// of the camera (the escape menu's stone tablet, the save screen's button).
// STAND-IN until the model is made in the client world: it keeps what its
// screen asks of it (figure, textures, placement, turn, shown parts and the
// animations played, in order) and draws nothing.
#include <set>
#include <vector>

#include "foundation/Types.h"
#include "foundation/Vector.h"

class CI3DScreenModel {
 public:
  // The animation number PlayDefaultAnimation records.
  static constexpr int kDefaultAnimation = -1;

  void Create(const char* figure, const char* texture, const char* skin);
  // The layout point (x, y) under the model's origin at the depth, for the
  // interface camera (looking along +z, 360/7 degrees wide).
  void SetScreenPosition(float x, float y, float depth);
  void SetOrientation(const Vec3& axis, float angle);
  // The animation of the figure part with index n + 1.
  void PlayAnimation(int n);
  void PlayDefaultAnimation();
  // Every part shown or hidden; then single parts by exact name.
  void SetVisible(bool shown);
  void ShowPart(const char* name, bool shown);
  bool IsPartShown(const char* name) const;

  CString m_Figure, m_Texture, m_Skin;
  Vec3 m_Position{0, 0, 3.0f};
  Vec3 m_Axis{1, 0, 0};
  float m_Angle = 0;
  bool m_AllShown = true;
  std::set<CString> m_Exceptions;  // parts shown or hidden against m_AllShown
  std::vector<int> m_Animations;
};
