// The script state in a zone save: effects by key, code blocks, declared
// scripts, globals, instances, threads, flags and areas. Saves are outside
// input: every count, id, type, slot and nesting is checked while reading.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>

#include "foundation/LogChannels.h"
#include "foundation/Save.h"
#include "script/Script.h"
#include "script/ScriptWorld.h"

namespace {

// Areas are part of the block from this save version on.
constexpr int32_t kAreasVersion = 87;
// The most entries of any one list a block may name (besides the byte check).
constexpr int32_t kMaxSavedCount = 1 << 20;
// Object and group slots take no bytes in the block; no command has more.
constexpr int32_t kMaxSavedSlots = 256;

// Converts the argument to exactly four bytes, so the layout does not shift with the type of the
// member passed in. The reader takes an int32_t back at the same place, and its least entry sizes
// count four bytes for such a field.
void WriteInt(CSave& stream, int32_t value) { stream.Write<int32_t>(value); }
void WriteFloat(CSave& stream, float value) { stream.Write<float>(value); }

}  // namespace

// ---------------------------------------------------------------------------
// Writing

void CScript::SaveVariables(CSave& stream, const SScriptVariables& v) {
  // Writes the name that belongs to slot i, or an empty text when the name list is shorter than
  // the value list. A name must follow each value either way, because the reader takes them in
  // pairs and a gap would shift all that comes after.
  auto name = [&stream](const CStringArray& names, size_t i) { stream.WriteString(i < names.size() ? names[i] : ""); };
  // The four lists go out in the order float, string, object, group, each as a count and then
  // value and name in turn. An empty set therefore still takes four counts, 16 bytes.
  WriteInt(stream, static_cast<int32_t>(v.floatValues.size()));
  for (size_t i = 0; i < v.floatValues.size(); ++i) {
    WriteFloat(stream, v.floatValues[i]);
    name(v.floatNames, i);
  }
  WriteInt(stream, static_cast<int32_t>(v.stringValues.size()));
  for (size_t i = 0; i < v.stringValues.size(); ++i) {
    stream.WriteString(v.stringValues[i]);
    name(v.stringNames, i);
  }
  WriteInt(stream, static_cast<int32_t>(v.objectValues.size()));
  for (size_t i = 0; i < v.objectValues.size(); ++i) {
    // Only the id goes out, -1 for an empty reference. The reader looks the object up again in the
    // world, so the pointer itself never reaches the save.
    v.objectValues[i].Save(stream);
    name(v.objectNames, i);
  }
  WriteInt(stream, static_cast<int32_t>(v.groupValues.size()));
  for (size_t i = 0; i < v.groupValues.size(); ++i) {
    v.groupValues[i].Save(stream);
    name(v.groupNames, i);
  }
}

// Writes a command and, through its calls, the whole tree of function calls below it. The fixed
// part is nine integers: id, five parameter counts less one for the shared reference list, and so
// on down to the loop body; with empty lists that makes 36 bytes, the least size the reader
// assumes for a command in a block.
void CScript::SaveCommand(CSave& stream, const SSCCmd& cmd) {
  WriteInt(stream, cmd.id);
  WriteInt(stream, static_cast<int32_t>(cmd.floats.size()));
  for (float value : cmd.floats) WriteFloat(stream, value);
  WriteInt(stream, static_cast<int32_t>(cmd.strings.size()));
  for (const CString& value : cmd.strings) stream.WriteString(value);
  // Object and group slots go out as bare counts. Their contents are not kept, and the reader sets
  // them all to null; the references and calls written below say which slots they fill.
  WriteInt(stream, static_cast<int32_t>(cmd.objects.size()));
  WriteInt(stream, static_cast<int32_t>(cmd.groups.size()));
  // Local references come first, then global ones. Nothing in the block marks which is which
  // except this order, and the reader walks the two lists the same way.
  for (const auto* refs : {&cmd.localRefs, &cmd.globalRefs}) {
    WriteInt(stream, static_cast<int32_t>(refs->size()));
    for (const SScriptParam& ref : *refs) {
      WriteInt(stream, ref.type);
      WriteInt(stream, ref.slot);
      WriteInt(stream, ref.index);
    }
  }
  WriteInt(stream, static_cast<int32_t>(cmd.calls.size()));
  for (const SScriptFuncParam& call : cmd.calls) {
    WriteInt(stream, call.type);
    WriteInt(stream, call.slot);
    // Recurses into the command behind the call, so each entry must own one; a null here would be
    // dereferenced.
    SaveCommand(stream, *call.call);
  }
  // A loop body is a block of its own, written with the block lists, so its id is enough here. -1
  // stands for a command without a body.
  WriteInt(stream, cmd.loopBody ? cmd.loopBody->id : -1);
}

