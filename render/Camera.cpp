/*
 * Places the game's viewpoint in one of several ways: orbiting a look-at point, riding on a target
 * object, standing fixed or running along path keys. The setters mostly store requests; Update
 * eases the speeds toward them, moves the look-at point, pitch, yaw and zoom, and UpdateView then
 * rebuilds the placement from those four. While the fixed or path flag is set, Update only places
 * the sound listener, so the placement comes from calls such as PlaceAt or PlayPath. The Z axis of
 * the orientation is the viewing direction.
 */
#include "render/Camera.h"

#include <cmath>
#include <new>
#include <numbers>
#include <string>

#include "audio/SoundManager.h"
#include "environment/Terrain.h"
#include "foundation/BareName.h"
#include "foundation/GameSettings.h"
#include "foundation/Save.h"
#include "objects/MapObject.h"
#include "platform/Files.h"
#include "render/DXGeometryProcessor.h"
#include "world/WorldBase.h"
#include "world/WorldClient.h"

namespace {
// The game camera is made in place and never destroyed: the client world,
// which outlives it in the exit order of a fatal error, may still touch it.
alignas(CCamera) unsigned char g_CameraStorage[sizeof(CCamera)];
}  // namespace
CCamera& g_Camera = *new (g_CameraStorage) CCamera;
void (*g_SetViewMatricesHook)(const CCamera& camera, const float view[16]) = nullptr;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegree = kPi / 180.0f;
// A path of a million keys is far beyond any scene; more is refused unread.
constexpr size_t kMaxPathFileBytes = 36u * 1000000u;

CQuaternion AboutZ(float angle) { return QuaternionFromAxisAngle({0, 0, 1}, angle); }

// q turned about its own X axis by angle: q x rotation.
CQuaternion TurnedAboutOwnX(const CQuaternion& q, float angle) {
  // The rotation is the right-hand factor, so it acts in q's own frame. Swapped, it would tilt
  // about the world's X axis.
  CQuaternion out;
  return CQuaternion::Multiply(out, q, QuaternionFromAxisAngle({1, 0, 0}, angle));
}

// Speeds rise or fall toward their request by a share of the gap per step,
// and never pass it.
float Ease(float current, float requested, float factor, float dt) {
  const float e = (requested - current) * factor;
  // Easing alone would only creep toward the request. The snap lets a speed become exactly 0,
  // which Update tests for.
  if (std::fabs(e) < 0.001f) return requested;
  const float next = current + e * dt;
  // Squares compare the sizes without regard to sign. From 0 toward 10 with factor 0.5 and dt 1
  // the result is 5; with dt 3 it would be 15, past the request, so 10 is returned.
  const float a = current * current, b = requested * requested, c = next * next;
  if ((a < b && b < c) || (a > b && b > c)) return requested;
  return next;
}

