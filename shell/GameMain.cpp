#include "shell/GameMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Events.h"
#include "platform/FrontRequest.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Dialogs.h"
#include "ai/AISettings.h"
#include "audio/SoundManager.h"
#include "environment/TerrainPrints.h"
#include "foundation/TextManager.h"
#include "foundation/FatalError.h"
#include "shell/CameraPart.h"
#include "shell/Console.h"
#include "shell/GameMessageBox.h"
#include "shell/GameParts.h"
#include "shell/Screenshot.h"
#include "foundation/GameSettings.h"
#include "objects/AckDatabase.h"
#include "objects/LeverDatabase.h"
#include "objects/PerkDatabase.h"
#include "objects/UnitDatabase.h"
#include "render/DXDirect3D.h"
#include "render/Texture.h"
#include "render/Visualizator.h"
#include "shell/GameTick.h"
#include "shell/GameWindow.h"
#include "shell/InputManager.h"
#include "shell/InterfacePart.h"
#include "interface/MoviePlayer.h"
#include "shell/MainLoop.h"
#include "shell/NetSession.h"
#include "shell/VisualizatorPart.h"
#include "shell/Startup.h"
#include "shell/UnattendedScript.h"
#include "shell/WorldParts.h"
#include "rules/ItemDatabase.h"
#include "rules/PartyRoster.h"
#include "rules/QuestDatabase.h"
#include "rules/SpellManager.h"
#include "world/ScenarioTable.h"
#include "world/WorldBase.h"
#include "world/GameSession.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {

// The window procedure acquires and unacquires the mouse, and the frame and
// the window procedure reach the cursor, through this part.
class CInputServices : public IShellServicesPart {
 public:
  void SetMouseAcquired(bool acquired) override {
    if (g_InputManager) g_InputManager->SetAcquired(acquired);
  }
  void SetCursorVisible(bool visible) override {
    if (g_Cursor) g_Cursor->SetVisible(visible);
  }
  void ReloadCursor() override { ::ReloadCursor(); }
  void LockCursor() override {
    if (g_Cursor) g_Cursor->Lock();
  }
  void UnlockCursor() override {
    if (g_Cursor) g_Cursor->Unlock();
  }
  void DrawCursor() override {
    if (g_Cursor) g_Cursor->Draw();
  }
  // A game in the background is silent until its window is active again.
  void PauseAllSounds() override {
    if (CSoundManager* sound = g_WorldClient.GetSound()) sound->PauseAll();
  }
  void ResumeAllSounds() override {
    if (CSoundManager* sound = g_WorldClient.GetSound()) sound->ResumeAll();
  }
};

void ReleaseInputManager() {
  if (g_InputManager) g_InputManager->ReleaseDevices();
  g_InputManager = nullptr;
}

// The first map: a map-object file named on the command line becomes a zone
// of a single-player game; otherwise the session's main menu.
int LoadStartMap() {
  const CString map = !g_StartMap.empty() ? g_StartMap : g_GameSettings.m_DefaultMapName;
  TraceStartupStep("start map");
  if (g_StartMapObjects.empty()) {
    g_GameSession.RequestMainMenu();
    g_GameSession.RunPendingAction();
    return 1;
  }
  // Naming the file that is missing, the map's or the object file's.
  if (!g_WorldServer.NewZone(map.c_str(), g_StartMapObjects.c_str(), nullptr))
    FatalError("Can't load map \"%s\".\n",
               CWorldServer::ZoneFileToBlame(map.c_str(), g_StartMapObjects.c_str()).c_str());
  g_WorldServer.SetGameKind(CWorldServer::kGameSingle);
  g_WorldClient.ConnectLocal(static_cast<CLocalNetDriver*>(g_WorldServer.m_NetDriver.Get()));
  if (CPlayerClient* player = g_WorldClient.GetPlayerClient()) player->m_UploadParty = 0;
  g_WorldServer.SetZoneMode(CWorldServer::kZoneCommandLine);
  if (!g_StartScript.empty()) {
    if (!g_WorldServer.m_WorldScript.LoadFile(g_StartScript)) {
      const SScriptError& error = g_WorldServer.m_WorldScript.GetError();
      FatalError("%s, line %i", error.message.c_str(), static_cast<int>(error.line));
    }
  }
  return 1;
}

