// The compiler: script texts into code blocks, declared scripts and globals.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "platform/Files.h"
#include "script/Script.h"
#include "script/ScriptWorld.h"
#include "world/WorldBase.h"

// Compiles script text in one pass over its lexemes, by recursive descent. Compile preprocesses,
// tokenizes and classes the text, then CompileText takes the top-level constructs and hands their
// contents down through LoadScript, LoadCondition and LoadCommands to LoadFunction, which checks
// arguments against a signature. They share this state, whose cursor moves past each lexeme read,
// so a callee carries on where its caller stopped. Failure is a 0 passed straight up, with the
// details in m_Error. Scripts, globals and blocks are kept in the CScript from one text to the
// next, and a name must be declared before the point that uses it.
struct CScript::SCompileState {
  std::vector<SLexeme> lexemes;
  std::vector<int32_t> classes;
  size_t next = 0;
  int depth = 0;
  SScriptThread* worldBlock = nullptr;
  CString owner;  // the script whose blocks are being compiled

  int32_t LastLine() const { return lexemes.empty() ? 0 : lexemes.back().line; }
};

namespace {

// Nesting of calls and loop bodies, counted while a level is being compiled.
class CNestingLevel {
 public:
  // Holds a reference to the shared counter, so the destructor gives the level back on error
  // returns as well as on success.
  explicit CNestingLevel(int& depth) : m_Depth(depth) { ++m_Depth; }
  ~CNestingLevel() { --m_Depth; }
  bool TooDeep() const { return m_Depth > CScript::kMaxNesting; }

 private:
  int& m_Depth;
};

// Returns 0 for an unknown word, which LoadVariables turns into error 12. The match is
// case-sensitive.
int TypeOfWord(const CString& word) {
  if (word == "float") return kScriptFloat;
  if (word == "string") return kScriptString;
  if (word == "object") return kScriptObject;
  if (word == "group") return kScriptGroup;
  return 0;
}

// Indexed by type - 1, so the order must follow the type constants from kScriptFloat to
// kScriptGroup.
const char kTypeLetters[] = "fsog";

}  // namespace

// Returns 0 so that callers can report and fail in one statement. The source is left alone, as
// Compile or LoadFile has set it already; a message over 1023 characters is cut.
int CScript::ReportError(int32_t line, int32_t code, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  m_Error.message = message;
  m_Error.code = code;
  m_Error.line = line;
  return 0;
}

// Keeps equal names from different texts apart. With the counter at 3, "Tick" becomes "!3!Tick";
// while it is 0 the name stays bare, which makes it reachable from later texts through the
// fallback lookups.
CString CScript::Prefixed(const CString& name) const {
  if (m_CompileCounter == 0) return name;
  CString prefixed = "!";
  prefixed += std::to_string(m_CompileCounter);
  prefixed += '!';
  prefixed += name;
  return prefixed;
}

// Tries the exact name first, then the part after the second '!'. So "!3!Tick" also finds a script
// stored as "Tick", which lets a later text supply the body of a bare declaration. The pointer
// survives growth of m_Declared, because the scripts are held by unique_ptr.
SOneScript* CScript::FindDeclared(const CString& name) {
  for (const auto& script : m_Declared)
    if (script->name == name) return script.get();
  if (!name.empty() && name[0] == '!') {
    size_t second = name.find('!', 1);
    if (second != CString::npos) {
      CString bare = name.substr(second + 1);
      for (const auto& script : m_Declared)
        if (script->name == bare) return script.get();
    }
  }
  return nullptr;
}

// The first match in declaration order wins, whether bare or prefixed. The index is compiled into
// the call command, so entries of m_Declared must keep their positions. On -1 matched is left as
// it was.
int CScript::FindScriptCall(const CString& lexeme, CString& matched) const {
  const CString prefixed = Prefixed(lexeme);
  for (size_t i = 0; i < m_Declared.size(); ++i) {
    if (m_Declared[i]->name == lexeme || m_Declared[i]->name == prefixed) {
      matched = m_Declared[i]->name;
      return static_cast<int>(i);
    }
  }
  return -1;
}

