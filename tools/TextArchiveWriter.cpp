/*
 * Turns whole texts, line lists and captions into named entries of one resource archive; lines and
 * captions both pass through AddText.
 */
#include "tools/TextArchiveWriter.h"

#include "platform/CodePage.h"

bool CTextArchiveWriter::AddText(const std::string& name, const std::string& content) {
  return m_Res.Add(name, content);
}

bool CTextArchiveWriter::AddLines(const std::string& name, const std::vector<std::string>& lines) {
  std::string content;
  for (const auto& l : lines) content += l + "\r\n";
  return AddText(name, content);
}

bool CTextArchiveWriter::AddCaption(const std::string& key, const std::string& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  // Steps by whole characters, so only the first byte of each is compared with '#'.
  for (; p < end; p += plat::CharLength(p, end))
    if (*p == '#') return false;
  return AddText("string " + key, text + "\r\n");
}
