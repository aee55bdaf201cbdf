/*
 * Builds a tree of sample game content under a root folder from description texts held in the
 * program. Run makes the folders and calls one step after another; the steps parse their
 * descriptions, fill archives in memory and write them below the root, and the first failure ends
 * the run with a message. ReadFigures and ReadPrints also leave tables in members, which
 * WriteRuleArchives packs at the end, so their order matters. AddSampleMenus stands outside the
 * builder, so that it can fill an archive of the caller's.
 */
#include "tools/SampleContent.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "foundation/Save.h"
#include "platform/Files.h"
#include "tools/AIInfoWriter.h"
#include "tools/CameraPathWriter.h"
#include "tools/FigureFiles.h"
#include "tools/MessageBase.h"
#include "tools/PrintsDbWriter.h"
#include "tools/RegText.h"
#include "tools/ResWriter.h"
#include "tools/SampleDrawing.h"
#include "tools/SampleInterfaceArt.h"
#include "tools/SampleInterfaceFigures.h"
#include "tools/SampleMapArt.h"
#include "tools/SampleDescription.h"
#include "tools/SampleRuleDatabases.h"
#include "tools/SampleTexts.h"
#include "tools/SampleZones.h"
#include "tools/SoundFiles.h"
#include "tools/TerrainWriter.h"
#include "tools/TextArchiveWriter.h"

namespace {

// MPEG-1 frames of 1152 samples at 44100 Hz: frames per second, rounded up.
constexpr int kMp3FramesPerSecond = 39;

// One builder serves one run: m_AdbTables only grows, so a second Run would offer the same table
// names again and be refused. The error and zone list pointers are borrowed and must outlive the
// builder.
class CSampleBuilder {
 public:
  CSampleBuilder(std::string root, std::string* error, const std::vector<std::string>* onlyZones)
      : m_Root(std::move(root)), m_Error(error), m_OnlyZones(onlyZones) {
    // Paths are made by plain joining, so "out" becomes "out/". An empty root stays empty, which
    // keeps the paths relative instead of starting them at "/".
    if (!m_Root.empty() && m_Root.back() != '/') m_Root += '/';
  }

  bool Run();

 private:
  // Answers false so that a step can report and leave in one statement; the message is dropped
  // when the caller gave no place for it.
  bool Fail(const std::string& why) {
    if (m_Error) *m_Error = why;
    return false;
  }
  // The text of a description file; null (and the error set) when missing.
  const char* Text(const char* name) {
    const char* text = FindSampleText(name);
    if (!text) Fail(std::string("the description has no ") + name);
    return text;
  }
  // A file of the tree, by its path under the root.
  bool Write(const std::string& path, const std::vector<uint8_t>& bytes);
  bool Write(const std::string& path, const std::string& text) {
    return Write(path, std::vector<uint8_t>(text.begin(), text.end()));
  }

  bool WriteConfig();
  bool WriteTexts();
  bool WriteKeyedFiles();
  bool ReadFigures();
  bool ReadMotion(const CDescReader& reader, const SDescLine& line, SSampleMotion& motion);
  bool WriteDrawing();
  bool WriteSounds();
  bool WriteOutro();
  bool ReadPrints();
  bool WriteCameras();
  bool WriteZones();
  bool WriteRuleArchives();

  std::string m_Root;
  std::string* m_Error;
  // Null means all zones; an empty list means none.
  const std::vector<std::string>* m_OnlyZones;
  // Filled by ReadFigures and ReadPrints for the rule archive.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> m_AdbTables;
  // Filled by ReadPrints and built into prints.db by WriteRuleArchives.
  SPrintsDb m_Prints;
};

bool CSampleBuilder::Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (!plat::WriteWholeFile(m_Root + path, bytes.data(), bytes.size()))
    return Fail("cannot write " + plat::GetLastFileError());
  return true;
}

bool CSampleBuilder::WriteConfig() {
  for (size_t i = 0; i < g_SampleTextCount; ++i) {
    const std::string name = g_SampleTexts[i].name;
    // The prefix stays in the name, so it also serves as the path below the root. A name shorter
    // than the prefix simply does not match.
    if (name.compare(0, 7, "config/") == 0 && !Write(name, std::string(g_SampleTexts[i].text))) return false;
  }
  return true;
}

