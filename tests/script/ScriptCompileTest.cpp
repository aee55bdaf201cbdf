/*
 * Checks what the script compiler makes of a text: error codes with message and line, size and
 * nesting limits, the slots of compiled commands, and how names resolve when several texts go into
 * one script. A compiled WorldScript runs on the next step, so some tests step the script and read
 * what it printed. The first text keeps its plain names, later ones declare under a prefix taken
 * from the compile counter, and declarations outlive a failed compile. Files on disk and texts of
 * the kind the game builds go through the same compiler.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ScriptTestFixture.h"
#include "foundation/ScrambledBuffer.h"
#include "world/WorldBase.h"

using testing::ElementsAre;

namespace {

using ScriptCompileTest = ScriptFixture;

// Every error code with its message and line; the text's errors sit on line 3.
TEST_F(ScriptCompileTest, ErrorTable) {
  struct {
    const char* text;
    int code;
    const char* message;
    int line;
  } cases[] = {
      {"\n\nWorldScript(", 1, "Unexpected end of file", 3},
      {"\n\nWorldScript( Sleep(1", 1, "Unexpected end of file", 3},
      {"\n\nScript", 1, "Unexpected end of file", 3},
      {"\n\n/* open", 1, "End of file before '*/'", 3},
      {"\n\nWorldScript Sleep", 2, "Wrong lexeme Sleep", 3},
      {"GlobalVars( a\n\nfloat )", 2, "Wrong lexeme float", 3},
      {"\n\nSleep(1)", 3, "Unexpected 'Sleep'", 3},
      {"WorldScript(\n\nfoo )", 3, "Unexpected token 'foo'", 3},
      {"WorldScript( Sleep\n\n1 )", 4, "Expected '('", 3},
      {"WorldScript( Sleep(1\n\n2) )", 4, "Expected ','", 3},
      {"WorldScript( KillScript", 4, "Expected '('", 1},
      {"GlobalVars( a : float\n\nb : float )", 4, "Expected , or ) after variable", 3},
      {"Script S()( if\n\nx", 4, "If section, ( expected", 3},
      {"Script S()( if()\n\nx", 4, "then expected after if", 3},
      {"Script S()( if() then\n\nx", 4, "Expected ( after then", 3},
      {"WorldScript( Sleep(\n\n) )", 5, "Not enough parameters", 3},
      {"WorldScript( CreatePointLight(1, 2\n\n) )", 5, "Not enough parameters", 3},
      {"WorldScript( Sleep(1,\n\n2) )", 6, "Too much parameters", 3},
      {"WorldScript( KillScript(\n\n1) )", 6, "Too much parameters", 3},
      {"WorldScript( Sleep(\n\n\"a\") )", 7, "Parameter of type float expected", 3},
      {"WorldScript( ConsoleString(\n\n1) )", 7, "Parameter of type string expected", 3},
      {"WorldScript( HideObject(\n\nx, 1) )", 7, "Parameter of type object expected", 3},
      {"WorldScript( AddObject(\n\nGetObject(1), GetObject(1)) )", 7, "Parameter of type group expected", 3},
      {"GlobalVars( g : group ) WorldScript( For(\n\nx, g)() )", 8,
       "Only global variables are allowed to be loop counters", 3},
      {"Script S()( if(\n\nSleep(1) ) then() )", 9, "Function returning float expected", 3},
      {"Script S()( if(\n\nGetObject(1) ) then() )", 9, "Function returning float expected", 3},
      {"Script S()(\n\nx )", 10, "expected if section", 3},
      {"Script S()(\n\n)", 11, "In script S should be at least one condtion", 3},
      {"GlobalVars( a : \n\nint )", 12, "Unknown parameter type", 3},
      {"GlobalVars( a : float, a : \n\nfloat )", 13, "Duplicate variable name a", 3},
      {"WorldScript() \n\nWorldScript()", 14, "Only one WorldScript() per file allowed", 3},
      {"DeclareScript S() DeclareScript\n\nS()", 15, "Duplicate script S", 3},
      {"Script S()( if() then() ) Script\n\nS()( if() then() )", 16, "Multiple declaration of script S", 3},
  };
  for (const auto& c : cases) {
    // Declarations survive a failed compile, so a script shared between rows would let names from
    // earlier rows resolve in later ones.
    CScript fresh(world, "zone");
    EXPECT_EQ(fresh.Compile(c.text, "t"), 0) << c.text;
    EXPECT_EQ(fresh.GetError().code, c.code) << c.text;
    EXPECT_EQ(fresh.GetError().message, c.message) << c.text;
    EXPECT_EQ(fresh.GetError().line, c.line) << c.text;
  }
}