// Used for declared scripts and for running instances alike. Sections refer to their condition and
// action blocks by id, which is why the block lists must stand earlier in the save than any
// script.
void CScript::SaveScript(CSave& stream, const SOneScript& script) {
  WriteInt(stream, script.kill);
  stream.WriteString(script.name);
  stream.WriteString(script.signature);
  WriteInt(stream, static_cast<int32_t>(script.sections.size()));
  for (const SScriptCondition& section : script.sections) {
    WriteInt(stream, section.condition ? section.condition->id : -1);
    WriteInt(stream, section.then ? section.then->id : -1);
  }
  SaveVariables(stream, script.parameters);
}

// Writes the state in the order Read takes it back. Blocks come before the scripts that name them
// by id, and instances before the threads that name their owner by position. A field added,
// dropped or moved here needs the same change in the reader, along with the least entry size
// passed to Count.
void CScript::Save(CSave& stream) {
  auto light = [&stream](const SScriptLightInfo& info) {
    WriteInt(stream, info.effect);
    WriteInt(stream, info.id);
    WriteInt(stream, info.remove);
    WriteInt(stream, info.moving);
    WriteInt(stream, info.steps);
    for (float value : info.move) WriteFloat(stream, value);
  };
  WriteInt(stream, static_cast<int32_t>(m_Lights.size()));
  for (const SScriptLightInfo& info : m_Lights) light(info);
  WriteInt(stream, static_cast<int32_t>(m_Particles.size()));
  for (const SParticleInfo& info : m_Particles) {
    // A particle source is stored as the 32 bytes of a light followed by its lifetime, 36 in all.
    light(info);
    WriteInt(stream, info.lifetime);
  }
  WriteInt(stream, static_cast<int32_t>(m_Sounds.size()));
  for (const SFXInfo& info : m_Sounds) {
    WriteInt(stream, info.effect);
    WriteInt(stream, info.id);
    stream.WriteString(info.sound);
    for (float value : info.position) WriteFloat(stream, value);
    WriteFloat(stream, info.nearDistance);
    WriteFloat(stream, info.farDistance);
    WriteInt(stream, info.random);
    WriteFloat(stream, info.scatter);
    WriteInt(stream, info.shortest);
    WriteInt(stream, info.longest);
    WriteInt(stream, info.countdown);
  }
  WriteInt(stream, static_cast<int32_t>(m_Lightnings.size()));
  for (const SLightningInfo& info : m_Lightnings) {
    WriteInt(stream, info.effect);
    WriteInt(stream, info.id);
  }
  WriteInt(stream, m_NextEffectId);
  WriteInt(stream, m_NextSoundId);
  // Two lists, told apart when read by the sign of the ids: the reader accepts only ids of 0 or
  // more in the first and only negative ids in the second.
  for (const auto* blocks : {&m_Blocks, &m_WorldBlocks}) {
    WriteInt(stream, static_cast<int32_t>(blocks->size()));
    for (const auto& block : *blocks) {
      WriteInt(stream, block->id);
      WriteInt(stream, static_cast<int32_t>(block->commands.size()));
      for (const SSCCmd& cmd : block->commands) SaveCommand(stream, cmd);
    }
  }
  WriteInt(stream, static_cast<int32_t>(m_Declared.size()));
  for (const auto& script : m_Declared) SaveScript(stream, *script);
  SaveVariables(stream, m_Globals);
  WriteInt(stream, static_cast<int32_t>(m_Instances.size()));
  for (const SOneScript& instance : m_Instances) SaveScript(stream, instance);
  WriteInt(stream, static_cast<int32_t>(m_Threads.size()));
  for (const CScriptThreadState& thread : m_Threads) {
    WriteInt(stream, thread.block ? thread.block->id : -1);
    WriteInt(stream, thread.pc);
    WriteInt(stream, thread.steps);
    WriteInt(stream, thread.sleepStart);
    // A thread points at the kill field of its instance. An address means nothing after a load, so
    // the instance's position in m_Instances is written instead, and -1 when there is no owner or
    // none of the instances matches.
    int32_t owner = -1;
    if (thread.owner) {
      int32_t index = 0;
      for (const SOneScript& instance : m_Instances) {
        if (&instance.kill == thread.owner) {
          owner = index;
          break;
        }
        ++index;
      }
    }
    WriteInt(stream, owner);
    SaveVariables(stream, thread.locals);
  }
  WriteInt(stream, m_Running);
  WriteInt(stream, m_CompileCounter);
  // For a stream below this version the block ends here. The reader tests the same constant, so
  // both sides agree on whether area bytes follow.
  if (stream.version < kAreasVersion) return;
  WriteInt(stream, static_cast<int32_t>(m_Areas.size()));
  for (const SScriptArea& area : m_Areas) {
    WriteInt(stream, area.id);
    WriteInt(stream, static_cast<int32_t>(area.elements.size()));
    for (const SScriptArea::SScriptAreaElement& element : area.elements) {
      WriteInt(stream, element.kind);
      for (float value : element.value) WriteFloat(stream, value);
    }
  }
}

