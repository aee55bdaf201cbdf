/*
 * Checks how the settings record goes to the registry store and back: the defaults, the stored
 * type of each key, the conversions, and what happens when a value is missing or has a wrong type.
 * The fixture points XDG_CONFIG_HOME at a temporary folder, so each test begins with an empty
 * store. Tests seed single values with the Store helpers, load a record and compare its fields, or
 * save a record and inspect the store with ExpectStored. A setting given before loading stays in
 * force where its key is missing, but the joystick does not.
 */
#include "foundation/GameSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "foundation/RegistryKey.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/TempFolder.h"

namespace {

// The last test holds this path against g_ProductKeyPath, so both have to change together.
const char kKey[] = "Software\\Keldrin Interactive\\Tessaryn Add-on";

using StoredValue = std::variant<int32_t, float, std::string>;
// The alternative held by value also names the stored type: int32_t a number, float binary data,
// std::string a text. In the table below 0 and 0.0f are therefore different expectations.
struct SStoredKey {
  const char* section;
  std::string name;
  StoredValue value;
};

// Every key the record writes from its defaults, as stored.
std::vector<SStoredKey> DefaultStore() {
  const char* path = "Path Settings";
  const char* general = "General Settings";
  const char* shadow = "Shadow Settings";
  const char* terrain = "Terrain Settings";
  const char* statistics = "Statistics Output Settings";
  const char* camera = "Camera Settings";
  const char* game = "Game Specific Settings";
  // The first test compares both the values and the number of keys per section, so a setting added
  // to the record needs an entry here too. The entries give the stored form, which can differ from
  // the field: CameraFlipXAxis is 0 here and 1.0f in the record, and Hero Light G is 236 here and
  // 236 / 255 there. LightingFreq stands in two sections with different values, so a key is known
  // only by section and name together.
  std::vector<SStoredKey> keys = {
      {path, "Work path", std::string(".\\")},
      {path, "Resources path", std::string(".\\res\\")},
      {path, "CD-ROM Path", std::string(".\\")},
      {general, "DrawingTarget", 0},
      {general, "VideoResolution", std::string("800x600")},
      {general, "VideoColorDepthInBits", 16},
      {general, "VideoZBufferDepthInBits", 16},
      {general, "VideoRefreshRate", 0},
      {general, "FullScreen", 1},
      {general, "Joystick", 0},
      {general, "Video", 2},
      {general, "Audio", 1},
      {general, "AudioStreaming", 100},
      {general, "AudioSFX", 100},
      {general, "AudioSpeech", 100},
      {general, "Dithering", 0},
      {general, "Specular", 0},
      {general, "Antialiasing", 0},
      {general, "TextureQuality", 1},
      {general, "Mipmapping", 0},
      {general, "Filtering", 1},
      {general, "PerspectiveCorrection", 1},
      {general, "ShowParticles", 1},
      {general, "FPSIndependentCursor", 1},
      {general, "AutomaticQuantization", 0},
      {general, "MovieCapturingFPS", 15},
      {general, "Brightness", 0.0f},
      {general, "Contrast", 0.0f},
      {general, "Gamma", 0.0f},
      {general, "Reverse Stereo", 0},
      {shadow, "ShadowQuality", 0},
      {shadow, "HeroShadow", 1},
      {shadow, "UnitShadow", 1},
      {shadow, "BuildingShadow", 0},
      {shadow, "FloraShadow", 0},
      {shadow, "OtherShadow", 0},
      {shadow, "LightingFreq", 10000},
      {shadow, "FloraSpecialLight", 0},
      {terrain, "LOD1", 40.0f},
      {terrain, "LOD2", 75.0f},
      {terrain, "BorderFogDistance", 32.0f},
      {terrain, "EnableWaterWaves", 1},
      {terrain, "EnableSelfShadowing", 0},
      {terrain, "EnableDynamicLights", 1},
      {terrain, "LightingFreq", 1000},
      {terrain, "ShadowingFreq", 6000},
      {terrain, "EnableFootprints", 1},
      {terrain, "EnableBloodprints", 1},
      {terrain, "EnableFireprints", 1},
      {terrain, "EnableBloodprintsRelight", 0},
      {statistics, "CreateOutputInfo", 0},
      {statistics, "NumberOfFrames", -1},
      {camera, "CameraFlipXAxis", 0},
      {camera, "CameraFlipYAxis", 0},
      {camera, "CameraMinHeight", 4.0f},
      {camera, "CameraMaxHeight", 100.0f},
      {camera, "CameraDefaultHeight", 30.0f},
      {camera, "CameraDefaultXDeploy", 0.0f},
      {camera, "CameraDefaultYDeploy", 0.0f},
      {camera, "CameraMinDistanceToCarrier", 4.0f},
      {camera, "CameraMaxDistanceToCarrier", 100.0f},
      {camera, "CameraMinLimitDistanceToCarrier", 3.0f},
      {camera, "CameraMaxLimitDistanceToCarrier", 80.0f},
      {camera, "CameraDefaultDistanceToCarrier", 30.0f},
      {camera, "CameraBriefingMinDistanceToCarrier", 4.0f},
      {camera, "CameraBriefingMaxDistanceToCarrier", 100.0f},
      {camera, "CameraBriefingMinLimitDistanceToCarrier", 3.0f},
      {camera, "CameraBriefingMaxLimitDistanceToCarrier", 80.0f},
      {camera, "CameraBriefingMinPitch", 30.0f},
      {camera, "CameraBriefingMaxPitch", 60.0f},
      {camera, "CameraBorderScrollArea", 5},
      {camera, "CameraFrameSelectionSensetiveArea", 20},
      {camera, "CameraTerrainSensetiveArea", 10.0f},
      {camera, "CameraDefaultScrollSpeed", 1.0f},
      {camera, "CameraDefaultScrollPowerMouse", 1.0f},
      {camera, "CameraDefaultScrollPowerKeyboard", 0.5f},
      {camera, "CameraDefaultRotateSpeed", 1.0f},
      {camera, "CameraDefaultRotatePowerMouse", 1.0f},
      {camera, "CameraDefaultRotatePowerKeyboard", 0.5f},
      {camera, "CameraDefaultPitchSpeed", 1.0f},
      {camera, "CameraDefaultPitchPowerMouse", 1.0f},
      {camera, "CameraDefaultPitchPowerKeyboard", 0.5f},
      {camera, "CameraDefaultZoomSpeed", 1.0f},
      {camera, "CameraDefaultZoomPowerMouse", 1.0f},
      {camera, "CameraDefaultZoomPowerKeyboard", 0.5f},
      {camera, "CameraDefaultMinPitch", 20.0f},
      {camera, "CameraDefaultMaxPitch", 80.0f},
      {camera, "NearClipDistance", 2.0f},
      {camera, "FarClipDistance", 100.0f},
      {game, "DefaultWindForce", 0.4f},
      {game, "DefaultTimeScale", 60},
      {game, "UseSWCursors", 1},
      {game, "SelectionType", 0},
      {game, "CornerSize", 0.5f},
      {game, "DrawVisibleOnly", 1},
      {game, "DrawPath", 1},
      {game, "DrawFlyingHP", 1},
      {game, "ShowTutorial", 1},
      {game, "Autosave", 1},
      {game, "ToolTip Time", 0.5f},
      {game, "SwitchFilters", 1},
      {game, "Font CharSet", std::string("english")},
      {game, "Keyboard Layout", 1033},
      {game, "ObjectsLightingCoeff", 1.0f},
      {game, "Hero Light R", 255},
      {game, "Hero Light G", 236},
      {game, "Hero Light B", 170},
      {game, "Hero Light Radius", 10},
      {game, "Quest Light R", 200},
      {game, "Quest Light G", 255},
      {game, "Quest Light B", 255},
      {game, "Quest Light Radius", 10},
      {game, "Difficulty Level", 0},
      {game, "DefaultMapName", std::string("none")},
      {game, "DefaultStreamingSound", std::string("none")},
      {game, "FogNightStartDistance", 50.0f},
      {game, "FogDayStartDistance", 90.0f},
      {"Network Settings", "Master Server Name", std::string("")},
  };
  // Each of the four camera shortcuts adds six keys, named like "CameraShortcut 2 Pitch".
  for (int i = 0; i < 4; ++i) {
    const std::string prefix = "CameraShortcut " + std::to_string(i) + " ";
    keys.push_back({camera, prefix + "Distance", 30.0f});
    keys.push_back({camera, prefix + "AxisX", 0.0f});
    keys.push_back({camera, prefix + "AxisY", 0.0f});
    keys.push_back({camera, prefix + "AxisZ", 1.0f});
    keys.push_back({camera, prefix + "Angle", 0.0f});
    keys.push_back({camera, prefix + "Pitch", 45.0f});
  }
  return keys;
}

std::string SectionPath(const char* section) { return std::string(kKey) + "\\" + section; }

// The raw value of a key, or none.
bool ReadRaw(const char* section, const std::string& name, plat::RegValueData& out) {
  // Going around CRegistryKey shows the stored type and bytes themselves, which its getters would
  // hide behind a default.
  return plat::RegGetValue(SectionPath(section), name, out);
}

// Checks a key twice: the raw value for its type, then CRegistryKey for its contents. A failed
// assert leaves only this helper, so the caller goes on with its next key.
void ExpectStored(const SStoredKey& key) {
  SCOPED_TRACE(std::string(key.section) + " / " + key.name);
  plat::RegValueData raw;
  ASSERT_TRUE(ReadRaw(key.section, key.name, raw));
  CRegistryKey store;
  ASSERT_EQ(store.Create(kRegistryCurrentUser, kKey), 1);
  if (const int32_t* number = std::get_if<int32_t>(&key.value)) {
    EXPECT_EQ(raw.type, plat::kRegDword);
    // The fallback must differ from the expected number, or a failed read would look right. ~n
    // differs from n for every int32_t: 0 gives -1, and -1 gives 0.
    EXPECT_EQ(store.GetInt(key.section, key.name.c_str(), ~*number), *number);
  } else if (const float* real = std::get_if<float>(&key.value)) {
    EXPECT_EQ(raw.type, plat::kRegBinary);
    EXPECT_EQ(store.GetFloat(key.section, key.name.c_str(), -12345.0f), *real);
  } else {
    EXPECT_EQ(raw.type, plat::kRegString);
    EXPECT_EQ(store.GetString(key.section, key.name.c_str(), "?"), std::get<std::string>(key.value));
  }
}

// Names of the values stored in each section, as the store file lists them.
std::map<std::string, int> CountValuesPerSection() {
  std::string text;
  std::map<std::string, int> counts;
  if (!plat::ReadWholeFile(plat::RegStorePath(), text)) return counts;
  std::istringstream lines(text);
  std::string line, section;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    // A section line is kept without its brackets, and each following line that begins with a
    // quote counts as one value of that section. Other lines are passed over.
    if (line[0] == '[')
      section = line.substr(1, line.size() - 2);
    else if (line[0] == '"')
      ++counts[section];
  }
  return counts;
}

class GameSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied before setenv runs, because that call may make the pointer from
    // getenv invalid.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved = old;
    ::setenv("XDG_CONFIG_HOME", folder.GetPath().c_str(), 1);
  }
  void TearDown() override {
    // An unset and an empty variable both leave saved empty. The XDG rules treat the two alike, so
    // both are put back as unset.
    if (saved.empty())
      ::unsetenv("XDG_CONFIG_HOME");
    else
      ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  }

  // The Store helpers write through CRegistryKey and create the product key if needed, so a test
  // can seed the store before a record is loaded.
  void StoreInt(const char* section, const char* name, int32_t value) {
    CRegistryKey key;
    ASSERT_EQ(key.Create(kRegistryCurrentUser, kKey), 1);
    ASSERT_EQ(key.SetInt(section, name, value), 1);
  }
  void StoreFloat(const char* section, const char* name, float value) {
    CRegistryKey key;
    ASSERT_EQ(key.Create(kRegistryCurrentUser, kKey), 1);
    ASSERT_EQ(key.SetFloat(section, name, value), 1);
  }
  void StoreString(const char* section, const char* name, const std::string& value) {
    CRegistryKey key;
    ASSERT_EQ(key.Create(kRegistryCurrentUser, kKey), 1);
    ASSERT_EQ(key.SetString(section, name, value), 1);
  }

  plat::TempFolder folder;
  std::string saved;
};