TEST_F(ScriptCompileTest, NestingAndSizeLimitsAreCompileErrors) {
  auto nested = [](int depth) {
    CString text = "WorldScript( ConsoleFloat(";
    for (int i = 0; i < depth; ++i) text += "\nNot(";
    text += "1";
    for (int i = 0; i < depth; ++i) text += ")";
    return text + ") )";
  };
  EXPECT_TRUE(script.Compile(nested(64))) << script.FormatError();
  EXPECT_FALSE(script.Compile(nested(65)));
  EXPECT_EQ(script.GetError().code, 18);
  EXPECT_EQ(script.GetError().message, "Nesting deeper than 64 levels");
  EXPECT_EQ(script.GetError().line, 66);

  CString loops = "GlobalVars( u : object, g : group ) WorldScript(";
  // The loops are left open, so reading on to the end would give code 1; code 18 shows that the
  // limit stops the compiler first.
  for (int i = 0; i < 65; ++i) loops += " For(u, g)(";
  EXPECT_FALSE(script.Compile(loops));
  EXPECT_EQ(script.GetError().code, 18);

  // A define that multiplies the text past 16 MiB.
  CString big = "#define A BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB\n";
  big += "#define B CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC\n";
  big += "#define C DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD\n";
  // The run of letters grows because defines replace inside a word. At about 64 letters per
  // define, 5000 letters become about 320,000 after the first and about 20 million after the
  // second, above the limit of 16,777,216.
  big += CString(5000, 'A');
  EXPECT_FALSE(script.Compile(big));
  EXPECT_EQ(script.GetError().code, 18);
  EXPECT_EQ(script.GetError().line, 4);
}

TEST_F(ScriptCompileTest, TextEndsAtZeroByte) {
  const char raw[] = "WorldScript( ConsoleFloat(1) )\0 garbage (";
  // The explicit length keeps the inner zero byte and what follows it; a plain conversion from the
  // array would stop at the zero and test nothing. The open bracket behind the zero would be an
  // error if it were read.
  Load(CString(raw, sizeof raw - 1));
  Step();
  EXPECT_THAT(Printed(), ElementsAre("1"));
}

