/*
 * Keeps one table of maker functions, shared by all managers and indexed by kind minus 'E', and
 * creates a half through it; an unknown kind, an empty slot or a maker that runs out of memory
 * gives null.
 */
#include "foundation/ClientHalfManager.h"

#include <new>

namespace {

constexpr int32_t kFirstKind = 'E';
constexpr int32_t kLastKind = 'K';
// Seven slots for six kinds: IsHalfKind refuses 'J', so index 5 stays empty.
CClientSpecificManager::HalfFactory g_Factories[kLastKind - kFirstKind + 1];

}  // namespace

CClientSpecificManager::~CClientSpecificManager() { Destroy(); }

bool CClientSpecificManager::IsHalfKind(int32_t kind) {
  return kind == 'E' || kind == 'F' || kind == 'G' || kind == 'H' || kind == 'I' || kind == 'K';
}

bool CClientSpecificManager::SetHalfFactory(int32_t kind, HalfFactory factory) {
  if (!IsHalfKind(kind)) return false;
  g_Factories[kind - kFirstKind] = factory;
  return true;
}

CGameBase* CClientSpecificManager::CreateByKind(int32_t kind) {
  if (!IsHalfKind(kind)) return nullptr;
  HalfFactory make = g_Factories[kind - kFirstKind];
  if (!make) return nullptr;
  try {
    return make();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
