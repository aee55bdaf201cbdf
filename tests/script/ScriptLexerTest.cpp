#include "script/ScriptLexer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <set>

#include "ScriptLogCapture.h"
#include "script/ScriptTable.h"

namespace {

// "text@line#class" for each lexeme, joined by blanks.
CString Lex(std::string_view text, SScriptError* errorOut = nullptr) {
  std::vector<SLexeme> lexemes;
  SScriptError error;
  int ok = ScriptLexer::Tokenize(text, lexemes, error);
  if (errorOut) *errorOut = error;
  CString out = ok ? "" : "!";
  for (const SLexeme& l : lexemes) {
    if (!out.empty() && out != "!") out += ' ';
    out += l.text + "@" + std::to_string(l.line) + "#" + std::to_string(ScriptLexer::ClassOf(l.text));
  }
  return out;
}

CString Pre(CString text, SScriptError* errorOut = nullptr) {
  SScriptError error;
  int ok = ScriptLexer::Preprocess(text, error);
  if (errorOut) *errorOut = error;
  return ok ? text : "!";
}

TEST(ScriptTableTest, RowsIdsAndLookups) {
  std::set<int> ids;
  int rows = 0, commands = 0, functions = 0;
  for (const SScriptTableRow* r = ScriptTable::Rows(); r->name; ++r, ++rows) {
    EXPECT_TRUE(ids.insert(r->id).second) << r->name;
    EXPECT_GE(r->id, 1);
    EXPECT_LE(r->id, 234);
    EXPECT_FALSE(r->functionSignature && r->commandSignature) << r->name;
    commands += r->commandSignature != nullptr;
    functions += r->functionSignature != nullptr;
  }
  EXPECT_EQ(rows, 227);
  EXPECT_EQ(commands, 147);
  EXPECT_EQ(functions, 69);
  for (int unused : {8, 21, 32, 120, 122, 123, 129}) EXPECT_FALSE(ids.count(unused)) << unused;

  EXPECT_STREQ(ScriptTable::NameOf(8), "Unknown command");
  EXPECT_STREQ(ScriptTable::NameOf(7), "Sleep");
  EXPECT_STREQ(ScriptTable::FunctionSignature(kScriptFloat, 70), "ff");
  EXPECT_EQ(ScriptTable::FunctionSignature(kScriptObject, 70), nullptr);
  EXPECT_STREQ(ScriptTable::FunctionSignature(kScriptGroup, 89), "gg");
  EXPECT_STREQ(ScriptTable::FunctionSignature(kScriptObject, 228), "");
  EXPECT_EQ(ScriptTable::FunctionSignature(5, 70), nullptr);
  EXPECT_EQ(ScriptTable::FunctionSignature(kScriptFloat, 7), nullptr);
  EXPECT_STREQ(ScriptTable::CommandSignature(121), "");
  EXPECT_EQ(ScriptTable::CommandSignature(70), nullptr);
  EXPECT_EQ(ScriptTable::FunctionType(165), kScriptGroup);
}

TEST(ScriptLexerTest, TokenizeCases) {
  struct {
    const char* text;
    const char* lexemes;
  } cases[] = {
      {"IF(", "IF@1#111 (@1#109"},
      {"If( if(", "If@1#111 (@1#109 if@1#111 (@1#109"},
      {"Sleep(10)", "Sleep@1#7 (@1#109 10@1#122 )@1#110"},
      {"-3.5.2", "-3.5@1#122 .2@1#122"},
      {"- --", "-@1#122 -@1#122 -@1#122"},
      {"\"a b\"", "\"a b\"@1#123"},
      {"\"a\tb\"", "\"a@1#0 b\"@1#0"},
      {"x=5", "x@1#0 =@1#114 5@1#122"},
      {"=5", "=@1#114 5@1#122"},
      {"a:b,c", "a@1#0 :@1#115 b@1#0 ,@1#113 c@1#0"},
      {"\"a(b,c)\"d", "\"a(b,c)\"@1#123 d@1#0"},
      // Prefix cutting: the longest table name wins, case-insensitively.
      {"Random1", "Random@1#95 1@1#122"},
      {"guard", "guard@1#51"},
      {"CastXY", "Cast@1#61 XY@1#0"},
      {"CastSpellUnit", "CastSpellUnit@1#169"},
      {"ifx", "if@1#111 x@1#0"},
      {"UMGuardEx UMGuardx", "UMGuardEx@1#39 UMGuard@1#38 x@1#0"},
      // Comments begin only where a token begins.
      {"a /* c */ b", "a@1#0 b@1#0"},
      {"a/*c*/ b", "a/*c*/@1#0 b@1#0"},
      {"/*x*/ y */ z", "z@1#0"},
      {"/* \"*/\" */ k", "k@1#0"},
      {"// one\nx // two", "x@2#0"},
      {"a\n\nb", "a@1#0 b@3#0"},
      {"/*\n\n*/ c", "c@3#0"},
      {"a\r\n\tb\v\fc", "a@1#0 b@2#0 c@2#0"},
      // Bytes above 127 are never white space.
      {"a\xA0"
       "b \x85",
       "a\xA0"
       "b@1#0 \x85@1#0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Lex(c.text), c.lexemes) << c.text;
}

TEST(ScriptLexerTest, LongTokensAndUnterminatedComment) {
  CString name(300, 'q');
  {
    CScriptLogCapture log;
    EXPECT_EQ(Lex("\n" + name + " z"), CString(255, 'q') + "@2#0 z@2#0");
    EXPECT_TRUE(log.Has("line 2: token cut to 255 characters")) << log.Text();
  }
  // A cut token that begins with a table name: the rest behind the lexeme
  // is scanned again from the raw token's end minus the rest.
  CString cast = "Cast" + CString(296, 'w');
  EXPECT_EQ(Lex(cast), "Cast@1#61 " + CString(251, 'w') + "@1#0");

  SScriptError error;
  EXPECT_EQ(Lex("a\n/* b\n\n", &error), "!a@1#0");
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.message, "End of file before '*/'");
  EXPECT_EQ(error.line, 2);
  EXPECT_EQ(Lex("/*x*/"), "!");
}

TEST(ScriptLexerTest, NumberValues) {
  EXPECT_EQ(ScriptLexer::NumberValue("-"), 0.0f);
  EXPECT_EQ(ScriptLexer::NumberValue("."), 0.0f);
  EXPECT_EQ(ScriptLexer::NumberValue("-."), 0.0f);
  EXPECT_EQ(ScriptLexer::NumberValue("5."), 5.0f);
  EXPECT_EQ(ScriptLexer::NumberValue(".25"), 0.25f);
  EXPECT_EQ(ScriptLexer::NumberValue("-3.5"), -3.5f);
  EXPECT_EQ(ScriptLexer::NumberValue("0.1"), 0.1f);
  // Correct rounding: halfway between two floats goes to the even one.
  EXPECT_EQ(ScriptLexer::NumberValue("16777217"), 16777216.0f);
  EXPECT_EQ(ScriptLexer::NumberValue("16777219"), 16777220.0f);
  CString huge = "1" + CString(40, '0');
  EXPECT_EQ(ScriptLexer::NumberValue(huge), FLT_MAX);
  EXPECT_EQ(ScriptLexer::NumberValue("-" + huge + ".5"), -FLT_MAX);
  EXPECT_EQ(ScriptLexer::NumberValue("0." + CString(60, '0') + "1"), 0.0f);
}

TEST(ScriptLexerTest, PreprocessDefines) {
  // Longest names first, whichever order the lines have.
  EXPECT_EQ(Pre("#define N 5\n#define NN 7\nNN N"), "\n\n7 5\n");
  EXPECT_EQ(Pre("#define NN 7\n#define N 5\nNN N"), "\n\n7 5\n");
  // Only later lines; case-sensitive substrings anywhere.
  EXPECT_EQ(Pre("N\n#define N 5\nxNy n N"), "N\n\nx5y n 5\n");
  // Only at the first column; the value is the rest of the line, as written.
  EXPECT_EQ(Pre(" #define A 1\nA"), " #define A 1\nA\n");
  EXPECT_EQ(Pre("#define\tA  two  words \nA."), "\ntwo  words .\n");
  EXPECT_EQ(Pre("#define E\nxEx"), "\nxx\n");
  // An empty name is ignored; a value holding its name is inserted once per hit.
  EXPECT_EQ(Pre("#define \nab"), "\nab\n");
  EXPECT_EQ(Pre("#define A AA\nA A"), "\nAA AA\n");
}

TEST(ScriptLexerTest, PreprocessRefusesOversizedText) {
  // Each define squares the text: 64^4 copies are far beyond the limit.
  CString text = "#define D CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC\n";
  text += "#define C BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB\n";
  text += "#define B AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n";
  text += "#define A xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\nok\nDDDDDDDDDDDDDDDD\n";
  SScriptError error;
  EXPECT_EQ(Pre(text, &error), "!");
  EXPECT_EQ(error.code, ScriptLexer::kErrorTooLarge);
  EXPECT_EQ(error.line, 6);
}

}  // namespace