TEST_F(GameSettingsTest, EmptyStoreGivesTheDefaultsAndShutdownWritesEveryKey) {
  CGameSettings settings;
  settings.LoadFromRegistry(kKey);
  EXPECT_TRUE(plat::RegKeyExists(kKey));  // loading creates the product key
  settings.SaveToRegistry(kKey);

  const std::vector<SStoredKey> expected = DefaultStore();
  std::map<std::string, int> perSection;
  for (const SStoredKey& key : expected) {
    ExpectStored(key);
    // Counting the expected keys by section path gives the same shape as CountValuesPerSection, so
    // one comparison finds a missing or an extra value.
    ++perSection[SectionPath(key.section)];
  }
  // Nothing else is written: in particular no access word.
  EXPECT_EQ(CountValuesPerSection(), perSection);
  EXPECT_EQ(perSection.size(), 8u);
}

TEST_F(GameSettingsTest, DefaultsInTheRecord) {
  const CGameSettings s;
  EXPECT_EQ(s.m_StatisticsSection, "Statistics Output Settings");
  EXPECT_EQ(s.m_NetworkSection, "Network Settings");
  EXPECT_EQ(s.m_ScreenWidth, 800);
  EXPECT_EQ(s.m_ScreenHeight, 600);
  // The record keeps a flip as a factor, 1.0f or -1.0f, where the store has 0 or 1.
  EXPECT_EQ(s.m_CameraFlipXAxis, 1.0f);
  EXPECT_EQ(s.m_CameraFlipYAxis, 1.0f);
  // Colour channels are the stored numbers divided by 255: 236 gives 0.9254902, 170 gives
  // 0.6666667 and 200 gives 0.7843137.
  EXPECT_FLOAT_EQ(s.m_HeroLightG, 0.9254902f);
  EXPECT_FLOAT_EQ(s.m_HeroLightB, 0.6666667f);
  EXPECT_FLOAT_EQ(s.m_QuestLightR, 0.7843137f);
  EXPECT_EQ(s.m_HeroLightRadius, 10.0f);
  EXPECT_EQ(s.m_CurrentDifficulty, 0);
  EXPECT_EQ(s.m_MasterServerName, "");
  EXPECT_EQ(s.GetDebugAccessWord(), "");
  for (const auto& shortcut : s.m_CameraShortcuts) {
    EXPECT_EQ(shortcut.distance, s.m_CameraDefaultDistanceToCarrier);
    EXPECT_EQ(shortcut.axisZ, 1.0f);
    EXPECT_EQ(shortcut.pitch, 45.0f);
  }
}

