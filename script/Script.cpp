/*
 * Runs scripts in steps. RunThreads drives a step: it resumes the threads, tests the instances'
 * conditions, which may start new threads, and then moves sounds, lights and particles on. A
 * thread executes its commands until one blocks and goes on from there in the next step. Reset and
 * Restart wait for the end of a running step, since they destroy the lists it walks.
 * m_CurrentBlock and m_CurrentLine tell the log where a script stands, and two depth counters keep
 * temporaries alive while something may still point at them.
 */
#include "script/Script.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "foundation/LogChannels.h"
#include "platform/Crt.h"
#include "platform/Paths.h"
#include "script/ScriptFault.h"
#include "script/ScriptWorld.h"

CScript::CScript(IScriptWorld& world, CString name) : m_World(world), m_Name(std::move(name)) {
  m_Lights.resize(kLightSlots);
  // ReleaseTemporaries keeps one holder of each kind and calls back() on both lists, so they need
  // an element before Reset gets there.
  m_TempGroups.emplace_back();
  m_TempObjects.emplace_back();
  Reset();
}

CScript::~CScript() {
  // Effects belong to the world; the script only lets go of its objects.
  m_Threads.clear();
  m_Instances.clear();
  m_Globals.Clear();
  m_TempGroups.clear();
  m_TempObjects.clear();
}

// ---------------------------------------------------------------------------
// Reports

void CScript::Log(const char* what) const {
  std::ostream& out = LogChannel(kLogEvent);
  out << m_Name << " script: " << what;
  if (m_CurrentBlock)
    out << " (script " << m_CurrentBlock->owner << ", "
        << (m_CurrentBlock->source.empty() ? CString("text") : m_CurrentBlock->source) << ", line " << m_CurrentLine
        << ")";
  out << std::endl;
}

void CScript::LogRefused(const CString& what) const { Log(what.c_str()); }

CString CScript::FormatError() const {
  return (m_Error.source.empty() ? CString("script") : m_Error.source) + ", line " + std::to_string(m_Error.line) +
         ": " + m_Error.message;
}

// ---------------------------------------------------------------------------
// Lifecycle

void CScript::RemoveEffects() {
  // An effect of -1 means there is none to remove. The light slots are blanked in place and keep
  // their number; the other lists are emptied.
  for (SScriptLightInfo& light : m_Lights) {
    if (light.effect != -1) m_World.RemoveEffect(light.effect);
    light = SScriptLightInfo();
  }
  for (SParticleInfo& source : m_Particles)
    if (source.effect != -1) m_World.RemoveEffect(source.effect);
  m_Particles.clear();
  for (SFXInfo& source : m_Sounds)
    if (source.effect != -1) m_World.RemoveEffect(source.effect);
  m_Sounds.clear();
  for (SLightningInfo& bolt : m_Lightnings)
    if (bolt.effect != -1) m_World.RemoveEffect(bolt.effect);
  m_Lightnings.clear();
}

void CScript::EndAll() {
  m_Instances.clear();
  m_Threads.clear();
  m_LoopDepth = 0;
  ReleaseTemporaries();
}

void CScript::Reset() {
  if (m_InStep) {
    m_PendingReset = true;
    return;
  }
  m_Running = 0;
  m_CompileCounter = 0;
  m_Error.message = "Unknown error";
  m_Error.line = 0;
  // Threads point at blocks without owning them, so they end before the blocks are cleared.
  EndAll();
  m_WorldBlocks.clear();
  m_Globals.Clear();
  RemoveEffects();
  m_Lights.assign(kLightSlots, SScriptLightInfo());
  m_Areas.clear();
  m_NextEffectId = -2;
  m_NextSoundId = -2;
  m_Declared.clear();
  m_Blocks.clear();
}

