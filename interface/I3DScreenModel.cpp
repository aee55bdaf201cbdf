#include "interface/I3DScreenModel.h"

namespace {
// tan(360/7 / 2 degrees): the interface camera's half width at depth 1.
constexpr float kHalfWidth = 0.48157462f;
}  // namespace

void CI3DScreenModel::Create(const char* figure, const char* texture, const char* skin) {
  m_Figure = figure ? figure : "";
  m_Texture = texture ? texture : "";
  m_Skin = skin ? skin : "";
  m_Position = {0, 0, 3.0f};
}

void CI3DScreenModel::SetScreenPosition(float x, float y, float depth) {
  m_Position = {(x * 0.0025f - 1) * kHalfWidth * depth, (y * 0.0025f - 0.75f) * kHalfWidth * depth, depth};
}

void CI3DScreenModel::SetOrientation(const Vec3& axis, float angle) {
  m_Axis = axis;
  m_Angle = angle;
}

void CI3DScreenModel::PlayAnimation(int n) { m_Animations.push_back(n); }

void CI3DScreenModel::PlayDefaultAnimation() { m_Animations.push_back(kDefaultAnimation); }

void CI3DScreenModel::SetVisible(bool shown) {
  m_AllShown = shown;
  m_Exceptions.clear();
}

void CI3DScreenModel::ShowPart(const char* name, bool shown) {
  if (!name) return;
  if (shown == m_AllShown)
    m_Exceptions.erase(name);
  else
    m_Exceptions.insert(name);
}

bool CI3DScreenModel::IsPartShown(const char* name) const {
  return name && (m_Exceptions.count(name) ? !m_AllShown : m_AllShown);
}
