#pragma once
// Texts served from memory, as the text archives would serve them.
#include <cstdint>
#include <map>
#include <string>

#include "foundation/TextReader.h"

class CMemoryTexts : public CTextReader {
 public:
  std::map<std::string, std::string> texts;

 protected:
  const char* LookupText(const char* name, int32_t* size) override {
    auto it = texts.find(name);
    if (it == texts.end()) return nullptr;
    *size = static_cast<int32_t>(it->second.size());
    return it->second.data();
  }
};
