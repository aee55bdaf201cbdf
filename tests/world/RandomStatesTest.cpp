// The rules' random draws must not depend on how often the client draws: a
// single-player game that drew its frames from the server's generators would
// play differently at another frame rate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/Isaac.h"
#include "platform/Crt.h"
#include "tests/world/GameSessionFixture.h"

namespace {

// The server world's two generators after a seeded new game has stepped 200
// times, drawing `framesPerStep` client frames between steps.
std::string ServerDrawsAfter(int framesPerStep) {
  g_GameSession.m_PendingAction = CGameSession::kNewGame;
  g_GameSession.RunPendingAction();
  uint32_t words[256];
  for (uint32_t i = 0; i < 256; ++i) words[i] = 7 + i;
  IsaacSeed(g_IsaacState, words);
  plat::CrtSrand(7);
  for (uint32_t i = 0; i < 256; ++i) words[i] = ~(7 + i);
  IsaacSeed(g_WorldClient.RandomState(), words);
  const std::string seeded(reinterpret_cast<const char*>(&g_IsaacState), sizeof(g_IsaacState));
  for (int step = 0; step < 200; ++step) {
    g_WorldClient.Segment();
    for (int frame = 0; frame < framesPerStep; ++frame) g_GameSession.DrawWorld();
    g_WorldServer.Segment();
  }
  std::string state(reinterpret_cast<const char*>(&g_IsaacState), sizeof(g_IsaacState));
  EXPECT_NE(state, seeded) << "the rules drew nothing, so the comparison would prove nothing";
  const int crt = plat::CrtRand();
  state.append(reinterpret_cast<const char*>(&crt), sizeof(crt));
  return state;
}

}  // namespace

TEST_F(GameSessionTest, TheServersDrawsDoNotDependOnTheClientsFrames) {
  const std::string without = ServerDrawsAfter(0);
  const std::string withFrames = ServerDrawsAfter(5);
  EXPECT_TRUE(without == withFrames) << "the client's frames moved the server's generators";
}
