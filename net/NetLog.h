#pragma once
// The network log: where the link and session layers write their diagnostic
// lines. Null (no log) until a game is hosted or joined; the session points it
// at the NET channel.
#include <ostream>
#include <string_view>

extern std::ostream* g_pNetLog;

// One line on the network log, when there is one.
void NetLogLine(std::string_view text);
