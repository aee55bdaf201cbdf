// Parties and heroes in the zone: the mercenaries' briefing variables and the
// texts the server world runs when a briefing completes.
#include <cctype>
#include <cstring>

#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "world/WorldServer.h"

namespace {

// The mercenaries' home zones, mercenary 1 first.
const char* const kMercenaryHomes[CWorldServer::kMercenaries] = {"bz1g", "bz1g",  "bz2g",  "bz6g", "bz8k",
                                                                 "bz8k", "bz14h", "bz14h", "bz9k", "bz14h"};

}  // namespace

// Builds amerc_3 for (0, 3) and b.merc3.n8_3 for (8, 3). The second form is also a briefing's
// name, which ApplyMercenaryBriefing compares with.
CString MercenaryVariable(int32_t which, int32_t mercenary) {
  if (which == 0) return "amerc_" + std::to_string(mercenary);
  return "b.merc" + std::to_string(mercenary) + ".n" + std::to_string(which) + "_" + std::to_string(mercenary);
}

// Mercenaries count from 1; a number outside the table gives an empty string.
const char* MercenaryHome(int32_t mercenary) {
  return mercenary >= 1 && mercenary <= CWorldServer::kMercenaries ? kMercenaryHomes[mercenary - 1] : "";
}

// The first case that fits decides. Changes must be applied in order, since variable 11 is cleared
// first and may be set again later in the list. Out of the party with n10 and n8 at 0, amerc 1 and
// two companions, only variable 9 becomes 1.
void MercenaryVariableChanges(int32_t i, bool inParty, bool atHome, float n10, float amerc, float n8,
                              int32_t companions, std::vector<SVariableChange>& out) {
  auto set = [&](int32_t which, float value) { out.push_back({MercenaryVariable(which, i), value}); };
  set(11, 0);
  if (inParty) {
    set(8, 0);
    set(1, 0);
    if (n10 == 0) {
      set(3, 0);
      set(9, 0);
      set(2, atHome ? 1.0f : 0.0f);
    } else {
      set(2, 0);
      set(3, 0);
      set(9, 0);
    }
    return;
  }
  // Out of the party with n10 set, everything including amerc goes back to 0.
  if (n10 != 0) {
    for (int32_t which : {8, 1, 2, 3, 9, 10}) set(which, 0);
    set(0, 0);
    return;
  }
  if (amerc == 0) {
    if (n8 != 1) set(11, 1);
    return;
  }
  if (n8 == 1) {
    for (int32_t which : {1, 2, 3, 9, 10}) set(which, 0);
  } else if (companions >= 2) {
    for (int32_t which : {1, 3, 8, 2}) set(which, 0);
    set(9, 1);
  } else if (amerc == 1) {
    set(1, 1);
    for (int32_t which : {3, 8, 2, 9}) set(which, 0);
  } else {
    set(1, 0);
    set(3, 1);
    for (int32_t which : {8, 2, 9}) set(which, 0);
  }
}

bool IsBriefingName(const char* name) {
  if (!name || !*name) return false;
  size_t n = 0;
  for (const char* c = name; *c; ++c, ++n) {
    const unsigned char ch = static_cast<unsigned char>(*c);
    const bool plain =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '.';
    // n counts the characters before this one, so 63 pass and the 64th is refused.
    if (!plain || n >= 63) return false;
  }
  return true;
}

// The name goes between quotes unescaped, so it must have passed IsBriefingName.
CString BriefingCompletionScript(int32_t player, const char* briefing) {
  const CString p = std::to_string(player);
  return "WorldScript( GSSetVar( " + p + ",\"" + briefing + "\",2 ) #OnBriefingComplete( " + p + ", \"" + briefing +
         "\" ) )";
}

void CWorldServer::SetStartPoint(int32_t index, const Vec3& point, int reset) {
  if (index < 0 || index >= 5) return;
  if (m_StartPoints[index].used && !reset) return;
  // Setting point 0 with reset clears all five first.
  if (index == 0 && reset)
    for (SStartPoint& start : m_StartPoints) start = SStartPoint{};
  m_StartPoints[index] = {1, m_FrameNumber, point.x, point.y};
  // Every unit without a player takes that rally point; the busy ones wake.
  std::vector<int32_t> ids;
  // Ids are copied so that the map is not walked while units are switched and woken.
  for (const auto& entry : m_AllObjects.GetMap()) ids.push_back(entry.first);
  for (int32_t id : ids) {
    auto* unit = dynamic_cast<CUnit*>(m_AllObjects.Lookup(id));
    if (!unit || unit->HasPlayer()) continue;
    if (CUnitServer* server = unit->GetServer()) server->ai.SwitchLogic(index);
    if (IsUnitBusy(unit)) ActivateObject(unit);
  }
}