// ---------------------------------------------------------------------------
// Reading

class CScript::CSaveReader {
 public:
  CSaveReader(CScript& script, CSave& stream) : m_Script(script), m_Stream(stream) {}

  // Fills the script from the stream and stops at the first fault, leaving what it has read so far
  // in place; Load then clears it. Expects a script that was just reset, since several lists are
  // appended to and not replaced.
  bool Read();
  const CString& Error() const { return m_Error; }

 private:
  // Keeps only the first message, as later ones are mostly consequences of it. Returns false so
  // that callers can write "return Fail(...)" or chain it with ||.
  bool Fail(const CString& what) {
    if (m_Error.empty()) m_Error = what;
    return false;
  }
  // Yields 0 when the position is at or past the end; a plain unsigned subtraction would wrap
  // round to a huge number and let any count through.
  uint32_t Left() {
    uint32_t size = m_Stream.GetSize(), position = m_Stream.GetPosition();
    return position < size ? size - position : 0;
  }
  // The value is stored before the stream is tested, so it may be used only when the result is
  // true. Float and String work the same way.
  bool Int(int32_t& value) {
    value = m_Stream.Read<int32_t>();
    return m_Stream.ok || Fail("the block ends early");
  }
  bool Float(float& value) {
    value = m_Stream.Read<float>();
    return m_Stream.ok || Fail("the block ends early");
  }
  bool String(CString& value) {
    m_Stream.ReadCStringInto(value);
    return m_Stream.ok || Fail("the block ends early");
  }
  // A count that the remaining bytes can hold at `size` bytes per entry.
  bool Count(int32_t& count, uint32_t size, int32_t limit, const char* what) {
    if (!Int(count)) return false;
    // Divides the remaining bytes instead of multiplying the count, which could overflow. With 100
    // bytes left and 36 per entry, 100 / 36 = 2, so a count of 3 is refused before anything is
    // allocated. A size of 0 skips the byte test and leaves only the limit.
    if (count < 0 || count > limit || (size && static_cast<uint32_t>(count) > Left() / size))
      return Fail(CString("bad count of ") + what + ": " + std::to_string(count));
    return true;
  }
  bool Effect(int32_t& key) {
    if (!Int(key)) return false;
    // An effect the world does not have is turned into -1 and reading goes on; a missing effect
    // does not spoil the save.
    if (key != -1 && !m_Script.m_World.EffectExists(key)) key = -1;
    return true;
  }
  bool Light(SScriptLightInfo& info) {
    return Effect(info.effect) && Int(info.id) && Int(info.remove) && Int(info.moving) && Int(info.steps) &&
           Float(info.move[0]) && Float(info.move[1]) && Float(info.move[2]);
  }
  // Finds a block by id: 12 is looked up among the ordinary blocks, -3 among the world script's.
  // An id that no block has gives null, just as -1 does, so callers must accept null. Works only
  // once the block lists have been read.
  SScriptThread* Block(int32_t id) {
    if (id == -1) return nullptr;
    auto& map = id < 0 ? m_WorldIds : m_Ids;
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
  }
  bool Variables(SScriptVariables& v);
  bool Command(SSCCmd& cmd, int depth);
  bool Script(SOneScript& script);
  bool Blocks(std::vector<std::unique_ptr<SScriptThread>>& blocks, std::map<int32_t, SScriptThread*>& ids,
              bool worldScript);
  bool CheckLoops();
  void NameBlocks();