// A bare global takes precedence over one of the current text with the same name. The index counts
// within the given type.
int CScript::FindGlobal(int type, const CString& name) const {
  int index = m_Globals.Find(type, name);
  return index >= 0 ? index : m_Globals.Find(type, Prefixed(name));
}

// Blocks are owned by the two lists, and commands, sections and threads hold raw pointers to them,
// which stay good while the lists grow. The source is copied from m_Error, so that must be set
// before a block is made.
SScriptThread* CScript::NewBlock(bool worldScript) {
  auto& list = worldScript ? m_WorldBlocks : m_Blocks;
  list.push_back(std::make_unique<SScriptThread>());
  SScriptThread* block = list.back().get();
  // Taken after the insertion, so ids start at 1. World blocks also get the top bit, which
  // separates the two numberings: the third world block is 0x80000003, the third ordinary one 3.
  block->id = static_cast<int32_t>(list.size());
  if (worldScript) block->id = static_cast<int32_t>(static_cast<uint32_t>(block->id) | 0x80000000u);
  block->source = m_Error.source;
  return block;
}

// Moves the cursor past the lexeme it hands out, which is why callers look up its class at next -
// 1. At the end of the text the caller's pointer is not changed.
int CScript::NextLexeme(SCompileState& state, const SLexeme*& lexeme) {
  if (state.next >= state.lexemes.size()) return ReportError(state.LastLine(), 1, "Unexpected end of file");
  lexeme = &state.lexemes[state.next++];
  return 1;
}

// The lexeme is consumed even when its class is wrong; that does no harm, since the error ends the
// compilation.
int CScript::RequireLexeme(SCompileState& state, int32_t cls) {
  const SLexeme* lexeme = nullptr;
  if (!NextLexeme(state, lexeme)) return 0;
  if (state.classes[state.next - 1] != cls)
    return ReportError(lexeme->line, 2, "Wrong lexeme %s", lexeme->text.c_str());
  return 1;
}

// ---------------------------------------------------------------------------

int CScript::Compile(const CString& text, const CString& source) {
  m_Error.message = "No errors found";
  m_Error.code = 0;
  m_Error.line = 0;
  m_Error.source = source;

  // The text ends at its first zero byte.
  CString work(text.c_str());
  SCompileState state;
  int ok = Preprocess(work, m_Error) && ScriptLexer::Tokenize(work, state.lexemes, m_Error);
  if (ok) {
    // Runs parallel to lexemes: the same index gives a lexeme and its class.
    state.classes.reserve(state.lexemes.size());
    for (const SLexeme& lexeme : state.lexemes) state.classes.push_back(ScriptLexer::ClassOf(lexeme.text));
    ok = CompileText(state);
  }
  // The thread is started only once the whole text has compiled, so an error after the WorldScript
  // block keeps it from running. A refusal for lack of a free thread is logged, but the
  // compilation still counts as successful.
  if (ok && state.worldBlock) {
    if (m_Threads.size() >= kMaxThreads) {
      LogRefused("WorldScript thread of " + (source.empty() ? CString("a text") : source) +
                 " refused: " + std::to_string(kMaxThreads) + " threads run already");
    } else {
      m_Threads.emplace_front();
      m_Threads.front().block = state.worldBlock;
    }
  }
  if (ok) m_Running = 1;
  // A failed text advances the counter too, so that the next text's names
  // stay apart from what this one declared before its error.
  ++m_CompileCounter;
  return ok;
}

int CScript::LoadFile(const CString& name) {
  const CString path = g_WorkPath + "Scripts\\" + name;
  CString text;
  // Set here as well as in Compile, because a failed read returns before Compile is reached.
  m_Error.source = path;
  // The name is checked first, so a refused name never gets as far as the read.
  if (!IsFileName(name) || !plat::ReadWholeFile(path, text)) {
    ReportError(0, 17, "Unable to read file \"%s\"", path.c_str());
    return 0;
  }
  // Read as text: a CR LF line end becomes one newline.
  CString lines;
  lines.reserve(text.size());
  // Only a CR directly before an LF is dropped; a lone CR is kept. "a\r\nb\rc" becomes "a\nb\rc".
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines.push_back(text[i]);
  return Compile(lines, path);
}

