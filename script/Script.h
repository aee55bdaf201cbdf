#pragma once
// CScript: the world-script compiler and interpreter. Texts (script files,
// zone chunks, texts the game builds) compile into code blocks; a step runs
// every thread until it waits or ends, tests the sections of the running
// script instances, and moves the lights, particle sources and sound sources
// scripts made. The server world holds two: the zone script and one for
// console lines, lightning and thunder.
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "foundation/Types.h"
#include "script/ScriptLexer.h"
#include "script/ScriptObject.h"
#include "script/ScriptTable.h"

class CSave;
class CScript;
class IScriptWorld;
struct SOneScript;
struct SScriptThread;
struct SSCCmd;

// A parameter that reads a variable: of the enclosing script (local) or global.
struct SScriptParam {
  int32_t type;   // 1 float, 2 string, 3 object, 4 group
  int32_t slot;   // index in that type's parameter array
  int32_t index;  // variable index
};

// A parameter computed by a nested function call.
struct SScriptFuncParam {
  int32_t type;
  int32_t slot;
  std::unique_ptr<SSCCmd> call;
};

// One compiled command or function call. Its parameters are filled just
// before it runs: references copied from variables, nested calls evaluated
// depth first. A fault of compiled code that only a damaged save can hold
// throws SScriptFault (it ends the thread).
struct SSCCmd {
  int32_t id = 0;  // table id, 8 (script call) or 120 (assignment)
  std::vector<float> floats;
  CStringArray strings;
  // Object and group slots point at a variable's value or at a temporary.
  std::vector<CScriptObject*> objects;
  std::vector<CScriptObjectGroup*> groups;
  std::vector<SScriptParam> localRefs;
  std::vector<SScriptParam> globalRefs;
  std::vector<SScriptFuncParam> calls;
  SScriptThread* loopBody = nullptr;  // For and ForIf
  int32_t line = 0;                   // source line, for reports; not saved

  // The references from the thread's locals and the globals, then the calls.
  void Prepare(CScript& script, SScriptVariables& locals);
  void SetParameters(const std::vector<SScriptParam>& refs, SScriptVariables& variables);
  void CalcParameters(CScript& script, SScriptVariables& locals, SScriptFuncParam& call);
  float CalcFunction(CScript& script, SScriptVariables& locals);
  CMapObject* CalcObjectFunction(CScript& script, SScriptVariables& locals);
  void CalcGroupFunction(CScript& script, SScriptVariables& locals, CScriptObjectGroup& out);
  // A script call's counts against the called script's parameters.
  void CheckParameterCounts(const SOneScript& instance) const;

 private:
  float Quantify(CScript& script, SScriptVariables& locals);
};

// A code block: a condition, a then-part, a loop body or a WorldScript body.
struct SScriptThread {
  std::vector<SSCCmd> commands;
  int32_t id = 0;  // ordinary blocks 1, 2, ...; WorldScript blocks have bit 31 set
  // For reports: the declared script (or "WorldScript") and the text's source.
  CString owner;
  CString source;
};

// One if(...)then(...) section.
struct SScriptCondition {
  SScriptThread* condition = nullptr;
  SScriptThread* then = nullptr;
};

// A declared script, or a running copy of one (an instance).
struct SOneScript {
  int32_t kill = 0;
  CString name;
  CString signature;  // one of f, s, o, g per parameter
  std::vector<SScriptCondition> sections;
  SScriptVariables parameters;
};

// A running thread.
struct CScriptThreadState {
  SScriptThread* block = nullptr;
  int32_t pc = 0;
  int32_t steps = 0;         // runs so far
  int32_t sleepStart = -1;   // steps when the pending Sleep began
  int32_t* owner = nullptr;  // kill flag of the starting instance, in the first run only
  SScriptVariables locals;

  // Runs the thread until it waits or ends; 0 when its pc was already past
  // the last command.
  int Run(CScript& script);
};

struct SScriptLightInfo {
  int32_t effect = -1;  // effect key, -1 for a free slot
  int32_t id = 0;
  int32_t remove = 0;
  int32_t moving = 0;
  int32_t steps = 0;
  float move[3] = {0, 0, 0};
};

struct SParticleInfo : SScriptLightInfo {
  int32_t lifetime = -1;  // steps; negative never runs out
};