// Changes every kind of field, saves, loads into a fresh record and saves that
// under another key: both keys must hold the same values.
TEST_F(GameSettingsTest, ChangedValuesRoundTrip) {
  CGameSettings s;
  s.m_WorkPath = "D:\\Games\\Tess\\";
  s.m_MasterServerName = "master.example";
  s.m_DrawingTarget = -1;
  s.m_ScreenWidth = 1024;
  s.m_ScreenHeight = 768;
  s.m_Joystick = 1;
  s.m_Brightness = -0.25f;
  s.m_NumberOfFrames = 100;
  s.m_CameraFlipXAxis = -1.0f;
  s.m_CameraShortcuts[3].angle = 1.5f;
  s.m_HeroLightR = 17.0f / 255.0f;
  s.m_QuestLightRadius = 12.75f;
  // The two levels are set apart to show which one is saved. The store gets 2, and loading puts
  // that 2 into both fields.
  s.m_StoredDifficulty = 2;
  s.m_CurrentDifficulty = 1;
  s.m_FontCharSet = "russian";
  s.SaveToRegistry(kKey);

  CGameSettings loaded;
  loaded.LoadFromRegistry(kKey);
  EXPECT_EQ(loaded.m_WorkPath, "D:\\Games\\Tess\\");
  EXPECT_EQ(loaded.m_MasterServerName, "master.example");
  EXPECT_EQ(loaded.m_DrawingTarget, -1);
  EXPECT_EQ(loaded.m_ScreenWidth, 1024);
  EXPECT_EQ(loaded.m_ScreenHeight, 768);
  EXPECT_EQ(loaded.m_Joystick, 0);  // always written as 0
  EXPECT_EQ(loaded.m_Brightness, -0.25f);
  EXPECT_EQ(loaded.m_NumberOfFrames, 100);
  EXPECT_EQ(loaded.m_CameraFlipXAxis, -1.0f);
  EXPECT_EQ(loaded.m_CameraFlipYAxis, 1.0f);
  EXPECT_EQ(loaded.m_CameraShortcuts[3].angle, 1.5f);
  EXPECT_EQ(loaded.m_CameraShortcuts[2].angle, 0.0f);
  EXPECT_EQ(loaded.m_HeroLightR, 17.0f / 255.0f);
  EXPECT_EQ(loaded.m_QuestLightRadius, 12.0f);  // whole numbers in the store
  EXPECT_EQ(loaded.m_StoredDifficulty, 2);
  EXPECT_EQ(loaded.m_CurrentDifficulty, 2);  // the stored level, not the one in force
  EXPECT_EQ(loaded.m_FontCharSet, "russian");

  // The loaded record already holds values as the store can express them, such as the radius of
  // 12, so saving it elsewhere must repeat the first key byte for byte. DefaultStore supplies only
  // the sections and names here, not the values.
  const std::string otherKey = "Software\\Other";
  loaded.SaveToRegistry(otherKey.c_str());
  for (const SStoredKey& key : DefaultStore()) {
    SCOPED_TRACE(key.name);
    plat::RegValueData a, b;
    ASSERT_TRUE(ReadRaw(key.section, key.name, a));
    ASSERT_TRUE(plat::RegGetValue(otherKey + "\\" + key.section, key.name, b));
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.bytes, b.bytes);
  }
}

