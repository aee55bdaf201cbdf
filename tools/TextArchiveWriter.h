#pragma once
// Writer of text archives: resource archives whose entries are texts read by
// the text manager, and captions stored as the entry "string " + key.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/ResWriter.h"

class CTextArchiveWriter {
 public:
  // A whole text as it stands; false for a name the archive refuses.
  bool AddText(const std::string& name, const std::string& content);
  // A text of lines, each ended with CR LF.
  bool AddLines(const std::string& name, const std::vector<std::string>& lines);
  // The caption of key, ended with CR LF. False when the text holds a '#',
  // which would end the caption there.
  bool AddCaption(const std::string& key, const std::string& text);
  size_t GetCount() const { return m_Res.GetCount(); }

  std::vector<uint8_t> Build() const { return m_Res.Build(); }
  bool WriteFile(const std::string& path) const { return m_Res.WriteFile(path); }

 private:
  CResWriter m_Res;
};