TEST_F(ScriptCompileTest, CompiledSlots) {
  Load(
      "GlobalVars( n : float, s : string, u : object, g : group )\n"
      "Script S( x : float, t : string, o : object )( if( IsLess(x, 3) ) then( ConsoleFloat(x) ) )\n"
      "WorldScript( S(5, \"a b\", GetObject(7)) n = Add(n, 1) s = \"x\" u = GetObject(2) g = GroupAdd(g, g)\n"
      "  KillScript() For(u, g)( Sleep(1) ) )");
  ASSERT_EQ(script.GetDeclaredScripts().size(), 1u);
  // One letter per parameter, in order: float, string, object.
  EXPECT_EQ(script.GetDeclaredScripts()[0]->signature, "fso");
  const auto& world = script.GetWorldBlocks();
  ASSERT_EQ(world.size(), 1u);
  // World blocks have the top bit set in their id; the other blocks count up separately, as the
  // ids 1, 2 and 3 at the end show.
  EXPECT_EQ(static_cast<uint32_t>(world[0]->id), 0x80000001u);
  const std::vector<SSCCmd>& c = world[0]->commands;
  ASSERT_EQ(c.size(), 7u);

  // The call: script index and name in slot 0, arguments after.
  EXPECT_EQ(c[0].id, 8);
  // The script's index 0 takes the first slot, so the argument 5 follows it, and the name does the
  // same among the strings. Objects have no such entry, so theirs start at slot 0.
  EXPECT_THAT(c[0].floats, ElementsAre(0.0f, 5.0f));
  EXPECT_THAT(c[0].strings, ElementsAre("S", "a b"));
  ASSERT_EQ(c[0].objects.size(), 1u);
  ASSERT_EQ(c[0].calls.size(), 1u);
  // GetObject(7) has no value at compile time; it is kept as a nested call whose result belongs in
  // object slot 0.
  EXPECT_EQ(c[0].calls[0].type, kScriptObject);
  EXPECT_EQ(c[0].calls[0].slot, 0);
  EXPECT_EQ(c[0].calls[0].call->id, 78);

  // Assignments: variable in float 0, type - 1 in float 1, the value after.
  EXPECT_EQ(c[1].id, 120);
  // The third float is a placeholder for the value, which the nested Add supplies for slot 2. Add
  // in turn takes n through a global reference into its own slot 0.
  EXPECT_THAT(c[1].floats, ElementsAre(0.0f, 0.0f, 0.0f));
  ASSERT_EQ(c[1].calls.size(), 1u);
  EXPECT_EQ(c[1].calls[0].slot, 2);
  ASSERT_EQ(c[1].calls[0].call->globalRefs.size(), 1u);
  EXPECT_EQ(c[1].calls[0].call->globalRefs[0].slot, 0);
  // Variables are numbered per type, so s, u and g are index 0 like n, and the second float tells
  // them apart. The value goes into the array of its own type, which leaves two floats here.
  EXPECT_THAT(c[2].floats, ElementsAre(0.0f, 1.0f));
  EXPECT_THAT(c[2].strings, ElementsAre("x"));
  EXPECT_THAT(c[3].floats, ElementsAre(0.0f, 2.0f));
  EXPECT_EQ(c[3].objects.size(), 1u);
  EXPECT_THAT(c[4].floats, ElementsAre(0.0f, 3.0f));
  EXPECT_EQ(c[4].groups.size(), 1u);

  // An empty signature has empty arrays.
  EXPECT_EQ(c[5].id, 121);
  EXPECT_TRUE(c[5].floats.empty() && c[5].strings.empty() && c[5].objects.empty() && c[5].groups.empty());

  // The loop: variable and group as global references, the body its own block.
  EXPECT_EQ(c[6].id, 107);
  ASSERT_EQ(c[6].globalRefs.size(), 2u);
  EXPECT_EQ(c[6].globalRefs[0].type, kScriptObject);
  EXPECT_EQ(c[6].globalRefs[0].index, 0);
  EXPECT_EQ(c[6].globalRefs[1].type, kScriptGroup);
  ASSERT_NE(c[6].loopBody, nullptr);
  EXPECT_EQ(c[6].loopBody->commands.size(), 1u);
  EXPECT_EQ(c[6].line, 4);

  // The section reads its parameter as a local reference.
  const SScriptCondition& section = script.GetDeclaredScripts()[0]->sections[0];
  ASSERT_EQ(section.then->commands.size(), 1u);
  ASSERT_EQ(section.then->commands[0].localRefs.size(), 1u);
  EXPECT_EQ(section.then->commands[0].localRefs[0].type, kScriptFloat);
  EXPECT_EQ(section.condition->commands[0].id, 70);
  // Blocks are numbered in the order they are compiled: condition and then part of S, followed by
  // the loop body in the later WorldScript.
  EXPECT_EQ(section.condition->id, 1);
  EXPECT_EQ(section.then->id, 2);
  EXPECT_EQ(c[6].loopBody->id, 3);
}

