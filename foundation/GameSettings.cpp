/*
 * Holds the game's settings with built-in defaults and moves them to and from the registry.
 * VisitKeys is the one table that ties a field to its section, value name and storage form;
 * loading runs it with CSettingsReader and saving with CSettingsWriter, so both directions agree
 * on the names. The two visitors must offer the same methods, and differ on purpose for the
 * joystick, the difficulty and the access word. The constructor's defaults matter to a load,
 * because the reader falls back on what the fields already hold.
 */
#include "foundation/GameSettings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "foundation/RegistryKey.h"
#include "platform/Crt.h"
#include "platform/Registry.h"

// Shared by the load, the save and the presence check below, so all three look at the same key.
// Changing it leaves settings stored under the old path unread.
const char g_ProductKeyPath[] = "Software\\Keldrin Interactive\\Tessaryn Add-on";

// Built during static initialisation. Constructors of globals in other source files cannot count
// on it being ready, as the language does not fix the order between files.
CGameSettings g_GameSettings;

namespace {

// Maps 255 to 1.0f; a stored 51 becomes about 0.2f.
constexpr float kColourScale = 1.0f / 255.0f;

// A colour channel from its stored 0 ... 255 and back. Defaults are given in
// stored form through the same conversion, so they write back unchanged.
float ColourFromStored(int32_t stored) { return static_cast<float>(static_cast<uint32_t>(stored)) * kColourScale; }
int32_t ColourToStored(float value) { return plat::TruncToInt(value * 255.0f); }

// Only exactly -1.0f counts as flipped; another factor, such as -0.5f, is stored as 0.
int32_t FlipToStored(float factor) { return factor == -1.0f ? 1 : 0; }
// Any non-zero value flips, so a stored 5 loads as -1.0f and, if the field is left alone, is saved
// back as 1.
float FlipFromStored(int32_t stored) { return stored != 0 ? -1.0f : 1.0f; }

// The leading decimal number of `text` (blanks and a sign allowed before the
// digits); 0 when none, clamped to 32 bits.
int32_t LeadingNumber(const char* text) {
  // strtoll stops at the first character after the digits, so "800x600" gives 800. Parsing in 64
  // bits leaves room to notice an overflow: 5000000000 comes out as INT32_MAX instead of wrapping,
  // and still longer numbers saturate inside strtoll and are clamped the same way.
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The loading visitor. Dword, Float and String pass the field's present value as the fallback;
// Flip, Colour and Radius pass it in stored form, so a fallback goes through the same conversion
// as a stored value. It keeps only a reference to the key, which must outlive it.
class CSettingsReader {
 public:
  explicit CSettingsReader(const CRegistryKey& key) : m_Key(key) {}

  void Dword(const CString& section, const char* name, int32_t& field) {
    field = m_Key.GetInt(section.c_str(), name, field);
  }
  void Float(const CString& section, const char* name, float& field) {
    field = m_Key.GetFloat(section.c_str(), name, field);
  }
  void String(const CString& section, const char* name, CString& field) {
    field = m_Key.GetString(section.c_str(), name, field);
  }
  // Reads like any other string; it has its own name so that the writer can treat the same
  // VisitKeys line differently.
  void Secret(const CString& section, const char* name, CString& field) { String(section, name, field); }
  // The fallback is 0 and not the field, so an absent value sets the field to 0 whatever it held
  // before.
  void Joystick(const CString& section, const char* name, int32_t& field) {
    field = m_Key.GetInt(section.c_str(), name, 0);
  }
  // "%dx%d". A text without an 'x', or one whose width or height is not
  // positive, keeps the size in force: a window cannot be made without one.
  void Resolution(const CString& section, const char* name, int32_t& width, int32_t& height) {
    const CString text = m_Key.GetString(section.c_str(), name, CString());
    const size_t x = text.find('x');
    // Only a lower-case x separates the numbers, so "800X600" keeps the old size. With "1024x768",
    // x is 4 and the height is read from index 5.
    if (text.empty() || x == CString::npos) return;
    const int32_t w = LeadingNumber(text.c_str());
    const int32_t h = LeadingNumber(text.c_str() + x + 1);
    // Both numbers are checked before either field changes, so width and height are replaced
    // together or not at all. "1024x" gives h = 0 and "x600" gives w = 0; each keeps the old pair.
    if (w <= 0 || h <= 0) return;
    width = w;
    height = h;
  }
  void Flip(const CString& section, const char* name, float& field) {
    field = FlipFromStored(m_Key.GetInt(section.c_str(), name, FlipToStored(field)));
  }
  void Colour(const CString& section, const char* name, float& field) {
    field = ColourFromStored(m_Key.GetInt(section.c_str(), name, ColourToStored(field)));
  }
  void Radius(const CString& section, const char* name, float& field) {
    // Radii are stored as whole numbers, and the fallback is too: with no stored value, a field of
    // 10.5f comes back as 10.0f.
    const int32_t stored = m_Key.GetInt(section.c_str(), name, plat::TruncToInt(field));
    field = static_cast<float>(static_cast<uint32_t>(stored));
  }
  // A load sets both copies alike. Afterwards they may part, because the writer saves only the
  // stored one.
  void Difficulty(const CString& section, const char* name, int32_t& stored, int32_t& current) {
    stored = m_Key.GetInt(section.c_str(), name, stored);
    current = stored;
  }

 private:
  const CRegistryKey& m_Key;
};

// The saving visitor, with the method names and argument order of the reader. Fields come by value
// or const reference because SaveToRegistry visits a const object. No method here reports a
// failure; the result of a save comes from the batch.
class CSettingsWriter {
 public:
  explicit CSettingsWriter(CRegistryKey& key) : m_Key(key) {}

  void Dword(const CString& section, const char* name, int32_t field) { m_Key.SetInt(section.c_str(), name, field); }
  void Float(const CString& section, const char* name, float field) { m_Key.SetFloat(section.c_str(), name, field); }
  void String(const CString& section, const char* name, const CString& field) {
    m_Key.SetString(section.c_str(), name, field);
  }
  // The program never writes the access word: it stays as the player put it.
  void Secret(const CString&, const char*, const CString&) {}
  // Writes 0 whatever the field holds, so a non-zero value put into the registry lasts only until
  // the next save.
  void Joystick(const CString& section, const char* name, int32_t) { m_Key.SetInt(section.c_str(), name, 0); }
  void Resolution(const CString& section, const char* name, int32_t width, int32_t height) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", width, height);
    m_Key.SetString(section.c_str(), name, text);
  }
  void Flip(const CString& section, const char* name, float field) {
    m_Key.SetInt(section.c_str(), name, FlipToStored(field));
  }
  void Colour(const CString& section, const char* name, float field) {
    m_Key.SetInt(section.c_str(), name, ColourToStored(field));
  }
  void Radius(const CString& section, const char* name, float field) {
    m_Key.SetInt(section.c_str(), name, plat::TruncToInt(field));
  }
  // The unnamed last argument is the current level, taken only to match the reader's call and not
  // saved. With stored 1 and current 3, the registry gets 1.
  void Difficulty(const CString& section, const char* name, int32_t stored, int32_t) {
    m_Key.SetInt(section.c_str(), name, stored);
  }

 private:
  CRegistryKey& m_Key;
};

}  // namespace

