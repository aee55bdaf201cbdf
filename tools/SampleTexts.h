#pragma once
// The sample content's description: the text files under tools/sample, built
// into the tools library by the build (tools/EmbedTexts.cmake), so that the
// sample builder needs no source tree and its bytes follow the description.
#include <cstddef>
#include <string>

struct SSampleText {
  const char* name;  // path under tools/sample, with '/'
  const char* text;
};

extern const SSampleText g_SampleTexts[];
extern const size_t g_SampleTextCount;

// The text of a description file, or null when there is none.
const char* FindSampleText(const std::string& name);