// Keeps the blocks, the areas and m_Running, and queues a thread for each world block up to the
// limit; RunThreads runs them in its next step. Adding at the front reverses them: blocks A, B, C
// run as C, B, A.
void CScript::Restart() {
  if (m_InStep) {
    m_PendingRestart = true;
    return;
  }
  EndAll();
  RemoveEffects();
  m_Globals.ResetValues();
  for (const auto& block : m_WorldBlocks) {
    if (m_Threads.size() >= kMaxThreads) {
      LogRefused("thread refused: " + std::to_string(kMaxThreads) + " threads run already");
      break;
    }
    m_Threads.emplace_front();
    m_Threads.front().block = block.get();
  }
}

void CScript::DropRemovedObjects() {
  for (CScriptThreadState& thread : m_Threads) thread.locals.PurgeRemoved();
  for (SOneScript& instance : m_Instances) instance.parameters.PurgeRemoved();
  m_Globals.PurgeRemoved();
  ReleaseTemporaries();
}

CScriptObjectGroup* CScript::FindGlobalGroup(const CString& name) {
  int index = m_Globals.Find(kScriptGroup, name);
  return index < 0 ? nullptr : &m_Globals.groupValues[index];
}

CScriptObject* CScript::FindGlobalObject(const CString& name) {
  int index = m_Globals.Find(kScriptObject, name);
  return index < 0 ? nullptr : &m_Globals.objectValues[index];
}

SScriptArea& CScript::GetArea(int32_t id) {
  for (SScriptArea& area : m_Areas)
    if (area.id == id) return area;
  m_Areas.emplace_back();
  m_Areas.back().id = id;
  return m_Areas.back();
}

void CScript::DeleteArea(int32_t id) {
  std::erase_if(m_Areas, [id](const SScriptArea& area) { return area.id == id; });
}

// ---------------------------------------------------------------------------
// Temporaries: holders of object and group results. A command running, or a
// loop around it, still points at them.

CScriptObject* CScript::NewTempObject() {
  m_TempObjects.emplace_back();
  return &m_TempObjects.back();
}

CScriptObjectGroup* CScript::NewTempGroup() {
  m_TempGroups.emplace_back();
  return &m_TempGroups.back();
}

// Of three holders the two older ones are dropped and the last is emptied for reuse, so back()
// finds one next time.
void CScript::ReleaseTemporaries() {
  if (m_LoopDepth > 0 || m_CommandDepth > 0) return;
  while (m_TempGroups.size() > 1) m_TempGroups.pop_front();
  m_TempGroups.back().Clear();
  while (m_TempObjects.size() > 1) m_TempObjects.pop_front();
  m_TempObjects.back().Clear();
}

// ---------------------------------------------------------------------------
// Threads

// The executor: the thread's commands in order, each prepared, executed by
// its id and followed by the release of the temporaries, until one waits.
int CScriptThreadState::Run(CScript& script) {
  ++steps;
  // 0 means there was nothing left to run and lets the caller drop the thread. A thread that
  // finishes during this call still gives 1 and is dropped in the next step.
  if (!block || pc < 0 || pc >= static_cast<int32_t>(block->commands.size())) return 0;
  locals.PurgeRemoved();
  bool blocked = false;
  while (!blocked && pc < static_cast<int32_t>(block->commands.size())) {
    SSCCmd& cmd = block->commands[pc];
    const SScriptThread* previousBlock = script.m_CurrentBlock;
    const int32_t previousLine = script.m_CurrentLine;
    script.m_CurrentBlock = block;
    script.m_CurrentLine = cmd.line;
    {
      // Counts down in a destructor, so the depth stays right even when a command throws.
      struct SDepth {
        int32_t& depth;
        explicit SDepth(int32_t& d) : depth(d) { ++depth; }
        ~SDepth() { --depth; }
      } busy(script.m_CommandDepth);
      cmd.Prepare(script, locals);
      script.Execute(cmd, *this, blocked);
    }
    // Comes after the depth has dropped. Inside an outer command the count is still above 0 and
    // nothing is released.
    script.ReleaseTemporaries();
    script.m_CurrentBlock = previousBlock;
    script.m_CurrentLine = previousLine;
    // A blocked command keeps pc, so it is prepared and executed again in the next step.
    if (!blocked) ++pc;
  }
  return 1;
}