// Whatever was declared before an error stays declared. A script that is to call itself, or one
// defined further down, needs a DeclareScript first, since a definition enters m_Declared only
// after its body has compiled.
int CScript::CompileText(SCompileState& state) {
  while (state.next < state.lexemes.size()) {
    const SLexeme& top = state.lexemes[state.next];
    const int32_t cls = state.classes[state.next];
    ++state.next;
    switch (cls) {
      case kScriptIdWorldScript: {
        if (!RequireLexeme(state, kScriptIdOpen)) return 0;
        if (state.worldBlock) return ReportError(top.line, 14, "Only one WorldScript() per file allowed");
        state.worldBlock = NewBlock(true);
        state.worldBlock->owner = "WorldScript";
        state.owner = "WorldScript";
        if (!LoadCommands(state, *state.worldBlock, nullptr)) return 0;
        break;
      }
      case kScriptIdScript: {
        const SLexeme* name = nullptr;
        if (!NextLexeme(state, name)) return 0;
        const CString prefixed = Prefixed(name->text);
        if (!RequireLexeme(state, kScriptIdOpen)) return 0;
        // A found script without sections was only declared so far. Its parameters come from that
        // declaration, so the parenthesis just read already opens the body; a script not declared
        // before has its parameter list there and a second parenthesis for the body.
        if (SOneScript* found = FindDeclared(prefixed)) {
          if (!found->sections.empty())
            return ReportError(name->line, 16, "Multiple declaration of script %s", found->name.c_str());
          state.owner = found->name;
          if (!LoadScript(state, *found)) return 0;
        } else {
          auto script = std::make_unique<SOneScript>();
          script->name = prefixed;
          state.owner = prefixed;
          if (!LoadVariables(state, script->parameters, &script->signature, false)) return 0;
          if (!RequireLexeme(state, kScriptIdOpen)) return 0;
          if (!LoadScript(state, *script)) return 0;
          m_Declared.push_back(std::move(script));
        }
        break;
      }
      case kScriptIdDeclareScript: {
        const SLexeme* name = nullptr;
        if (!NextLexeme(state, name)) return 0;
        if (FindDeclared(Prefixed(name->text)))
          return ReportError(name->line, 15, "Duplicate script %s", name->text.c_str());
        if (!RequireLexeme(state, kScriptIdOpen)) return 0;
        auto script = std::make_unique<SOneScript>();
        script->name = Prefixed(name->text);
        if (!LoadVariables(state, script->parameters, &script->signature, false)) return 0;
        m_Declared.push_back(std::move(script));
        break;
      }
      case kScriptIdGlobalVars: {
        if (!RequireLexeme(state, kScriptIdOpen)) return 0;
        // Collected apart from m_Globals, so an error in the middle of the list adds none of its
        // names.
        SScriptVariables declared;
        if (!LoadVariables(state, declared, nullptr, true)) return 0;
        for (int type = kScriptFloat; type <= kScriptGroup; ++type)
          for (const CString& name : declared.Names(type)) m_Globals.Add(type, name);
        break;
      }
      default: return ReportError(top.line, 3, "Unexpected '%s'", top.text.c_str());
    }
  }
  return 1;
}

// Expects the opening parenthesis to be read already and consumes the closing one; an empty list
// is fine. The signature gets one letter per variable in source order: "a : float, b : object"
// gives "fo". Duplicates are looked for within one type, so a float and a string may share a name.
int CScript::LoadVariables(SCompileState& state, SScriptVariables& target, CString* signature, bool prefix) {
  for (bool first = true;; first = false) {
    const SLexeme* lexeme = nullptr;
    if (!NextLexeme(state, lexeme)) return 0;
    if (state.classes[state.next - 1] == kScriptIdClose) return 1;
    if (!first) {
      if (state.classes[state.next - 1] != kScriptIdComma)
        return ReportError(lexeme->line, 4, "Expected , or ) after variable");
      if (!NextLexeme(state, lexeme)) return 0;
    }
    CString name = lexeme->text;
    if (!RequireLexeme(state, kScriptIdColon)) return 0;
    if (prefix) name = Prefixed(name);
    const SLexeme* typeWord = nullptr;
    if (!NextLexeme(state, typeWord)) return 0;
    const int type = TypeOfWord(typeWord->text);
    if (!type) return ReportError(typeWord->line, 12, "Unknown parameter type");
    if (target.Find(type, name) >= 0)
      return ReportError(typeWord->line, 13, "Duplicate variable name %s", name.c_str());
    target.Add(type, name);
    if (signature) signature->push_back(kTypeLetters[type - 1]);
  }
}

