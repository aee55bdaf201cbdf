#pragma once
// Writer of plain initialisation files (the lights files, movie.ini): sections
// in the order first set, keys in the order set within each.
#include <string>
#include <utility>
#include <vector>

class CIniWriter {
 public:
  // A key set again keeps its place and takes the new value.
  void Set(const std::string& section, const std::string& key, const std::string& value);
  // One "hourHH" key of a lights section: red, green and blue 0-255.
  void SetHour(const std::string& section, int hour, int red, int green, int blue);
  std::string Build() const;
  bool WriteFile(const std::string& path) const;

 private:
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> m_Sections;
};

// The files a client world needs to be created, under a work folder: the text
// archives res\texts.res and res\textsLmp.res with empty scenario tables,
// res\music.reg with the main-menu track and the theme of the ostel Zediv,
// and config\LightsZediv.ini. The folder path ends with a separator or is empty.
bool WriteClientBaseContent(const std::string& folder);