int CScript::RunTopLevel(CScriptThreadState& thread) {
  try {
    return thread.Run(*this);
  } catch (const SScriptFault& fault) {
    // Run did not get to restore the current block, so it is cleared here. The emptied thread
    // counts as run; its next Run finds no block, returns 0 and so has it dropped.
    Log((fault.message + "; the thread ends").c_str());
    m_CurrentBlock = nullptr;
    ReleaseTemporaries();
    thread.block = nullptr;
    thread.pc = 0;
    return 1;
  }
}

void CScript::StartThread(SScriptThread* block, SOneScript* instance) {
  if (m_Threads.size() >= kMaxThreads) {
    LogRefused("thread refused: " + std::to_string(kMaxThreads) + " threads run already");
    return;
  }
  CScriptThreadState thread;
  thread.block = block;
  thread.owner = instance ? &instance->kill : nullptr;
  if (instance) thread.locals = instance->parameters;
  if (RunTopLevel(thread) == 0) return;
  // The instance may be erased before the thread goes on, so the pointer to its kill flag serves
  // the first run only.
  thread.owner = nullptr;
  m_Threads.push_front(std::move(thread));
}

// Tests the sections in order. A section holds when none of its calls gives 0, and one without a
// condition holds as it is; the first 0 ends its test. A fault in a condition ends the instance,
// whereas a fault in the started thread is caught in RunTopLevel and ends just that thread.
void CScript::TestInstance(SOneScript& instance, bool& remove) {
  instance.parameters.PurgeRemoved();
  remove = false;
  for (const SScriptCondition& section : instance.sections) {
    bool holds = true;
    try {
      if (section.condition) {
        for (SSCCmd& call : section.condition->commands) {
          m_CurrentBlock = section.condition;
          m_CurrentLine = call.line;
          float value;
          {
            struct SDepth {
              int32_t& depth;
              explicit SDepth(int32_t& d) : depth(d) { ++depth; }
              ~SDepth() { --depth; }
            } busy(m_CommandDepth);
            value = call.CalcFunction(*this, instance.parameters);
          }
          ReleaseTemporaries();
          if (value == 0.0f) {
            holds = false;
            break;
          }
        }
      }
    } catch (const SScriptFault& fault) {
      Log((fault.message + "; the script instance ends").c_str());
      m_CurrentBlock = nullptr;
      ReleaseTemporaries();
      remove = true;
      return;
    }
    m_CurrentBlock = nullptr;
    if (holds) StartThread(section.then, &instance);
    // The started thread holds a pointer to this flag during its first run; once set, the
    // remaining sections are not tested.
    if (instance.kill) {
      remove = true;
      return;
    }
  }
}

void CScript::RunThreads() {
  if (!m_Running) return;
  if (m_InStep) {
    Log("a step asked for inside a step is ignored");
    return;
  }
  m_InStep = true;

  for (auto it = m_Threads.begin(); it != m_Threads.end();) {
    if (RunTopLevel(*it) == 0)
      it = m_Threads.erase(it);
    else
      ++it;
  }
  // Comes after the threads, so a thread started here, which StartThread has already run once, is
  // not run again in the same step.
  for (auto it = m_Instances.begin(); it != m_Instances.end();) {
    bool remove = false;
    TestInstance(*it, remove);
    if (remove)
      it = m_Instances.erase(it);
    else
      ++it;
  }
  m_Globals.PurgeRemoved();
  StepSoundSources();
  StepLights();
  StepParticles();
  ReleaseTemporaries();

  // Cleared first, or Reset and Restart would only put themselves off again. A reset wins over a
  // restart, since it drops the blocks a restart would run.
  m_InStep = false;
  if (m_PendingReset) {
    m_PendingReset = m_PendingRestart = false;
    Reset();
  } else if (m_PendingRestart) {
    m_PendingRestart = false;
    Restart();
  }
}