// Fills one command from its arguments. Each type has its own slot numbering: literals go straight
// into their slot, while variables and nested calls are recorded with the type and slot they stand
// for. kPlain and kCall read a parenthesized list; kAssign reads a single value without
// parentheses.
int CScript::LoadFunction(SCompileState& state, SSCCmd& cmd, int32_t id, const char* signature,
                          const SScriptVariables* params, ELoadMode mode) {
  cmd.id = id;
  const size_t length = std::strlen(signature);
  int counts[5] = {0, 0, 0, 0, 0};
  for (size_t i = 0; i < length; ++i) ++counts[ScriptTable::LetterType(signature[i])];
  // First free slot per type, the ones below being reserved for the caller. A script call with
  // signature "fsf" gets three floats and two strings: floats[0] and strings[0] are left for the
  // script's index and name, and the arguments land in floats[1], strings[1] and floats[2]. An
  // assignment keeps floats[0] and floats[1].
  int next[5] = {0, mode == ELoadMode::kAssign ? 2 : (mode == ELoadMode::kCall ? 1 : 0),
                 mode == ELoadMode::kCall ? 1 : 0, 0, 0};
  cmd.floats.assign(counts[kScriptFloat] + next[kScriptFloat], 0.0f);
  cmd.strings.assign(counts[kScriptString] + next[kScriptString], CString());
  cmd.objects.assign(counts[kScriptObject], nullptr);
  cmd.groups.assign(counts[kScriptGroup], nullptr);
  cmd.localRefs.clear();
  cmd.globalRefs.clear();
  cmd.calls.clear();

  if (state.next >= state.lexemes.size()) return ReportError(state.LastLine(), 4, "Expected '%s'", "(");
  for (size_t pos = 0;; ++pos) {
    const SLexeme* arg = nullptr;
    if (mode != ELoadMode::kAssign) {
      const SLexeme* lexeme = nullptr;
      if (!NextLexeme(state, lexeme)) return 0;
      if (state.classes[state.next - 1] == kScriptIdClose) {
        if (pos == length) return 1;
        return ReportError(lexeme->line, 5, "Not enough parameters");
      }
      const int32_t expected = pos == 0 ? kScriptIdOpen : kScriptIdComma;
      if (state.classes[state.next - 1] != expected)
        return ReportError(lexeme->line, 4, "Expected '%s'", pos == 0 ? "(" : ",");
      if (!NextLexeme(state, arg)) return 0;
      // An empty list closes right where the first argument would stand, so it has to be caught
      // before that lexeme is taken for one.
      if (pos == 0 && state.classes[state.next - 1] == kScriptIdClose) {
        if (length == 0) return 1;
        return ReportError(arg->line, 5, "Not enough parameters");
      }
    } else {
      if (!NextLexeme(state, arg)) return 0;
    }
    // Must come before signature[pos] is used, as pos may have reached the end of the signature.
    if (pos >= length) return ReportError(arg->line, 6, "Too much parameters");

    const char letter = signature[pos];
    const int32_t argClass = state.classes[state.next - 1];
    const int type = ScriptTable::LetterType(letter);
    if (!type) FatalError("wrong type char in CScript::LoadFunction");
    const int32_t slot = next[type]++;
    // The order of these branches settles name clashes: a script parameter hides a global of the
    // same type and name, and either one hides a function.
    if (letter == 'f' && argClass == kScriptIdNumber) {
      cmd.floats[slot] = ScriptLexer::NumberValue(arg->text);
    } else if (letter == 's' && argClass == kScriptIdString) {
      // Drops the first and last character, the quotes around the literal.
      cmd.strings[slot] = arg->text.substr(1, arg->text.size() - 2);
    } else if (letter == 'O') {
      // Script parameters are not tried for a loop counter, so a parameter's name fails here
      // unless a global object has it too.
      const int index = FindGlobal(kScriptObject, arg->text);
      if (index < 0) return ReportError(arg->line, 8, "Only global variables are allowed to be loop counters");
      cmd.globalRefs.push_back({kScriptObject, slot, index});
    } else if (int index = params ? params->Find(type, arg->text) : -1; index >= 0) {
      cmd.localRefs.push_back({type, slot, index});
    } else if (int global = FindGlobal(type, arg->text); global >= 0) {
      cmd.globalRefs.push_back({type, slot, global});
    } else if (const char* nestedSignature = ScriptTable::FunctionSignature(type, argClass)) {
      // Shares its counter with loop bodies, so calls inside loops add up against one limit. It
      // bounds the recursion below and must stay in scope until that returns.
      CNestingLevel level(state.depth);
      if (level.TooDeep())
        return ReportError(arg->line, ScriptLexer::kErrorTooLarge, "Nesting deeper than %d levels", kMaxNesting);
      auto nested = std::make_unique<SSCCmd>();
      nested->line = arg->line;
      if (!LoadFunction(state, *nested, argClass, nestedSignature, params, ELoadMode::kPlain)) return 0;
      cmd.calls.push_back({type, slot, std::move(nested)});
    } else {
      return ReportError(arg->line, 7, "Parameter of type %s expected", ScriptTable::TypeName(type));
    }
    // An assignment has exactly one value and no closing parenthesis to wait for.
    if (mode == ELoadMode::kAssign) return 1;
  }
}

