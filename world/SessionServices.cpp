/*
 * Holds the services the session talks to and the recorder that takes their place when none are
 * installed. SessionServices() chooses between them on each call, so a caller should ask again
 * rather than keep the reference across an install. The recorder writes many requests as text
 * lines into one list in the order they come, and keeps others in counters and fields of their
 * own. Calls() finds lines by how they begin, so changing a line's wording changes what its
 * readers find.
 */
#include "world/SessionServices.h"

#include <memory>
#include <string>

#include "foundation/Save.h"

namespace {

// Never destroyed: whatever runs at exit may still reach the services.
std::unique_ptr<CRecordingSessionServices>& Recorder() {
  // The holder is what stays undestroyed; the recorder inside it can still be replaced, which
  // frees the old one.
  static auto& recorder =
      *new std::unique_ptr<CRecordingSessionServices>(std::make_unique<CRecordingSessionServices>());
  return recorder;
}

// Not owned: nothing here deletes it, so the installer must keep it alive until it is replaced or
// set to null.
ISessionServices* g_Installed = nullptr;

}  // namespace

ISessionServices& SessionServices() { return g_Installed ? *g_Installed : *Recorder(); }

void SetSessionServices(ISessionServices* services) {
  g_Installed = services;
  // Pointers taken earlier from RecordedServices() go stale here. Installing real services leaves
  // the recorder and its lines as they were.
  if (!services) Recorder() = std::make_unique<CRecordingSessionServices>();
}

CRecordingSessionServices* RecordedServices() { return g_Installed ? nullptr : Recorder().get(); }

void CRecordingSessionServices::PopAllScreens() { calls.push_back("popall"); }
// Only counted, so its place among the other requests is not kept, while PopAllScreens leaves a
// line.
void CRecordingSessionServices::RequestPopAll() { ++popAllRequests; }
void CRecordingSessionServices::PushMessageBox(const char* titleKey, const char* textKey, bool zoneScreenFollows) {
  calls.push_back(CString("box ") + titleKey + " " + textKey + (zoneScreenFollows ? "" : " now"));
}
// Shares its first word with the message boxes, so Calls("box") returns both sorts.
void CRecordingSessionServices::ShowDisconnectBox() { calls.push_back("box disconnect"); }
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
// Reads back the single word that SaveInterface wrote; the two must keep the same size.
int CRecordingSessionServices::LoadInterface(CSave& stream) { return stream.Read(interfaceWord) ? 1 : 0; }
void CRecordingSessionServices::SaveBottomScreenState(CSave& stream) { stream.Write<int32_t>(0x5C4EE7); }
void CRecordingSessionServices::PlayInterfaceSound(const char* name) { calls.push_back(CString("sound ") + name); }
void CRecordingSessionServices::SetCursorShape(int32_t shape) { cursorShape = shape; }
void CRecordingSessionServices::PlayMovie(const char* name, int32_t framePeriod, bool skippable, bool inputAdvances) {
  // The flags add a word only when set: "intro", 66, true, false gives "movie intro 66 skippable".
  calls.push_back(CString("movie ") + name + " " + std::to_string(framePeriod) + (skippable ? " skippable" : "") +
                  (inputAdvances ? " advances" : ""));
}
void CRecordingSessionServices::ShowLoadingStage(int32_t stage) { loadingStages.push_back(stage); }
void CRecordingSessionServices::CloseLoadingMovie() { calls.push_back("closeloading"); }
void CRecordingSessionServices::RunConsoleLine(const char* line) { calls.push_back(CString("console ") + line); }
void CRecordingSessionServices::ConsolePrint(const char* line) { calls.push_back(CString("print ") + line); }
void CRecordingSessionServices::ShowScreenById(int32_t id) { calls.push_back("show screen " + std::to_string(id)); }
void CRecordingSessionServices::InterfaceKeyDown(int key, int repeat, int flags) {
  calls.push_back("key down " + std::to_string(key) + " " + std::to_string(repeat) + " " + std::to_string(flags));
}
void CRecordingSessionServices::NotifyItemsPickedUp(int32_t count, int32_t money, int32_t flag) {
  calls.push_back("items picked up " + std::to_string(count) + " money " + std::to_string(money) + " flag " +
                  std::to_string(flag));
}
// The unit itself is not recorded, so a line cannot tell which unit came or went.
void CRecordingSessionServices::NotifyUnitAppeared(CUnit*) { calls.push_back("unit appeared"); }
void CRecordingSessionServices::NotifyUnitDisappeared(CUnit*) { calls.emplace_back("unit disappeared"); }
void CRecordingSessionServices::NotifyUnitEvent(int32_t key, int32_t code) {
  calls.push_back("unit event " + std::to_string(key) + " " + std::to_string(code));
}
void CRecordingSessionServices::EndOfGame(const char* first, const char* second) {
  // Null strings count as empty but the space between them stays, so two nulls leave two spaces at
  // the end.
  calls.push_back(CString("end of game ") + (first ? first : "") + " " + (second ? second : ""));
}

CStringArray CRecordingSessionServices::Calls(const char* prefix) const {
  CStringArray out;
  // A null or empty prefix returns every line. The match is on characters, not words: "box" would
  // also find a line beginning "boxes".
  const CString p = prefix ? prefix : "";
  for (const CString& call : calls)
    if (call.compare(0, p.size(), p) == 0) out.push_back(call);
  return out;
}
