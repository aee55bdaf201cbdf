/*
 * Writes the log and error files, opening and closing the file within each call while one lock
 * shared by both files is held.
 */
#include "platform/LogFiles.h"

#include <cstdio>
#include <mutex>

#include "platform/Files.h"

namespace plat {
namespace {

// Lines from several threads stay whole.
std::mutex g_lock;

bool WriteWorkFile(const char* name, const char* mode, std::string_view text, bool endLine) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::FILE* file = OpenStdFile(name, mode);
  if (!file) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (ok && endLine && (text.empty() || text.back() != '\n')) ok = std::fputc('\n', file) != EOF;
  // fclose writes out what is still buffered, so a full disk may show only here. It stands before
  // ok so that the file is closed after a failed write too.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

bool AppendLogLine(std::string_view line) { return WriteWorkFile("log.log", "ab", line, true); }

bool AppendErrorLine(std::string_view line) { return WriteWorkFile("error.txt", "ab", line, true); }

bool WriteErrorFileAnew(std::string_view text) { return WriteWorkFile("error.txt", "wb", text, false); }

}  // namespace plat