// Called once LoadCommands has found the name among the globals. The value is compiled without
// script parameters, so a name in it can only be a global or a function.
int CScript::LoadAssignOperator(SCompileState& state, SSCCmd& cmd, const CString& name) {
  if (!RequireLexeme(state, kScriptIdEquals)) return 0;
  int type, index;
  // Bare before prefixed, in the same order as the test in LoadCommands, so that both settle on
  // the same variable.
  if (!m_Globals.FindVariable(name, type, index)) m_Globals.FindVariable(Prefixed(name), type, index);
  if (type < kScriptFloat || type > kScriptGroup) FatalError("Uknown variable type at CScript::LoadAssignOperator");
  const char signature[2] = {kTypeLetters[type - 1], 0};
  if (!LoadFunction(state, cmd, kScriptIdAssign, signature, nullptr, ELoadMode::kAssign)) return 0;
  // Written after LoadFunction, which resets the arrays. The type is stored counting from zero, so
  // a string target gives 1, and the assigned value itself starts at floats[2] if it is a float.
  cmd.floats[0] = static_cast<float>(index);
  cmd.floats[1] = static_cast<float>(type - 1);
  return 1;
}

// Reads up to the parenthesis that closes the block, which the caller has opened. A word is tried
// as a built-in command, then as a script, then as a global to assign to, so a built-in name hides
// the other two.
int CScript::LoadCommands(SCompileState& state, SScriptThread& block, const SScriptVariables* params) {
  block.commands.clear();
  for (;;) {
    const SLexeme* lexeme = nullptr;
    if (!NextLexeme(state, lexeme)) return 0;
    const int32_t cls = state.classes[state.next - 1];
    if (cls == kScriptIdClose) return 1;
    SSCCmd cmd;
    cmd.line = lexeme->line;
    if (const char* signature = ScriptTable::CommandSignature(cls)) {
      if (!LoadFunction(state, cmd, cls, signature, params, ELoadMode::kPlain)) return 0;
      // Loops have a second parenthesized group after their arguments, compiled into a block of
      // its own that the command points to.
      if (cls == kScriptIdFor || cls == kScriptIdForIf) {
        if (!RequireLexeme(state, kScriptIdOpen)) return 0;
        CNestingLevel level(state.depth);
        if (level.TooDeep())
          return ReportError(lexeme->line, ScriptLexer::kErrorTooLarge, "Nesting deeper than %d levels", kMaxNesting);
        SScriptThread* body = NewBlock(false);
        body->owner = state.owner;
        cmd.loopBody = body;
        // Passes no parameters, so inside a loop body the script's parameters cannot be named;
        // values reach it through globals.
        if (!LoadCommands(state, *body, nullptr)) return 0;
      }
    } else {
      CString matched;
      int type, index;
      if (int script = FindScriptCall(lexeme->text, matched); script >= 0) {
        if (!LoadFunction(state, cmd, kScriptIdCall, m_Declared[script]->signature.c_str(), params, ELoadMode::kCall))
          return 0;
        // Fills the slots that kCall mode kept free; doing it before LoadFunction would lose them,
        // as it reassigns both arrays.
        cmd.floats[0] = static_cast<float>(script);
        cmd.strings[0] = matched;
      } else if (m_Globals.FindVariable(lexeme->text, type, index) ||
                 m_Globals.FindVariable(Prefixed(lexeme->text), type, index)) {
        if (!LoadAssignOperator(state, cmd, lexeme->text)) return 0;
      } else {
        return ReportError(lexeme->line, 3, "Unexpected token '%s'", lexeme->text.c_str());
      }
    }
    block.commands.push_back(std::move(cmd));
  }
}

