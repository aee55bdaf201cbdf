#pragma once
// What a road through the sample game asks of its content: the first steps of
// its script show the channels on which the screens name what they could not
// get, and the run's output is then read for those names. A road that finds
// any fails: the sample lacks what a player would see as a blank.
#include <set>
#include <string>

// Script steps at `tick`: the access word typed (the settings store must hold
// it as "DebugAccessWord"), then the graphics channel shown; with it the
// channel of every category shows, where missing texts and sounds are named.
inline std::string ShowMissingContentSteps(const std::string& accessWord, int tick = 1) {
  const std::string at = std::to_string(tick) + " console ";
  return at + accessWord + "\n" + at + "filter graphics 1\n";
}

// The interface textures, figures, pictures, texts and the sounds the run
// reported missing, each as "KIND NAME" ("texture saveload", "sound click").
inline std::set<std::string> MissingContent(const std::string& output) {
  static const char* const kLeads[] = {"Interface texture \"", "Interface figure \"", "Interface picture \"",
                                       "Interface text \"", "Sound \""};
  static const std::string kAfter = "\" is missing.";
  std::set<std::string> names;
  for (const char* lead : kLeads) {
    const std::string before = lead;
    const std::string kind = before.rfind("Sound", 0) == 0 ? "sound" : before.substr(10, before.size() - 12);
    for (size_t at = output.find(before); at != std::string::npos; at = output.find(before, at + 1)) {
      const size_t from = at + before.size(), end = output.find(kAfter, from);
      if (end != std::string::npos && output.find('\n', from) > end)
        names.insert(kind + " " + output.substr(from, end - from));
    }
  }
  return names;
}

// The texts the run's surfaces cut off, each as the line that names it.
inline std::set<std::string> ClippedTexts(const std::string& output) {
  static const std::string kLead = "Interface text \"", kAfter = "\" does not fit its box (";
  std::set<std::string> lines;
  for (size_t at = output.find(kLead); at != std::string::npos; at = output.find(kLead, at + 1)) {
    const size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.find(kAfter) != std::string::npos) lines.insert(line);
  }
  return lines;
}

// The set as one line per name, for a failure's message.
inline std::string Listed(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}