TEST_F(GameSettingsTest, ValuesOfAnotherTypeKeepTheDefault) {
  // Each of these values has the wrong type for its key and would change the field if it were
  // converted, so an unchanged field means that the value was refused.
  StoreInt("Terrain Settings", "LOD1", 99);                    // float key as a number
  StoreFloat("General Settings", "FullScreen", 0.0f);          // number key as binary
  StoreInt("Path Settings", "Work path", 5);                   // string key as a number
  StoreInt("General Settings", "VideoResolution", 1024);       // "%dx%d" as a number
  StoreFloat("Game Specific Settings", "Hero Light G", 0.1f);  // colour as binary
  StoreString("Camera Settings", "CameraFlipXAxis", "1");      // flip as a string
  StoreFloat("Game Specific Settings", "Difficulty Level", 2.0f);
  CRegistryKey key;
  ASSERT_EQ(key.Create(kRegistryCurrentUser, kKey), 1);
  // The type is right for a float, but two bytes are too few for its four.
  ASSERT_TRUE(plat::RegSetValue(SectionPath("Terrain Settings"), "LOD2", plat::kRegBinary, "\x01\x02", 2));

  CGameSettings s;
  s.LoadFromRegistry(kKey);
  const CGameSettings defaults;
  EXPECT_EQ(s.m_LOD1, defaults.m_LOD1);
  EXPECT_EQ(s.m_LOD2, defaults.m_LOD2);  // binary of the wrong size
  EXPECT_EQ(s.m_FullScreen, defaults.m_FullScreen);
  EXPECT_EQ(s.m_WorkPath, defaults.m_WorkPath);
  EXPECT_EQ(s.m_ScreenWidth, 800);
  EXPECT_EQ(s.m_ScreenHeight, 600);
  EXPECT_EQ(s.m_HeroLightG, defaults.m_HeroLightG);
  EXPECT_EQ(s.m_CameraFlipXAxis, 1.0f);
  EXPECT_EQ(s.m_StoredDifficulty, 0);
}

