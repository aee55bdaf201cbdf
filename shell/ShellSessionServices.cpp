/*
 * Passes the session's requests on to the interface owner in g_Interface3D, testing that pointer
 * at each direct use, so a call made while there is no owner is dropped or gets a neutral answer.
 * Box texts, interface commands and chat lines are written out before that test and so leave a
 * trace even without an owner. Saving and loading go through a temporary blank owner instead.
 * InstallShellSessionServices has to run before the session's calls arrive here, and
 * RemoveShellSessionServices ends that.
 */
#include "shell/ShellSessionServices.h"

#include <cstdio>
#include <ostream>

#include "foundation/LogChannels.h"
#include "foundation/Save.h"
#include "interface/Interface3D.h"
#include "interface/MoviePlayer.h"
#include "platform/LogFiles.h"
#include "platform/Text.h"
#include "screens/ExchangeScreen.h"
#include "screens/MessageBox.h"
#include "shell/Console.h"
#include "world/SessionChatGame.h"

namespace {

// A box's words also go to the log and to stderr: an unattended run has
// nobody to read the box.
void EchoBox(const char* titleKey, const char* textKey) {
  // A null key is looked up as an empty one, since building a string from a null pointer is
  // undefined.
  const CString line = LookUpCaption(titleKey ? titleKey : "") + ": " + LookUpCaption(textKey ? textKey : "");
  plat::AppendLogLine(line);
  std::fprintf(stderr, "Tessaryn: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

void CShellSessionServices::PushMessageBox(const char* titleKey, const char* textKey, bool zoneScreenFollows) {
  EchoBox(titleKey, textKey);
  // The box gets the keys, not the captions looked up for the echo. It is created only when there
  // is an owner to take the pointer, and nothing here deletes it.
  if (g_Interface3D)
    g_Interface3D->PushBox(new CI3DScreenMessageBox(g_Interface3D, titleKey, textKey, 0x20000,
                                                    CI3DScreenMessageBox::kOkButton, plat::kTextCenter),
                           zoneScreenFollows);
}

void CShellSessionServices::ShowDisconnectBox() {
  EchoBox("disconnect", "disconnect_msg");
  if (g_Interface3D) g_Interface3D->ShowDisconnectBox();
}

void CShellSessionServices::OnUICommand(const char* command) {
  // Streaming a null character pointer is undefined, hence the empty text for the log. The owner
  // still receives the pointer as it came.
  LogChannel(kLogEvent) << "Interface command " << (command ? command : "") << std::endl;
  if (g_Interface3D) g_Interface3D->OnUICommand(command);
}

void CShellSessionServices::PopAllScreens() {
  if (g_Interface3D) g_Interface3D->PopAllScreens();
}

void CShellSessionServices::RequestPopAll() {
  // Only raises a flag on the owner, whereas PopAllScreens calls into it at once.
  if (g_Interface3D) g_Interface3D->m_PopAllRequest = 1;
}

void CShellSessionServices::OnQuestVariable(const char* name, float value) {
  if (g_Interface3D) g_Interface3D->OnQuestVariable(name, value);
}

void CShellSessionServices::NotifyExchangeChanged(const STradeResult& trade) { DeliverTradeToExchangeScreen(trade); }
void CShellSessionServices::NotifyPlayerListChanged(int changed) {
  if (g_Interface3D) g_Interface3D->NotifyPlayerListChanged(changed != 0);
}

void CShellSessionServices::SetNetworkGameFlag(bool on) {
  if (g_Interface3D) g_Interface3D->m_DisconnectWatch = on ? 1 : 0;
}

// Without the leading :: the name would find this member, which takes one argument, and the call
// would not compile.
void CShellSessionServices::PlayInterfaceSound(const char* name) { ::PlayInterfaceSound(name, false); }

void CShellSessionServices::SetCursorShape(int32_t shape) {
  if (g_Interface3D) g_Interface3D->Host().SetCursorShape(shape);
}

int32_t CShellSessionServices::ScreenStackSize() { return g_Interface3D ? g_Interface3D->GetScreenCount() : 0; }

void CShellSessionServices::SaveBottomScreenState(CSave&) {
  if (g_Interface3D) g_Interface3D->SaveBottomScreenState();
}

void CShellSessionServices::ShowScreenById(int32_t id) {
  if (g_Interface3D) g_Interface3D->ShowScreenById(id);
}

void CShellSessionServices::InterfaceKeyDown(int key, int repeat, int flags) {
  if (g_Interface3D) g_Interface3D->OnKeyDown(key, repeat, flags);
}

void CShellSessionServices::NotifyItemsPickedUp(int32_t count, int32_t money, int32_t flag) {
  if (g_Interface3D) g_Interface3D->NotifyItemsPickedUp(count, money, flag);
}

void CShellSessionServices::NotifyUnitAppeared(CUnit* unit) {
  if (g_Interface3D) g_Interface3D->NotifyUnitAppeared(unit);
}

void CShellSessionServices::NotifyUnitDisappeared(CUnit* unit) {
  if (g_Interface3D) g_Interface3D->NotifyUnitDisappeared(unit);
}

void CShellSessionServices::NotifyUnitEvent(int32_t key, int32_t code) {
  if (g_Interface3D) g_Interface3D->NotifyUnitEvent(key, code);
}

void CShellSessionServices::EndOfGame(const char* first, const char* second) {
  if (g_Interface3D) g_Interface3D->EndOfGame(first, second);
}

void CShellSessionServices::AddChatMessage(const char* text, int32_t serial) {
  CString line = text ? text : "";
  // The cast matters where char is signed: byte 0xE9 would be -23, fall below 0x20 and turn into a
  // question mark. Replacing line breaks keeps one message on one log line.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  LogChannel(kLogNet) << "Chat " << serial << ": " << line << std::endl;
  if (g_Interface3D) g_Interface3D->AddChatMessage(line.c_str(), serial);
}

void CShellSessionServices::SaveInterface(CSave& stream) {
  if (g_Interface3D) {
    g_Interface3D->Save(stream);
    return;
  }
  // Writes a default state in the owner's own format, so the stream still holds the block that
  // LoadInterface will read.
  CInterface3D blank;
  blank.Save(stream);
}

int CShellSessionServices::LoadInterface(CSave& stream) {
  if (g_Interface3D) return g_Interface3D->Load(stream);
  // Reads the block into an owner that is thrown away on return: the stream is consumed and the
  // result reported, but the state is not kept.
  CInterface3D blank;
  return blank.Load(stream);
}

void CShellSessionServices::RunConsoleLine(const char* line) { ExecuteConsoleLine(line ? line : ""); }

void CShellSessionServices::PlayMovie(const char* name, int32_t framePeriod, bool skippable, bool inputAdvances) {
  const CString path = FindMovie(name);
  // An empty path means no movie was found, and the request is then skipped silently.
  if (!path.empty()) ::PlayMovie(path.c_str(), framePeriod, skippable, inputAdvances, true, true);
}

void CShellSessionServices::ShowLoadingStage(int32_t stage) { ShowLoadingProgress(stage); }

void CShellSessionServices::CloseLoadingMovie() { ::CloseLoadingMovie(); }

void CShellSessionServices::ConsolePrint(const char* line) {
  LogChannel(kLogConsole) << (line ? line : "") << std::endl;
}

void InstallShellSessionServices() {
  // The session is handed this object's address, so it must outlive the function. Being static, it
  // is also the same object when services are installed again.
  static CShellSessionServices services;
  SetSessionServices(&services);
}

void RemoveShellSessionServices() { SetSessionServices(nullptr); }