TEST_F(ScriptCompileTest, ScopesOfNames) {
  // A loop body sees only globals; an assignment needs a declared global.
  EXPECT_FALSE(script.Compile(
      "GlobalVars( u : object, g : group ) Script S( x : float )( if() then( For(u, g)( Sleep(x) ) ) )"));
  // x is a parameter of S but unknown inside the body of For, so Sleep(x) fails as an argument of
  // the wrong type.
  EXPECT_EQ(script.GetError().code, 7);
  EXPECT_FALSE(
      script.Compile("GlobalVars( u : object, g : group ) Script S( x : float )( if() then( For(u, g)( x = 1 ) ) )"));
  EXPECT_EQ(script.GetError().code, 3);
  EXPECT_FALSE(script.Compile("WorldScript( y = 1 )"));
  EXPECT_EQ(script.GetError().message, "Unexpected token 'y'");
  // Keywords and names are case-insensitive, variables are not.
  EXPECT_TRUE(script.Compile("GlobalVars( Gg : group ) WORLDSCRIPT( ADDOBJECT( Gg, getobject(1) ) )"));
  EXPECT_FALSE(script.Compile("WorldScript( AddObject( gg, GetObject(1) ) )"));
}

TEST_F(ScriptCompileTest, DeclareThenFillAndCallOnlyEarlierScripts) {
  // T may call S because the declaration comes first, even though S gets its sections after T. The
  // filling Script S leaves out the parameter list; n is known from the declaration.
  Load("DeclareScript S( n : float ) Script T()( if() then( S(1) ) ) Script S( if( IsLess(n, 2) ) then() )");
  // Two, as filling S reuses its declared entry, which keeps index 0.
  ASSERT_EQ(script.GetDeclaredScripts().size(), 2u);
  EXPECT_EQ(script.GetDeclaredScripts()[0]->sections.size(), 1u);
  // A later text still finds the first text's S, so giving it sections again is refused.
  EXPECT_FALSE(script.Compile("Script S()( if() then() )"));
  EXPECT_EQ(script.GetError().code, 16);
  EXPECT_FALSE(script.Compile("Script U()( if() then( V() ) ) Script V()( if() then() )"));
  EXPECT_EQ(script.GetError().message, "Unexpected token 'V'");
}

// Later texts declare names of their own ("!<counter>!name"); references
// still find the first text's names.
TEST_F(ScriptCompileTest, ThreeTextsInOneScript) {
  Load("GlobalVars( n : float ) Script A()( if() then( ConsoleString(\"A\") ) ) WorldScript( n = 1 )");
  EXPECT_EQ(script.GetCompileCounter(), 1);
  // Both declarations get the prefix !1!, but n = 2 writes the first text's n, so !1!n stays 0.
  // The first text has no m, so m resolves to !1!m.
  Load("GlobalVars( n : float, m : float ) WorldScript( n = 2 m = 3 A() )");
  EXPECT_THAT(script.GetGlobals().floatNames, ElementsAre("n", "!1!n", "!1!m"));
  // B ends itself after one print, whereas A has no KillScript and prints again in the next step.
  Load("Script B()( if() then( ConsoleFloat(n) KillScript() ) ) WorldScript( B() )");
  EXPECT_EQ(script.GetDeclaredScripts().back()->name, "!2!B");
  EXPECT_EQ(script.GetCompileCounter(), 3);
  // The last text's thread runs first; "n" always names the first text's n.
  Step();
  // Threads run from the newest text to the oldest: the second sets n to 2, then the first sets it
  // to 1. The scripts they started run after that, the later started A before B, so B already sees
  // 1.
  EXPECT_THAT(script.GetGlobals().floatValues, ElementsAre(1.0f, 0.0f, 3.0f));
  EXPECT_THAT(Printed(), ElementsAre("A", "1"));
  // A later text's names are still reachable by their full name.
  Load("WorldScript( ConsoleFloat(!1!m) )");
  Step();
  EXPECT_THAT(Printed(), ElementsAre("3", "A"));
}

