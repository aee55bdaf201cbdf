#pragma once
// Runs one of the project's programs (the game, the sample builder) as a
// process of its own, the way a user starts it, and collects what it prints.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

struct SProgramRun {
  int exitCode = -1;   // the low byte the shell sees; -1 when it did not run or was killed
  std::string output;  // stdout and stderr together
};

// `program` is a file name in the build folder, or in the folder named by
// TESSARYN_PROGRAM_DIR when that is set (the roads run again against an
// optimised game, whose timing differs); `folder` the current folder of the
// process; `env` entries "NAME=value" that replace or add to ours.
inline SProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                              const std::string& folder, const std::vector<std::string>& env = {}) {
  SProgramRun run;
  const char* dir = std::getenv("TESSARYN_PROGRAM_DIR");
  const std::string path = (dir && *dir ? std::string(dir) + "/" : std::string(TESSARYN_PROGRAM_DIR)) + program;
  std::vector<std::string> argStrings = {path};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& mine : env)
      if (entry.compare(0, entry.find('=') + 1, mine, 0, mine.find('=') + 1) == 0) replaced = true;
    if (!replaced) envStrings.push_back(entry);
  }
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return run;
  }
  if (child == 0) {
    // Only calls that are safe between fork and exec.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::dup2(pipeFds[1], 1);
    ::dup2(pipeFds[1], 2);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) break;
    run.output.append(buffer, size_t(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}
