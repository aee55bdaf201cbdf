/*
 * Writes diagnostic lines to the shared stream, flushing after each.
 */
#include "net/NetLog.h"

std::ostream* g_pNetLog = nullptr;

void NetLogLine(std::string_view text) {
  if (g_pNetLog) *g_pNetLog << text << std::endl;
}
