#include "shell/ShellSessionServices.h"

#include <cstdio>
#include <ostream>

#include "foundation/LogChannels.h"
#include "foundation/Save.h"
#include "platform/LogFiles.h"
#include "shell/Console.h"
#include "world/SessionChatGame.h"

void CShellSessionServices::PushMessageBox(const char* titleKey, const char* textKey) {
  const CString line = LookUpCaption(titleKey ? titleKey : "") + ": " + LookUpCaption(textKey ? textKey : "");
  plat::AppendLogLine(line);
  std::fprintf(stderr, "Tessaryn: %s\n", line.c_str());
  std::fflush(stderr);
}

void CShellSessionServices::OnUICommand(const char* command) {
  LogChannel(kLogEvent) << "Interface command " << (command ? command : "") << std::endl;
}

void CShellSessionServices::AddChatMessage(const char* text, int32_t serial) {
  CString line = text ? text : "";
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  LogChannel(kLogNet) << "Chat " << serial << ": " << line << std::endl;
}

void CShellSessionServices::SaveInterface(CSave& stream) { stream.Write<int32_t>(0); }

int CShellSessionServices::LoadInterface(CSave& stream) {
  int32_t word = 0;
  return stream.Read(word) ? 1 : 0;
}

void CShellSessionServices::RunConsoleLine(const char* line) { ExecuteConsoleLine(line ? line : ""); }

void CShellSessionServices::ConsolePrint(const char* line) {
  LogChannel(kLogConsole) << (line ? line : "") << std::endl;
}

void InstallShellSessionServices() {
  static CShellSessionServices services;
  SetSessionServices(&services);
}

void RemoveShellSessionServices() { SetSessionServices(nullptr); }
