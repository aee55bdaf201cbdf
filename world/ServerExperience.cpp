// Experience the world hands out: a quest's or a briefing's reward shared
// among a player's heroes, or in a network game among every player's hero.
#include <algorithm>
#include <cmath>
#include <vector>

#include "net/Party.h"
#include "net/Player.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "world/WorldServer.h"

namespace {

// The unit takes its share, and so does the personage that plays it, so
// that the party keeps it past the zone.
void GiveShare(CPlayer& player, CUnit& unit, float share) {
  unit.GetServer()->AddExperience(share);
  if (CPersonage* personage = player.GetParty().FindPersonageByUnit(unit.GetKey()))
    personage->params.AddExperience(share);
}

}  // namespace

void CWorldServer::DistributeExperience(CGameBase* player, float amount) {
  if (amount == 0) return;
  if (player) {
    auto* record = dynamic_cast<CPlayer*>(player);
    if (!record) return;
    std::vector<CUnit*> heroes;
    for (const auto& [key, unit] : record->m_Units.Map())
      if (unit && unit->GetKind() == kCodeHero && !unit->IsDead() && unit->GetServer()) heroes.push_back(unit);
    if (heroes.empty()) return;
    const float share = amount / float(heroes.size());
    // (stand-in: the player half's report of the share, which it does not
    // send yet.)
    for (CUnit* unit : heroes) GiveShare(*record, *unit, share);
    return;
  }

  // A network game: each player's one hero weighs by the root of its experience.
  struct SShare {
    CPlayer* player;
    CUnit* unit;
    float weight;
  };
  std::vector<SShare> shares;
  float total = 0;
  for (CGameBase* each : Players()) {
    auto* record = dynamic_cast<CPlayer*>(each);
    if (!record || !record->GetSpecific() || record->GetParty().m_Personages.size() != 1) continue;
    auto* unit = dynamic_cast<CUnit*>(FindObject(record->GetParty().m_Personages.front().unitKey));
    CUnitServer* server = unit ? unit->GetServer() : nullptr;
    if (!server) continue;
    const float weight = std::sqrt(std::max(0.0f, server->params.experience + server->params.experiencePool));
    shares.push_back({record, unit, weight});
    total += weight;
  }
  total = std::max(total, 0.01f);
  for (SShare& share : shares) {
    share.weight = amount * share.weight / total;
    GiveShare(*share.player, *share.unit, share.weight);
  }
  for (CGameBase* each : Players())
    if (auto* record = dynamic_cast<CPlayer*>(each); record && record->GetSpecific())
      for (const SShare& share : shares) record->GetSpecific()->SendHitNumber(share.unit->GetKey(), share.weight);
}
