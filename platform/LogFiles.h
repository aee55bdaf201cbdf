#pragma once
// The two text files the game writes into its work folder: "log.log" and
// "error.txt".
#include <string_view>

namespace plat {

// Append one line (a line feed is added unless the text ends with one).
// False when the file cannot be written.
bool AppendLogLine(std::string_view line);
bool AppendErrorLine(std::string_view line);
// Creates "error.txt" anew and writes the text exactly as given.
bool WriteErrorFileAnew(std::string_view text);

}  // namespace plat