TEST_F(GameSettingsTest, VideoResolutionTexts) {
  struct SCase {
    const char* text;
    int32_t width, height;
  };
  // A size needs two positive numbers with a small x between them. Blanks before a number are
  // skipped and text after the second number is ignored, as "%dx%d" does in scanf. "0x0" and
  // "-800x600" have the right shape but are refused for their values.
  const SCase cases[] = {
      {"1024x768", 1024, 768}, {"1280x1024 @60", 1280, 1024}, {" 640x 480", 640, 480},
      {"1024", 640, 400},                                                             // no 'x': the size in force stays
      {"", 640, 400},                                                                 // empty: likewise
      {"x768", 640, 400},                                                             // no width: not a size
      {"1024x", 640, 400},                                                            // no height
      {"0x0", 640, 400},       {"-800x600", 640, 400},        {"800X600", 640, 400},  // only a small x separates
      {"abcx768", 640, 400},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    StoreString("General Settings", "VideoResolution", c.text);
    CGameSettings s;
    // 640 by 400 is not the default 800 by 600, so a refused text that leaves the fields alone can
    // be told from one that resets them. "1024" must not change the width alone either.
    s.m_ScreenWidth = 640;
    s.m_ScreenHeight = 400;
    s.LoadFromRegistry(kKey);
    EXPECT_EQ(s.m_ScreenWidth, c.width);
    EXPECT_EQ(s.m_ScreenHeight, c.height);
  }
}

TEST_F(GameSettingsTest, ConvertedKeys) {
  StoreInt("Game Specific Settings", "Hero Light G", 236);
  StoreInt("Game Specific Settings", "Quest Light B", 0);
  StoreInt("Game Specific Settings", "Hero Light Radius", 25);
  // 5 loads as -1.0f just as 1 does. Saving writes 1, so the 5 itself does not survive a load and
  // save.
  StoreInt("Camera Settings", "CameraFlipXAxis", 5);
  StoreInt("Camera Settings", "CameraFlipYAxis", 0);
  // The stored 3 reaches the record, yet saving writes 0.
  StoreInt("General Settings", "Joystick", 3);
  CGameSettings s;
  s.LoadFromRegistry(kKey);
  // Written with the factor 1.0f / 255.0f because the comparison is exact, and a division by 255
  // can round differently.
  EXPECT_EQ(s.m_HeroLightG, 236.0f * (1.0f / 255.0f));
  EXPECT_EQ(s.m_QuestLightB, 0.0f);
  EXPECT_EQ(s.m_HeroLightRadius, 25.0f);
  EXPECT_EQ(s.m_CameraFlipXAxis, -1.0f);
  EXPECT_EQ(s.m_CameraFlipYAxis, 1.0f);
  EXPECT_EQ(s.m_Joystick, 3);

  s.SaveToRegistry(kKey);
  ExpectStored({"Game Specific Settings", "Hero Light G", 236});
  ExpectStored({"Game Specific Settings", "Quest Light B", 0});
  ExpectStored({"Camera Settings", "CameraFlipXAxis", 1});
  ExpectStored({"General Settings", "Joystick", 0});

  // A missing joystick key reads as 0 whatever the record held.
  ASSERT_TRUE(plat::RegDeleteValue(SectionPath("General Settings"), "Joystick"));
  // The 4 must not stand in for the missing value, unlike the fields in
  // ValuesSetBeforeLoadingStandInForMissingKeys.
  s.m_Joystick = 4;
  s.LoadFromRegistry(kKey);
  EXPECT_EQ(s.m_Joystick, 0);
}