struct SFXInfo {
  int32_t effect = -1;
  int32_t id = 0;
  CString sound;
  float position[3] = {0, 0, 0};
  float nearDistance = 0, farDistance = 0;
  int32_t random = 0;  // 0 one looping sound placed at once, 1 random repeats
  float scatter = 0;
  int32_t shortest = 0, longest = 0;
  int32_t countdown = 0;
};

struct SLightningInfo {
  int32_t effect = -1;
  int32_t id = -1;
};

// One objective of the quest being built.
struct SQuestSubobj {
  int32_t kind;  // the objective command's id, 215...221
  CString text;
  float value;
};

class CScript {
 public:
  static constexpr int kLightSlots = 256;
  // Far above what content uses; one beyond is refused and logged.
  static constexpr size_t kMaxThreads = 10000;
  static constexpr size_t kMaxInstances = 10000;
  // Nested calls and loop bodies, in texts and saves (error code 18 beyond).
  static constexpr int kMaxNesting = 64;

  // `name` tells the script apart in reports ("zone", "console").
  CScript(IScriptWorld& world, CString name);
  ~CScript();
  CScript(const CScript&) = delete;
  CScript& operator=(const CScript&) = delete;

  // Compiles a text beside what is there; 1, or 0 with the error record set.
  // What a failed compile declared before its error stays. `source` names
  // the text in reports (a file, "quest <name>", "console").
  int Compile(const CString& text, const CString& source = CString());
  // Applies the text's "#define" lines in place; 0 with the error set when
  // the text grows too large.
  static int Preprocess(CString& text, SScriptError& error) { return ScriptLexer::Preprocess(text, error); }
  // Reads "Scripts\<name>" under the work path (a name without folders) and
  // compiles it.
  int LoadFile(const CString& name);
  const SScriptError& GetError() const { return m_Error; }
  // "<source>, line <n>: <message>".
  CString FormatError() const;

  // One script step.
  void RunThreads();
  // Back to the empty state.
  void Reset();
  // Ends every instance and thread, removes the script effects, resets the
  // global values and starts every WorldScript block again.
  void Restart();
  // Lets go of objects the world removed, from locals, parameters and globals.
  void DropRemovedObjects();

  // Streams of versions before 87 get no areas.
  void Save(CSave& stream);
  // Resets the script and reads a block written by Save into it; 0 with the
  // error record set (the script reset) when the block is damaged.
  int Load(CSave& stream);

  // The global group of that name (as written), or null: the world keeps its
  // heroes in "Heroes".
  CScriptObjectGroup* FindGlobalGroup(const CString& name);
  CScriptObject* FindGlobalObject(const CString& name);
  SScriptVariables& GetGlobals() { return m_Globals; }
  const SScriptVariables& GetGlobals() const { return m_Globals; }

  int IsRunning() const { return m_Running; }
  int GetCompileCounter() const { return m_CompileCounter; }
  size_t GetThreadCount() const { return m_Threads.size(); }
  size_t GetInstanceCount() const { return m_Instances.size(); }
  const std::list<CScriptThreadState>& GetThreads() const { return m_Threads; }
  const std::list<SOneScript>& GetInstances() const { return m_Instances; }
  const std::vector<std::unique_ptr<SOneScript>>& GetDeclaredScripts() const { return m_Declared; }
  const std::vector<std::unique_ptr<SScriptThread>>& GetBlocks() const { return m_Blocks; }
  const std::vector<std::unique_ptr<SScriptThread>>& GetWorldBlocks() const { return m_WorldBlocks; }
  const std::vector<SScriptLightInfo>& GetLights() const { return m_Lights; }
  const std::list<SParticleInfo>& GetParticles() const { return m_Particles; }
  const std::list<SFXInfo>& GetSounds() const { return m_Sounds; }
  const std::list<SLightningInfo>& GetLightnings() const { return m_Lightnings; }
  const std::vector<SScriptArea>& GetAreas() const { return m_Areas; }
  size_t GetTemporaryCount() const { return m_TempObjects.size() + m_TempGroups.size(); }

  // The area of that id; a new empty one when there is none.
  SScriptArea& GetArea(int32_t id);
  void DeleteArea(int32_t id);

  // The quest being built (one for the program) and its script generator.
  static CString& QuestName();
  static std::vector<SQuestSubobj>& QuestObjectives();
  void BuildQuestScript();

