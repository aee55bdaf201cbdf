/*
 * Keeps the client-side state of a unit and writes many other calls down as text instead of acting
 * on them. InstallUnitClientHalf gives the manager a factory for these halves, and each reads its
 * unit through the owner pointer, which may be null. The route, appearance codes, phrase queue,
 * mouth texture and order marks are real state. The texts gather in the calls list in call order,
 * so they show what was asked of the half since Create last emptied it.
 */
#include "objects/UnitStandIns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/AISettings.h"
#include "foundation/ClientHalfManager.h"
#include "foundation/Save.h"
#include "objects/MapObjectHalves.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "platform/Crt.h"
#include "world/WorldBase.h"

namespace {

// round(ln(experience / "Consider Modifier") / ln("Consider Log Base")); 0
// without experience.
int32_t LevelOfExperience(double experience) {
  // Keeps the logarithm away from zero and negative values; written as a negation, it also turns
  // NaN into 0.
  if (!(experience > 0)) return 0;
  // With a modifier of 100 and a base of 2, an experience of 800 gives 3. Experience below the
  // modifier gives a negative level: 25 gives -2.
  return plat::RoundToInt(std::log(experience / g_AISettings.considerModifier) /
                          std::log(g_AISettings.considerLogBase));
}

}  // namespace

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------

int CUnitClientSpecific::Create() {
  CUnitSpecific::Create();
  route.Clear();
  std::fill(std::begin(armourCodes), std::end(armourCodes), -1);
  std::fill(std::begin(weaponCodes), std::end(weaponCodes), -1);
  phrases.ClearPhrases();
  mouthTexture.Release();
  // Stops the marks still showing as well as letting them go.
  SetOrderMarks(nullptr, nullptr);
  calls.clear();
  return 1;
}

// Create doubles as the reset, so a destroyed half is empty and can be used again.
void CUnitClientSpecific::Destroy() { Create(); }

int CUnitClientSpecific::Segment() {
  phrases.Tick();
  return 1;
}

// Looks the texture up by name until it is loaded, then returns the kept one. A kind with type
// code 50 adds the skin number in at least two digits: figure "abc" with skin 3 asks for
// "abcmouth_03".
CTexture* CUnitClientSpecific::GetMouthTexture() {
  if (mouthTexture) return mouthTexture.Get();
  const SUnitPrototype* prototype = owner ? owner->GetPrototype() : nullptr;
  CWorldBase* world = owner ? owner->GetWorld() : nullptr;
  CTextureManager* textures = world ? world->GetTextureManager() : nullptr;
  if (!prototype || !textures) return nullptr;
  const SUnitKind* kind = owner->GetKindRecord();
  char name[300];
  if (kind && kind->typeCode == 50)
    std::snprintf(name, sizeof name, "%smouth_%.2d", owner->m_FigureName.c_str(), int(prototype->skinNumber));
  else
    std::snprintf(name, sizeof name, "%smouth", owner->m_FigureName.c_str());
  CTexture* texture = textures->RegisterTexture(kMouthTextureFormat, name);
  if (!texture) return nullptr;
  // Only a loaded texture is kept, so a failed load is tried again on the next call. The half
  // takes its count before the caller's is released, or the texture could go in between.
  if (texture->IsLoaded()) mouthTexture = texture;
  texture->Release();  // the caller's count: the half keeps its own
  return mouthTexture.Get();
}

// Both old marks are stopped before either is replaced, so passing in a mark that is already kept
// stops it too.
void CUnitClientSpecific::SetOrderMarks(CParticle* dots, CParticle* mark) {
  for (CSmartPtr<CParticle>* kept : {&orderDots, &orderMark})
    if (*kept) (*kept)->Stop();
  orderDots = dots;
  orderMark = mark;
}

void CUnitClientSpecific::PurgeFinishedSounds() { calls.push_back("PurgeFinishedSounds"); }
void CUnitClientSpecific::Announce() { calls.push_back("Announce"); }
void CUnitClientSpecific::Signal() { calls.push_back("Signal"); }
void CUnitClientSpecific::ShowActiveItem(int32_t slot) { calls.push_back("ShowActiveItem " + std::to_string(slot)); }