float Squared(const Vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

Vec3 EaseVector(const Vec3& current, const Vec3& requested, float factor, float dt) {
  const Vec3 e = {(requested.x - current.x) * factor, (requested.y - current.y) * factor,
                  (requested.z - current.z) * factor};
  // The same rules as Ease, applied to vector lengths, so a stopped scroll ends at exactly zero in
  // all components together.
  if (std::sqrt(Squared(e)) < 0.001f) return requested;
  const Vec3 next = {current.x + e.x * dt, current.y + e.y * dt, current.z + e.z * dt};
  const float a = Squared(current), b = Squared(requested), c = Squared(next);
  if ((a < b && b < c) || (a > b && b > c)) return requested;
  return next;
}

// The horizontal part of an axis, of length 1 (zero when it has none).
Vec3 Horizontal(const Vec3& v) {
  const float length = std::hypot(v.x, v.y);
  // An axis that points straight up or down has no horizontal direction, and dividing by its
  // length would give NaN.
  if (!(length > 0)) return {0, 0, 0};
  return {v.x / length, v.y / length, 0};
}

bool Finite(const float* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

}  // namespace

CCamera::CCamera() = default;

int CCamera::Create() {
  m_TargetKey = -1;
  m_Near = 1.0f;
  m_Far = 2000.0f;
  // About 51.4 degrees, in radians.
  m_FieldOfView = 2.0f * kPi / 7.0f;
  return 1;
}

void CCamera::Destroy() { ResetTarget(); }

void CCamera::Attach(CGameSettings* settings, float nearPlane, float farPlane, float fieldOfView) {
  // The pointer is kept: later calls read the settings and StoreView writes to them, so they must
  // stay valid while attached.
  m_Settings = settings;
  if (settings) {
    for (int i = 0; i < CGameSettings::kCameraShortcutCount; ++i) {
      const auto& s = settings->m_CameraShortcuts[i];
      m_Views[i].zoom = s.distance;
      m_Views[i].orientation = QuaternionFromAxisAngle({s.axisX, s.axisY, s.axisZ}, s.angle);
      m_Views[i].pitch = s.pitch;
    }
    m_Zoom = settings->m_CameraDefaultDistanceToCarrier;
    m_LookAt = {settings->m_CameraDefaultXDeploy, settings->m_CameraDefaultYDeploy, settings->m_CameraDefaultHeight};
  }
  // The camera starts fixed, so Update leaves its placement alone until the flag is cleared.
  m_Flags |= kFixed;
  m_Near = nearPlane;
  m_Far = farPlane;
  m_FieldOfView = fieldOfView;
  m_Pitch = kPi / 4;
  // This runs after the settings have supplied m_Zoom, so both views take the default distance.
  for (int i : {6, 7}) {
    m_Views[i].pitch = kPi / 4;
    m_Views[i].zoom = m_Zoom;
  }
}

void CCamera::GetProjection(float& nearPlane, float& farPlane, float& fieldOfView) const {
  nearPlane = m_Near;
  farPlane = m_Far;
  fieldOfView = m_FieldOfView;
}

void CCamera::SetTargetKey(int32_t key) {
  m_TargetKey = key;
  // Scrolling drops the target in Update, so leftover scroll speed would let go of the new target
  // at once.
  if (key != -1) m_ScrollVelocity = m_ScrollRequested = {0, 0, 0};
}

void CCamera::SetTarget(CGameBase* object) { SetTargetKey(object ? object->GetKey() : -1); }

void CCamera::Scroll(float dx, float dy) {
  Vec3 y;
  // The axes are flattened and brought back to length 1, so scrolling is as fast at a steep pitch
  // as at a shallow one. The direction is fixed at this call and does not follow a later turn.
  const Vec3 hx = Horizontal(m_LocalOrientation.GetAxisX()), hy = Horizontal(GetAxisY(y));
  m_ScrollRequested = {dx * hx.x + dy * hy.x, dx * hx.y + dy * hy.y, 0};
}

void CCamera::SetTurnSpeed(float speed) {
  m_Turn.requested = speed;
  // A faster request takes effect at once, while a slower one is eased. From rest, a request of 2
  // turns at 2 immediately; a following request of 0 lets the speed run out in Update.
  if (std::fabs(m_Turn.current) < std::fabs(speed)) m_Turn.current = speed;
}

void CCamera::SetTiltSpeed(float speed) {
  m_Tilt.requested = speed;
  if (std::fabs(m_Tilt.current) < std::fabs(speed)) m_Tilt.current = speed;
}

// Unlike turning and tilting, zooming eases in as well as out.
void CCamera::SetZoomSpeed(float speed) { m_ZoomSpeed.requested = speed; }

void CCamera::StopMotion() {
  // Only the requests are cleared; the current speeds fade out over the next updates.
  m_ScrollRequested = {0, 0, 0};
  m_Turn.requested = m_Tilt.requested = m_ZoomSpeed.requested = 0;
}

void CCamera::GetZoomRange(float& limitMin, float& minimum, float& maximum, float& limitMax) const {
  // The settings must be attached, which the callers check first. The inner pair is the range Zoom
  // clamps to and Update drifts back into, and the outer pair holds the hard stops of Update.
  const CGameSettings& s = *m_Settings;
  if (m_Flags & kBriefing) {
    limitMin = s.m_CameraBriefingMinLimitDistanceToCarrier;
    minimum = s.m_CameraBriefingMinDistanceToCarrier;
    maximum = s.m_CameraBriefingMaxDistanceToCarrier;
    limitMax = s.m_CameraBriefingMaxLimitDistanceToCarrier;
  } else {
    limitMin = s.m_CameraMinLimitDistanceToCarrier;
    minimum = s.m_CameraMinDistanceToCarrier;
    maximum = s.m_CameraMaxDistanceToCarrier;
    limitMax = s.m_CameraMaxLimitDistanceToCarrier;
  }
}

void CCamera::Zoom(float steps) {
  // Each step changes the distance by 5 percent, so 14 steps nearly double it and negative steps
  // bring the camera closer. Without settings there is no clamp.
  m_Zoom *= std::pow(1.05f, steps);
  if (!m_Settings) return;
  float limitMin, minimum, maximum, limitMax;
  GetZoomRange(limitMin, minimum, maximum, limitMax);
  m_Zoom = std::fmin(std::fmax(m_Zoom, minimum), maximum);
}

bool CCamera::StoreView(int32_t index) {
  if (index < 0 || index >= kViewCount) return false;
  m_Views[index] = {m_Zoom, m_LocalOrientation, m_Pitch};
  // All shortcut views are written back, not only the one just stored, with each quaternion turned
  // into the axis and angle that Attach reads.
  if (m_Settings)
    for (int i = 0; i < CGameSettings::kCameraShortcutCount; ++i) {
      auto& s = m_Settings->m_CameraShortcuts[i];
      Vec3 axis;
      float angle;
      m_Views[i].orientation.ToAxisAngle(axis, angle);
      s = {m_Views[i].zoom, axis.x, axis.y, axis.z, angle, m_Views[i].pitch};
    }
  return true;
}

bool CCamera::RestoreView(int32_t index) {
  if (index < 0 || index >= kViewCount) return false;
  ApplyView(m_Views[index]);
  return true;
}

void CCamera::ApplyView(const SCameraView& view) {
  m_Zoom = view.zoom;
  m_Pitch = view.pitch;
  // Both the current and the requested speeds are cleared, otherwise earlier motion would carry
  // the camera away from the view at the next Update.
  m_ScrollVelocity = m_ScrollRequested = {0, 0, 0};
  m_Turn.current = m_Turn.requested = 0;
  m_Tilt.current = m_Tilt.requested = 0;
  m_ZoomSpeed.current = m_ZoomSpeed.requested = 0;
}

void CCamera::SetFixed(bool on) {
  if (on)
    m_Flags |= kFixed;
  else
    m_Flags &= ~kFixed;
}

void CCamera::PlaceAt(const Vec3& position, const Vec3& target) {
  // Without the fixed flag the next Update would rebuild the placement from the look-at point.
  // When the target equals the position, the orientation stays as it was.
  m_Flags |= kFixed;
  PlacePosition(position);
  LookAlong({target.x - position.x, target.y - position.y, target.z - position.z});
}

bool CCamera::LookAlong(const Vec3& direction) {
  const double squared =
      double(direction.x) * direction.x + double(direction.y) * direction.y + double(direction.z) * direction.z;
  // Refuses directions shorter than about 1e-9, and NaN, before the division by the length. The
  // sum is taken in double so that small components do not vanish.
  if (!(squared > 1e-18)) return false;
  const float length = static_cast<float>(std::sqrt(squared));
  const Vec3 d = {direction.x / length, direction.y / length, direction.z / length};
  CQuaternion yaw = {1, 0, 0, 0};
  const float across = std::hypot(d.x, d.y);
  // Zero yaw looks along +y, and acos gives only the size of the angle, so the sign of x picks the
  // axis. Direction (1, 0, 0) gives 90 degrees about -Z, which carries +y onto +x. A nonzero x
  // also keeps the divisor above zero.
  if (d.x != 0) {
    const float angle = std::acos(ClampUnit(d.y / across));
    if (angle != 0) yaw = QuaternionFromAxisAngle({0, 0, d.x < 0 ? 1.0f : -1.0f}, angle);
  } else if (d.y < 0) {
    // Straight along -y: the identity would look the other way.
    yaw = AboutZ(kPi);
  }
  // The asin is the angle below the horizon. A level direction turns the Z axis by -90 degrees
  // from straight up to the horizon, and a straight downward one turns it by -180 degrees.
  PlaceOrientation(TurnedAboutOwnX(yaw, -(std::asin(ClampUnit(-d.z)) + kPi / 2)));
  return true;
}

void CCamera::SetAreaLimit(const Vec3& centre, float radius) {
  // The limit is applied where Update scrolls; following a target is not held to it.
  m_Flags |= kAreaLimit;
  m_AreaCentre = centre;
  m_AreaRadius = radius;
}

bool CCamera::HasTerrain() const { return m_World && m_World->GetTerrain(); }

// Without a terrain the ground counts as height 0.
float CCamera::GroundHeight(float x, float y) const { return HasTerrain() ? m_World->GetGroundHeight(x, y) : 0.0f; }

void CCamera::SampleGroundHeight(const Vec3& point, float step, float halfSize, float& average, float& lowest,
                                 float& highest) const {
  // Starting from the point itself keeps count above zero, so the average exists without a terrain
  // or when the whole grid lies off the map.
  float sum = GroundHeight(point.x, point.y);
  lowest = highest = sum;
  int count = 1;
  if (HasTerrain() && step > 0 && halfSize >= 0) {
    const CTerrain* terrain = m_World->GetTerrain();
    const float width = float(terrain->GetWidth()), height = float(terrain->GetHeightCells());
    // The small addition keeps a quotient just under a whole number from losing a ring of samples.
    // Half size 2 with step 1 gives n = 2, a grid of 5 by 5.
    const int n = int(std::floor(halfSize / step + 1e-4f));
    for (int i = -n; i <= n; ++i)
      for (int j = -n; j <= n; ++j) {
        const float x = point.x + float(i) * step, y = point.y + float(j) * step;
        // Samples off the map are left out, so they do not pull the average or the lowest height.
        if (!(x >= 0 && x < width && y >= 0 && y < height)) continue;
        const float h = GroundHeight(x, y);
        sum += h;
        lowest = std::fmin(lowest, h);
        highest = std::fmax(highest, h);
        ++count;
      }
  }
  average = sum / float(count);
}

void CCamera::SetLookAtPoint(const Vec3& point) {
  m_LookAt = point;
  const float area = m_Settings ? m_Settings->m_CameraTerrainSensetiveArea : 0.0f;
  float average, lowest, highest;
  SampleGroundHeight(point, area / 2, area, average, lowest, highest);
  // The height passed in is replaced by the average ground plus the offset. It takes effect in one
  // step here, whereas Update approaches the ground gradually.
  m_LookAt.z = average + m_HeightOffset;
}

void CCamera::MoveLookAt(const Vec3& delta) {
  // The z part of delta is not used; Update adjusts the height after the move.
  m_LookAt.x += delta.x;
  m_LookAt.y += delta.y;
  if (!HasTerrain()) return;
  const CTerrain* terrain = m_World->GetTerrain();
  // The point stays on the map: a width of 100 allows x from 0 to 99. Without a terrain there is
  // no bound.
  m_LookAt.x = std::fmin(std::fmax(m_LookAt.x, 0.0f), float(terrain->GetWidth() - 1));
  m_LookAt.y = std::fmin(std::fmax(m_LookAt.y, 0.0f), float(terrain->GetHeightCells() - 1));
}

void CCamera::SetYaw(float angle) {
  // Replaces the yaw instead of adding to it, and rebuilds the placement at once without waiting
  // for Update.
  m_Yaw = AboutZ(angle);
  UpdateView();
}

Vec3 CCamera::GetViewPoint() const { return (m_Flags & (kOnPath | kFixed)) ? m_Position : m_LookAt; }

Vec3 CCamera::GetViewGroundPoint() const {
  Vec3 z;
  GetAxisZ(z);
  // A nearly level view does not meet the plane at a usable distance, and the division below would
  // blow up.
  if (std::fabs(z.z) <= 0.00001f) return m_Position;
  // Follows the view to the plane z = 0, not to the terrain. From height 10 with an axis z of
  // -0.5, t is -20 and the point lies 20 units ahead at height 0. A view leading away from the
  // plane gives the camera's own position.
  const float t = m_Position.z / z.z;
  if (t < 0) return {m_Position.x - t * z.x, m_Position.y - t * z.y, m_Position.z - t * z.z};
  return m_Position;
}

void CCamera::AddShake(const Vec3& source, float duration, float amplitude, float decay) {
  const Vec3 view = GetViewPoint();
  const float h = std::hypot(source.x - view.x, source.y - view.y);
  // Only the horizontal distance counts, and from 20 on, or with NaN, no shake is added.
  if (!(h < 20.0f)) return;
  // Full strength up to 8, then a linear fade: at distance 14 the factor is 1 - 6 / 12 = 0.5.
  if (h > 8.0f) amplitude *= 1.0f - (h - 8.0f) / 12.0f;
  // The duration is scaled by 30 to match the elapsed count, which Update advances by dt.
  m_Shakes.push_back({0.0f, duration * 30.0f, amplitude, decay});
}

CMapObject* CCamera::FindTarget() const {
  // The object is looked up by key at each call, so no pointer to it is held between updates.
  if (m_TargetKey == -1 || !m_World) return nullptr;
  CMapObjectManager* manager = m_World->GetMapObjectManager();
  return manager ? static_cast<CMapObject*>(manager->Find(m_TargetKey)) : nullptr;
}

void CCamera::PlaceListener() {
  CSoundManager* sound = m_World ? m_World->GetSound() : nullptr;
  if (!sound) return;
  Vec3 at = m_Position;
  // When orbiting, sounds are heard from above the ground at the look-at point, so zooming out
  // does not move the ear away. On a path or fixed, the camera's own position is used.
  if (!(m_Flags & (kOnPath | kFixed)))
    at = {m_LookAt.x, m_LookAt.y, GroundHeight(m_LookAt.x, m_LookAt.y) + m_HeightOffset};
  Vec3 z;
  GetAxisZ(z);
  const float position[3] = {at.x, at.y, at.z}, direction[3] = {z.x, z.y, z.z};
  sound->SetListener(position, direction);
}

void CCamera::Update(float dt) {
  // Comes before the early return so that the listener also follows a fixed or path camera. It
  // uses the placement left by the previous step.
  PlaceListener();
  if (m_Flags & (kOnPath | kFixed)) return;
  CMapObject* target = FindTarget();

  if ((m_Flags & kFirstPerson) && target) {
    // The eye sits at the top of the object's box: position z 5, box centre 1 and half height 1
    // give 7.
    PlacePosition({target->m_Position.x, target->m_Position.y,
                   target->m_Position.z + target->m_Bounds.centre.z + target->m_Bounds.half.z});
    Vec3 y;
    target->GetAxisY(y);
    TurnToward({-y.x, -y.y, 0});
    // TurnToward changes the local orientation only, and this copies it to the world one.
    PlaceOrientation(m_LocalOrientation);
    LevelRoll();
    return;
  }
  // Closes a fifth of the gap per call, whatever dt is: a gap of 10 becomes 8, then 6.4. Height is
  // handled further down.
  if (target) MoveLookAt({0.2f * (target->m_Position.x - m_LookAt.x), 0.2f * (target->m_Position.y - m_LookAt.y), 0});

  m_ScrollVelocity = EaseVector(m_ScrollVelocity, m_ScrollRequested, m_ScrollFactor, dt);
  if (m_ScrollVelocity.x != 0 || m_ScrollVelocity.y != 0 || m_ScrollVelocity.z != 0) {
    float c = 0.2f;
    if (m_Settings) {
      float limitMin, minimum, maximum, limitMax;
      GetZoomRange(limitMin, minimum, maximum, limitMax);
      // A range that is no range scrolls at the base speed rather than at 0/0.
      if (maximum > minimum) c = (m_Zoom - minimum) / ((maximum - minimum) * 1.125f) + 0.2f;
    }
    MoveLookAt({c * m_ScrollVelocity.x * dt, c * m_ScrollVelocity.y * dt, c * m_ScrollVelocity.z * dt});
    // Any scroll releases the followed object and leaves first person. The local pointer is
    // cleared too, so the height below follows the ground.
    m_Flags &= ~kFirstPerson;
    m_TargetKey = -1;
    target = nullptr;
    if (m_Flags & kAreaLimit) {
      const float dx = m_LookAt.x - m_AreaCentre.x, dy = m_LookAt.y - m_AreaCentre.y;
      const float distance = std::hypot(dx, dy);
      // A point outside the circle is pulled back to its rim along the same direction: 50 away
      // with radius 40 is scaled by 40 / 50.
      if (distance > m_AreaRadius && distance > 0) {
        m_LookAt.x = m_AreaCentre.x + dx * m_AreaRadius / distance;
        m_LookAt.y = m_AreaCentre.y + dy * m_AreaRadius / distance;
      }
    }
  }

  const float area = m_Settings ? m_Settings->m_CameraTerrainSensetiveArea : 0.0f;
  float average, lowest, highest;
  SampleGroundHeight(m_LookAt, area / 2, area, average, lowest, highest);
  const float ground = target ? target->m_Position.z : average;
  // A tenth of the height gap per call smooths out steps in the ground or in the target's height.
  m_LookAt.z += (ground + m_HeightOffset - m_LookAt.z) * 0.1f;

  m_Tilt.current = Ease(m_Tilt.current, m_Tilt.requested, m_Tilt.factor, dt);
  if (m_Tilt.current != 0) {
    m_Pitch += dt * m_Tilt.current;
    if (m_Settings) {
      const bool briefing = (m_Flags & kBriefing) != 0;
      // The settings hold degrees and m_Pitch holds radians.
      const float highestPitch =
          (briefing ? m_Settings->m_CameraBriefingMaxPitch : m_Settings->m_CameraDefaultMaxPitch) * kDegree;
      const float lowestPitch =
          (briefing ? m_Settings->m_CameraBriefingMinPitch : m_Settings->m_CameraDefaultMinPitch) * kDegree;
      if (m_Pitch > highestPitch) m_Pitch = highestPitch;
      if (m_Pitch < lowestPitch) m_Pitch = lowestPitch;
    }
  }

  m_Turn.current = Ease(m_Turn.current, m_Turn.requested, m_Turn.factor, dt);
  if (m_Turn.current != 0) {
    CQuaternion turned;
    // The yaw accumulates as a quaternion, so no angle has to be wrapped after a full turn.
    m_Yaw = CQuaternion::Multiply(turned, m_Yaw, AboutZ(dt * m_Turn.current));
  }

  m_ZoomSpeed.current = Ease(m_ZoomSpeed.current, m_ZoomSpeed.requested, m_ZoomSpeed.factor, dt);
  if (m_ZoomSpeed.current != 0) m_Zoom += dt * m_ZoomSpeed.current;
  if (m_Settings) {
    float limitMin, minimum, maximum, limitMax;
    GetZoomRange(limitMin, minimum, maximum, limitMax);
    // Outside the inner range the zoom drifts back, faster the further out it is. With limit 5,
    // minimum 10 and zoom 7.5 the push is 1.1 * 2.5 / 5 = 0.55 per unit of dt. Each drift branch
    // is reached only with a nonzero divisor, as the zoom lies between its two bounds.
    if (m_Zoom < limitMin)
      m_Zoom = limitMin;
    else if (m_Zoom < minimum)
      m_Zoom += dt * (minimum - m_Zoom) * 1.1f / (minimum - limitMin);
    else if (m_Zoom > limitMax)
      m_Zoom = limitMax;
    else if (m_Zoom > maximum)
      m_Zoom -= dt * (m_Zoom - maximum) * 1.1f / (limitMax - maximum);
  }

  // Must come before the shakes: it rebuilds the position from scratch, so their offset does not
  // add up from one update to the next.
  UpdateView();

  float offset = 0;
  for (size_t i = 0; i < m_Shakes.size();) {
    SCameraShake& s = m_Shakes[i];
    // A decaying cosine that starts at full amplitude and repeats every 15 units of elapsed time,
    // so a shake added with duration 1 swings twice.
    offset += s.amplitude * std::exp(-s.decay * s.elapsed) * std::cos(s.elapsed * (kPi / 2) * 0.26666668f);
    s.elapsed += dt;
    if (s.elapsed >= s.duration)
      m_Shakes.erase(m_Shakes.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  if (offset != 0) PlacePosition({m_Position.x, m_Position.y, m_Position.z + offset});
}

void CCamera::UpdateView() {
  // Pitch is the angle below the horizon, so pi / 2 looks straight down.
  PlaceOrientation(TurnedAboutOwnX(m_Yaw, -(m_Pitch + kPi / 2)));
  Vec3 z;
  GetAxisZ(z);
  // The camera sits back from the look-at point by the zoom distance: at pitch 45 degrees and zoom
  // 10 it is about 7.07 behind and 7.07 above.
  PlacePosition({m_LookAt.x - m_Zoom * z.x, m_LookAt.y - m_Zoom * z.y, m_LookAt.z - m_Zoom * z.z});
  const float before = m_Position.z;
  KeepAboveObjects();
  if (m_Position.z != before) {
    // Raised: keep x and y and look down more steeply at the same point.
    const float across = std::hypot(m_LookAt.x - m_Position.x, m_LookAt.y - m_Position.y);
    // The steeper pitch goes into the orientation only. m_Pitch keeps its value, so the camera
    // returns to it once nothing forces it up.
    const float pitch = std::atan2(m_Position.z - m_LookAt.z, across);
    PlaceOrientation(TurnedAboutOwnX(m_Yaw, -(pitch + kPi / 2)));
  }
}

void CCamera::KeepAboveObjects() {
  float average, lowest, ground;
  // The last result, stored in ground, is the highest sample in the 5 by 5 grid around the camera,
  // so a nearby ridge counts too.
  SampleGroundHeight(m_Position, 1.0f, 2.0f, average, lowest, ground);
  // With no object in reach this stays below any ground height, and the ground alone decides.
  float h = -INFINITY;
  if (m_World) {
    std::vector<CMapObject*> near;
    m_World->FindObjectsInRadius(m_Position, 16.0f, near);
    for (CMapObject* object : near) {
      if (!object) continue;
      const auto& b = object->m_Bounds;
      // Objects with very large or very high bounds are ignored, as they would push the camera far
      // up.
      if (std::fabs(b.half.x) > 100 || std::fabs(b.half.y) > 100 || std::fabs(b.half.z) > 100 || b.centre.z > 100)
        continue;
      // The horizontal distance to a circle around the object's box, negative when the camera is
      // inside it.
      const float d = std::hypot(object->m_Position.x + b.centre.x - m_Position.x,
                                 object->m_Position.y + b.centre.y - m_Position.y) -
                      std::hypot(b.half.x, b.half.y);
      // Full weight inside the circle, fading to nothing 10 units out: at distance 5 the object's
      // top counts half. This raises the camera gradually on approach instead of in one jump.
      const float weight = d <= 0 ? 1.0f : (d <= 10 ? 1.0f - 0.1f * d : 0.0f);
      h = std::fmax(h, weight * (object->m_Position.z + b.half.z + b.centre.z));
    }
  }
  const float lift = m_Settings ? m_Settings->m_CameraMaxHeight : 0.0f;
  const float minimum = m_Settings ? m_Settings->m_CameraMinHeight : 0.0f;
  // Objects lift the camera by at most the maximum height setting above the ground. With ground 3,
  // object height 20 and lift 10 the result is 13, and the minimum height is added on top. The
  // camera is only ever raised here.
  const float required = h > ground ? ground + std::fmin(lift, h - ground) : ground;
  if (m_Position.z < required + minimum) PlacePosition({m_Position.x, m_Position.y, required + minimum});
}

bool CCamera::LevelRoll() {
  Vec3 z;
  GetAxisZ(z);
  // The direction the X axis would have without roll: level and at right angles to the view.
  // Looking along +y it is (1, 0, 0).
  const Vec3 r = Horizontal({z.y, -z.x, 0});
  // Looking straight up or down leaves no horizon to level against.
  if (r.x == 0 && r.y == 0) return false;
  const Vec3 x = m_LocalOrientation.GetAxisX();
  const float a = std::acos(ClampUnit(x.x * r.x + x.y * r.y + x.z * r.z));
  // Below one degree the roll is left alone, which ends the correction.
  if (std::fabs(a) < kDegree) return false;
  const Vec3 axis = {x.y * r.z - x.z * r.y, x.z * r.x - x.x * r.z, x.x * r.y - x.y * r.x};
  if (axis.x != 0 || axis.y != 0 || axis.z != 0) {
    CQuaternion q = m_LocalOrientation;
    // Takes out a tenth of the roll per call, so 10 degrees become 9 and the picture settles
    // gently.
    q.MultiplyInPlace(QuaternionFromAxisAngle(axis, 0.1f * a));
    PlaceOrientation(q);
  }
  KeepAboveObjects();
  return true;
}

// ---------------------------------------------------------------------------
// Save

void CCamera::Save(CSave& stream) {
  // Load reads these 26 values back by index, so the order and the count must change in both
  // places together.
  const float head[] = {m_LookAt.x,
                        m_LookAt.y,
                        m_LookAt.z,
                        m_HeightOffset,
                        m_Yaw.w,
                        m_Yaw.x,
                        m_Yaw.y,
                        m_Yaw.z,
                        m_Pitch,
                        m_Zoom,
                        m_ScrollVelocity.x,
                        m_ScrollVelocity.y,
                        m_ScrollVelocity.z,
                        m_ScrollRequested.x,
                        m_ScrollRequested.y,
                        m_ScrollRequested.z,
                        m_ScrollFactor,
                        m_Turn.current,
                        m_Turn.requested,
                        m_Turn.factor,
                        m_Tilt.current,
                        m_Tilt.requested,
                        m_Tilt.factor,
                        m_ZoomSpeed.current,
                        m_ZoomSpeed.requested,
                        m_ZoomSpeed.factor};
  for (float v : head) stream.Write<float>(v);
  stream.Write<uint32_t>(m_Flags);
  stream.Write<int32_t>(m_TargetKey);
  // The first four views are not written; Load leaves them alone for streams of this form.
  for (int i = 4; i < kViewCount; ++i) {
    const SCameraView& v = m_Views[i];
    for (float f : {v.zoom, v.orientation.w, v.orientation.x, v.orientation.y, v.orientation.z, v.pitch})
      stream.Write<float>(f);
  }
}

int CCamera::Load(CSave& stream) {
  // Everything is read aside first: a short or damaged record changes nothing.
  float head[26];
  bool ok = true;
  // The read stands before the && so that it still runs after a failure and each value is
  // attempted in turn.
  for (float& v : head) ok = stream.Read(v) && ok;
  uint32_t flags = 0;
  int32_t key = -1;
  ok = stream.Read(flags) && ok;
  ok = stream.Read(key) && ok;
  // Streams up to version 110 hold every view, later ones only those from index 4.
  const int first = stream.version <= 110 ? 0 : 4;
  float views[kViewCount][6];
  for (int i = first; i < kViewCount; ++i)
    for (float& f : views[i]) ok = stream.Read(f) && ok;
  // An infinite or NaN value would spread through the placement with each update, so it refuses
  // the whole record.
  if (!ok || !Finite(head, 26)) return 0;
  for (int i = first; i < kViewCount; ++i)
    if (!Finite(views[i], 6)) return 0;

  const float* h = head;
  m_LookAt = {h[0], h[1], h[2]};
  m_HeightOffset = h[3];
  m_Yaw = {h[4], h[5], h[6], h[7]};
  m_Pitch = h[8];
  m_Zoom = h[9];
  m_ScrollVelocity = {h[10], h[11], h[12]};
  m_ScrollRequested = {h[13], h[14], h[15]};
  m_ScrollFactor = h[16];
  m_Turn = {h[17], h[18], h[19]};
  m_Tilt = {h[20], h[21], h[22]};
  m_ZoomSpeed = {h[23], h[24], h[25]};
  for (int i = first; i < kViewCount; ++i)
    m_Views[i] = {views[i][0], {views[i][1], views[i][2], views[i][3], views[i][4]}, views[i][5]};
  // First person needs an object to sit on, so it is taken over only together with a target key.
  if (flags & kFirstPerson) {
    if (key != -1)
      m_Flags |= kFirstPerson;
    else
      m_Flags &= ~kFirstPerson;
  }
  // Comes after the scroll values are set, because a key other than -1 clears them again.
  SetTargetKey(key);
  return 1;
}

// ---------------------------------------------------------------------------
// Paths

int CCamera::LoadPath(const char* name, int32_t, CString* why) {
  const CString file = name ? name : "";
  const CString path = g_WorkPath + "camera\\" + file;
  // Reports the reason if the caller asked for one, and gives the 0 that LoadPath returns on
  // failure.
  auto refuse = [why](const CString& text) {
    if (why) *why = text;
    return 0;
  };
  // Script text names the file: it must stay a plain name inside "camera\".
  if (!IsBareName(file)) return refuse("\"" + file + "\" is no plain camera path name");
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(path, bytes, kMaxPathFileBytes)) return refuse(plat::GetLastFileError());
  if (!ParsePath(bytes.data(), bytes.size()))
    return refuse(path + ": " + std::to_string(bytes.size()) + " bytes hold no whole key of " +
                  std::to_string(sizeof(SCameraPathKey)));
  return 1;
}

int CCamera::ParsePath(const void* data, size_t size) {
  // Bytes after the last whole key are ignored: 80 bytes hold two keys of 36.
  const size_t count = size / sizeof(SCameraPathKey);
  // Without a whole key there is nothing to start at.
  if (count == 0 || count > kMaxPathFileBytes / sizeof(SCameraPathKey)) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  CAArray<SCameraPathKey> keys;
  keys.SetSize(static_cast<int>(count));
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes + i * sizeof(SCameraPathKey);
    float f[8];  // the time, then the position and orientation after the unused word
    // The time lies at offset 0 and the other seven floats start at offset 8, so k = 1 reads at 8
    // and k = 7 at 32. Reading byte-wise needs no alignment.
    for (int k = 0; k < 8; ++k) f[k] = FromLittle<float>(p + (k == 0 ? 0 : 4 + k * 4));
    SCameraPathKey& key = keys[static_cast<int>(i)];
    key.time = f[0];
    key.unused = FromLittle<uint32_t>(p + 4);
    key.position = {f[1], f[2], f[3]};
    key.orientation = {f[4], f[5], f[6], f[7]};
  }
  // The new keys replace the old ones only here, so refused data leaves the earlier path in place.
  m_PathKeys = std::move(keys);
  return 1;
}

void CCamera::TakePathKey(const SCameraPathKey& key) { Place(key.position, key.orientation); }

int CCamera::GoToPathStart() {
  if (m_PathKeys.GetSize() == 0) return 0;
  TakePathKey(m_PathKeys[0]);
  return 1;
}

void CCamera::StartPath(float now) {
  m_Flags |= kOnPath;
  m_PathIndex = 0;
  // Shifts the key times onto the caller's clock. With a first key at time 2 and now at 100 the
  // offset is 98, and a key at time 5 is reached at 103.
  m_PathTimeOffset = m_PathKeys.GetSize() ? now - m_PathKeys[0].time : now;
}

int CCamera::PlayPath(float now) {
  // The result is 1 while the camera is between keys and 0 when there is nothing left to play.
  const int n = m_PathKeys.GetSize();
  if (!(m_Flags & kOnPath) || n == 0) return 0;
  if (m_PathIndex < 0) m_PathIndex = 0;
  if (m_PathIndex >= n - 1) {
    TakePathKey(m_PathKeys[n - 1]);
    return 0;
  }
  while (m_PathIndex < n - 1) {
    const SCameraPathKey& a = m_PathKeys[m_PathIndex];
    const SCameraPathKey& b = m_PathKeys[m_PathIndex + 1];
    const float end = b.time + m_PathTimeOffset;
    // A long step may pass several keys in one call, so the loop goes on until a segment ends at
    // or after now. This relies on the keys being in order of time.
    if (now > end) {
      ++m_PathIndex;
      continue;
    }
    const float start = a.time + m_PathTimeOffset;
    // Two keys with the same time would divide by zero, so the first of them is used.
    const float t = end == start ? 0.0f : (now - start) / (end - start);
    PlacePosition({a.position.x + t * (b.position.x - a.position.x), a.position.y + t * (b.position.y - a.position.y),
                   a.position.z + t * (b.position.z - a.position.z)});
    PlaceOrientation(QuaternionSlerp(t, a.orientation, b.orientation));
    return 1;
  }
  TakePathKey(m_PathKeys[n - 1]);
  // Clearing the flag hands the camera back to Update, unless it is also fixed.
  m_Flags &= ~kOnPath;
  return 0;
}

void CCamera::RecordPathKey(float time) {
  // Does nothing unless recording is on. Keys are appended in call order, so times must not run
  // backwards if PlayPath is to find its segments.
  if (!(m_Flags & kRecordingPath)) return;
  SCameraPathKey key{};
  key.time = time;
  key.position = m_LocalPosition;
  key.orientation = m_LocalOrientation;
  m_PathKeys.Add(key);
}

// ---------------------------------------------------------------------------
// Drawing

void CCamera::GetViewMatrix(float out[16]) const { CDXGeometryProcessor::MakeViewMatrix(out, *this); }

void CCamera::SetViewMatrices() {
  // Without a hook there is no receiver, so the matrix is not computed.
  if (!g_SetViewMatricesHook) return;
  float view[16];
  GetViewMatrix(view);
  g_SetViewMatricesHook(*this, view);
}
