#include "objects/UnitStandIns.h"

#include <cmath>

#include "platform/Crt.h"

CPlayer::~CPlayer() = default;

int CUnitServer::Create() {
  sentEvents.clear();
  return 1;
}
void CUnitServer::Destroy() { sentEvents.clear(); }
const char* CUnitServer::GetClassName() const { return "CUnitServer"; }
int CUnitServer::GetClassId() const { return kClassId; }
void CUnitServer::SendPlayerEvent(int32_t code) {
  if ((code >= 0 && code <= 41) || code == 48) sentEvents.push_back(code);
}

CUnit::CUnit() : weapons(kWeaponSlots), quickItems(kQuickSlots), spells(kSpellSlots), equipment(kEquipmentSlots) {}
const char* CUnit::GetClassName() const { return "CUnit"; }
int CUnit::GetClassId() const { return kClassId; }
bool CUnit::HasPlayer() const { return player != nullptr; }
int CUnit::IsDead() { return m_DeadFlag != 0; }
int CUnit::IsWalking() { return m_WalkingMark != 0; }
void CUnit::GetStanceFactors(float& speed, float& turn) {
  speed = m_SpeedFactor;
  turn = m_TurnFactor;
}

CItem* CUnit::GetEquipped(int i) const {
  return i >= 0 && i < int(equipment.size()) ? equipment[size_t(i)].Get() : nullptr;
}

std::vector<CItemPtr> CUnit::DropBrokenItems() {
  std::vector<CItemPtr> dropped;
  if (!HasPlayer()) return dropped;
  auto broken = [](const CItemPtr& item) { return item && plat::RoundToInt(item->m_Durability) <= 0; };
  for (CItemPtr& item : equipment)
    if (broken(item)) {
      dropped.push_back(item);
      item.Release();
      MarkChanged(4);
    }
  bool weaponGone = false;
  for (int slot = kWeaponSlots - 1; slot >= 0; --slot) {
    if (!broken(weapons[size_t(slot)])) continue;
    dropped.push_back(weapons[size_t(slot)]);
    weapons.erase(weapons.begin() + slot);
    weapons.emplace_back();
    weaponGone = true;
    MarkChanged(5);
    MarkChanged(6);
  }
  if (weaponGone) activeWeapon = -1;
  if (!dropped.empty()) MarkChanged(5);
  return dropped;
}

void SUnitRoute::Clear() {
  cellRoute.clear();
  chunk.clear();
  type = 0;
  point[0] = point[1] = 0;
  angle = 0;
  startTime = 0;
  valueA = valueB = 0;
  valueC = 0;
  route.clear();
  endPoint[0] = endPoint[1] = 0;
  lastChunk = 1;
  replan = 0;
  retry = 0;
  searchRetry = 1;
  excluded.clear();
  routeCost = 0;
}

void SUnitRoute::RestartTrajectory(const Vec3& position, const Vec3& direction) {
  type = 0;
  point[0] = position.x * 2.0f;
  point[1] = position.y * 2.0f;
  const float len = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  angle = len > 0 ? std::atan2(direction.y / len, direction.x / len) : 0.0f;
  route.clear();
}