// texts.res: the campaign's scenario lines, the captions and the texts;
// textsLmp.res: the network games' scenario lines.
bool CSampleBuilder::WriteTexts() {
  const char* map = Text("map.txt");
  const char* mapLmp = Text("map-LMP.txt");
  const char* texts = Text("texts.txt");
  // All three are looked up before this test, so when several are missing the error names the last
  // of them.
  if (!map || !mapLmp || !texts) return false;
  CTextArchiveWriter archive;
  archive.AddText("map.txt", map);
  CDescReader reader(texts, "texts.txt");
  SDescLine line;
  while (reader.Next(line)) {
    const std::string& word = line.fields[0];
    bool added = false;
    if (word == "caption" && line.fields.size() >= 2) {
      added = archive.AddCaption(line.fields[1], line.RestAfter(1));
    } else if (word == "text" && line.fields.size() >= 2) {
      std::string body;
      // ReadBlock moves the reader past the block, so the next turn of the loop goes on after its
      // end line.
      if (!reader.ReadBlock("end", body)) return Fail(reader.Error(line, "text without end"));
      std::vector<std::string> lines;
      // Splits at the newlines: "a\n\nb\n" gives "a", an empty line and "b". The newline at the
      // end starts no further line, and an empty body gives no lines.
      for (size_t start = 0; start < body.size();) {
        const size_t end = body.find('\n', start);
        lines.push_back(body.substr(start, end - start));
        start = end + 1;
      }
      added = archive.AddLines(line.RestAfter(0), lines);
    } else {
      return Fail(reader.Error(line, "expected caption KEY TEXT or text NAME"));
    }
    // Both kinds of line come here, so one message covers the refusals of AddCaption and AddLines.
    if (!added) return Fail(reader.Error(line, "refused (a second entry of that name, or a '#' in a caption)"));
  }
  CTextArchiveWriter lmp;
  lmp.AddText("map-LMP.txt", mapLmp);
  return Write("res/texts.res", archive.Build()) && Write("res/textsLmp.res", lmp.Build());
}

// The keyed files written from their text form: music themes, music markers
// and the menu rectangles; the server's message base.
bool CSampleBuilder::WriteKeyedFiles() {
  CRegWriter music, markers;
  // Pairs each description with the writer it fills. Nothing is written until both have been
  // parsed, and the message of ParseRegText, which names the line, gets the file name put before
  // it.
  for (auto [name, out] : {std::pair{"music.txt", &music}, {"markers.txt", &markers}}) {
    const char* text = Text(name);
    std::string why;
    if (!text) return false;
    if (!ParseRegText(text, *out, &why)) return Fail(std::string(name) + " " + why);
  }
  CResWriter menusRes;
  std::string why;
  // The messages of AddSampleMenus are worded to follow the file name, as in "menus.txt is not in
  // the description".
  if (!AddSampleMenus(menusRes, &why)) return Fail("menus.txt " + why);
  if (!Write("res/music.reg", music.Build()) || !Write("res/streamsn.reg", markers.Build()) ||
      !Write("res/menus.res", menusRes.Build()))
    return false;
  // WriteMessageBase writes the file itself and not through Write, so the root is added and the
  // file error fetched here.
  if (!WriteMessageBase(m_Root + "res/SMessBase.reg")) return Fail("cannot write " + plat::GetLastFileError());
  return true;
}

