#pragma once
// A lever: a map object with a number of positions (switches, doors, chests),
// whose parts may carry bridges. Units use it; a locked lever opens only for
// a matching key or enough skill. Switching moves it to another position: on
// the server at once, its footprint in the AI map included; on clients as a
// smooth movement of the figure over the time the lever database gives, with
// a sound. The position drives the figure's second visual parameter.
// Channel 5 carries the lock, the movement and the unlocked bit.
#include <cstdint>
#include <vector>

#include "objects/LockInfo.h"
#include "objects/MapObject.h"
#include "objects/MapObjectRecords.h"

class CLeverObject : public CMapObject {
 public:
  static constexpr int kClassId = 93;
  static constexpr int kChannel = 5;
  static constexpr float kDefaultSwitchTime = 10.0f;
  static constexpr float kSoundNear = 8.0f;
  static constexpr float kSoundFar = 40.0f;

  CLeverObject() { CLeverObject::Create(); }
  ~CLeverObject() override;
  const char* GetClassName() const override { return "CLeverObject"; }
  int GetClassId() const override { return kClassId; }

  int Create() override;
  // Clients: the movement of the figure. The server answers 0.
  int Segment() override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  int IsSpecial() override { return 1; }
  int IsLocked() override;
  int GetLockLevel() override { return lockLevel; }
  bool IsSwitchable() override { return switchable != 0; }
  int GetKeyId() override;
  int CanUnlock(const SLockInfo* opener) override;
  // When the opener opens the lock: the next position with the database's
  // time, and the lever stays unlocked.
  bool TryUnlock(const SLockInfo* opener, int reserved) override;
  void GetUsePoints(std::vector<Vec3>& points, float extra) override;
  // The radius of the bounding sphere.
  float GetSize() override { return m_Bounds.radius; }
  int WriteUpdate() override;
  int ApplyUpdate(int flag) override;

  void InitFromRecord(const CMELever& record);
  void SetLocked(bool locked);
  void SetLock(const SLockInfo& lock);
  // Moves to a position (target < 0: the next one) over `duration` steps
  // (negative: the lever database's time for the figure).
  void Switch(int32_t target, float duration);

  // The second visual parameter of a state.
  float StateValue(int32_t s) const { return stateCount < 2 ? 0.0f : float(s) / float(stateCount - 1); }

  int32_t state = 0;
  int32_t stateCount = 1;
  int32_t cyclic = 0;
  SLockInfo lock = {1, 0, 0};
  float moveStart = 0;
  float moveTarget = 0;
  float moveEnd = 0;
  float moveRate = 0;
  uint8_t lockLevel = 0;
  uint8_t switchable = 0;

 private:
  // The world's step counter.
  int32_t StepCounter();
  void SetSecondVisual(float value);
  // The server's map work around a switch.
  void RefileAround(int32_t newState, float duration);
};
