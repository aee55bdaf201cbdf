#pragma once
// Texts held in memory and served by name, as the text archives serve them.
#include <map>

#include "foundation/TextReader.h"

class CMemoryTexts : public CTextReader {
 public:
  std::map<CString, CString> texts;

  // Stores a text written with LF line ends as the archives hold it, with CR LF.
  void PutLines(const CString& name, const CString& text) {
    CString crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    texts[name] = crlf;
  }

 protected:
  const char* LookupText(const char* name, int32_t* size) override {
    auto it = texts.find(name);
    if (it == texts.end()) return nullptr;
    *size = static_cast<int32_t>(it->second.size());
    return it->second.data();
  }
};
