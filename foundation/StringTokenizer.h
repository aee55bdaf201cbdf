#pragma once
// Splits a string at every occurrence of a separator string.
#include "foundation/Types.h"

class StringTokenizer {
 public:
  // Both strings must outlive the tokenizer.
  StringTokenizer(const CString& source, const char* separator);

  // The next token, or null when there is none. A source ending in the
  // separator gives no empty last token; an empty separator gives the rest of
  // the source as one token.
  const char* Next();
  // Starts again from the beginning and returns the first token.
  const char* Restart();

 private:
  int32_t m_Position = 0;  // -1 when finished
  const CString* m_Source;
  const char* m_Separator;
  CString m_Token;
};
