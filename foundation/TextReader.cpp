/*
 * Walks one borrowed block of bytes with a cursor and cuts tokens, lines, fields and blocks out of
 * it as copied strings. OpenText or AttachText sets the block, the read calls copy from the
 * cursor, and NextLine and SkipComments move it on by lines. Scans over text step by whole
 * characters, since a trail byte may look like a separator. FindLine and FindString are built from
 * these same steps.
 */
#include "foundation/TextReader.h"

#include <cstring>

#include "platform/CodePage.h"

const char* CTextReader::LookupText(const char* /*name*/, int32_t* /*size*/) { return nullptr; }

int CTextReader::CharAt(const char* p) const { return plat::CharLength(p, End()); }

int CTextReader::OpenText(const char* name) {
  // Closing before the lookup means that a failed open leaves no current text instead of the old
  // one.
  CloseText();
  int32_t size = 0;
  const char* data = name ? LookupText(name, &size) : nullptr;
  if (!data) return 0;
  return AttachText(data, size);
}

int CTextReader::AttachText(const char* data, int32_t size) {
  CloseText();
  if (!data || size <= 0) return 0;
  m_Start = m_Cursor = data;
  m_Size = size;
  return 1;
}

int CTextReader::CloseText() {
  m_Start = m_Cursor = nullptr;
  m_Size = 0;
  return 1;
}

int CTextReader::ReadToken(CString& out) {
  out.clear();
  if (AtEnd()) return 0;
  const char* p = m_Cursor;
  const char* end = End();
  while (p < end && (*p == ' ' || *p == '\n')) ++p;
  const char* from = p;
  while (p < end && *p != ' ' && *p != '\n' && *p != '\r' && *p != '\t') p += CharAt(p);
  out.assign(from, p);
  // A CR or TAB at the cursor is not skipped, so it gives an empty token and still 1.
  return 1;
}

CString CTextReader::LineToken(const char* p) const {
  const char* end = End();
  while (p < end && *p == ' ') ++p;
  const char* from = p;
  while (p < end && *p != ' ' && *p != '\n' && *p != '\r' && *p != '\t') p += CharAt(p);
  return CString(from, p);
}

int CTextReader::ReadLine(CString& out, int next) {
  out.clear();
  if (AtEnd()) return 0;
  const char* p = m_Cursor;
  const char* end = End();
  while (p < end && *p != '\r' && *p != '\n') p += CharAt(p);
  out.assign(m_Cursor, p);
  // The cursor has not moved yet, so this leaves the line just copied. The result stays 1 even
  // when that was the last line.
  if (next) SkipComments();
  return 1;
}

int CTextReader::ReadBlock(CString& out, int next) {
  out.clear();
  if (AtEnd()) return 0;
  const char* p = m_Cursor;
  const char* end = End();
  while (p < end && *p != '#') p += CharAt(p);
  out.assign(m_Cursor, p);
  // With the cursor already on a '#' the block is empty and the cursor stays, so a loop over
  // blocks must step past the '#' itself.
  if (next) m_Cursor = p;
  return 1;
}

void CTextReader::FieldsOf(const char* p, CStringArray& out) const {
  const char* end = End();
  const char* from = nullptr;
  while (p < end && *p != '\r' && *p != '\n') {
    if (*p == ' ' || *p == '\t') {
      if (from) out.emplace_back(from, p);
      from = nullptr;
      ++p;
    } else {
      if (!from) from = p;
      p += CharAt(p);
    }
  }
  if (from) out.emplace_back(from, p);
}

int CTextReader::ReadLineFields(CStringArray& out, int next) {
  out.clear();
  if (AtEnd()) return 0;
  FieldsOf(m_Cursor, out);
  if (next) SkipComments();
  return 1;
}

int CTextReader::NextLine() {
  if (AtEnd()) return 0;
  const char* end = End();
  const char* p = m_Cursor;
  while (p < end && *p != '\n') p += CharAt(p);
  if (p >= end) {
    m_Cursor = end;
    return 0;
  }
  m_Cursor = p + 1;
  return 1;
}

int CTextReader::SkipComments() {
  // The line under the cursor is left unconditionally, comment or not; only the lines after it are
  // tested.
  if (!NextLine()) return 0;
  while (!AtEnd()) {
    if (LineToken(m_Cursor).compare(0, 2, "##") != 0) return 1;
    if (!NextLine()) return 0;
  }
  return 0;
}

namespace {

CString LowerCase(const CString& s) {
  CString out = s;
  const char* base = out.data();
  const char* end = base + out.size();
  for (size_t i = 0; i < out.size();) {
    int n = plat::CharLength(base + i, end);
    // Bytes of a two-byte character are left alone, because a trail byte can have the value of a
    // capital letter.
    if (n == 1) out[i] = static_cast<char>(plat::CharLower(static_cast<unsigned char>(out[i])));
    i += static_cast<size_t>(n);
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

CString TrimBlanks(const CString& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

int CTextReader::FindLine(const char* key) {
  CStringArray words;
  bool oneWord = key && !std::strchr(key, ' ');
  // The words of a longer key are not lower-cased here, so they must come in lower case to match.
  // Two spaces in a row give an empty word, which no field equals.
  if (key && !oneWord) {
    const char* from = key;
    for (const char* p = key;; ++p) {
      if (*p == ' ' || *p == '\0') {
        words.push_back(TrimBlanks(CString(from, p)));
        if (*p == '\0') break;
        from = p + 1;
      }
    }
  }
  CStringArray fields;
  // The line under the cursor is tested first, so a caller that wants the next match must move on
  // before calling again.
  while (!AtEnd()) {
    bool match;
    if (!key) {
      CString t = LineToken(m_Cursor);
      match = t.compare(0, 1, "#") == 0 && t.compare(0, 2, "##") != 0;
    } else if (oneWord) {
      match = LineToken(m_Cursor) == key;
    } else {
      fields.clear();
      FieldsOf(m_Cursor, fields);
      match = fields.size() >= words.size();
      for (size_t i = 0; match && i < words.size(); ++i) match = LowerCase(fields[i]) == words[i];
    }
    if (match) return 1;
    if (!(key ? SkipComments() : NextLine())) return 0;
  }
  return 0;
}

int CTextReader::FindString(const char* key, CString& out) {
  const char* k = key ? key : "";
  CString name = CString("string ") + k;
  int found = OpenText(name.c_str()) && ReadBlock(out, 0);
  CloseText();
  if (!found) {
    out = k;
    return 0;
  }
  TrimRightChars(out, "\r\n");
  return 1;
}

void TrimRightChars(CString& text, const char* set) {
  if (!set || !*set) return;
  const char* base = text.data();
  const char* end = base + text.size();
  size_t keep = 0;  // length up to the end of the last character outside the set
  for (size_t i = 0; i < text.size();) {
    int n = plat::CharLength(base + i, end);
    // The scan runs forward because a trail byte cannot be told from the back. With the set CR LF,
    // "ab\r\n" sets keep to 1, then 2, and leaves it there. The test for a zero byte is needed
    // since strchr also finds the terminator of the set.
    if (n != 1 || !std::strchr(set, text[i]) || text[i] == '\0') keep = i + static_cast<size_t>(n);
    i += static_cast<size_t>(n);
  }
  text.resize(keep);
}
