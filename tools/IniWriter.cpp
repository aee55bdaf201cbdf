/*
 * Collects sections and keys in memory and turns them into INI text in one pass. Values enter
 * through Set, which keeps one entry per section and key; SetHour only formats its numbers first.
 * WriteFile saves what Build returns. WriteClientBaseContent fills one of these writers, along
 * with the registry and text archive writers, to lay out a starting content folder.
 */
#include "tools/IniWriter.h"

#include <cstdio>

#include "platform/Files.h"
#include "tools/RegWriter.h"
#include "tools/TextArchiveWriter.h"

void CIniWriter::Set(const std::string& section, const std::string& key, const std::string& value) {
  for (auto& [name, keys] : m_Sections) {
    if (name != section) continue;
    for (auto& [k, v] : keys)
      if (k == key) {
        v = value;
        return;
      }
    keys.emplace_back(key, value);
    return;
  }
  // Reached only when no section has this name, since a match returns from inside the loop; names
  // compare exactly, case included.
  m_Sections.push_back({section, {{key, value}}});
}

void CIniWriter::SetHour(const std::string& section, int hour, int red, int green, int blue) {
  char key[16], value[48];
  // The precision pads to two digits, so hour 6 gives "hour06" and 18 gives "hour18".
  std::snprintf(key, sizeof key, "hour%.2d", hour);
  std::snprintf(value, sizeof value, "%d,%d,%d", red, green, blue);
  Set(section, key, value);
}

std::string CIniWriter::Build() const {
  std::string text;
  for (const auto& [name, keys] : m_Sections) {
    text += "[" + name + "]\r\n";
    for (const auto& [k, v] : keys) text += k + "=" + v + "\r\n";
  }
  return text;
}

bool CIniWriter::WriteFile(const std::string& path) const {
  const std::string text = Build();
  return plat::WriteWholeFile(path, text.data(), text.size());
}

bool WriteClientBaseContent(const std::string& folder) {
  plat::MakeFolder(folder + "res");
  plat::MakeFolder(folder + "config");
  CTextArchiveWriter texts, lmp;
  if (!texts.AddText("map.txt", "") || !lmp.AddText("map-LMP.txt", "")) return false;
  CRegWriter music;
  music.SetString("Common", "MainMenu", "menu");
  music.SetString("Common", "Credits", "credits");
  music.SetStringArray("zediv", "CalmOpen", {});
  music.SetStringArray("zediv", "CalmDungeon", {});
  music.SetStringArray("zediv", "Combat", {});
  CIniWriter lights;
  const int sun[][4] = {
      {0, 40, 40, 70}, {6, 200, 170, 140}, {12, 255, 250, 235}, {18, 220, 160, 110}, {23, 50, 50, 80}};
  for (const auto& h : sun) lights.SetHour("sunlight", h[0], h[1], h[2], h[3]);
  lights.SetHour("ambient", 0, 30, 30, 50);
  lights.SetHour("ambient", 12, 110, 110, 100);
  lights.SetHour("ambient", 23, 30, 30, 50);
  const int sky[][4] = {
      {0, 10, 10, 30}, {6, 150, 140, 170}, {12, 120, 170, 230}, {18, 200, 140, 110}, {23, 15, 15, 35}};
  for (const auto& h : sky) lights.SetHour("sky", h[0], h[1], h[2], h[3]);
  // The && chain stops at the first failed write: later files are not attempted, and those already
  // written stay in the folder.
  return texts.WriteFile(folder + "res/texts.res") && lmp.WriteFile(folder + "res/textsLmp.res") &&
         music.WriteFile(folder + "res/music.reg") && lights.WriteFile(folder + "config/LightsZediv.ini");
}