// An animation line's held pose: lift=X,Y,Z (the root beside its place) and
// turn=NODE,AXIS,DEGREES (AXIS x, y or z; several separated by ';').
bool CSampleBuilder::ReadMotion(const CDescReader& reader, const SDescLine& line, SSampleMotion& motion) {
  std::vector<float> v;
  // Without the key, motion.lift keeps the value it came with.
  if (line.HasKey("lift")) {
    if (!ParseDescFloats(line.Key("lift"), v, 3)) return Fail(reader.Error(line, "lift takes x,y,z"));
    motion.lift = {v[0], v[1], v[2]};
  }
  const std::string all = line.Key("turn");
  // "head,y,30;arm,x,-45" is cut at position 9; the second part starts at 10 and ends at the size,
  // 19, and start = 20 then ends the loop. As start may equal the size, a ';' at the end yields
  // one more, empty part, which is refused below.
  for (size_t start = 0; !all.empty() && start <= all.size();) {
    const size_t end = std::min(all.find(';', start), all.size());
    const std::string one = all.substr(start, end - start);
    start = end + 1;
    // With no first comma b takes over npos from a, so the one test of b covers both commas. That
    // test also comes before b + 1 is used.
    const size_t a = one.find(','), b = a == std::string::npos ? a : one.find(',', a + 1);
    SSampleTurn turn;
    const std::string axis = b == std::string::npos ? "" : one.substr(a + 1, b - a - 1);
    if (b == std::string::npos || (axis != "x" && axis != "y" && axis != "z") ||
        !ParseDescFloat(one.substr(b + 1), turn.degrees))
      return Fail(reader.Error(line, "turn takes NODE,x|y|z,DEGREES"));
    turn.node = one.substr(0, a);
    // The letter becomes a unit vector: "y" gives (0, 1, 0).
    turn.axis = {axis == "x" ? 1.0f : 0.0f, axis == "y" ? 1.0f : 0.0f, axis == "z" ? 1.0f : 0.0f};
    motion.turns.push_back(std::move(turn));
  }
  return true;
}

