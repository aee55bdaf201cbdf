// Console lines that begin with "@", "#" or "$" run in the server world's
// second script.
#include <gtest/gtest.h>

#include "ScriptLogCapture.h"
#include "shell/Console.h"
#include "shell/ConsoleHost.h"
#include "world/WorldServer.h"

namespace {

TEST(ScriptConsoleTest, ScriptLinesRunInTheServerWorld) {
  CScriptLogCapture log;
  SetConsoleHost(nullptr);
  g_DebugCommandsUnlocked = true;
  ExecuteConsoleLine("#Add(1, 2)");
  EXPECT_EQ(log.Text(), "3\n");
  log.Clear();
  ExecuteConsoleLine("$ \"two words\"");
  EXPECT_EQ(log.Text(), "two words\n");
  log.Clear();
  ExecuteConsoleLine("@Sleep()");
  EXPECT_EQ(log.Text(), "Script error: console, line 1: Not enough parameters\n");
  // A wait goes on in the world's steps.
  log.Clear();
  ExecuteConsoleLine("@Sleep(1) ConsoleFloat(7)");
  EXPECT_EQ(log.Text(), "");
  g_WorldServer.m_WeatherScript.RunThreads();
  EXPECT_EQ(log.Text(), "7\n");
  g_DebugCommandsUnlocked = false;
  g_WorldServer.m_WeatherScript.Reset();
}

}  // namespace
