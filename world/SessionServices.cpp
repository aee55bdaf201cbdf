#include "world/SessionServices.h"

#include <memory>
#include <string>

#include "foundation/Save.h"

namespace {

std::unique_ptr<CRecordingSessionServices>& Recorder() {
  static std::unique_ptr<CRecordingSessionServices> recorder = std::make_unique<CRecordingSessionServices>();
  return recorder;
}

ISessionServices* g_Installed = nullptr;

}  // namespace

ISessionServices& SessionServices() { return g_Installed ? *g_Installed : *Recorder(); }

void SetSessionServices(ISessionServices* services) {
  g_Installed = services;
  if (!services) Recorder() = std::make_unique<CRecordingSessionServices>();
}

CRecordingSessionServices* RecordedServices() { return g_Installed ? nullptr : Recorder().get(); }

void CRecordingSessionServices::PopAllScreens() { calls.push_back("popall"); }
void CRecordingSessionServices::RequestPopAll() { ++popAllRequests; }
void CRecordingSessionServices::PushMessageBox(const char* titleKey, const char* textKey) {
  calls.push_back(CString("box ") + titleKey + " " + textKey);
}
void CRecordingSessionServices::SetNetworkGameFlag(bool on) { networkGameFlag = on; }
void CRecordingSessionServices::OnUICommand(const char* command) { calls.push_back(CString("ui ") + command); }
void CRecordingSessionServices::OnQuestVariable(const char* name, float value) {
  questVariables.emplace_back(name, value);
}
void CRecordingSessionServices::AddChatMessage(const char* text, int32_t serial) {
  calls.push_back("chat " + std::to_string(serial) + " " + text);
}
void CRecordingSessionServices::NotifyPlayerListChanged(int changed) {
  calls.push_back("players " + std::to_string(changed));
}
void CRecordingSessionServices::NotifyExchangeChanged(const STradeResult&) { calls.push_back("trade"); }
void CRecordingSessionServices::SaveInterface(CSave& stream) { stream.Write<int32_t>(interfaceWord); }
int CRecordingSessionServices::LoadInterface(CSave& stream) { return stream.Read(interfaceWord) ? 1 : 0; }
void CRecordingSessionServices::SaveBottomScreenState(CSave& stream) { stream.Write<int32_t>(0x5C4EE7); }
void CRecordingSessionServices::PlayInterfaceSound(const char* name) { calls.push_back(CString("sound ") + name); }
void CRecordingSessionServices::SetCursorShape(int32_t shape) { cursorShape = shape; }
void CRecordingSessionServices::PlayMovie(const char* path) { calls.push_back(CString("movie ") + path); }
void CRecordingSessionServices::ShowLoadingStage(int32_t stage) { loadingStages.push_back(stage); }
void CRecordingSessionServices::CloseLoadingMovie() { calls.push_back("closeloading"); }
void CRecordingSessionServices::RunConsoleLine(const char* line) { calls.push_back(CString("console ") + line); }
void CRecordingSessionServices::ConsolePrint(const char* line) { calls.push_back(CString("print ") + line); }

CStringArray CRecordingSessionServices::Calls(const char* prefix) const {
  CStringArray out;
  const CString p = prefix ? prefix : "";
  for (const CString& call : calls)
    if (call.compare(0, p.size(), p) == 0) out.push_back(call);
  return out;
}
