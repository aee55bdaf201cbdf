#pragma once
// Writer of mission archives: the text archive "<title>.mq" of the maps
// folder that brings a mission's quest registry (title + "\quest.reg", a
// keyed file), its scenario table (title + "\map.txt") and its texts.
#include <string>

#include "tools/RegWriter.h"
#include "tools/TextArchiveWriter.h"

class CMissionArchiveWriter {
 public:
  explicit CMissionArchiveWriter(std::string title) : m_Title(std::move(title)) {}
  CRegWriter& QuestRegistry() { return m_Registry; }
  void SetScenario(const std::string& mapText) { m_Map = mapText; }
  // A further text (a briefing, a quest text) under its own name.
  bool AddText(const std::string& name, const std::string& content) { return m_Texts.AddText(name, content); }
  // The archive as bytes; the quest registry and the scenario always go in.
  std::vector<uint8_t> Build();
  // maps folder + title + ".mq".
  bool WriteFile(const std::string& mapsFolder);

 private:
  std::string m_Title;
  CRegWriter m_Registry;
  std::string m_Map;
  CTextArchiveWriter m_Texts;
  bool m_Built = false;
};