const char* CUnitClientSpecific::GetClassName() const { return "CUnitClientSpecific"; }
int CUnitClientSpecific::GetClassId() const { return kClassId; }
SUnitRoute* CUnitClientSpecific::GetRouteRecord() { return &route; }

void CUnitClientSpecific::RestartAnimationChannel(float frame) {
  calls.push_back("RestartAnimationChannel " + std::to_string(int64_t(frame)));
}

void CUnitClientSpecific::OnPlayerChanged(CPlayer* player) {
  calls.push_back(player ? "OnPlayerChanged" : "OnPlayerChanged none");
}

int32_t CUnitClientSpecific::GetLevel() {
  // Experience is read as unsigned, so a value with the top bit set counts as very large and not
  // as negative.
  return LevelOfExperience(owner ? double(uint32_t(owner->info.experience)) : 0.0);
}

int CUnitClientSpecific::SelectWeapon(int32_t slot) {
  calls.push_back("SelectWeapon " + std::to_string(slot));
  // The slot is stored without a range check; CUnitServer::WeaponInHand treats one out of range as
  // no weapon.
  if (owner) owner->activeWeapon = slot;
  return 1;
}

int CUnitClientSpecific::ArmourPut(int32_t code) {
  calls.push_back("ArmourPut " + std::to_string(code));
  return 1;
}

int CUnitClientSpecific::ArmourRecompute(int32_t slot) {
  calls.push_back("ArmourRecompute " + std::to_string(slot));
  return 1;
}

int CUnitClientSpecific::InventoryChanged() {
  calls.push_back("InventoryChanged");
  return 1;
}

void CUnitClientSpecific::SetArmourCodes(const int32_t* codes, int n) {
  // Every code is cleared first, so a list shorter than seven leaves the rest at -1; entries past
  // the seventh are ignored.
  std::fill(std::begin(armourCodes), std::end(armourCodes), -1);
  for (int i = 0; i < n && i < 7; ++i) armourCodes[i] = codes[i];
  calls.push_back("SetArmourCodes");
}

void CUnitClientSpecific::SetWeaponCodes(const int32_t* codes, int n) {
  std::fill(std::begin(weaponCodes), std::end(weaponCodes), -1);
  for (int i = 0; i < n && i < 4; ++i) weaponCodes[i] = codes[i];
  calls.push_back("SetWeaponCodes");
}

void CUnitClientSpecific::RebuildWounds() { calls.push_back("RebuildWounds"); }

int CUnitClientSpecific::WearsLowerArmour() {
  // Codes 3 to 6 are the lower armour and 0 to 2 the upper; -1 means nothing is worn there.
  return std::any_of(armourCodes + 3, armourCodes + 7, [](int32_t c) { return c != -1; }) ? 1 : 0;
}

int CUnitClientSpecific::WearsUpperArmour() {
  return std::any_of(armourCodes, armourCodes + 3, [](int32_t c) { return c != -1; }) ? 1 : 0;
}

void CUnitClientSpecific::OnOrderArrived() { calls.push_back("OnOrderArrived"); }

void CUnitClientSpecific::OnBodyPartHit(int32_t part, float lost, int32_t flags) {
  // The loss is written in thousandths: 0.25 becomes 250.
  calls.push_back("OnBodyPartHit " + std::to_string(part) + " " + std::to_string(plat::RoundToInt(lost * 1000.0)) +
                  " " + std::to_string(flags));
}

void CUnitClientSpecific::Flash() { calls.push_back("Flash"); }

void CUnitClientSpecific::QueuePhrase(const SAckEntry* entry, int32_t event) {
  CWorldBase* world = owner ? owner->GetWorld() : nullptr;
  // Attached again before each phrase, so the queue has the sound manager of the owner's present
  // world, or null without one.
  phrases.Attach(owner, world ? world->GetSoundManager() : nullptr);
  phrases.QueuePhrase(entry, event);
}

void CUnitClientSpecific::ClearPhrases() { phrases.ClearPhrases(); }

void InstallUnitClientHalf() {
  CClientSpecificManager::SetHalfFactory(kHalfUnit, []() -> CGameBase* { return new CUnitClientSpecific; });
}