// The client world's sound manager, when the settings' Audio is on: the
// output, the music tracks' folder and markers, the effect archive (missing:
// fatal) and the speech archive (optional), the volumes.
void OpenAudio() {
  if (!g_GameSettings.m_Audio) return;
  CSoundManager& sound = *g_WorldClient.GetSound();
  if (!sound.Open(nullptr, 1, -1, 44100, 16))
    std::fprintf(stderr, "Tessaryn: no sound output; the game plays silently.\n");
  sound.SetStreamFolder((g_WorkPath + "stream\\").c_str(), (g_ResourcesPath + "streamsn.reg").c_str());
  sound.ReleaseArchives();
  const CString effects = g_ResourcesPath + "sfx.res";
  if (!plat::FileExists(effects) || !sound.AddArchive(effects.c_str()))
    FatalError("Can't open sound archive \"%s\".\n", effects.c_str());
  const CString speech = g_CDROMPath + "res\\speech.res";
  if (plat::FileExists(speech)) sound.AddArchive(speech.c_str());
  sound.SetSfxVolume(g_GameSettings.m_AudioSFX);
  sound.SetSpeechVolume(g_GameSettings.m_AudioSpeech);
  sound.SetStreamVolume(g_GameSettings.m_AudioStreaming);
  sound.SetReverseStereo(g_GameSettings.m_ReverseStereo != 0);
}

// The movie players' view of the running game: paint and activation
// messages taken during a movie reach the window procedure, the quit flag is
// the window's, and movie sound goes through the client world's mixer.
class CShellMovieHost : public IMovieHost {
 public:
  void DispatchMessage(const plat::SMessage& message) override {
    if (g_hWnd) WndProc(g_hWnd, message.message, message.wParam, message.lParam);
  }
  void SetAppRunning(bool running) override { ::SetAppRunning(running); }
  void StopAllSounds() override {
    if (g_GameSettings.m_Audio && g_WorldClient.GetSound()) g_WorldClient.GetSound()->StopAll(1);
  }
  ISoundMixer* GetMixer() override {
    return g_GameSettings.m_Audio && g_WorldClient.GetSound() ? &g_WorldClient.GetSound()->Mixer() : nullptr;
  }
};
CShellMovieHost g_ShellMovieHost;

// The start-up movies of config\movie.ini, then the loading movie's first
// frame, shown and closed again.
void PlayStartMovies() {
  SetMovieHost(&g_ShellMovieHost);
  PlayMovieList("Start", true, true, true, true);
  g_LoadingMovieName = "Progres.bik";
  ShowLoadingProgress(0);
  CloseLoadingMovie();
}

// The rule databases from the resources folder, in their order; each loader
// ends the program with its own text when its archive or entry is missing.
void LoadRuleDatabases() {
  TraceStartupStep("perks");
  g_perkDatabase.Load(g_ResourcesPath, "database.res");
  TraceStartupStep("quests");
  LoadQuestDatabase(g_ResourcesPath.c_str());
  TraceStartupStep("units");
  g_unitDatabase.Load(g_ResourcesPath, "database.res");
  TraceStartupStep("spells");
  CSpellManager::LoadSpells(g_ResourcesPath.c_str(), "database.res");
  TraceStartupStep("items");
  LoadItemDatabase(g_ResourcesPath.c_str(), "database.res");
  TraceStartupStep("levers");
  g_leverDatabase.Load(g_ResourcesPath);
  TraceStartupStep("acknowledgement phrases");
  g_ackDatabase.Load(g_ResourcesPath);
  TraceStartupStep("ground prints");
  LoadPrintsDatabase(g_ResourcesPath.c_str());
}