TEST_F(GameSettingsTest, EveryColourChannelValueWritesBackUnchanged) {
  CGameSettings s;
  for (int32_t stored = 0; stored <= 255; ++stored) {
    // Loading multiplies by 1.0f / 255.0f; saving multiplies by 255 and cuts the fraction. If a
    // product came out just below its whole number, the channel would lose 1 on being saved, so
    // all 256 values are tried.
    s.m_HeroLightR = static_cast<float>(stored) * (1.0f / 255.0f);
    ASSERT_EQ(static_cast<int32_t>(s.m_HeroLightR * 255.0f), stored);
  }
  // The options screen may leave a channel just below a whole step: it is cut.
  s.m_HeroLightR = 0.5f;
  // 0.5 * 255 = 127.5, which is stored as 127.
  s.SaveToRegistry(kKey);
  ExpectStored({"Game Specific Settings", "Hero Light R", 127});
}

TEST_F(GameSettingsTest, ValuesSetBeforeLoadingStandInForMissingKeys) {
  // Only one of the two keys is stored: the record's 1 fills in for the missing CreateOutputInfo,
  // while the stored 50 replaces the 100.
  StoreInt("Statistics Output Settings", "NumberOfFrames", 50);
  CGameSettings s;
  s.m_CreateOutputInfo = 1;  // as the benchmark switch sets them
  s.m_NumberOfFrames = 100;
  s.LoadFromRegistry(kKey);
  EXPECT_EQ(s.m_CreateOutputInfo, 1);  // no key yet: the switch's value
  EXPECT_EQ(s.m_NumberOfFrames, 50);   // the stored value wins
  s.SaveToRegistry(kKey);

  CGameSettings later;
  later.LoadFromRegistry(kKey);
  EXPECT_EQ(later.m_CreateOutputInfo, 1);
}

TEST_F(GameSettingsTest, AccessWordIsReadButNeverWritten) {
  CGameSettings s;
  s.LoadFromRegistry(kKey);
  EXPECT_EQ(s.GetDebugAccessWord(), "");
  s.SaveToRegistry(kKey);
  plat::RegValueData raw;
  EXPECT_FALSE(ReadRaw("Game Specific Settings", "DebugAccessWord", raw));

  // From here the word exists in the store. The save that follows the load has to leave the stored
  // value as it is, neither clearing nor replacing it.
  StoreString("Game Specific Settings", "DebugAccessWord", "opensesame");
  s.LoadFromRegistry(kKey);
  EXPECT_EQ(s.GetDebugAccessWord(), "opensesame");
  s.SaveToRegistry(kKey);
  ExpectStored({"Game Specific Settings", "DebugAccessWord", std::string("opensesame")});
}

TEST_F(GameSettingsTest, GlobalRecordUsesTheProductKey) {
  EXPECT_STREQ(g_ProductKeyPath, kKey);
  // Asked first, because saving and loading create the key.
  EXPECT_FALSE(IsProductKeyPresent());
  // The global record outlives this test, so it is copied here and put back at the end. The checks
  // in between are EXPECT, which let the test run on to that last line even when one fails.
  const CGameSettings saved = g_GameSettings;
  g_GameSettings.m_AudioSFX = 42;
  SaveGameSettings();
  EXPECT_TRUE(IsProductKeyPresent());
  // With the field at 0, the 42 found afterwards can only have come from the store.
  g_GameSettings.m_AudioSFX = 0;
  LoadGameSettings();
  EXPECT_EQ(g_GameSettings.m_AudioSFX, 42);
  g_GameSettings = saved;
}

}  // namespace
