// The interface owner's life (creation, shutdown, the tutorial table), its
// saved state, the screen factory, event texts, UI commands and forwarders.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "foundation/BaseManager.h"
#include "foundation/FatalError.h"
#include "foundation/GameSettings.h"
#include "foundation/LogChannels.h"
#include "foundation/Save.h"
#include "foundation/StringUtils.h"
#include "foundation/TextReader.h"
#include "interface/I3DChat.h"
#include "interface/I3DConsole.h"
#include "interface/I3DScreen.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "platform/AsciiCase.h"
#include "platform/Files.h"
#include "render/DXDirect3D.h"

namespace {

constexpr const char* kTutorialFile = "config\\tutorial.ini";
// Bounds of a save block, which comes from a file: pairs and string bytes.
constexpr int32_t kMaxExtraPairs = 1024;
constexpr size_t kMaxSavedString = 4096;
// Font sizes in tenths of a point per 800 pixels of screen width.
constexpr int kFontScale[CInterface3D::kFontCount] = {104, 112, 144};

void WriteCString(CSave& stream, const CString& text) {
  stream.Write(text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// A zero-terminated string of at most kMaxSavedString bytes; false when the
// block ends first or the string is longer.
bool ReadCString(CSave& stream, CString& out) {
  out.clear();
  for (;;) {
    char c = 0;
    if (stream.Read(&c, 1) != 1) return false;
    if (c == 0) return true;
    if (out.size() >= kMaxSavedString) return false;
    out += c;
  }
}

// A peer's name in an event text: no control bytes, at most 64 bytes.
CString CleanPeerName(const char* text) { return WithoutControlBytes(text).substr(0, 64); }

const char* const kEventKeys[] = {"lmp_player_connected", "lmp_player_disconnected",    "lmp_player_kicked",
                                  "lmp_player_banned",    "lmp_player_lost_connection", "lmp_quest_taken",
                                  "lmp_quest_canceled",   "lmp_quest_completed",        "lmp_zone_enabled",
                                  "lmp_zone_disabled",    "lmp_trade_requested",        "lmp_trade_canceled",
                                  "reserved_02"};

}  // namespace

void CInterface3D::Create(CDXDirect3D* device) {
  m_pDevice = device;
  if (device && device->GetBackBuffer())
    SetScreenSize(device->GetBackBuffer()->GetWidth(), device->GetBackBuffer()->GetHeight());
  // Sizes follow the screen width; the probe of 75 points is 100 pixels at 96 dpi.
  for (int i = 0; i < kFontCount; ++i) {
    const int tenths = static_cast<int>(std::trunc(double(m_ScreenWidth) * kFontScale[i] * 0.00125));
    const int points = std::max(1, (tenths + 5) / 10);
    if (!m_Fonts[i].OpenFace("Times New Roman", points)) FatalError("CInterface3D::Create.\n Cannot create font.\n");
  }
  // The "Keyboard Layout" setting names the layout to prefer, but here the
  // desktop owns the keyboard layout: a program cannot activate one for
  // itself alone (locking the desktop's layout group would change every
  // other window's keys as well). The keys therefore keep the layout that
  // was active at the start, the choice the game falls back to when no
  // installed layout matches the setting.
  m_pHost->LoadKeyBindings();
  m_pCaptured = nullptr;
  m_BackdropMode = 0;
  DestroyBackdrops();
  m_Thumbnail.clear();
  m_PopAllRequest = 0;
  m_CursorX = m_CursorY = 0;
  ResetMissionPanelState();
  m_CtrlDown = m_ShiftDown = m_AltDown = m_LeftDoubleClick = m_RightButtonDown = 0;
  m_AutosaveRequest = 0;
  m_TutorialTable.clear();
  std::string text;
  const CString path = m_pHost->GetWorkPath() + kTutorialFile;
  if (plat::FileExists(path) && plat::ReadWholeFile(path, text, 1 << 20)) ReadTutorialTable(text.data(), text.size());
  m_CurrentTutorialPage = 0;
  delete m_pFpsSurface;
  m_pFpsSurface = nullptr;
  m_FpsSampleTime = m_pHost->Now();
  m_FrameCount = 0;
  m_DisconnectWatch = 0;
  CreateOverlays();
}

void CInterface3D::Shutdown() {
  PopAllScreens();
  const CString table = WriteTutorialTable();
  const CString path = m_pHost->GetWorkPath() + kTutorialFile;
  if (!plat::WriteWholeFile(path, table.data(), table.size()))
    LogChannel(kLogEvent) << "The tutorial table was not written: " << plat::GetLastFileError() << std::endl;
  EnableFpsDisplay(false);
  DestroyBackdrops();
  m_Thumbnail.clear();
  m_pHost->SaveKeyBindings();
  DestroyOverlays();
  for (plat::CFont& font : m_Fonts) font.Close();
}

void CInterface3D::ReadTutorialTable(const char* bytes, size_t size) {
  CStringArray lines;
  SplitStringEx(CString(bytes, size), lines, '\n');
  for (CString& line : lines) {
    std::replace(line.begin(), line.end(), '\r', ' ');
    CStringArray words;
    SplitStringEx(line, words, ' ');
    if (words.size() < 2) continue;
    m_TutorialTable[words[0]] = std::atoi(words[1].c_str());
  }
}

CString CInterface3D::WriteTutorialTable() const {
  CString out;
  char number[16];
  for (const auto& [name, page] : m_TutorialTable) {
    std::snprintf(number, sizeof(number), " %d\n", page);
    out += name + number;
  }
  return out;
}

void CInterface3D::ShowTutorialForScreen(bool force) {
  CI3DScreen* top = GetTopScreen();
  const char* name = top ? top->GetTutorialName() : nullptr;
  if (!name) return;
  // A name seen for the first time is entered at once, so it opens by
  // itself only once.
  int32_t page = -1;
  auto [entry, inserted] = m_TutorialTable.try_emplace(name, 0);
  if (!inserted) page = entry->second;
  if (!force && !(g_GameSettings.m_ShowTutorial && page == -1)) return;
  if (m_TutorialFactory)
    if (CI3DScreen* hint = m_TutorialFactory(*this, CString(name), page, false)) PushScreen(hint, true, false);
}

void CInterface3D::ShowQueuedTutorial(bool force) {
  if (!force) {
    if (m_TutorialQueue.empty()) return;
    m_CurrentTutorial = m_TutorialQueue.front();
    m_TutorialQueue.pop_front();
    m_CurrentTutorialPage = 0;
  }
  if (m_CurrentTutorial.empty() || !(g_GameSettings.m_ShowTutorial || force)) return;
  if (m_TutorialFactory)
    if (CI3DScreen* hint = m_TutorialFactory(*this, m_CurrentTutorial, m_CurrentTutorialPage, true))
      PushScreen(hint, true, false);
}

// --- saved state ---

void CInterface3D::Save(CSave& stream) {
  for (uint8_t b : m_MissionPanelBytes) stream.Write<uint8_t>(b);
  for (int32_t v : m_MissionPanelInts) stream.Write<int32_t>(v);
  stream.Write<int32_t>(0);
  WriteCString(stream, m_CurrentTutorial);
  stream.Write<int32_t>(m_CurrentTutorialPage);
  WriteCString(stream, m_LastQuestStep);
}

int CInterface3D::Load(CSave& stream) {
  const int32_t version = stream.version;
  // Read into copies: a failed load changes nothing.
  uint8_t bytes[3];
  int32_t ints[3] = {m_MissionPanelInts[0], m_MissionPanelInts[1], m_MissionPanelInts[2]};
  CString tutorial = m_CurrentTutorial, lastStep = m_LastQuestStep;
  int32_t page = m_CurrentTutorialPage;
  for (uint8_t& b : bytes)
    if (!stream.Read(b)) return 0;
  if (!stream.Read(ints[0]) || !stream.Read(ints[1])) return 0;
  if (version >= 71 && !stream.Read(ints[2])) return 0;
  if (version >= 86) {
    int32_t pairs = 0;
    if (!stream.Read(pairs) || pairs < 0 || pairs > kMaxExtraPairs) return 0;
    // Each pair takes at least five bytes: an empty string and an int.
    if (int64_t(pairs) * 5 > int64_t(stream.GetSize()) - int64_t(stream.GetPosition())) return 0;
    for (int32_t i = 0; i < pairs; ++i) {
      CString skipped;
      int32_t value = 0;
      if (!ReadCString(stream, skipped) || !stream.Read(value)) return 0;
    }
    if (!ReadCString(stream, tutorial)) return 0;
  }
  if (version >= 93 && !stream.Read(page)) return 0;
  if (version >= 95 && !ReadCString(stream, lastStep)) return 0;
  std::copy(bytes, bytes + 3, m_MissionPanelBytes);
  std::copy(ints, ints + 3, m_MissionPanelInts);
  m_CurrentTutorial = tutorial;
  m_CurrentTutorialPage = page;
  m_LastQuestStep = lastStep;
  return 1;
}

void CInterface3D::ResetMissionPanelState() {
  std::fill(m_MissionPanelBytes, m_MissionPanelBytes + 3, 0);
  std::fill(m_MissionPanelInts, m_MissionPanelInts + 3, 0);
}

// --- events ---

void CInterface3D::OnQuestVariable(const char* name, float value) {
  if (CI3DScreen* top = GetTopScreen()) top->OnQuestVariable(name, value);
  if (!name || value != 1.0f) return;
  CStringArray parts;
  SplitString(name, parts, '.');
  if (parts.size() >= 3) m_LastQuestStep = parts[2];
}

void CInterface3D::OnUICommand(const char* command) {
  if (!command) return;
  CStringArray words;
  SplitStringEx(command, words, ' ');
  if (words.empty()) return;
  const CString verb = plat::FoldAscii(words[0]);
  CI3DScreen* top = GetTopScreen();
  if (verb == "say" || verb == "say_block") {
    if (words.size() < 2) return;
    const int32_t speaker = words.size() > 2 ? NameToKey(words[2].c_str()) : 0;
    if (top) top->OnUnitEvent(speaker, verb == "say" ? 42 : 43, words[1].c_str());
  } else if (verb == "tutorial") {
    if (words.size() >= 2) m_TutorialQueue.push_back(words[1]);
  } else if (verb == "briefing") {
    if (words.size() >= 2 && top) top->StartBriefing(words[1].c_str());
  } else if (verb == "autosave") {
    m_AutosaveRequest = 1;
  } else if (verb == "endofgame") {
    if (top) top->OnGameOver(1, nullptr, nullptr);
  }
}

void CInterface3D::ShowScreenById(int id) {
  if (id == 0) return;
  if (id < 0 || id == 6 || id > 9) {
    // The id comes from the server: an unknown one is not the client's end.
    LogChannel(kLogNet) << "Ignored screen id " << id << std::endl;
    return;
  }
  CI3DScreen* screen = m_ScreenFactory ? m_ScreenFactory(*this, id) : nullptr;
  if (!screen) {
    LogChannel(kLogNet) << "No screen for id " << id << std::endl;
    return;
  }
  SetScreen(screen);
}

void CInterface3D::ShowScreenMessage(const char* text) {
  m_pScreenMessage = new CI3DSurface(this, 0, 280, 800, 320, CI3DSurface::kColorKey | CI3DSurface::kVisible, true);
  if (m_pScreenMessage->GetDC()) {
    m_pScreenMessage->Clear();
    m_pScreenMessage->DrawText(text ? text : "", {0, 0, 800, 40}, 2, 0x00FF00, plat::kTextCenter, true);
    m_pScreenMessage->ReleaseDC();
  }
  m_pHost->PresentFrame(true, true);
  delete m_pScreenMessage;
  m_pScreenMessage = nullptr;
}

// --- forwarders ---

void CInterface3D::ConsolePrint(const char* text) {
  if (m_pConsole)
    m_pConsole->Print(text);
  else
    m_pHost->ConsolePrint(text ? text : "");
}
void CInterface3D::SetDebugInfoRect(const SI3DRect& layoutRect) { m_pHost->SetDebugInfoRect(layoutRect); }
void CInterface3D::AddChatMessage(const char* text, int32_t serial) {
  if (m_pChat) m_pChat->AddMessage(text, serial);
}
void CInterface3D::ActivateChat() {
  if (m_pChat && !m_pChat->IsActive()) m_pChat->Activate(true);
}
void CInterface3D::ClearChat() {
  if (m_pChat && !m_pChat->IsActive()) m_pChat->ClearLines();
}

void CInterface3D::CreateOverlays() {
  DestroyOverlays();
  m_pChat = new CI3DChat(this);
  m_pConsole = new CI3DConsole(this);
  m_pFader = new CI3DFader(this);
  // The console log channel shows in the console line too.
  m_PreviousConsoleSink = SetConsolePrintSink([this](const CString& text) {
    if (m_PreviousConsoleSink) m_PreviousConsoleSink(text);
    if (m_pConsole) m_pConsole->Print(text.c_str());
  });
}

void CInterface3D::DestroyOverlays() {
  if (m_pConsole) SetConsolePrintSink(std::move(m_PreviousConsoleSink));
  m_PreviousConsoleSink = nullptr;
  delete m_pChat;
  m_pChat = nullptr;
  delete m_pConsole;
  m_pConsole = nullptr;
  delete m_pFader;
  m_pFader = nullptr;
}

void CInterface3D::SetConsoleRect(const SI3DRect& layoutRect) {
  if (m_pConsole) m_pConsole->SetRect(layoutRect);
}

void CInterface3D::SetConsoleLines(int count) {
  if (m_pConsole) m_pConsole->SetMaxLines(count);
}

void CInterface3D::StartFade(int milliseconds) {
  if (m_pFader) m_pFader->Start(milliseconds);
}

bool FindInterfaceText(const char* key, CString& out) {
  CTextReader* texts = g_Interface3D ? g_Interface3D->Host().GetTexts() : nullptr;
  if (texts && texts->FindString(key, out)) return true;
  if (texts && key && *key) LogChannel(kLogAnyCategory) << "Interface text \"" << key << "\" is missing." << std::endl;
  out = key;
  return false;
}

CString FormatEventMessage(int code, const char* text) {
  const char* key = code >= 0 && code < int(std::size(kEventKeys)) ? kEventKeys[code] : "";
  CString format;
  FindInterfaceText(key, format);
  return text ? FillEventText(format, text) : format;
}

CString FillEventText(const CString& format, const char* name) {
  // The text is no printf format: only its first "%s" takes the name.
  const size_t at = format.find("%s");
  if (at == CString::npos) return format;
  return format.substr(0, at) + CleanPeerName(name ? name : "") + format.substr(at + 2);
}

int PlayInterfaceSound(const char* name, bool loop) {
  return g_Interface3D && name ? g_Interface3D->Host().PlaySound(name, loop) : -1;
}

void StopInterfaceSound(int handle) {
  if (handle != -1 && g_Interface3D) g_Interface3D->Host().StopSound(handle);
}