// figures.res: every figure's model (parts, skeleton, bones, animation
// tracks) and skeleton list, the sky figure; the .adb tables go to the rule
// archive.
bool CSampleBuilder::ReadFigures() {
  // Works in two passes. The first gathers figures, where node and anim lines belong to the figure
  // line above them; the second adds them to the archive once the whole text has been read without
  // error.
  const char* text = Text("figures.txt");
  if (!text) return false;
  CDescReader reader(text, "figures.txt");
  SDescLine line;
  std::vector<SSampleFigure> figures;
  while (reader.Next(line)) {
    const std::string& word = line.fields[0];
    if (word == "figure" && line.fields.size() == 2) {
      SSampleFigure figure;
      figure.name = line.fields[1];
      // Remembered in a flag because it decides twice more: anim lines are accepted only for such
      // a figure, and only such a figure gets a table.
      figure.hasAdb = line.HasKey("adb");
      if (figure.hasAdb && !ParseDescFloats(line.Key("adb"), figure.values, 3))
        return Fail(reader.Error(line, "adb takes three numbers"));
      if (line.HasKey("body")) {
        figure.body = line.Key("body");
        if (figure.body != "humanoid" && figure.body != "beast")
          return Fail(reader.Error(line, "body is humanoid or beast"));
      }
      figures.push_back(std::move(figure));
      continue;
    }
    if (figures.empty()) return Fail(reader.Error(line, "a figure line must come first"));
    // Taken anew for each line, since a push_back into figures may move the elements.
    SSampleFigure& figure = figures.back();
    // A figure with a body may not list nodes of its own; such a line falls through to the error
    // at the end of the chain.
    if (word == "node" && (line.fields.size() == 2 || line.fields.size() == 3) && figure.body.empty()) {
      SSampleNode node;
      node.name = line.fields[1];
      node.parent = line.fields.size() == 3 ? line.fields[2] : "";
      std::vector<float> v;
      if (line.HasKey("at")) {
        if (!ParseDescFloats(line.Key("at"), v, 3)) return Fail(reader.Error(line, "at takes x,y,z"));
        node.at = {v[0], v[1], v[2]};
      }
      if (line.HasKey("material") && !ParseDescInt(line.Key("material"), node.material))
        return Fail(reader.Error(line, "bad material"));
      // The range is tested only after the number has been parsed, as the || stops at the first
      // failure.
      if (line.HasKey("surface") &&
          (!ParseDescInt(line.Key("surface"), node.surface) || node.surface < 1 || node.surface > 2))
        return Fail(reader.Error(line, "surface is 1 or 2"));
      if (line.HasKey("uv")) {
        if (!ParseDescFloats(line.Key("uv"), v, 4)) return Fail(reader.Error(line, "uv takes u0,v0,u1,v1"));
        node.uv = {v[0], v[1], v[2], v[3]};
      }
      // The shapes follow the order of this table, not of the line: boxes come first, then
      // cylinders, then cones.
      const std::pair<const char*, SSampleShape::EKind> kinds[] = {
          {"box", SSampleShape::kBox}, {"cylinder", SSampleShape::kCylinder}, {"cone", SSampleShape::kCone}};
      for (const auto& [key, kind] : kinds) {
        if (!line.HasKey(key)) continue;
        // Several shapes of a kind are separated by ';'.
        const std::string all = line.Key(key);
        for (size_t start = 0; start <= all.size();) {
          const size_t end = std::min(all.find(';', start), all.size());
          // A box takes six numbers, the others three. The copy below fills only that many places
          // of shape.v.
          const size_t count = kind == SSampleShape::kBox ? 6 : 3;
          SSampleShape shape;
          shape.kind = kind;
          if (!ParseDescFloats(all.substr(start, end - start), v, count))
            return Fail(reader.Error(line, std::string(key) + (count == 6 ? " takes six numbers" : " takes three")));
          std::copy(v.begin(), v.end(), shape.v);
          node.shapes.push_back(shape);
          start = end + 1;
        }
      }
      figure.nodes.push_back(std::move(node));
    } else if (word == "anim" && line.fields.size() == 2 && figure.hasAdb) {
      // Defaults in the order of the keys below: an animation line without chance gets 100. The
      // duration starts at 0, which is refused further down, so it has to be given.
      int32_t v[7] = {0, 0, 0, 0, 0, 100, 0};
      const char* keys[7] = {"kind", "index", "class", "group", "bits", "chance", "duration"};
      for (int i = 0; i < 7; ++i)
        if (line.HasKey(keys[i]) && !ParseDescInt(line.Key(keys[i]), v[i]))
          return Fail(reader.Error(line, std::string("bad ") + keys[i]));
      // The first five numbers are packed into the flags and the sixth is the chance. The duration
      // is left out here on purpose; see below.
      SAdbRecordDesc record{line.fields[1],
                            AdbFlags(uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2]), uint32_t(v[3]), uint32_t(v[4])),
                            v[5]};
      if (v[6] <= 0) return Fail(reader.Error(line, "an animation needs duration=N above 0"));
      // The record's own animation data stays 0 (none) unless steps are
      // given: the units' strikes read it, and the road's fight is timed
      // without it. The length goes to the tracks. A walk with steps keeps
      // its length in the record too, so that its clock runs through them
      // (a looping walk's length does not time the server's moves).
      if (line.HasKey("steps")) {
        // With duration=800, steps=200,600 passes and 900 is refused. The test is written as a
        // negation so that a NaN, for which both comparisons are false, is refused as well.
        std::vector<float> steps;
        if (!ParseDescFloats(line.Key("steps"), steps) || steps.size() > record.stepTimes.size() ||
            std::any_of(steps.begin(), steps.end(), [&](float t) { return !(t > 0 && t <= float(v[6])); }))
          return Fail(reader.Error(line, "steps takes one to four times above 0 and within the duration"));
        std::copy(steps.begin(), steps.end(), record.stepTimes.begin());
        record.duration = uint32_t(v[6]);
      }
      SSampleMotion motion;
      // ReadMotion has already set the error with the line, so it is not set again.
      if (!ReadMotion(reader, line, motion)) return false;
      // The three lists run in parallel: index i in each belongs to the same animation, so they
      // must grow together.
      figure.records.push_back(record);
      figure.lengths.push_back(uint32_t(v[6]));
      figure.motions.push_back(std::move(motion));
    } else {
      return Fail(reader.Error(line, "expected figure, node (not in a built body) or anim (only with adb)"));
    }
  }
  CResWriter archive;
  for (const SSampleFigure& figure : figures) {
    // A refusal is reported as a repeated figure name, without a line, as the reader is done by
    // now.
    if (!AddSampleFigure(archive, figure)) return Fail("figures.txt: figure " + figure.name + " twice");
    if (figure.hasAdb)
      m_AdbTables.emplace_back(figure.name + ".adb",
                               BuildAdbTable(figure.records, figure.values[0], figure.values[1], figure.values[2]));
  }
  const std::vector<uint8_t> sky = BuildSampleSkyFigure();
  archive.Add("nask0sky.fig", sky.data(), sky.size());
  const char* map = Text("map.txt");
  if (!map) return false;
  // The map's figures come from map.txt, the same text that WriteTexts puts into texts.res.
  if (!AddSampleMapFigures(archive, map)) return Fail("map.txt: the global map's figures cannot be built");
  if (!AddSampleInterfaceFigures(archive)) return Fail("the interface's figures cannot be built");
  return Write("res/figures.res", archive.Build());
}