  CScript& m_Script;
  CSave& m_Stream;
  CString m_Error;
  std::map<int32_t, SScriptThread*> m_Ids;
  std::map<int32_t, SScriptThread*> m_WorldIds;
  // Loop bodies are found once both block lists are read: a body may come
  // after the block that holds its loop.
  std::vector<std::pair<SSCCmd*, int32_t>> m_LoopBodies;
};

// Reads what SaveVariables wrote and appends it, so the set should be empty on entry. Values and
// names are pushed together, which keeps the two lists of a type equally long.
bool CScript::CSaveReader::Variables(SScriptVariables& v) {
  auto find = [this](int32_t id) { return m_Script.m_World.FindObject(id); };
  int32_t count;
  // The least entry is a four-byte value and one byte for an empty name, hence 5; a string
  // variable is two texts, hence 2.
  if (!Count(count, 5, kMaxSavedCount, "float variables")) return false;
  for (int32_t i = 0; i < count; ++i) {
    float value;
    CString name;
    if (!Float(value) || !String(name)) return false;
    v.floatValues.push_back(value);
    v.floatNames.push_back(name);
  }
  if (!Count(count, 2, kMaxSavedCount, "string variables")) return false;
  for (int32_t i = 0; i < count; ++i) {
    CString value, name;
    if (!String(value) || !String(name)) return false;
    v.stringValues.push_back(value);
    v.stringNames.push_back(name);
  }
  if (!Count(count, 5, kMaxSavedCount, "object variables")) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t id;
    CString name;
    if (!Int(id) || !String(name)) return false;
    v.objectValues.emplace_back();
    // The variable is kept even if its object is gone from the world; it is then simply empty, and
    // the indexes of later variables do not move.
    if (id != -1) v.objectValues.back().Assign(find(id));
    v.objectNames.push_back(name);
  }
  if (!Count(count, 5, kMaxSavedCount, "group variables")) return false;
  for (int32_t i = 0; i < count; ++i) {
    v.groupValues.emplace_back();
    CString name;
    if (!v.groupValues.back().Load(m_Stream, find)) return Fail("bad group");
    if (!String(name)) return false;
    v.groupNames.push_back(name);
  }
  return true;
}