// ---------------------------------------------------------------------------
// Script effects

bool CScript::IsSoundName(const CString& name) const {
  if (plat::IsContainedPath(name)) return true;
  LogRefused("sound name refused: \"" + name + "\"");
  return false;
}

bool CScript::IsFileName(const CString& name) const {
  if (plat::IsContainedPath(name) && name.find_first_of("\\/") == CString::npos) return true;
  LogRefused("file name refused: \"" + name + "\"");
  return false;
}

void CScript::StepSoundSources() {
  for (SFXInfo& source : m_Sounds) {
    if (!source.random) continue;
    const int32_t before = source.countdown;
    // Stops at INT32_MIN, as one less would overflow. A countdown of 3 comes due on the third
    // step; 1 and anything below come due at once.
    source.countdown = before == INT32_MIN ? before : before - 1;
    if (before > 1) continue;
    const uint32_t r = m_World.NextRandom();
    // A longest interval below the shortest takes the shortest.
    int64_t range = static_cast<int64_t>(source.longest) - source.shortest + 1;
    // Worked out in 64 bits, since the difference can exceed int32_t. Shortest 10 and longest 14
    // give a range of 5, so the countdown is 10 plus 0 to 4.
    int64_t countdown = source.shortest;
    if (range > 0) countdown += static_cast<int64_t>(r % static_cast<uint64_t>(range));
    source.countdown = static_cast<int32_t>(std::clamp<int64_t>(countdown, INT32_MIN, INT32_MAX));
    if (source.effect != -1) {
      m_World.RemoveEffect(source.effect);
      source.effect = -1;
    }
    const uint32_t r1 = m_World.NextRandom();
    const uint32_t r2 = m_World.NextRandom();
    const float s = source.scatter;
    Vec3 at;
    at.y = source.position[1] - s + 2.0f * s * static_cast<float>(r1 / 4294967296.0);
    at.x = source.position[0] - s + 2.0f * s * static_cast<float>(r2 / 4294967296.0);
    at.z = source.position[2];
    if (IsSoundName(source.sound))
      source.effect = m_World.CreateSoundEffect(source.sound, at, source.nearDistance, source.farDistance, 1);
  }
}

void CScript::StepLights() {
  for (SScriptLightInfo& light : m_Lights) {
    if (light.effect == -1 || !light.moving) continue;
    const int32_t before = light.steps;
    light.steps = before == INT32_MIN ? before : before - 1;
    // Steps of 2 give two moves; the third call finds 0, ends the movement and, if asked to,
    // removes the light and blanks its slot.
    if (before > 0) {
      m_World.MoveEffect(light.effect, {light.move[0], light.move[1], light.move[2]});
    } else {
      light.moving = 0;
      if (light.remove) {
        m_World.RemoveEffect(light.effect);
        light = SScriptLightInfo();
      }
    }
  }
}

void CScript::StepParticles() {
  for (auto it = m_Particles.begin(); it != m_Particles.end();) {
    SParticleInfo& source = *it;
    // Read before the countdown: a lifetime of 2 lasts two steps and the source goes in the third.
    // A negative lifetime does not run out.
    const bool expired = source.lifetime == 0;
    if (source.lifetime > 0) --source.lifetime;
    bool remove = false;
    if (source.moving) {
      const int32_t before = source.steps;
      source.steps = before == INT32_MIN ? before : before - 1;
      if (before > 0) {
        if (source.effect != -1) m_World.MoveEffect(source.effect, {source.move[0], source.move[1], source.move[2]});
      } else {
        source.moving = 0;
        remove = source.remove != 0;
      }
    }
    if (remove || expired) {
      if (source.effect != -1) m_World.RemoveEffect(source.effect);
      it = m_Particles.erase(it);
    } else {
      ++it;
    }
  }
}