// textures.res (the zones' terrain pages from their styles), materials.res
// and gfx.res.
bool CSampleBuilder::WriteDrawing() {
  const char* text = Text("zones.txt");
  if (!text) return false;
  std::vector<SSampleZone> zones;
  std::string why;
  if (!ReadSampleZones(text, zones, &why)) return Fail(why);
  std::vector<SSampleTerrainPage> pages;
  // Goes through all zones even when only some are to be built, so textures.res does not depend on
  // the zone list.
  for (const SSampleZone& zone : zones) {
    CTerrainWriter terrain;
    if (!CTerrainWriter::Sample(zone.style, zone.name, zone.sectionsX, zone.sectionsY, terrain))
      return Fail("zones.txt: no terrain style " + zone.style);
    // The page is named after the terrain's base, so a base "x" gives "x000", and carries the
    // kinds of its tiles.
    pages.push_back({terrain.base + "000", terrain.tileKinds});
  }
  CResWriter textures, materials, effects;
  AddSampleTextures(textures, pages);
  AddSampleInterfaceArt(textures);
  const char* map = Text("map.txt");
  if (!map) return false;
  // Pages, interface art and map pictures share the one textures archive, which is written only
  // after all of them are in.
  if (!AddSampleMapPictures(textures, map)) return Fail("map.txt: names no ostel");
  AddSampleMaterials(materials);
  AddSampleEffects(effects);
  return Write("res/textures.res", textures.Build()) && Write("res/materials.res", materials.Build()) &&
         Write("res/gfx.res", effects.Build());
}

// Tones are gathered in sfx.res, while tracks are written to stream/ as soon as their line is
// read. A bad line further down therefore leaves the earlier tracks on disk but no sound archive.
bool CSampleBuilder::WriteSounds() {
  const char* text = Text("sounds.txt");
  if (!text) return false;
  CDescReader reader(text, "sounds.txt");
  SDescLine line;
  CResWriter sfx;
  while (reader.Next(line)) {
    int32_t a = 0, b = 0;
    // The field count is tested before the numbers are read, and zero or negative values end in
    // the error below.
    if (line.fields[0] == "sound" && line.fields.size() == 4 && ParseDescInt(line.fields[2], a) &&
        ParseDescInt(line.fields[3], b) && a > 0 && b > 0) {
      const std::vector<uint8_t> wav = BuildToneWav(a, b);
      if (!sfx.Add(line.fields[1], wav.data(), wav.size())) return Fail(reader.Error(line, "a second sound"));
    } else if (line.fields[0] == "track" && line.fields.size() == 3 && ParseDescInt(line.fields[2], a) && a > 0) {
      // The rounded rate makes a track slightly longer than asked: 10 seconds give 390 frames, or
      // 449280 samples, about 10.2 seconds.
      if (!Write("stream/" + line.fields[1] + ".mp3", BuildSilentMp3(a * kMp3FramesPerSecond, true))) return false;
    } else {
      return Fail(reader.Error(line, "expected sound NAME HZ MS or track NAME SECONDS"));
    }
  }
  return Write("res/sfx.res", sfx.Build());
}