// Sets the defaults, which also serve as the fallbacks of a first load; a default changed here
// therefore does not reach a player whose registry already holds that value. Members are
// initialised in the order the class declares them, not in the order of this list, so an
// initialiser that read another member would depend on that order; none here does. The section
// names are part of where values are stored, so they are as fixed as the value names in VisitKeys.
CGameSettings::CGameSettings()
    : m_StatisticsSection("Statistics Output Settings"),
      m_GameSection("Game Specific Settings"),
      m_TerrainSection("Terrain Settings"),
      m_GeneralSection("General Settings"),
      m_CameraSection("Camera Settings"),
      m_ShadowSection("Shadow Settings"),
      m_PathSection("Path Settings"),
      m_NetworkSection("Network Settings"),
      m_WorkPath(".\\"),
      m_ResourcesPath(".\\res\\"),
      m_CDROMPath(".\\"),
      m_DrawingTarget(0),
      m_ScreenWidth(800),
      m_ScreenHeight(600),
      m_VideoColorDepthInBits(16),
      m_VideoZBufferDepthInBits(16),
      m_VideoRefreshRate(0),
      m_FullScreen(1),
      m_Joystick(0),
      m_Video(2),
      m_Audio(1),
      m_AudioStreaming(100),
      m_AudioSFX(100),
      m_AudioSpeech(100),
      m_Dithering(0),
      m_Specular(0),
      m_Antialiasing(0),
      m_TextureQuality(1),
      m_Mipmapping(0),
      m_Filtering(1),
      m_PerspectiveCorrection(1),
      m_ShowParticles(1),
      m_FPSIndependentCursor(1),
      m_AutomaticQuantization(0),
      m_MovieCapturingFPS(15),
      m_Brightness(0.0f),
      m_Contrast(0.0f),
      m_Gamma(0.0f),
      m_ReverseStereo(0),
      m_ShadowQuality(0),
      m_HeroShadow(1),
      m_UnitShadow(1),
      m_BuildingShadow(0),
      m_FloraShadow(0),
      m_OtherShadow(0),
      m_ShadowLightingFreq(10000),
      m_FloraSpecialLight(0),
      m_LOD1(40.0f),
      m_LOD2(75.0f),
      m_BorderFogDistance(32.0f),
      m_EnableWaterWaves(1),
      m_EnableSelfShadowing(0),
      m_EnableDynamicLights(1),
      m_TerrainLightingFreq(1000),
      m_ShadowingFreq(6000),
      m_EnableFootprints(1),
      m_EnableBloodprints(1),
      m_EnableFireprints(1),
      m_EnableBloodprintsRelight(0),
      m_CreateOutputInfo(0),
      m_NumberOfFrames(-1),
      m_CameraFlipXAxis(1.0f),
      m_CameraFlipYAxis(1.0f),
      m_CameraMinHeight(4.0f),
      m_CameraMaxHeight(100.0f),
      m_CameraDefaultHeight(30.0f),
      m_CameraDefaultXDeploy(0.0f),
      m_CameraDefaultYDeploy(0.0f),
      m_CameraMinDistanceToCarrier(4.0f),
      m_CameraMaxDistanceToCarrier(100.0f),
      m_CameraMinLimitDistanceToCarrier(3.0f),
      m_CameraMaxLimitDistanceToCarrier(80.0f),
      m_CameraDefaultDistanceToCarrier(30.0f),
      m_CameraBriefingMinDistanceToCarrier(4.0f),
      m_CameraBriefingMaxDistanceToCarrier(100.0f),
      m_CameraBriefingMinLimitDistanceToCarrier(3.0f),
      m_CameraBriefingMaxLimitDistanceToCarrier(80.0f),
      m_CameraBriefingMinPitch(30.0f),
      m_CameraBriefingMaxPitch(60.0f),
      m_CameraBorderScrollArea(5),
      m_CameraFrameSelectionSensetiveArea(20),
      m_CameraTerrainSensetiveArea(10.0f),
      m_CameraDefaultScrollSpeed(1.0f),
      m_CameraDefaultScrollPowerMouse(1.0f),
      m_CameraDefaultScrollPowerKeyboard(0.5f),
      m_CameraDefaultRotateSpeed(1.0f),
      m_CameraDefaultRotatePowerMouse(1.0f),
      m_CameraDefaultRotatePowerKeyboard(0.5f),
      m_CameraDefaultPitchSpeed(1.0f),
      m_CameraDefaultPitchPowerMouse(1.0f),
      m_CameraDefaultPitchPowerKeyboard(0.5f),
      m_CameraDefaultZoomSpeed(1.0f),
      m_CameraDefaultZoomPowerMouse(1.0f),
      m_CameraDefaultZoomPowerKeyboard(0.5f),
      m_CameraShortcuts(),
      m_CameraDefaultMinPitch(20.0f),
      m_CameraDefaultMaxPitch(80.0f),
      m_NearClipDistance(2.0f),
      m_FarClipDistance(100.0f),
      m_DefaultWindForce(0.4f),
      m_DefaultTimeScale(60),
      m_UseSWCursors(1),
      m_SelectionType(0),
      m_CornerSize(0.5f),
      m_DrawVisibleOnly(1),
      m_DrawPath(1),
      m_DrawFlyingHP(1),
      m_ShowTutorial(1),
      m_Autosave(1),
      m_ToolTipTime(0.5f),
      m_SwitchFilters(1),
      m_FontCharSet("english"),
      m_KeyboardLayout(1033),
      m_ObjectsLightingCoeff(1.0f),
      m_HeroLightR(ColourFromStored(255)),
      m_HeroLightG(ColourFromStored(236)),
      m_HeroLightB(ColourFromStored(170)),
      m_HeroLightRadius(10.0f),
      m_QuestLightR(ColourFromStored(200)),
      m_QuestLightG(ColourFromStored(255)),
      m_QuestLightB(ColourFromStored(255)),
      m_QuestLightRadius(10.0f),
      m_CurrentDifficulty(0),
      m_StoredDifficulty(0),
      m_DefaultMapName("none"),
      m_DefaultStreamingSound("none"),
      m_FogNightStartDistance(50.0f),
      m_FogDayStartDistance(90.0f),
      m_MasterServerName() {
  // Runs after the initialiser list, so the default carrier distance already holds 30.0f. The
  // braces fill the struct by position: reordering its float members would shift these values
  // without a compile error. The distance is copied once, so a different
  // CameraDefaultDistanceToCarrier loaded later does not move the shortcuts.
  for (SCameraShortcut& shortcut : m_CameraShortcuts)
    shortcut = SCameraShortcut{m_CameraDefaultDistanceToCarrier, 0.0f, 0.0f, 1.0f, 0.0f, 45.0f};
}