// Takes a run of float functions without separators, up to the closing parenthesis. An empty
// condition is accepted and gives a block without commands.
int CScript::LoadCondition(SCompileState& state, SScriptThread& block, const SScriptVariables* params) {
  block.commands.clear();
  for (;;) {
    const SLexeme* lexeme = nullptr;
    if (!NextLexeme(state, lexeme)) return 0;
    const int32_t cls = state.classes[state.next - 1];
    if (cls == kScriptIdClose) return 1;
    const char* signature = ScriptTable::FunctionSignature(kScriptFloat, cls);
    if (!signature) return ReportError(lexeme->line, 9, "Function returning float expected");
    SSCCmd cmd;
    cmd.line = lexeme->line;
    if (!LoadFunction(state, cmd, cls, signature, params, ELoadMode::kPlain)) return 0;
    block.commands.push_back(std::move(cmd));
  }
}

// Reads sections of the form "if ( ... ) then ( ... )" up to the parenthesis closing the script.
// At least one is required, and CompileText relies on that to tell a defined script from a merely
// declared one.
int CScript::LoadScript(SCompileState& state, SOneScript& script) {
  for (;;) {
    const SLexeme* lexeme = nullptr;
    if (!NextLexeme(state, lexeme)) return 0;
    int32_t cls = state.classes[state.next - 1];
    if (cls == kScriptIdClose) {
      if (!script.sections.empty()) return 1;
      return ReportError(lexeme->line, 11, "In script %s should be at least one condtion", script.name.c_str());
    }
    if (cls != kScriptIdIf) return ReportError(lexeme->line, 10, "expected if section");
    if (!NextLexeme(state, lexeme)) return 0;
    if (state.classes[state.next - 1] != kScriptIdOpen) return ReportError(lexeme->line, 4, "If section, ( expected");
    SScriptThread* condition = NewBlock(false);
    condition->owner = script.name;
    if (!LoadCondition(state, *condition, &script.parameters)) return 0;
    if (!NextLexeme(state, lexeme)) return 0;
    if (state.classes[state.next - 1] != kScriptIdThen) return ReportError(lexeme->line, 4, "then expected after if");
    if (!NextLexeme(state, lexeme)) return 0;
    if (state.classes[state.next - 1] != kScriptIdOpen) return ReportError(lexeme->line, 4, "Expected ( after then");
    SScriptThread* then = NewBlock(false);
    then->owner = script.name;
    if (!LoadCommands(state, *then, &script.parameters)) return 0;
    // Added only when both halves have compiled, so a section never lacks its condition or its
    // commands.
    script.sections.push_back({condition, then});
  }
}