// outro.res: the credits' script and its rich-text pages.
bool CSampleBuilder::WriteOutro() {
  CResWriter outro;
  for (size_t i = 0; i < g_SampleTextCount; ++i) {
    const std::string name = g_SampleTexts[i].name;
    // Entries lose the folder: "outro/a.txt" is added as "a.txt". Names equal but for ASCII case
    // are refused by Add.
    if (name.compare(0, 6, "outro/") == 0 && !outro.Add(name.substr(6), std::string(g_SampleTexts[i].text)))
      return Fail("outro: a second entry " + name);
  }
  return Write("res/outro.res", outro.Build());
}

// Fills m_Prints and writes nothing; a slot is chosen by table name and ground kind. A second line
// for the same slot overwrites the numbers of the first.
bool CSampleBuilder::ReadPrints() {
  const char* text = Text("prints.txt");
  if (!text) return false;
  CDescReader reader(text, "prints.txt");
  SDescLine line;
  const std::map<std::string, std::array<SPrintDesc, SPrintsDb::kGroundKinds>*> tables = {
      {"blood", &m_Prints.blood}, {"foot", &m_Prints.foot}, {"fire", &m_Prints.fire}};
  while (reader.Next(line)) {
    // A line with fewer than two fields gets end() without its second field being read, and is
    // refused below.
    const auto table = line.fields.size() >= 2 ? tables.find(line.fields[1]) : tables.end();
    const size_t count = line.fields.size();
    int32_t kind = -1;
    // The order of the tests matters: the field count is settled before the third field is parsed.
    // Ten fields fit any table, thirteen only "foot".
    if (line.fields[0] != "print" || table == tables.end() ||
        (count != 10 && !(count == 13 && line.fields[1] == "foot")) || !ParseDescInt(line.fields[2], kind) ||
        kind < 0 || kind >= int32_t(SPrintsDb::kGroundKinds))
      return Fail(reader.Error(line, "expected print TABLE KIND NAME and six (foot: nine) numbers"));
    SPrintDesc& d = (*table->second)[size_t(kind)];
    d.name = line.fields[3];
    // Targets in the order of their columns within each type; the file mixes them as alpha, life
    // and fade by day, then the same by night. The last three floats are set only by a
    // thirteen-field line.
    float* floats[] = {&d.dayAlpha, &d.nightAlpha, &d.extra[0], &d.extra[1], &d.extra[2]};
    int32_t* ints[] = {&d.dayLife, &d.dayFade, &d.nightLife, &d.nightFade};
    const bool ok =
        ParseDescFloat(line.fields[4], *floats[0]) && ParseDescInt(line.fields[5], *ints[0]) &&
        ParseDescInt(line.fields[6], *ints[1]) && ParseDescFloat(line.fields[7], *floats[1]) &&
        ParseDescInt(line.fields[8], *ints[2]) && ParseDescInt(line.fields[9], *ints[3]) &&
        (count == 10 || (ParseDescFloat(line.fields[10], *floats[2]) && ParseDescFloat(line.fields[11], *floats[3]) &&
                         ParseDescFloat(line.fields[12], *floats[4])));
    if (!ok) return Fail(reader.Error(line, "not a number"));
  }
  return true;
}

// Camera paths: 36-byte keys of time, an unused word, position and orientation.
bool CSampleBuilder::WriteCameras() {
  const char* text = Text("cameras.txt");
  if (!text) return false;
  CDescReader reader(text, "cameras.txt");
  SDescLine line;
  // A list and not a map, so the paths are written in the order of the text. A key line belongs to
  // the last path line above it.
  std::vector<std::pair<std::string, std::vector<SCameraPathKeyText>>> paths;
  while (reader.Next(line)) {
    if (line.fields[0] == "path" && line.fields.size() == 2) {
      paths.emplace_back(line.fields[1], std::vector<SCameraPathKeyText>());
      continue;
    }
    SCameraPathKeyText k;
    // The column order of a key line: w stands before qx, qy and qz.
    float* v[8] = {&k.time, &k.x, &k.y, &k.z, &k.w, &k.qx, &k.qy, &k.qz};
    // A key before the first path is refused here, which is what allows paths.back() below.
    bool ok = line.fields[0] == "key" && line.fields.size() == 9 && !paths.empty();
    for (size_t i = 0; ok && i < 8; ++i) ok = ParseDescFloat(line.fields[i + 1], *v[i]);
    if (!ok) return Fail(reader.Error(line, "expected path NAME, then key TIME X Y Z W QX QY QZ"));
    paths.back().second.push_back(k);
  }
  // Files are written only after the whole text has been read, so a bad line leaves no camera file
  // from this run.
  for (auto& [name, keys] : paths)
    if (!Write("camera/" + name, WriteCameraPath(keys))) return false;
  return true;
}