// Reads one command with its nested calls and checks that its slots agree with its id, so that
// references and calls cannot point outside the parameter lists. The depth is 0 for a command in a
// block and grows by one per nested call; the limit keeps a crafted or broken save from exhausting
// the stack.
bool CScript::CSaveReader::Command(SSCCmd& cmd, int depth) {
  if (depth > kMaxNesting) return Fail("calls nested deeper than " + std::to_string(kMaxNesting) + " levels");
  if (!Int(cmd.id)) return false;
  int32_t count;
  if (!Count(count, 4, kMaxSavedCount, "float parameters")) return false;
  cmd.floats.resize(count);
  for (float& value : cmd.floats)
    if (!Float(value)) return false;
  if (!Count(count, 1, kMaxSavedCount, "string parameters")) return false;
  cmd.strings.resize(count);
  for (CString& value : cmd.strings)
    if (!String(value)) return false;
  // The size of 0 says these slots take no bytes, so the remaining length cannot bound them and
  // kMaxSavedSlots has to.
  if (!Count(count, 0, kMaxSavedSlots, "object slots")) return false;
  cmd.objects.assign(count, nullptr);
  if (!Count(count, 0, kMaxSavedSlots, "group slots")) return false;
  cmd.groups.assign(count, nullptr);

  // The id must be one the executor or the evaluators know, with the
  // parameter counts its signature gives.
  int counts[5] = {0, 0, 0, 0, 0};
  // Ids of commands and of functions share one table, and a function's signature comes without its
  // result letter. MoveToPoint, id 2, has "off" and needs one object and two floats;
  // DistanceUnitUnit, id 83, has "Foo" and needs two objects.
  const char* signature = ScriptTable::CommandSignature(cmd.id);
  if (!signature && ScriptTable::FunctionType(cmd.id))
    signature = ScriptTable::FunctionSignature(ScriptTable::FunctionType(cmd.id), cmd.id);
  // Tests the pointer, not the text: an empty signature belongs to a command without parameters,
  // whose four lists must then all be empty.
  if (signature) {
    for (const char* p = signature; *p; ++p) ++counts[ScriptTable::LetterType(*p)];
    if (cmd.floats.size() != static_cast<size_t>(counts[1]) || cmd.strings.size() != static_cast<size_t>(counts[2]) ||
        cmd.objects.size() != static_cast<size_t>(counts[3]) || cmd.groups.size() != static_cast<size_t>(counts[4]))
      return Fail("parameters of " + CString(ScriptTable::NameOf(cmd.id)) + " do not match its signature");
  } else if (cmd.id == kScriptIdCall) {
    // The call and assignment ids get here without a signature to compare with, so only the least
    // they need is checked: one float and one string for a call, two floats for an assignment.
    if (cmd.floats.empty() || cmd.strings.empty()) return Fail("script call without its script");
  } else if (cmd.id == kScriptIdAssign) {
    if (cmd.floats.size() < 2) return Fail("assignment without its variable");
  } else {
    return Fail("unknown command id " + std::to_string(cmd.id));
  }

  // The number of parameter slots of a type. References and calls each name a type and a slot, and
  // the slot must be below this number.
  auto slots = [&cmd](int32_t type) -> size_t {
    switch (type) {
      case kScriptFloat: return cmd.floats.size();
      case kScriptString: return cmd.strings.size();
      case kScriptObject: return cmd.objects.size();
      case kScriptGroup: return cmd.groups.size();
      default: return 0;
    }
  };
  for (auto* refs : {&cmd.localRefs, &cmd.globalRefs}) {
    if (!Count(count, 12, kMaxSavedCount, "references")) return false;
    refs->resize(count);
    for (SScriptParam& ref : *refs) {
      if (!Int(ref.type) || !Int(ref.slot) || !Int(ref.index)) return false;
      if (ref.type < kScriptFloat || ref.type > kScriptGroup) return Fail("bad reference type");
      // The sign is tested first, because a negative slot cast to size_t would become a very large
      // number. Only type and slot are judged here; the variable index is taken as read.
      if (ref.slot < 0 || static_cast<size_t>(ref.slot) >= slots(ref.type)) return Fail("bad reference slot");
    }
  }
  if (!Count(count, 12, kMaxSavedCount, "calls")) return false;
  cmd.calls.resize(count);
  for (SScriptFuncParam& call : cmd.calls) {
    if (!Int(call.type) || !Int(call.slot)) return false;
    if (call.type < kScriptFloat || call.type > kScriptGroup) return Fail("bad call type");
    if (call.slot < 0 || static_cast<size_t>(call.slot) >= slots(call.type)) return Fail("bad call slot");
    call.call = std::make_unique<SSCCmd>();
    if (!Command(*call.call, depth + 1)) return false;
  }
  int32_t body;
  if (!Int(body)) return false;
  // The address stays valid until Read resolves it: each command list gets its full size before
  // its entries are read, and nested commands live in their own allocations.
  if (body != -1) m_LoopBodies.push_back({&cmd, body});
  return true;
}

bool CScript::CSaveReader::Script(SOneScript& script) {
  int32_t count;
  if (!Int(script.kill) || !String(script.name) || !String(script.signature)) return false;
  // Only the four parameter letters may appear; an empty signature passes and means no parameters.
  if (script.signature.find_first_not_of("fsog") != CString::npos) return Fail("bad script signature");
  if (!Count(count, 8, kMaxSavedCount, "sections")) return false;
  script.sections.resize(count);
  for (SScriptCondition& section : script.sections) {
    int32_t condition, then;
    if (!Int(condition) || !Int(then)) return false;
    // A section whose block id is unknown ends up with a null block rather than failing the load.
    section.condition = Block(condition);
    section.then = Block(then);
  }
  return Variables(script.parameters);
}

