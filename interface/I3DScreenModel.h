#pragma once
// CI3DScreenModel: a textured, animated 3D model shown on a screen in front
// of the interface camera (the escape menu's stone tablet, the save screen's
// button, the connection screen's stone). It holds one client-side object of
// the client world's map-object manager that carries the figure, textures,
// lights and animation. A widget owns its models (CI3DObject::AddModel) and
// draws them after its figures.
//
// A model whose object or figure cannot be made stays empty: every
// operation then does nothing and the screen works without it.
#include <cstdint>

#include "foundation/SmartPtr.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"

class CFigure;
class CObject3D;
class CVisualizator;

class CI3DScreenModel {
 public:
  // The client world makes screen models as objects of this kind under this
  // key; the key never stays in the world's key table, so that several
  // models live side by side.
  static constexpr int32_t kObjectKind = 51;
  static constexpr int32_t kObjectKey = -2000000000;
  // Object flags: an interface object; drawn by the interface (no edge fade).
  static constexpr uint32_t kInterfaceObject = 0x4000000;
  static constexpr uint32_t kDrawnByInterface = 0x800;
  // The element code of the figure's resting animation in its .adb table.
  static constexpr uint32_t kDefaultAnimationCode = 0x80590000u;
  // The part flag that hides a part.
  static constexpr uint32_t kPartHidden = 0x80;
  // Animation frames per millisecond of the clock (67 ms a frame).
  static constexpr float kFramesPerMs = 0.014925373f;
  // Depth at which Create puts the model before the screen places it.
  static constexpr float kStartDepth = 3.0f;

  CI3DScreenModel();
  ~CI3DScreenModel();
  CI3DScreenModel(const CI3DScreenModel&) = delete;
  CI3DScreenModel& operator=(const CI3DScreenModel&) = delete;

  // Makes the object in the client world with the figure of that name and
  // the texture and skin of those names ("none" keeps the figure's own).
  // False, logged, when there is no client world to make it in, or its
  // figure archives lack the figure or its parts; the model is empty then.
  bool Create(const char* figure, const char* texture, const char* skin);
  bool IsEmpty() const { return !m_Object; }
  CObject3D* GetObject() const { return m_Object.Get(); }
  // Lets go of the object.
  void Release();

  // The layout point (x, y) under the model's origin at the depth, for the
  // interface camera (at the origin looking along +z, 360/7 degrees wide).
  void SetScreenPosition(float x, float y, float depth);
  void SetOrientation(const Vec3& axis, float angle);
  // The animation named by the figure's animation record of kind 1 and
  // index n + 1.
  void PlayAnimation(int n);
  // The animation of the record that matches the resting element code.
  void PlayDefaultAnimation();
  // Every part shown or hidden; single parts by exact name (FindFigurePart).
  void SetVisible(bool shown);
  void ShowPart(const char* name, bool shown);
  // False also for a part the model does not have.
  bool IsPartShown(const char* name) const;
  // Under a white ambient light, with the animation at the clock's frame.
  void Draw(CVisualizator* renderer);

  CSmartPtr<CObject3D> m_Object;

 private:
  // Null when the object stands with its figure; else why it does not.
  const char* MakeObject(const CString& figure);
};

// Plays the object's animation named by its .adb record of kind 1 and that
// index; nothing when there is none.
void PlayAnimationSlot(CObject3D& object, int index);
// Plays the object's animation of the record that matches the resting
// element code; nothing when there is none.
void PlayRestingAnimation(CObject3D& object);

// The eased progress of a model sliding in: 2t^2 up to the middle, then
// 1 - 2(1 - t)^2.
float SlideEase(float t);

// The part of exactly that name, shown or hidden; null when the model has
// no such part.
CFigure* FindFigurePart(CI3DScreenModel& model, const char* name, bool shown);