// Everything after the main loop (or a failed window), in order.
void Shutdown(CClientWorldPart& clientPart) {
  TraceStartupStep("texture cache files removed");
  CTextureManager::DeleteConvertedFiles();
  CloseLoadingMovie();
  SetMovieHost(nullptr);
  TraceStartupStep("interface owner shut down");
  DestroyInterfaceOwner();
  TraceStartupStep("cursor shut down");
  DestroyGameCursor();
  TraceStartupStep("input manager released");
  ReleaseInputManager();
  TraceStartupStep("gamma reset");
  g_Visualizator->SetGamma(0.0f, 0.0f, 0.0f);
  TraceStartupStep("renderer destroyed");
  g_Visualizator->Destroy();
  SetFrameInfoSink(nullptr);
  DestroyGameWindow();
  TraceStartupStep("settings saved");
  if (!g_GameSettings.SaveToRegistry(g_ProductKeyPath))
    std::fprintf(stderr, "Tessaryn: warning: the settings were not saved: %s\n", plat::RegLastError().c_str());
  TraceStartupStep("camera cleared");
  ClearGameCamera();
  // The roster's parties and shops own items of their own managers: they go
  // before the worlds do.
  TraceStartupStep("party roster emptied");
  g_PartyRoster.Destroy();
  TraceStartupStep("worlds destroyed");
  std::printf("Tessaryn: %d server and %llu client segments run.\n", g_WorldServer.m_StepCounter,
              static_cast<unsigned long long>(clientPart.segments));
  CloseNetSession();
  SetDebugAccessWordSource(nullptr);
  g_WorldServer.Destroy();
  g_WorldClient.Destroy();
  ResetGameParts();
  DestroyVisualizator();
  TraceStartupStep("out-of-memory handler removed");
  RemoveOutOfMemoryHandler();
}

// The settings' brightness, contrast and gamma on the display.
void ApplyGamma() {
  TraceStartupStep("gamma");
  g_Visualizator->SetGamma(g_GameSettings.m_Brightness, g_GameSettings.m_Contrast, g_GameSettings.m_Gamma);
}

}  // namespace

