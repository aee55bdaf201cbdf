// zone1 of a new game played through the mission screen, in this process on
// the sample content: the hero's face selects the hero, a click on the
// ground walks it on the server, a click on the beast orders the attack and
// the hero closes in, and the quick-save key writes "saveq". The orders are
// read from the local player's outgoing stream byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ai/AISenses.h"
#include "ai/Motivations.h"
#include "ai/UnitAI.h"
#include "bench/SampleGameRun.h"
#include "interface/Interface3D.h"
#include "net/Player.h"
#include "objects/Unit.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "screens/MissionPanels.h"
#include "screens/MissionScreen.h"
#include "shell/ScriptInput.h"
#include "world/KeyBindings.h"
#include "world/GameSession.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The beast of zone1 that patrols east of the hero's arrival.
constexpr int32_t kBeast = 201;
constexpr uint32_t kLastTick = 400;

void PutInt(Bytes& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void PutFloat(Bytes& out, float f) {
  int32_t v;
  std::memcpy(&v, &f, 4);
  PutInt(out, v);
}

float GroundDistance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// What the hook saw, checked after the run.
struct SPlay {
  int phase = 0;
  uint32_t phaseTick = 0;
  int32_t hero = -1;
  bool preselected = false, faceSelected = false;
  Bytes moveSent, moveExpected, attackSent, attackExpected;
  Vec3 target{};
  float walkStart = 0, walkLater = 0;
  bool attacking = false, saved = false;
  std::string work;
  std::string failure;
};

// The mission screen wherever it lies on the stack (a tutorial hint may lie over it).
CI3DScreenMission* FindMission() {
  for (int i = 0; g_Interface3D && i < g_Interface3D->GetScreenCount(); ++i)
    if (auto* mission = dynamic_cast<CI3DScreenMission*>(g_Interface3D->GetScreen(i))) return mission;
  return nullptr;
}

// The bytes the local player queued since `from`.
Bytes SentSince(size_t from) {
  CPlayerClient* player = MissionWorld().GetPlayerClient();
  if (!player) return {};
  CMemorySave& out = player->Outgoing();
  return Bytes(out.GetBuffer() + from, out.GetBuffer() + out.GetSize());
}

size_t SentSize() {
  CPlayerClient* player = MissionWorld().GetPlayerClient();
  return player ? player->Outgoing().GetSize() : 0;
}

CUnit* ServerUnit(int32_t key) { return g_WorldServer.GetUnit(key); }

void Step(SPlay& play, uint32_t tick) {
  // The unattended run starts in the main menu: a new game from there.
  if (tick == 2) g_GameSession.QueueNewGame();
  CI3DScreenMission* mission = FindMission();
  if (!mission) return;
  switch (play.phase) {
    case 0: {
      // The arrival: the first hero preselected. Its face selects it again.
      if (mission->m_PartyUnits.empty() || tick < 10) return;
      CUnit* hero = mission->m_PartyUnits.front();
      play.hero = hero->GetKey();
      play.preselected = (hero->m_Flags & CI3DScreenMission::kSelected) != 0;
      MissionWorld().ClearSelection();
      hero->m_Flags &= ~CI3DScreenMission::kSelected;
      const SI3DRect face = mission->GetFaces()->m_Faces.at(0).rect;
      int x = (face.left + face.right) / 2, y = (face.top + face.bottom) / 2;
      g_Interface3D->LayoutToScreen(x, y);
      g_Interface3D->OnLButtonDown(0, x, y);
      g_Interface3D->OnLButtonUp(0, x, y);
      play.faceSelected = (hero->m_Flags & CI3DScreenMission::kSelected) != 0;
      break;
    }
    case 1: {
      // The ground point on the screen nearest the beast: the hero walks there.
      CUnit* beast = ServerUnit(kBeast);
      CUnit* hero = ServerUnit(play.hero);
      if (!beast || !hero) {
        play.failure = "no beast or hero on the server";
        g_TickLimit = tick + 1;
        return;
      }
      int bestX = -1, bestY = -1;
      float best = 1e9f;
      for (int y = 40; y < g_Interface3D->GetScreenHeight() - 130; y += 20)
        for (int x = 40; x < g_Interface3D->GetScreenWidth() - 40; x += 20) {
          const Vec3 p = MissionWorld().PickScreenPoint(x, y);
          const float d = GroundDistance(p, beast->m_Position);
          if (d < best && GroundDistance(p, hero->m_Position) > 2) best = d, bestX = x, bestY = y;
        }
      if (bestX < 0) {
        play.failure = "no ground under the screen";
        g_TickLimit = tick + 1;
        return;
      }
      play.target = MissionWorld().PickScreenPoint(bestX, bestY);
      play.walkStart = GroundDistance(hero->m_Position, play.target);
      const size_t before = SentSize();
      mission->OnWorldClick(nullptr, bestX, bestY);
      play.moveSent = SentSince(before);
      play.moveExpected = {48};
      PutInt(play.moveExpected, 1);
      PutInt(play.moveExpected, play.hero);
      PutInt(play.moveExpected, 0);
      for (float f : {play.target.x, play.target.y, play.target.z}) PutFloat(play.moveExpected, f);
      break;
    }
    case 2: {
      // Walking on the server; after a while the beast is clicked.
      if (tick < play.phaseTick + 120) return;
      CUnit* hero = ServerUnit(play.hero);
      play.walkLater = hero ? GroundDistance(hero->m_Position, play.target) : 1e9f;
      CUnit* beast = MissionWorld().GetClientUnit(kBeast);
      if (!beast || !hero) {
        play.failure = "the beast is not in the client world";
        g_TickLimit = tick + 1;
        return;
      }
      const size_t before = SentSize();
      mission->OnWorldClick(beast, 0, 0);
      play.attackSent = SentSince(before);
      play.attackExpected = {49};
      PutInt(play.attackExpected, 1);
      PutInt(play.attackExpected, play.hero);
      PutInt(play.attackExpected, 0);
      PutInt(play.attackExpected, 6);
      PutInt(play.attackExpected, kBeast);
      break;
    }
    case 3: {
      // The server's hero takes the beast as its target.
      if (tick < play.phaseTick + 3) return;
      CUnitAI* ai = ServerUnit(play.hero) ? AIOfUnit(ServerUnit(play.hero)) : nullptr;
      CUMPlayer* orders = ai ? ai->GetPlayerMotivation() : nullptr;
      play.attacking = orders && orders->attackTarget.Get() == ServerUnit(kBeast);
      // The quick-save key.
      int scan = -1;
      for (int i = 0; i < kKeyBindingCount && scan < 0; ++i)
        if (g_KeyBindings[i] == MissionKeys::kQuickSave) scan = i;
      if (scan >= 0) mission->OnKeyDown(0, 0, scan);
      play.saved = plat::FolderExists(play.work + "/saves/saveq");
      g_TickLimit = tick + 1;
      break;
    }
    default: return;
  }
  ++play.phase;
  play.phaseTick = tick;
}

TEST(MissionZone1Test, TheHeroIsSelectedByItsFaceWalksWhereClickedAndTargetsTheBeastAndTheGameIsQuickSaved) {
  SPlay play;
  const int code = RunSampleGame(
      {"-ticks_" + std::to_string(kLastTick)}, [&play](uint32_t tick) { Step(play, tick); },
      [&play](const std::string& work) { play.work = work; });
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(play.failure.empty()) << play.failure;
  ASSERT_GE(play.phase, 4) << "the run ended in phase " << play.phase;
  EXPECT_TRUE(play.preselected) << "the arrival selects the first hero";
  EXPECT_TRUE(play.faceSelected);
  EXPECT_EQ(play.moveSent, play.moveExpected);
  EXPECT_LT(play.walkLater + 1.0f, play.walkStart) << "walking on the server";
  EXPECT_EQ(play.attackSent, play.attackExpected);
  EXPECT_TRUE(play.attacking) << "the server's hero attacks the beast";
  EXPECT_TRUE(play.saved);
}

// The window point of the last button-down among the messages posted, taken off the queue.
bool PressedAt(int& x, int& y) {
  bool found = false;
  plat::SMessage message;
  while (plat::MessageQueue().Take(message))
    if (message.message == plat::WM_LBUTTONDOWN) {
      x = int(message.lParam & 0xFFFF);
      y = int(uint32_t(message.lParam) >> 16);
      found = true;
    }
  return found;
}

// A new game of the sample played to its mission screen: `look` runs each
// tick from tick 20 on, once the screen shows its commands, until it returns
// true; the run ends a tick later.
int PlayToTheMissionScreen(const std::function<bool(CI3DScreenMission&)>& look) {
  bool done = false;
  return RunSampleGame({"-ticks_100"}, [&](uint32_t tick) {
    if (tick == 2) g_GameSession.QueueNewGame();
    CI3DScreenMission* mission = FindMission();
    if (done || !mission || tick < 20 || !mission->GetCommands() || !look(*mission)) return;
    done = true;
    g_TickLimit = tick + 1;
  });
}

// A scripted ground click never lands where a panel would take it: the
// ground shown under a command button is clicked beside the button, or the
// step is refused as lying under a panel; open ground is clicked where it shows.
TEST(MissionZone1Test, AScriptedGroundClickLandsWhereNoPanelTakesIt) {
  struct SSeen {
    bool done = false, underButton = false, refused = false, postedFree = false, openPosted = false;
    std::string why;
  } seen;
  const int code = PlayToTheMissionScreen([&](CI3DScreenMission& mission) {
    seen.done = true;
    auto takenByPanel = [&](int x, int y) {
      for (const CI3DObject* child : mission.m_Children)
        if (child->m_Visible && child->TakesClickAt(x, y)) return true;
      return false;
    };
    // The ground under the middle of the corner's disc button.
    int x = 10, y = 590;
    g_Interface3D->LayoutToScreen(x, y);
    seen.underButton = takenByPanel(x, y);
    const Vec3 hidden = MissionWorld().PickScreenPoint(x, y);
    CString why;
    const std::string ground = std::to_string(hidden.x) + " " + std::to_string(hidden.y);
    int px = -1, py = -1;
    if (PostScriptInput("clickground", ground, why))
      seen.postedFree = PressedAt(px, py) && !takenByPanel(px, py);
    else
      seen.refused = why.find("lies under a panel") != CString::npos;
    seen.why = why;
    // The ground in the middle of the window.
    const Vec3 open =
        MissionWorld().PickScreenPoint(g_Interface3D->GetScreenWidth() / 2, g_Interface3D->GetScreenHeight() / 2);
    seen.openPosted = PostScriptInput("clickground", std::to_string(open.x) + " " + std::to_string(open.y), why) &&
                      PressedAt(px, py) && !takenByPanel(px, py);
    return true;
  });
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(seen.done) << "the mission screen never came";
  EXPECT_TRUE(seen.underButton) << "the corner's button takes clicks";
  EXPECT_TRUE(seen.refused || seen.postedFree) << seen.why;
  EXPECT_TRUE(seen.openPosted);
}

// A scripted object click lands on a pixel of the object that no panel
// takes: on the object as drawn, beside a panel laid over its middle; and
// the step is refused when panels cover all of it.
TEST(MissionZone1Test, AScriptedObjectClickLandsOnTheObjectWhereNoPanelTakesIt) {
  struct SSeen {
    bool done = false, open = false, beside = false, refused = false, hidden = false;
    int32_t key = 0;
    std::string why;
  } seen;
  const int code = PlayToTheMissionScreen([&](CI3DScreenMission& mission) {
    // A unit as last drawn, wholly in the window.
    const int width = g_Interface3D->GetScreenWidth(), height = g_Interface3D->GetScreenHeight();
    SI3DRect drawn;
    for (const SPickRecord& record : g_WorldClient.m_PickList) {
      if (!g_WorldClient.GetUnit(record.key) || record.rect[0] < 0 || record.rect[1] < 0 || record.rect[2] > width ||
          record.rect[3] > height || record.rect[2] - record.rect[0] < 8 || record.rect[3] - record.rect[1] < 8)
        continue;
      seen.key = record.key;
      drawn = {record.rect[0], record.rect[1], record.rect[2], record.rect[3]};
      break;
    }
    if (!seen.key) return false;
    seen.done = true;
    const std::string key = std::to_string(seen.key);
    auto picked = [&](int x, int y) {
      const CMapObject* unit = g_WorldClient.FindUnitAt(x, y);
      return unit && unit->GetKey() == seen.key;
    };
    CString why;
    int x = -1, y = -1;
    seen.open = PostScriptInput("clickobj", key, why) && PressedAt(x, y) && picked(x, y);
    // A panel over the middle of the unit's rectangle, then over all of it.
    auto* panel = new CI3DObject(g_Interface3D);
    mission.m_Children.push_back(panel);
    const int cx = (drawn.left + drawn.right) / 2, cy = (drawn.top + drawn.bottom) / 2;
    SI3DRect middle{cx - 2, cy - 2, cx + 3, cy + 3};
    g_Interface3D->ScreenToLayoutRect(middle);
    panel->m_LayoutRect = middle;
    seen.beside =
        PostScriptInput("clickobj", key, why) && PressedAt(x, y) && picked(x, y) && !panel->TakesClickAt(x, y);
    SI3DRect all{0, 0, width, height};
    g_Interface3D->ScreenToLayoutRect(all);
    panel->m_LayoutRect = all;
    seen.refused = !PostScriptInput("clickobj", key, why) && why.find("lies under a panel") != CString::npos;
    seen.why = why;
    seen.hidden = !PostScriptInput("clickobj", "12345", why) && why.find("was not drawn") != CString::npos;
    PressedAt(x, y);
    std::erase(mission.m_Children, panel);
    delete panel;
    return true;
  });
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(seen.done) << "no unit was drawn on the mission screen";
  EXPECT_TRUE(seen.open) << "the click picks the unit";
  EXPECT_TRUE(seen.beside) << "beside the panel over the unit's middle";
  EXPECT_TRUE(seen.refused) << seen.why;
  EXPECT_TRUE(seen.hidden) << "an object not drawn";
}

}  // namespace