bool CSampleBuilder::WriteZones() {
  const char* text = Text("zones.txt");
  if (!text) return false;
  std::vector<SSampleZone> zones;
  std::string why;
  if (!ReadSampleZones(text, zones, &why)) return Fail(why);
  for (const SSampleZone& zone : zones) {
    // The filter skips silently, so a name in the list that matches no zone raises no error. The
    // comparison is exact, including case.
    if (m_OnlyZones && std::find(m_OnlyZones->begin(), m_OnlyZones->end(), zone.name) == m_OnlyZones->end()) continue;
    // WriteSampleZone makes the files itself and gets both folders with the root and a closing
    // slash.
    if (!WriteSampleZone(zone, m_Root + "maps/", m_Root + "res/", &why)) return Fail(why);
  }
  return true;
}

// Must run after ReadFigures and ReadPrints, whose results it packs. The network archive gets
// neither the prints nor the animation tables.
bool CSampleBuilder::WriteRuleArchives() {
  CResWriter network;
  AddSampleNetworkRuleDatabases(network);
  if (!Write("res/databaseLMP.res", network.Build())) return false;
  CResWriter rules;
  AddSampleRuleDatabases(rules);
  const std::vector<uint8_t> prints = m_Prints.Build();
  rules.Add("prints.db", prints.data(), prints.size());
  // A table is refused when its name equals, ignoring ASCII case, one already in the archive.
  for (const auto& [name, table] : m_AdbTables)
    if (!rules.Add(name, table.data(), table.size())) return Fail("figures.txt: a second table " + name);
  return Write("res/database.res", rules.Build());
}

bool CSampleBuilder::Run() {
  // The empty name stands for the root itself and comes first, since the other folders lie inside
  // it.
  for (const char* folder : {"", "config", "maps", "camera", "res", "stream"})
    if (!plat::MakeFolder(m_Root + folder)) return Fail("cannot make the folder " + m_Root + folder);
  // The AI information first: the zones' region graphs are built from it.
  const std::vector<uint8_t> aiInfo = CAIInfoWriter::Sample().Build();
  // The && chain fixes the order and stops at the first step that fails; files written up to then
  // stay. Steps may be moved only if aiinfo.res still comes before WriteZones, and ReadFigures and
  // ReadPrints before WriteRuleArchives.
  return Write("res/aiinfo.res", aiInfo) && WriteConfig() && WriteTexts() && WriteKeyedFiles() && ReadFigures() &&
         WriteDrawing() && WriteSounds() && WriteOutro() && ReadPrints() && WriteCameras() && WriteZones() &&
         WriteRuleArchives();
}

}  // namespace

// The builder lives only for this call, so it may keep the caller's pointers. On false, a non-null
// error holds the message of the step that failed.
bool WriteSampleContent(const std::string& root, std::string* error, const std::vector<std::string>* onlyZones) {
  return CSampleBuilder(root, error, onlyZones).Run();
}

// Adds the menu rectangles as the single entry menus.reg and leaves writing the archive to the
// caller. The messages do not name the text, so the caller puts "menus.txt " before them.
bool AddSampleMenus(CResWriter& archive, std::string* error) {
  const char* text = FindSampleText("menus.txt");
  if (!text) {
    if (error) *error = "is not in the description";
    return false;
  }
  CRegWriter menus;
  // The same error pointer is passed on, so a bad line is reported in the parser's own words.
  if (!ParseRegText(text, menus, error)) return false;
  const std::vector<uint8_t> reg = menus.Build();
  return archive.Add("menus.reg", reg.data(), reg.size());
}