// The single list of stored values. Settings deduces to CGameSettings on load and to const
// CGameSettings on save, so a visitor method taking a plain reference to a field compiles only for
// loading. The names are the storage format: renaming or respelling one makes the next load miss
// the value already stored. A new setting needs a default in the constructor and one line here,
// and both directions follow.
template <class Settings, class Visitor>
void CGameSettings::VisitKeys(Settings& s, Visitor& v) {
  const CString& path = s.m_PathSection;
  v.String(path, "Work path", s.m_WorkPath);
  v.String(path, "Resources path", s.m_ResourcesPath);
  v.String(path, "CD-ROM Path", s.m_CDROMPath);

  const CString& general = s.m_GeneralSection;
  v.Dword(general, "DrawingTarget", s.m_DrawingTarget);
  v.Resolution(general, "VideoResolution", s.m_ScreenWidth, s.m_ScreenHeight);
  v.Dword(general, "VideoColorDepthInBits", s.m_VideoColorDepthInBits);
  v.Dword(general, "VideoZBufferDepthInBits", s.m_VideoZBufferDepthInBits);
  v.Dword(general, "VideoRefreshRate", s.m_VideoRefreshRate);
  v.Dword(general, "FullScreen", s.m_FullScreen);
  v.Joystick(general, "Joystick", s.m_Joystick);
  v.Dword(general, "Video", s.m_Video);
  v.Dword(general, "Audio", s.m_Audio);
  v.Dword(general, "AudioStreaming", s.m_AudioStreaming);
  v.Dword(general, "AudioSFX", s.m_AudioSFX);
  v.Dword(general, "AudioSpeech", s.m_AudioSpeech);
  v.Dword(general, "Antialiasing", s.m_Antialiasing);
  v.Dword(general, "Dithering", s.m_Dithering);
  v.Dword(general, "Specular", s.m_Specular);
  v.Dword(general, "TextureQuality", s.m_TextureQuality);
  v.Dword(general, "Mipmapping", s.m_Mipmapping);
  v.Dword(general, "Filtering", s.m_Filtering);
  v.Dword(general, "PerspectiveCorrection", s.m_PerspectiveCorrection);
  v.Dword(general, "ShowParticles", s.m_ShowParticles);
  v.Dword(general, "FPSIndependentCursor", s.m_FPSIndependentCursor);
  v.Dword(general, "AutomaticQuantization", s.m_AutomaticQuantization);
  v.Dword(general, "MovieCapturingFPS", s.m_MovieCapturingFPS);
  v.Float(general, "Brightness", s.m_Brightness);
  v.Float(general, "Contrast", s.m_Contrast);
  v.Float(general, "Gamma", s.m_Gamma);
  v.Dword(general, "Reverse Stereo", s.m_ReverseStereo);

  const CString& shadow = s.m_ShadowSection;
  v.Dword(shadow, "ShadowQuality", s.m_ShadowQuality);
  v.Dword(shadow, "HeroShadow", s.m_HeroShadow);
  v.Dword(shadow, "UnitShadow", s.m_UnitShadow);
  v.Dword(shadow, "BuildingShadow", s.m_BuildingShadow);
  v.Dword(shadow, "FloraShadow", s.m_FloraShadow);
  v.Dword(shadow, "OtherShadow", s.m_OtherShadow);
  // The terrain section has a value of the same name; only the section keeps this one, 10000 by
  // default, apart from the terrain's 1000.
  v.Dword(shadow, "LightingFreq", s.m_ShadowLightingFreq);
  v.Dword(shadow, "FloraSpecialLight", s.m_FloraSpecialLight);

  const CString& terrain = s.m_TerrainSection;
  v.Float(terrain, "LOD1", s.m_LOD1);
  v.Float(terrain, "LOD2", s.m_LOD2);
  v.Float(terrain, "BorderFogDistance", s.m_BorderFogDistance);
  v.Dword(terrain, "EnableWaterWaves", s.m_EnableWaterWaves);
  v.Dword(terrain, "EnableSelfShadowing", s.m_EnableSelfShadowing);
  v.Dword(terrain, "EnableDynamicLights", s.m_EnableDynamicLights);
  v.Dword(terrain, "LightingFreq", s.m_TerrainLightingFreq);
  v.Dword(terrain, "ShadowingFreq", s.m_ShadowingFreq);
  v.Dword(terrain, "EnableFootprints", s.m_EnableFootprints);
  v.Dword(terrain, "EnableBloodprints", s.m_EnableBloodprints);
  v.Dword(terrain, "EnableFireprints", s.m_EnableFireprints);
  v.Dword(terrain, "EnableBloodprintsRelight", s.m_EnableBloodprintsRelight);

  const CString& statistics = s.m_StatisticsSection;
  v.Dword(statistics, "CreateOutputInfo", s.m_CreateOutputInfo);
  v.Dword(statistics, "NumberOfFrames", s.m_NumberOfFrames);

  const CString& camera = s.m_CameraSection;
  // Held as a factor of 1.0f or -1.0f but stored as 0 or 1, so the default for both axes is stored
  // as 0.
  v.Flip(camera, "CameraFlipXAxis", s.m_CameraFlipXAxis);
  v.Flip(camera, "CameraFlipYAxis", s.m_CameraFlipYAxis);
  v.Float(camera, "CameraMinHeight", s.m_CameraMinHeight);
  v.Float(camera, "CameraMaxHeight", s.m_CameraMaxHeight);
  v.Float(camera, "CameraDefaultHeight", s.m_CameraDefaultHeight);
  v.Float(camera, "CameraDefaultXDeploy", s.m_CameraDefaultXDeploy);
  v.Float(camera, "CameraDefaultYDeploy", s.m_CameraDefaultYDeploy);
  v.Float(camera, "CameraMinDistanceToCarrier", s.m_CameraMinDistanceToCarrier);
  v.Float(camera, "CameraMaxDistanceToCarrier", s.m_CameraMaxDistanceToCarrier);
  v.Float(camera, "CameraMinLimitDistanceToCarrier", s.m_CameraMinLimitDistanceToCarrier);
  v.Float(camera, "CameraMaxLimitDistanceToCarrier", s.m_CameraMaxLimitDistanceToCarrier);
  v.Float(camera, "CameraDefaultDistanceToCarrier", s.m_CameraDefaultDistanceToCarrier);
  v.Float(camera, "NearClipDistance", s.m_NearClipDistance);
  v.Float(camera, "FarClipDistance", s.m_FarClipDistance);
  v.Float(camera, "CameraDefaultMinPitch", s.m_CameraDefaultMinPitch);
  v.Float(camera, "CameraDefaultMaxPitch", s.m_CameraDefaultMaxPitch);
  v.Float(camera, "CameraBriefingMinDistanceToCarrier", s.m_CameraBriefingMinDistanceToCarrier);
  v.Float(camera, "CameraBriefingMaxDistanceToCarrier", s.m_CameraBriefingMaxDistanceToCarrier);
  v.Float(camera, "CameraBriefingMinLimitDistanceToCarrier", s.m_CameraBriefingMinLimitDistanceToCarrier);
  v.Float(camera, "CameraBriefingMaxLimitDistanceToCarrier", s.m_CameraBriefingMaxLimitDistanceToCarrier);
  v.Float(camera, "CameraBriefingMinPitch", s.m_CameraBriefingMinPitch);
  v.Float(camera, "CameraBriefingMaxPitch", s.m_CameraBriefingMaxPitch);
  v.Dword(camera, "CameraBorderScrollArea", s.m_CameraBorderScrollArea);
  v.Dword(camera, "CameraFrameSelectionSensetiveArea", s.m_CameraFrameSelectionSensetiveArea);
  v.Float(camera, "CameraTerrainSensetiveArea", s.m_CameraTerrainSensetiveArea);
  v.Float(camera, "CameraDefaultScrollSpeed", s.m_CameraDefaultScrollSpeed);
  v.Float(camera, "CameraDefaultScrollPowerMouse", s.m_CameraDefaultScrollPowerMouse);
  v.Float(camera, "CameraDefaultScrollPowerKeyboard", s.m_CameraDefaultScrollPowerKeyboard);
  v.Float(camera, "CameraDefaultRotateSpeed", s.m_CameraDefaultRotateSpeed);
  v.Float(camera, "CameraDefaultRotatePowerMouse", s.m_CameraDefaultRotatePowerMouse);
  v.Float(camera, "CameraDefaultRotatePowerKeyboard", s.m_CameraDefaultRotatePowerKeyboard);
  v.Float(camera, "CameraDefaultPitchSpeed", s.m_CameraDefaultPitchSpeed);
  v.Float(camera, "CameraDefaultPitchPowerMouse", s.m_CameraDefaultPitchPowerMouse);
  v.Float(camera, "CameraDefaultPitchPowerKeyboard", s.m_CameraDefaultPitchPowerKeyboard);
  v.Float(camera, "CameraDefaultZoomSpeed", s.m_CameraDefaultZoomSpeed);
  v.Float(camera, "CameraDefaultZoomPowerMouse", s.m_CameraDefaultZoomPowerMouse);
  v.Float(camera, "CameraDefaultZoomPowerKeyboard", s.m_CameraDefaultZoomPowerKeyboard);
  // The index is part of the value name, as in "CameraShortcut 0 Distance". Raising the count
  // leaves the old names valid, and the added entries load their defaults until a save writes
  // them; reordering the entries would give each one another's stored view.
  for (int i = 0; i < kCameraShortcutCount; ++i) {
    auto& shortcut = s.m_CameraShortcuts[i];
    // One buffer serves all six names in turn, so a visitor has to use the name during the call
    // and must not keep the pointer.
    char name[48];
    std::snprintf(name, sizeof name, "CameraShortcut %d Distance", i);
    v.Float(camera, name, shortcut.distance);
    std::snprintf(name, sizeof name, "CameraShortcut %d AxisX", i);
    v.Float(camera, name, shortcut.axisX);
    std::snprintf(name, sizeof name, "CameraShortcut %d AxisY", i);
    v.Float(camera, name, shortcut.axisY);
    std::snprintf(name, sizeof name, "CameraShortcut %d AxisZ", i);
    v.Float(camera, name, shortcut.axisZ);
    std::snprintf(name, sizeof name, "CameraShortcut %d Angle", i);
    v.Float(camera, name, shortcut.angle);
    std::snprintf(name, sizeof name, "CameraShortcut %d Pitch", i);
    v.Float(camera, name, shortcut.pitch);
  }

  const CString& game = s.m_GameSection;
  v.Float(game, "DefaultWindForce", s.m_DefaultWindForce);
  v.Dword(game, "DefaultTimeScale", s.m_DefaultTimeScale);
  v.Dword(game, "UseSWCursors", s.m_UseSWCursors);
  v.Dword(game, "SelectionType", s.m_SelectionType);
  v.Float(game, "CornerSize", s.m_CornerSize);
  v.Dword(game, "DrawVisibleOnly", s.m_DrawVisibleOnly);
  v.Dword(game, "DrawPath", s.m_DrawPath);
  v.Dword(game, "DrawFlyingHP", s.m_DrawFlyingHP);
  v.Dword(game, "ShowTutorial", s.m_ShowTutorial);
  v.Dword(game, "Autosave", s.m_Autosave);
  v.Float(game, "ToolTip Time", s.m_ToolTipTime);
  v.Dword(game, "SwitchFilters", s.m_SwitchFilters);
  v.String(game, "Font CharSet", s.m_FontCharSet);
  v.Dword(game, "Keyboard Layout", s.m_KeyboardLayout);
  v.Float(game, "ObjectsLightingCoeff", s.m_ObjectsLightingCoeff);
  v.Colour(game, "Hero Light R", s.m_HeroLightR);
  v.Colour(game, "Hero Light G", s.m_HeroLightG);
  v.Colour(game, "Hero Light B", s.m_HeroLightB);
  v.Radius(game, "Hero Light Radius", s.m_HeroLightRadius);
  v.Colour(game, "Quest Light R", s.m_QuestLightR);
  v.Colour(game, "Quest Light G", s.m_QuestLightG);
  v.Colour(game, "Quest Light B", s.m_QuestLightB);
  v.Radius(game, "Quest Light Radius", s.m_QuestLightRadius);
  // The stored field goes first. Both are plain int32_t, so swapping them would compile and make
  // each save write the current level instead.
  v.Difficulty(game, "Difficulty Level", s.m_StoredDifficulty, s.m_CurrentDifficulty);
  v.String(game, "DefaultMapName", s.m_DefaultMapName);
  v.String(game, "DefaultStreamingSound", s.m_DefaultStreamingSound);
  v.Float(game, "FogNightStartDistance", s.m_FogNightStartDistance);
  v.Float(game, "FogDayStartDistance", s.m_FogDayStartDistance);
  v.Secret(game, "DebugAccessWord", s.m_DebugAccessWord);

  v.String(s.m_NetworkSection, "Master Server Name", s.m_MasterServerName);
}

// Each load and save reads the store once and writes it at most once.
void CGameSettings::LoadFromRegistry(const char* keyPath) {
  plat::RegBatch batch;
  CRegistryKey key;
  key.Create(kRegistryCurrentUser, keyPath);
  CSettingsReader reader(key);
  VisitKeys(*this, reader);
}

bool CGameSettings::SaveToRegistry(const char* keyPath) const {
  plat::RegBatch batch;
  CRegistryKey key;
  if (!key.Create(kRegistryCurrentUser, keyPath)) return false;
  CSettingsWriter writer(key);
  VisitKeys(*this, writer);
  // The visits report nothing, so the answer from End stands for the whole save.
  return batch.End();
}

void LoadGameSettings() { g_GameSettings.LoadFromRegistry(g_ProductKeyPath); }

// Drops the result, so a caller that must know whether the save worked calls SaveToRegistry
// itself.
void SaveGameSettings() { g_GameSettings.SaveToRegistry(g_ProductKeyPath); }

// Asks about the key alone, so true does not mean that each setting has a stored value.
bool IsProductKeyPresent() { return plat::RegKeyExists(g_ProductKeyPath); }