int GameMain(int argc, char** argv) {
  // Before any file is opened: none may take a closed console stream's number.
  plat::ReopenClosedStandardStreams();
  plat::TreatHangupAsTerminate();
  // Fatal texts appear under the game window's title from here on.
  InstallGameMessageBoxes();
  // "-ticks_N": run N ticks of one game step each, then quit with 0, drawing
  // unpaced. For unattended runs.
  std::uint32_t tickLimit = 0;
  if (!ParseTickLimit(argc, argv, tickLimit)) {
    std::fprintf(stderr, "usage: tessaryn [-ticks_N (N from 1 to 4294967295)] [other options]\n");
    g_TickLimit = 0;
    return kExitUsage;
  }
  g_TickLimit = tickLimit;
  // "-script_FILE": the steps of an unattended run.
  CUnattendedScript script;
  const CString scriptPath = FindUnattendedScript(argc, argv);
  if (!scriptPath.empty()) {
    CString error;
    if (!script.Load(scriptPath, error)) {
      std::fprintf(stderr, "Tessaryn: %s\n", error.c_str());
      g_TickLimit = 0;
      return kExitUsage;
    }
  }

  // "-screenshot FILE": the last tick's frame written to FILE, then quit.
  CString screenshot;
  if (!ParseScreenshotPath(argc, argv, screenshot)) {
    std::fprintf(stderr, "usage: tessaryn [-ticks_N] [-screenshot FILE] [other options]\n");
    g_TickLimit = 0;
    return kExitUsage;
  }

  TraceStartupStep("system messages");
  LoadSystemMessages();
  TraceStartupStep("DirectX probe");
  if (GetDirectXVersion() < 0x700) {
    plat::ShowMessageBox(GetSystemMessage(0), "CRITICAL ERROR", plat::kMbOk | plat::kMbIconExclamation);
    g_TickLimit = 0;
    return kExitNotInstalled;
  }
  TraceStartupStep("class factories");
  RegisterRosterClasses();
  g_PartyRoster.Create();
  TraceStartupStep("command line");
  ParseCommandLine(SplitCommandLine(argc, argv));

  TraceStartupStep("single instance");
  plat::InstanceLock instanceLock;
  if (!ActivatePreviousInstance(instanceLock)) {
    g_TickLimit = 0;
    return -1;
  }
  // Declared after the lock, so that its pipe goes before the lock does.
  plat::FrontRequestChannel frontRequests;
  if (!frontRequests.Open(kInstanceFrontFile))
    std::fprintf(stderr, "Tessaryn: a second start cannot bring this window to the front: %s\n",
                 frontRequests.GetError().c_str());
  struct SFrontRequests {
    explicit SFrontRequests(plat::FrontRequestChannel& channel) { SetFrontRequestChannel(&channel); }
    ~SFrontRequests() { SetFrontRequestChannel(nullptr); }
  } frontRequestsInstalled(frontRequests);

  TraceStartupStep("installation");
  if (!CheckInstallation()) {
    g_TickLimit = 0;
    return kExitNotInstalled;
  }

  TraceStartupStep("start path");
  SetStartPath();
  TraceStartupStep("AI settings");
  ReadAISettings((g_StartPath + "config\\ai.reg").c_str());
  TraceStartupStep("settings loaded");
  g_GameSettings.LoadFromRegistry(g_ProductKeyPath);
  TraceStartupStep("out-of-memory handler");
  InstallOutOfMemoryHandler();

  TraceStartupStep("worlds created");
  // The renderer exists from here, empty until the window is there.
  MakeVisualizator();
  g_WorldClient.Create();
  g_WorldServer.Create();
  TraceStartupStep("camera attached");
  AttachGameCamera();

  TraceStartupStep("disk space");
  if (!CheckDiskSpace(GetDiskFreeBytes(g_GameSettings.m_WorkPath.c_str()))) {
    g_WorldServer.Destroy();
    g_WorldClient.Destroy();
    DestroyVisualizator();
    RemoveOutOfMemoryHandler();
    g_TickLimit = 0;
    return kExitNotInstalled;
  }

  TraceStartupStep("input manager");
  g_InputManager = new CInputManager;
  TraceStartupStep("work folders");
  MakeWorkFolders();

  std::printf("Tessaryn: a role-playing and tactics game of floating islands.%s\n",
              g_TickLimit ? "" : " Close the window or press Alt+F4 to quit.");
  std::fflush(stdout);

  CInterfaceOwnerPart interfacePart;
  GameParts().interfaceOwner = &interfacePart;
  CVisualizatorPart visualizatorPart;
  visualizatorPart.pacing = g_TickLimit == 0;
  GameParts().renderer = &visualizatorPart;
  CDebugInfoFrameSink frameInfo;
  SetFrameInfoSink(&frameInfo);
  InstallNetSession();
  // The debug commands unlock with the settings' access word, never with a built-in one.
  SetDebugAccessWordSource([] { return g_GameSettings.GetDebugAccessWord(); });
  CServerWorldPart serverWorldPart;
  GameParts().serverWorld = &serverWorldPart;
  CClientWorldPart clientWorldPart;
  GameParts().clientWorld = &clientWorldPart;
  CCameraPart cameraPart(g_Camera);
  GameParts().camera = &cameraPart;
  CInputServices inputServices;
  GameParts().services = &inputServices;
  // Unattended runs step by the tick, not by the wall clock: each main-loop
  // tick is one server step of game time, so a run does the same on every
  // machine, and N ticks run N steps. The clock stands one step ahead of the
  // tick count because the first tick only takes the clock.
  ResetGameTick();
  if (g_TickLimit) {
    GameParts().clock = [] { return (GetMainLoopTicks() + 1) * std::uint32_t(kNormalSegmentLength); };
    StartGameTickClockAt(0);
  }
  plat::MessageQueue().Clear();

  TraceStartupStep("window");
  bool windowMade = CreateGameWindow(g_GameSettings.m_ScreenWidth, g_GameSettings.m_ScreenHeight);
  if (!windowMade && (g_GameSettings.m_ScreenWidth != kFallbackScreenWidth ||
                      g_GameSettings.m_ScreenHeight != kFallbackScreenHeight || g_GameSettings.m_FullScreen)) {
    // A stored size no display gives must not stop every start; the next
    // save stores the fallback.
    std::fprintf(stderr, "Tessaryn: cannot open a %dx%d window; using %dx%d windowed.\n",
                 static_cast<int>(g_GameSettings.m_ScreenWidth), static_cast<int>(g_GameSettings.m_ScreenHeight),
                 kFallbackScreenWidth, kFallbackScreenHeight);
    g_GameSettings.m_ScreenWidth = kFallbackScreenWidth;
    g_GameSettings.m_ScreenHeight = kFallbackScreenHeight;
    g_GameSettings.m_FullScreen = 0;
    windowMade = CreateGameWindow(kFallbackScreenWidth, kFallbackScreenHeight);
  }
  if (!windowMade) {
    std::fprintf(stderr, "Tessaryn: no game window could be opened.\n");
    // Not 0: a start that opened no window did not succeed.
    ResetGameParts();
    ReleaseInputManager();
    CloseNetSession();
    g_WorldServer.Destroy();
    g_WorldClient.Destroy();
    SetFrameInfoSink(nullptr);
    DestroyVisualizator();
    RemoveOutOfMemoryHandler();
    g_TickLimit = 0;
    return 1;
  }
  TraceStartupStep("camera position");
  PlaceGameCamera();
  TraceStartupStep("renderer created");
  g_Visualizator->Create(g_hWnd, &g_GameSettings);
  TraceStartupStep("video memory");
  ProbeVideoMemory(g_Visualizator->GetDevice(), g_GameSettings.m_DrawingTarget);
  ApplyGamma();
  TraceStartupStep("audio");
  OpenAudio();
  TraceStartupStep("start movies");
  PlayStartMovies();
  LoadRuleDatabases();
  TraceStartupStep("mouse device");
  g_InputManager->Create(g_hWnd, nullptr);
  TraceStartupStep("client world resources");
  g_WorldClient.CreateOverlays(g_Visualizator->GetDevice());
  TraceStartupStep("cursor");
  CreateCursor(g_Visualizator->GetDevice());
  TraceStartupStep("interface owner");
  CreateInterfaceOwner(g_Visualizator->GetDevice());
  TraceStartupStep("scenario tables");
  g_ScenarioTable.Load(*g_WorldClient.GetTextManager());
  CheckScenarioTable();
  LoadStartMap();
  ApplyGamma();

  TraceStartupStep("main loop");
  // A hook set before the start (a test or benchmark running the game in its
  // process) still sees every tick, after the script's steps.
  const std::function<void(std::uint32_t)> outerHook = GetMainLoopTickHook();
  if (!script.IsEmpty() || !screenshot.empty())
    SetMainLoopTickHook([&script, &screenshot, &outerHook](std::uint32_t tick) {
      script.RunDue(tick);
      if (outerHook) outerHook(tick);
      // Without a tick limit the first frame is the one taken.
      if (!screenshot.empty() && tick == (g_TickLimit ? g_TickLimit : 1) && WriteScreenshotOrQuit(screenshot))
        RequestQuit(0);
    });
  int exitCode = RunMainLoopGuarded();
  SetMainLoopTickHook(nullptr);
  Shutdown(clientWorldPart);
  g_TickLimit = 0;
  return exitCode;
}