TEST_F(ScriptCompileTest, FailedCompileKeepsDeclarationsAndAdvancesCounter) {
  Load("WorldScript( ConsoleFloat(1) )");
  // The error lies in Bad, behind two complete declarations, which stay registered under !1!. The
  // counter moves on as well, and that gives the next text the new prefix !2! and room for its own
  // Su0.
  EXPECT_FALSE(script.Compile("DeclareScript Su0() GlobalVars( q : float ) Script Bad()( x )"));
  EXPECT_EQ(script.GetCompileCounter(), 2);
  EXPECT_EQ(script.GetDeclaredScripts().back()->name, "!1!Su0");
  EXPECT_EQ(script.GetGlobals().floatNames.back(), "!1!q");
  // The next text names its own Su0 without a clash.
  EXPECT_TRUE(script.Compile("DeclareScript Su0()")) << script.FormatError();
  EXPECT_EQ(script.GetDeclaredScripts().back()->name, "!2!Su0");
  EXPECT_TRUE(script.IsRunning());
}

TEST_F(ScriptCompileTest, ErrorRecordNamesItsSource) {
  EXPECT_FALSE(script.Compile("\nWorldScript( Sleep() )", "Scripts\\zone1.scr"));
  EXPECT_EQ(script.FormatError(), "Scripts\\zone1.scr, line 2: Not enough parameters");
  EXPECT_TRUE(script.Compile("WorldScript()", "console"));
  EXPECT_EQ(script.GetError().message, "No errors found");
  script.Reset();
  EXPECT_EQ(script.GetError().message, "Unknown error");
  EXPECT_EQ(script.GetError().line, 0);
}