bool CScript::CSaveReader::Blocks(std::vector<std::unique_ptr<SScriptThread>>& blocks,
                                  std::map<int32_t, SScriptThread*>& ids, bool worldScript) {
  int32_t count;
  if (!Count(count, 8, kMaxSavedCount, "code blocks")) return false;
  // All blocks are made before any is read, each in its own allocation, so the pointers stored in
  // the id map stay good.
  for (int32_t i = 0; i < count; ++i) blocks.push_back(std::make_unique<SScriptThread>());
  for (auto& block : blocks) {
    int32_t commands;
    if (!Int(block->id)) return false;
    // The sign of the id must fit the list it stands in, since Block picks the map by that sign
    // alone.
    if (worldScript != (block->id < 0)) return Fail("bad code block id");
    // If an id occurs twice, emplace keeps the first block, and lookups lead to that one.
    ids.emplace(block->id, block.get());
    if (!Count(commands, 36, kMaxSavedCount, "commands")) return false;
    block->commands.resize(commands);
    for (SSCCmd& cmd : block->commands)
      if (!Command(cmd, 0)) return false;
  }
  return true;
}

// Loop bodies may not hold a loop whose body leads back to them, nor nest
// deeper than the compiler allows.
bool CScript::CSaveReader::CheckLoops() {
  std::map<const SScriptThread*, int> depth;  // 0 being walked, else 1 + deepest nesting below
  // Walks depth first and remembers results, so a body shared by several loops is measured once. A
  // block without loops counts 1, one loop around it 2, and so on; up to kMaxNesting + 1 is
  // accepted, which is kMaxNesting loops inside each other.
  std::function<int(const SScriptThread*)> walk = [&](const SScriptThread* block) -> int {
    auto it = depth.find(block);
    // Meeting a block still marked 0 means its own body leads back to it. The value returned is
    // one above the accepted maximum, so a circle fails the same test as too deep a nesting.
    if (it != depth.end()) return it->second == 0 ? kMaxNesting + 2 : it->second;
    depth[block] = 0;
    int deepest = 1;
    for (const SSCCmd& cmd : block->commands) {
      if (!cmd.loopBody) continue;
      int below = walk(cmd.loopBody);
      // Leaves at once without storing a depth. That is harmless because the caller fails the
      // whole load on this value.
      if (below > kMaxNesting + 1) return below;
      deepest = std::max(deepest, below + 1);
    }
    depth[block] = deepest;
    return deepest;
  };
  for (const auto* blocks : {&m_Script.m_Blocks, &m_Script.m_WorldBlocks})
    for (const auto& block : *blocks)
      if (walk(block.get()) > kMaxNesting + 1) return Fail("loops nested too deep or in a circle");
  return true;
}

// Reports name the script whose code runs; the source and lines are not saved.
void CScript::CSaveReader::NameBlocks() {
  std::function<void(SScriptThread*, const CString&)> name = [&](SScriptThread* block, const CString& owner) {
    // The first owner to reach a block keeps it. The test also stops the walk at blocks already
    // named, for instance a body used by two loops.
    if (!block || !block->owner.empty()) return;
    block->owner = owner;
    block->source = "saved game";
    for (SSCCmd& cmd : block->commands) name(cmd.loopBody, owner);
  };
  for (const auto& block : m_Script.m_WorldBlocks) name(block.get(), "WorldScript");
  for (const auto& script : m_Script.m_Declared)
    for (const SScriptCondition& section : script->sections) {
      name(section.condition, script->name);
      name(section.then, script->name);
    }
  // Runs last on purpose: it catches only blocks that neither the world script nor a declared
  // script reached.
  for (const auto& block : m_Script.m_Blocks) name(block.get(), "unknown");
}

