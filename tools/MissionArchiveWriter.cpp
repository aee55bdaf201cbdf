/*
 * Puts the quest registry and scenario into the text archive on the first Build only, so set both
 * before calling Build or WriteFile.
 */
#include "tools/MissionArchiveWriter.h"

std::vector<uint8_t> CMissionArchiveWriter::Build() {
  if (!m_Built) {
    const std::vector<uint8_t> registry = m_Registry.Build();
    m_Texts.AddText(m_Title + "\\quest.reg", std::string(registry.begin(), registry.end()));
    m_Texts.AddText(m_Title + "\\map.txt", m_Map);
    m_Built = true;
  }
  return m_Texts.Build();
}

bool CMissionArchiveWriter::WriteFile(const std::string& mapsFolder) {
  Build();
  return m_Texts.WriteFile(mapsFolder + m_Title + ".mq");
}