 private:
  enum class ELoadMode { kPlain, kAssign, kCall };
  struct SCompileState;
  class CSaveReader;

  // Compiler.
  int ReportError(int32_t line, int32_t code, const char* format, ...) __attribute__((format(printf, 4, 5)));
  CString Prefixed(const CString& name) const;
  SOneScript* FindDeclared(const CString& name);
  int FindScriptCall(const CString& lexeme, CString& matched) const;
  int FindGlobal(int type, const CString& name) const;
  SScriptThread* NewBlock(bool worldScript);
  int CompileText(SCompileState& state);
  int NextLexeme(SCompileState& state, const SLexeme*& lexeme);
  int RequireLexeme(SCompileState& state, int32_t cls);
  int LoadVariables(SCompileState& state, SScriptVariables& target, CString* signature, bool prefix);
  int LoadFunction(SCompileState& state, SSCCmd& cmd, int32_t id, const char* signature, const SScriptVariables* params,
                   ELoadMode mode);
  int LoadAssignOperator(SCompileState& state, SSCCmd& cmd, const CString& name);
  int LoadCommands(SCompileState& state, SScriptThread& block, const SScriptVariables* params);
  int LoadCondition(SCompileState& state, SScriptThread& block, const SScriptVariables* params);
  int LoadScript(SCompileState& state, SOneScript& script);

  friend struct SSCCmd;
  friend struct CScriptThreadState;

  // Interpreter.
  int RunTopLevel(CScriptThreadState& thread);
  void StartThread(SScriptThread* block, SOneScript* instance);
  void TestInstance(SOneScript& instance, bool& remove);
  void StepSoundSources();
  void StepLights();
  void StepParticles();
  void ReleaseTemporaries();
  void EndAll();
  void RemoveEffects();
  CScriptObject* NewTempObject();
  CScriptObjectGroup* NewTempGroup();
  void Log(const char* what) const;
  void LogRefused(const CString& what) const;

  // Commands.
  void Execute(SSCCmd& cmd, CScriptThreadState& thread, bool& blocked);
  void RunLoop(SSCCmd& cmd, CScriptThreadState& thread);
  void CallScript(SSCCmd& cmd);
  void Assign(SSCCmd& cmd);
  void CreatePointLight(SSCCmd& cmd);
  void MoveSource(SScriptLightInfo& source, const float* target, float steps, float remove);
  void CreateParticleSource(SSCCmd& cmd);
  void CreateSoundSource(SSCCmd& cmd, bool randomized);
  bool IsSoundName(const CString& name) const;
  bool IsFileName(const CString& name) const;

  // Save and load.
  void SaveCommand(CSave& stream, const SSCCmd& cmd);
  void SaveScript(CSave& stream, const SOneScript& script);
  void SaveVariables(CSave& stream, const SScriptVariables& variables);

  IScriptWorld& m_World;
  CString m_Name;

  std::vector<SScriptLightInfo> m_Lights;
  std::list<SParticleInfo> m_Particles;
  std::list<SFXInfo> m_Sounds;
  std::list<SLightningInfo> m_Lightnings;
  int32_t m_NextEffectId = -2;
  int32_t m_NextSoundId = -2;
  std::vector<std::unique_ptr<SScriptThread>> m_Blocks;
  std::vector<std::unique_ptr<SOneScript>> m_Declared;
  SScriptVariables m_Globals;
  std::list<SOneScript> m_Instances;
  std::list<CScriptThreadState> m_Threads;
  std::vector<std::unique_ptr<SScriptThread>> m_WorldBlocks;
  std::vector<SScriptArea> m_Areas;
  int32_t m_Running = 0;
  int32_t m_CompileCounter = 0;
  std::deque<CScriptObjectGroup> m_TempGroups;
  std::deque<CScriptObject> m_TempObjects;
  int32_t m_LoopDepth = 0;
  SScriptError m_Error;

  // Guards: a command is running (temporaries wait), a step is running (a
  // reset or restart asked for meanwhile waits for its end).
  int32_t m_CommandDepth = 0;
  bool m_InStep = false;
  bool m_PendingReset = false;
  bool m_PendingRestart = false;
  // The command being run, for reports.
  const SScriptThread* m_CurrentBlock = nullptr;
  int32_t m_CurrentLine = 0;
};