bool CScript::CSaveReader::Read() {
  CScript& s = m_Script;
  int32_t count;
  if (!Count(count, 32, kLightSlots, "light slots")) return false;
  s.m_Lights.assign(count, SScriptLightInfo());
  for (SScriptLightInfo& info : s.m_Lights)
    if (!Light(info)) return false;

  if (!Count(count, 36, kMaxSavedCount, "particle sources")) return false;
  s.m_Particles.resize(count);
  for (SParticleInfo& info : s.m_Particles)
    if (!Light(info) || !Int(info.lifetime)) return false;

  // 49 is twelve four-byte fields and one byte for an empty sound name.
  if (!Count(count, 49, kMaxSavedCount, "sound sources")) return false;
  s.m_Sounds.resize(count);
  for (SFXInfo& info : s.m_Sounds) {
    if (!Effect(info.effect) || !Int(info.id) || !String(info.sound) || !Float(info.position[0]) ||
        !Float(info.position[1]) || !Float(info.position[2]) || !Float(info.nearDistance) || !Float(info.farDistance) ||
        !Int(info.random) || !Float(info.scatter) || !Int(info.shortest) || !Int(info.longest) || !Int(info.countdown))
      return false;
  }

  if (!Count(count, 8, kMaxSavedCount, "lightnings")) return false;
  s.m_Lightnings.resize(count);
  for (SLightningInfo& info : s.m_Lightnings)
    if (!Effect(info.effect) || !Int(info.id)) return false;

  if (!Int(s.m_NextEffectId) || !Int(s.m_NextSoundId)) return false;
  if (!Blocks(s.m_Blocks, m_Ids, false) || !Blocks(s.m_WorldBlocks, m_WorldIds, true)) return false;
  // Both id maps are complete at this point, so a body may stand in either list and before or
  // after its loop. An unknown id leaves the loop with a null body, which CheckLoops and
  // NameBlocks skip.
  for (auto& [cmd, id] : m_LoopBodies) cmd->loopBody = Block(id);
  m_LoopBodies.clear();
  if (!CheckLoops()) return false;

  if (!Count(count, 16, kMaxSavedCount, "declared scripts")) return false;
  for (int32_t i = 0; i < count; ++i) {
    s.m_Declared.push_back(std::make_unique<SOneScript>());
    if (!Script(*s.m_Declared.back())) return false;
  }
  if (!Variables(s.m_Globals)) return false;

  if (!Count(count, 16, static_cast<int32_t>(kMaxInstances), "script instances")) return false;
  // The list gets its final size before the threads are read, because they take the address of a
  // kill field inside it.
  s.m_Instances.resize(count);
  for (SOneScript& instance : s.m_Instances)
    if (!Script(instance)) return false;

  // The least thread is five integers and an empty variable set: 20 + 16 = 36 bytes.
  if (!Count(count, 36, static_cast<int32_t>(kMaxThreads), "threads")) return false;
  s.m_Threads.resize(count);
  for (CScriptThreadState& thread : s.m_Threads) {
    int32_t block, owner;
    if (!Int(block) || !Int(thread.pc) || !Int(thread.steps) || !Int(thread.sleepStart) || !Int(owner)) return false;
    if (thread.pc < 0) return Fail("bad thread position");
    thread.block = Block(block);
    thread.owner = nullptr;
    // An owner outside the list, -1 included, leaves the thread without one instead of failing.
    if (owner >= 0 && static_cast<size_t>(owner) < s.m_Instances.size())
      thread.owner = &std::next(s.m_Instances.begin(), owner)->kill;
    if (!Variables(thread.locals)) return false;
  }
  if (!Int(s.m_Running) || !Int(s.m_CompileCounter)) return false;

  if (m_Stream.version >= kAreasVersion) {
    if (!Count(count, 8, kMaxSavedCount, "areas")) return false;
    s.m_Areas.resize(count);
    for (SScriptArea& area : s.m_Areas) {
      if (!Int(area.id) || !Count(count, 20, kMaxSavedCount, "area elements")) return false;
      area.elements.resize(count);
      for (SScriptArea::SScriptAreaElement& element : area.elements)
        if (!Int(element.kind) || !Float(element.value[0]) || !Float(element.value[1]) || !Float(element.value[2]) ||
            !Float(element.value[3]))
          return false;
    }
  }
  NameBlocks();
  return true;
}

// Replaces the whole script state and returns 1, or returns 0. A refusal inside a step leaves the
// state and the stream untouched, whereas a damaged block leaves the script empty, as the old
// state is already gone by then.
int CScript::Load(CSave& stream) {
  // Resetting now would destroy the blocks and threads the running step is still using.
  if (m_InStep) {
    Log("a load asked for inside a step is refused");
    return 0;
  }
  // The block describes the whole script: what is there goes first.
  Reset();
  CSaveReader reader(*this, stream);
  if (reader.Read()) return 1;
  // The text is copied out before the second Reset, which throws away whatever was read up to the
  // fault.
  const CString message = "damaged script state: " + reader.Error();
  Reset();
  ReportError(0, 0, "%s", message.c_str());
  LogChannel(kLogEvent) << m_Name << " script: " << message << std::endl;
  return 0;
}
