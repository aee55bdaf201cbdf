#pragma once
// Save folders as the player sees them: each save under saves\ carries a
// short description ("info.sav") and a 256 x 192 picture ("shot.sav") beside
// the game's own files. Quick and automatic saves go into reserved folders
// without any screen.
#include <cstdint>
#include <vector>

#include "foundation/Types.h"

class CSave;
struct SSaveExtraFile;

// The reserved folders of saves made without the save screen.
inline constexpr const char* kQuickSaveFolder = "saveq";
inline constexpr const char* kEnterSaveFolder = "savea";  // a zone was entered
inline constexpr const char* kExitSaveFolder = "saveb";   // the party left for the global map

inline constexpr const char* kSaveInfoFile = "info.sav";
inline constexpr const char* kSaveShotFile = "shot.sav";
inline constexpr int kSaveShotWidth = 256, kSaveShotHeight = 192;
inline constexpr uint32_t kSaveShotBytes = kSaveShotWidth * kSaveShotHeight * 2;

// One save as the save list knows it, and what "info.sav" is written from.
struct SSaveEntry {
  static constexpr int32_t kInfoTag = 273;
  static constexpr int32_t kInfoVersion = 3;
  // Names read from a file are cut here: a save folder is outside input.
  static constexpr size_t kMaxName = 255;

  CString displayName;  // empty: named after the folder when listed
  CString folderName;
  int64_t saveTime = 0;  // seconds since 1970, 0 when unknown
  float gameHours = 0;   // "gtime" when saved
  CString ostelName;
  CString zoneName;
  uint8_t invalid = 0;  // no "info.sav": neither loaded nor described

  void WriteInfo(CSave& stream) const;
  // Versions 1-3 by their fields (1: no time, 2: no display name; the time is
  // 32 bits, unsigned). A refused tag or version leaves the fields as
  // they were and answers false, as does a file cut short.
  bool ReadInfo(CSave& stream);
};

// The path of a folder under saves\, with its closing backslash.
CString SaveFolderPath(const char* folder);
// False only when the free space of the work path's drive is known (not 0)
// and below the session's estimate of a save.
bool HasDiskSpaceForSave();
// The free-space reading; tests put a fixed figure here.
extern bool (*g_SaveFreeSpaceProbe)(const char* path, uint64_t& bytes);

// The 98 304 bytes of "shot.sav" from 256 x 192 5:6:5 pixels (rows top
// first); empty when the picture has another size.
std::vector<uint8_t> PackSaveShot(const std::vector<uint16_t>& pixels);
// A folder's picture: false for a missing or short file (no picture shown);
// at most the picture's bytes are read.
bool ReadSaveShot(const char* folder, std::vector<uint16_t>& pixels);
// A folder's description; false (entry marked invalid) without "info.sav".
bool ReadSaveInfo(const char* folder, SSaveEntry& entry);

// The running game as its save describes it (game hours, zone and the
// zone's ostel), without a time or a display name.
SSaveEntry DescribeRunningGame(const char* folder);
// "info.sav" of the entry and, with a picture of the right size, "shot.sav":
// what a save folder holds beside the game's own files.
std::vector<SSaveExtraFile> SaveDescriptionFiles(const SSaveEntry& entry, const std::vector<uint16_t>& picture);

// Saves the running game into the folder with its description and the
// current frame as picture, with no screen involved. Nothing in a network
// game. A save that cannot be made (no space, a failed write) is shown as a
// screen message; false then, and the folder's old save stays whole.
bool SaveGameToFolder(const char* folder, bool presentFirst);
// Queues loading the folder; nothing in a network game or when it is gone.
void LoadGameFromFolder(const char* folder);
// Deletes every file of the folder, then the folder.
bool DeleteSaveFolder(const char* folder);
