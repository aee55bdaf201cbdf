/*
 * Cuts one token per call from a string it only points to, remembering a byte position between
 * calls. The token is copied into a member, so a returned pointer holds only until the next call
 * of Next or Restart.
 */
#include "foundation/StringTokenizer.h"

#include <cstring>

#include "platform/CodePage.h"

StringTokenizer::StringTokenizer(const CString& source, const char* separator)
    : m_Source(&source), m_Separator(separator ? separator : "") {}

const char* StringTokenizer::Next() {
  if (m_Position < 0) return nullptr;
  const char* begin = m_Source->data();
  const char* end = begin + m_Source->size();
  const char* from = begin + m_Position;
  if (from >= end) {
    m_Position = -1;
    return nullptr;
  }
  size_t sepLen = std::strlen(m_Separator);
  const char* found = nullptr;
  if (sepLen > 0) {
    // Only whole characters start a match, so a trail byte never does.
    for (const char* p = from; p + sepLen <= end; p += plat::CharLength(p, end)) {
      if (std::memcmp(p, m_Separator, sepLen) == 0) {
        found = p;
        break;
      }
    }
  }
  if (found) {
    m_Token.assign(from, found);
    // Continues behind the separator: "a,,b" split at "," gives "a", an empty token, then "b".
    m_Position = static_cast<int32_t>(found - begin + sepLen);
  } else {
    m_Token.assign(from, end);
    m_Position = static_cast<int32_t>(m_Source->size());
  }
  return m_Token.c_str();
}

const char* StringTokenizer::Restart() {
  // This also revives a finished tokenizer, whose position is -1.
  m_Position = 0;
  return Next();
}
