// One step of the server world: players read, connections become players,
// the frame's work (effects, AI map, water, spell effects, scripts, objects),
// and every player's send.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "foundation/Isaac.h"
#include "rules/Effect.h"
#include "objects/MapObject.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "world/GameSession.h"
#include "world/WorldServer.h"

namespace {

// Ids of a map, sorted, so that a pass visits objects in the same order on
// every run and can look each one up again after the others' steps.
std::vector<int32_t> SortedIds(const CObjectHashMap& map) {
  std::vector<int32_t> ids;
  ids.reserve(size_t(map.GetCount()));
  for (const auto& entry : map.GetMap()) ids.push_back(entry.first);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

// A float as "%f" writes it in the "C" locale, whatever the process locale.
CString FormatScriptFloat(float value) {
  // The longest finite float needs 47 characters: a sign, 39 digits, the point and 6 decimals.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), double(value), std::chars_format::fixed, 6);
  // to_chars writes no terminating zero, so the end of the text has to come from its result.
  return CString(buffer, result.ptr);
}

void CWorldServer::UpdateObjects(int runScript) {
  ++m_FrameNumber;
  // With the number raised first, weather is updated on frames 3, 67, 131 and so on.
  if (m_FrameNumber % 64 == 3) UpdateWeather();

  StepEffects();
  m_AIMap.Update(m_FrameNumber);
  if (m_MaterialLevels.Step()) MarkPlayers(kChangeWater);
  StepSpellEffects();
  // A nonzero runScript runs the world script's threads even while m_ScriptRunning is off; the
  // weather script below runs in either case.
  if (m_ScriptRunning || runScript) m_WorldScript.RunThreads();
  m_WeatherScript.RunThreads();
  ObjectPass();
}

void CWorldServer::StepEffects() {
  // Those that end leave after the walk.
  std::vector<int32_t> ended;
  for (int32_t id : SortedIds(m_Effects)) {
    // An earlier effect's step may have removed this one, so a missing entry is skipped.
    CGameBase* effect = m_Effects.Lookup(id);
    if (effect && !effect->Segment()) ended.push_back(id);
  }
  for (int32_t id : ended)
    if (CGameBase* effect = m_Effects.RemoveKey(id)) effect->Release();
}

void CWorldServer::ObjectPass() {
  // Ids are gathered during the walk and acted on at the end, so objects due to leave are still
  // there while the items are stepped and changes told.
  std::vector<int32_t> removals, deactivations;
  if (m_ZoneMode == kZoneGame) {
    // A game zone steps only its active objects; other zones step every live one and deactivate
    // none.
    for (int32_t id : SortedIds(m_ActiveObjects)) {
      auto* object = static_cast<CMapObject*>(m_ActiveObjects.Lookup(id));
      if (!object) continue;
      object->Segment();
      if (object->m_Flags & kObjRemove) removals.push_back(id);
      if (object->GetClassId() != kUnitClassId) continue;
      if (--object->m_ActivityCounter > 0) continue;
      // When its counter runs out, a busy unit gets at least another 128 steps, given a spread
      // that is not negative, and an idle one leaves the active map.
      if (IsUnitBusy(object))
        object->m_ActivityCounter = 128 + ActivitySpread(object);
      else
        deactivations.push_back(id);
    }
  } else {
    for (int32_t id : SortedIds(m_LiveObjects)) {
      auto* object = static_cast<CMapObject*>(m_LiveObjects.Lookup(id));
      if (!object) continue;
      object->Segment();
      if (object->m_Flags & kObjRemove) removals.push_back(id);
    }
  }
  StepItems();
  TellChangedItems();
  for (int32_t id : deactivations) m_ActiveObjects.RemoveKey(id);
  RemoveObjects(removals);
}

bool CWorldServer::IsUnitBusy(CMapObject* object) {
  auto* unit = object && object->GetClassId() == kUnitClassId ? dynamic_cast<CUnit*>(object) : nullptr;
  const CUnitServer* server = unit ? unit->GetServer() : nullptr;
  // A unit without a server part counts as not busy, so ObjectPass lets it go inactive.
  return server && server->IsBusy();
}

// ---------------------------------------------------------------------------
// Water, wind, weather and time

void CWorldServer::SetWaterLevel(int32_t key, float level, int32_t steps) {
  m_MaterialLevels.SetTarget(key, level, steps);
}

void CWorldServer::SetWind(const Vec3& direction, float strength) {
  strength = std::clamp(strength, 0.0f, 1.0f);
  SetWindValues(direction, strength);
  MarkPlayers(kChangeWind);
}

void CWorldServer::SetWeatherSetting(int32_t setting) {
  // Weather under way is ended first; UpdateWeather then starts new weather by the new setting.
  if (m_WeatherKind != 0) SetWeather(0, 20.0f);
  m_WeatherSetting = setting;
}

void CWorldServer::SetTimeOfDay(float hour) {
  // The game time is updated before the new hour is stored, so this update still works with the
  // old one.
  if (m_ZoneMode == kZoneGame || m_ZoneMode == kZoneBriefing) UpdateGameTime(0);
  CWorldBase::SetTimeOfDay(hour);
  MarkPlayers(kChangeTime);
  UpdateWeather();
}

void CWorldServer::SetHourLength(float length) {
  if (m_ZoneMode == kZoneGame || m_ZoneMode == kZoneBriefing) UpdateGameTime(0);
  CWorldBase::SetHourLength(length);
  MarkPlayers(kChangeTime);
  UpdateWeather();
}

void CWorldServer::UpdateWeather() {
  m_NightFactor = GetNightFactor();
  if (m_ZoneMode == kZoneGame) {
    if (m_WeatherSetting == 3) {
      SpawnTornado();
    } else if (m_WeatherSetting == 1 || m_WeatherSetting == 2) {
      const float strength = m_WeatherSetting == 1 ? 20.0f : 40.0f;
      // After a change sets the countdown to 10, nine calls pass without a roll and the tenth
      // rolls again. From then on each call rolls until the weather changes.
      if (--m_WeatherCountdown <= 0) {
        if (m_WeatherKind == 0) {
          if (RandomInt(g_IsaacState, 0, 100) == 0) {
            m_WeatherCountdown = 10;
            SetWeather(m_WeatherSetting, strength);
          }
        } else if (RandomInt(g_IsaacState, 0, 30) == 0) {
          m_WeatherCountdown = 10;
          SetWeather(0, strength);
        }
      }
    }
    // The regular calls come 64 frames apart and always pass this limit; it holds back only the
    // extra calls made when the time or hour length is set.
    if (m_WeatherKind == 1 && m_FrameNumber - m_LastLightningFrame > 20) {
      m_LastLightningFrame = m_FrameNumber;
      // The margin of 2 keeps the upper end, shifted by up to 2 either way, within 0 to 512.
      const float x = RandomFloat(g_IsaacState, 2.0f, 510.0f);
      const float y = RandomFloat(g_IsaacState, 2.0f, 510.0f);
      const float z = GetGroundHeight(x, y) - 5.0f;
      const float r1 = RandomFloat(g_IsaacState, -2.0f, 2.0f);
      const float r2 = RandomFloat(g_IsaacState, -2.0f, 2.0f);
      // The bolt starts 35 above the ground and ends 5 below it: ground at 10 gives 45 and 5.
      StrikeLightning({x + r1, y + r2, z + 40.0f}, {x, y, z});
    }
  }
  m_LightFactor = m_WeatherKind != 0 ? 0.9f : 1.0f;
  // Objects are told only after the night and light factors are set, so they can read the new
  // values.
  for (int32_t id : SortedIds(m_AllObjects))
    if (auto* object = static_cast<CMapObject*>(m_AllObjects.Lookup(id))) object->OnEnvironmentChanged();
  if (m_ZoneMode == kZoneGame || m_ZoneMode == kZoneBriefing) UpdateGameTime(0);
}

void CWorldServer::SpawnTornado() {
  const float x = RandomFloat(g_IsaacState, 0.0f, 512.0f);
  const float y = RandomFloat(g_IsaacState, 0.0f, 512.0f);
  const Vec3 from = {x, y, 0};
  const int32_t kind = m_AIMap.GetTileKindIndex(from);
  // Each call makes a single attempt; an unsuitable start or path means no tornado until a later
  // update.
  if ((kind != 1 && kind != 3) || m_AIMap.GetCellFlag(from)) return;
  const float dx = RandomFloat(g_IsaacState, -70.0f, 70.0f);
  const float dy = RandomFloat(g_IsaacState, -70.0f, 70.0f);
  const Vec3 to = {x + dx, y + dy, 0};
  // The path must be longer than 30: offsets 18 and 24 give exactly 900 and are refused.
  if (dx * dx + dy * dy <= 900.0f || m_AIMap.GetMaxStepAlong(from, to) >= 1.0f) return;
  auto* tornado = dynamic_cast<CEffectTornado*>(MakeEffect(*this, CEffectTornado::kClassId));
  if (!tornado) return;
  tornado->SetPath(from, to);
  RegisterObject(tornado);
}

void CWorldServer::StrikeLightning(const Vec3& upper, const Vec3& ground) {
  const CString text = g_GameSession.LightningText(upper.x, upper.y, upper.z, ground.x, ground.y, ground.z);
  m_WeatherScript.Compile(text, "lightning");
  // The threads are run at once, so the strike does not wait for the weather script's turn in
  // UpdateObjects.
  m_WeatherScript.RunThreads();
}