TEST_F(ScriptCompileTest, LoadFileReadsUnderScriptsAndRefusesPaths) {
  const auto folder = std::filesystem::temp_directory_path() / ("script-files-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "Scripts");
  // The path is global to the program, so it is saved here and put back at the end. The checks
  // between use EXPECT, so a failed one does not skip the restore.
  const CString workPath = g_WorkPath;
  g_WorkPath = folder.string() + "/";
  {
    // Binary mode writes the \r\n pairs unchanged, and leaving the block closes the stream, so the
    // file is complete before LoadFile opens it.
    std::ofstream out(folder / "Scripts" / "one.scr", std::ios::binary);
    out << "WorldScript(\r\n ConsoleFloat(1)\r\n Sleep() )";
  }
  EXPECT_FALSE(script.LoadFile("one.scr"));
  EXPECT_EQ(script.FormatError(), g_WorkPath + "Scripts\\one.scr, line 3: Not enough parameters");
  EXPECT_FALSE(script.LoadFile("missing.scr"));
  EXPECT_EQ(script.GetError().code, 17);
  EXPECT_EQ(script.GetError().message, "Unable to read file \"" + g_WorkPath + "Scripts\\missing.scr\"");
  EXPECT_EQ(script.GetError().line, 0);
  for (const char* bad : {"..\\one.scr", "sub\\one.scr", "/etc/passwd", ""}) {
    EXPECT_FALSE(script.LoadFile(bad)) << bad;
    EXPECT_EQ(script.GetError().code, 17) << bad;
  }
  g_WorkPath = workPath;
  std::filesystem::remove_all(folder);
}

// The texts the game builds compile beside a zone text that declares i and
// Heroes (a zone chunk carries it scrambled).
TEST_F(ScriptCompileTest, GeneratedTextsCompile) {
  // This has to be the first text, because the later ones refer to Heroes and #OnBriefingComplete
  // by their plain names.
  const CString zone =
      "GlobalVars( i : object, Heroes : group )\n"
      "Script #OnBriefingComplete( player : float, name : string )( if() then( KillScript() ConsoleString(name) ) )\n";
  std::vector<uint8_t> chunk = CScrambledBuffer::Scramble(0x1234567u, zone);
  CString unscrambled;
  CScrambledBuffer::ReadString(chunk, unscrambled);
  ASSERT_EQ(unscrambled, zone);
  Load(unscrambled);
  world.MakeUnit(1000011214);

  char text[1024];
  const char* kHeroes =
      "WorldScript(AddObject( Heroes, GetObjectByID( \"1000011214\" ) )PlayAnimation(GetObjectByName( \"hero\" ),"
      "\"uspecial25\"))";
  const char* generated[] = {
      // Console lines "@", "#" and "$".
      "WorldScript(Sleep(1) )",
      "WorldScript( ConsoleFloat( Add(1, 2) ))",
      "WorldScript( ConsoleString( \"hello there\" ))",
      // The mechanical trap.
      "Worldscript( CreateParticleSource( 100, 12.5, 7, 0.25, 1, \"Mushroom\"))",
      // Heroes entering a zone.
      kHeroes,
      // A completed briefing.
      "WorldScript( GSSetVar( 0,\"b.elder.intro\",2 ) #OnBriefingComplete( 0, \"b.elder.intro\" ) )",
  };
  for (const char* t : generated) EXPECT_TRUE(script.Compile(t)) << t << ": " << script.FormatError();

  // %f prints six decimals, so the height arrives as 40.000000 and is expected back as 40. The
  // folder separators reach the script as single backslashes, which it takes literally and not as
  // escapes.
  std::snprintf(text, sizeof text,
                "WorldScript(CreatePointLight(1,%f,%f,%f,80,255,255,255 ) CreateFX( %f,%f,%f,60,150,"
                "\"nature\\lightning\\%i.wav\" ) CreateLightning(1,%f,%f,%f,%f,%f,%f,-7)Sleep(1) DeleteLightning(1) "
                "Sleep(1)CreateLightning(2,%f,%f,%f,%f,%f,%f,-7)Sleep(1) DeleteLightning(2) DeletePointLight(1) )",
                1.5, 2.5, 20.0, 1.0, 2.0, 40.0, 3, 1.0, 2.0, 40.0, 2.0, 3.0, 0.0, 1.0, 2.0, 40.0, 2.0, 3.0, 0.0);
  EXPECT_TRUE(script.Compile(text)) << script.FormatError();
  std::snprintf(text, sizeof text, "WorldScript(CreateFX( %f,%f,%f,60,150,\"nature\\thunder\\%i.wav\" ) )", -1.0, 2.0,
                3.0, 4);
  EXPECT_TRUE(script.Compile(text)) << script.FormatError();

  // Quest texts of every objective kind.
  for (const char* q : {"QStart(\"q1\") QObjArea(3) QObjSeeObject(\"GetObject(1)\") QObjSeeUnit(\"GetObject(1)\") "
                        "QObjKillUnit(\"GetObject(1)\") QObjKillGroup(\"Heroes\") QObjUse(\"GetObject(1)\", 2) "
                        "QObjGetItem(5) QFinish()",
                        "QStart(\"q2\") QFinish()"}) {
    EXPECT_TRUE(script.Compile(CString("WorldScript(") + q + ")")) << script.FormatError();
  }
  // The quest commands build and compile a text of their own while the thread runs, so the error
  // record after this step belongs to a quest and not to the last Compile call above.
  Step();
  EXPECT_EQ(script.GetError().message, "No errors found") << script.FormatError();
  // The later thread ran first: q1 was built last, from seven objectives.
  EXPECT_EQ(script.GetError().source, "quest q1");
  // The counter has already moved past the quest text, so the prefix of that text is the counter
  // minus 1.
  EXPECT_EQ(script.GetDeclaredScripts().back()->name, "!" + std::to_string(script.GetCompileCounter() - 1) + "!Su7");

  Step(2);
  EXPECT_TRUE(world.Called("Console b.elder.intro")) << world.Calls();
  EXPECT_TRUE(world.Called("Console 3")) << world.Calls();
  EXPECT_TRUE(world.Called("Console hello there")) << world.Calls();
  EXPECT_TRUE(world.Called("SetGameVariable 0 b.elder.intro 2 0")) << world.Calls();
  EXPECT_TRUE(world.Called("CreateSoundEffect nature\\lightning\\3.wav 1 2 40 60 150 0")) << world.Calls();
  ASSERT_NE(script.FindGlobalGroup("Heroes"), nullptr);
  EXPECT_EQ(script.FindGlobalGroup("Heroes")->Size(), 1);
}

}  // namespace
