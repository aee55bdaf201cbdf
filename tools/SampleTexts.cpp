/*
 * Finds an embedded text by exact name, scanning the table in order.
 */
#include "tools/SampleTexts.h"

const char* FindSampleText(const std::string& name) {
  for (size_t i = 0; i < g_SampleTextCount; ++i)
    if (name == g_SampleTexts[i].name) return g_SampleTexts[i].text;
  return nullptr;
}
