/*
 * Handles a save folder as a unit: describes the running game, turns that description and a frame
 * picture into files, and reads both back for the save list. Saving runs from DescribeRunningGame
 * through SaveDescriptionFiles into the session's SaveGame, while ReadSaveInfo and ReadSaveShot go
 * the other way from the folder on disk. WriteInfo and ReadInfo must agree on field order, as the
 * format has no field names. The functions that build a path under the saves folder test the
 * folder name with IsBareName first. Loading is merely queued here and carried out by the session.
 */
#include "screens/SaveFolders.h"

#include <cstdio>
#include <ctime>

#include "foundation/BareName.h"
#include "foundation/LogChannels.h"
#include "foundation/MemorySave.h"
#include "foundation/StringUtils.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "platform/Files.h"
#include "world/GameSession.h"
#include "world/ScenarioTable.h"

// A lambda without captures converts to a plain function pointer, so a replacement cannot carry
// state of its own.
bool (*g_SaveFreeSpaceProbe)(const char* path, uint64_t& bytes) = [](const char* path, uint64_t& bytes) {
  return plat::QueryFreeDiskBytes(path, bytes);
};

namespace {

// A description file is a few hundred bytes; more is not read.
constexpr size_t kMaxInfoBytes = 64 * 1024;

// A zero-terminated name, cut at kMaxName; false when the stream ends first.
bool ReadName(CSave& stream, CString& out) {
  out.clear();
  for (;;) {
    char c = 0;
    if (stream.Read(&c, 1) != 1) return false;
    if (c == 0) return true;
    // Characters past the limit are read but dropped, so the stream still ends up behind the
    // terminator: a name of 300 characters keeps 255 and the next field starts in the right place.
    if (out.size() < SSaveEntry::kMaxName) out += c;
  }
}

void ShowMessage(const char* key) {
  if (!g_Interface3D) return;
  CString text;
  FindInterfaceText(key, text);
  g_Interface3D->ShowScreenMessage(text.c_str());
}

void SetCursorShape(int shape) {
  if (g_Interface3D) g_Interface3D->Host().SetCursorShape(shape);
}

}  // namespace

// The order here is the file format. A new field goes at the end with a higher kInfoVersion and a
// matching version test in ReadInfo, or existing files would be read out of step.
void SSaveEntry::WriteInfo(CSave& stream) const {
  stream.Write<int32_t>(kInfoTag);
  stream.Write<int32_t>(kInfoVersion);
  stream.Write<float>(gameHours);
  stream.WriteString(ostelName);
  stream.WriteString(zoneName);
  stream.Write<uint32_t>(uint32_t(uint64_t(saveTime)));  // the low 32 bits only
  stream.WriteString(displayName);
}

bool SSaveEntry::ReadInfo(CSave& stream) {
  int32_t tag = 0, version = 0;
  if (!stream.Read(tag) || !stream.Read(version) || tag != kInfoTag || version < 1 || version > kInfoVersion)
    return false;
  // Fields are read into a copy that replaces the entry at the very end, so a file that breaks off
  // halfway changes nothing. The copy also keeps members the file does not hold, such as
  // folderName, and those an older version lacks.
  SSaveEntry read = *this;
  if (!stream.Read(read.gameHours) || !ReadName(stream, read.ostelName) || !ReadName(stream, read.zoneName))
    return false;
  if (version >= 2) {
    // Unsigned: dates run to 2106 instead of turning negative in 2038.
    uint32_t time = 0;
    if (!stream.Read(time)) return false;
    read.saveTime = time;
  }
  if (version >= 3 && !ReadName(stream, read.displayName)) return false;
  *this = read;
  return true;
}

// The name is not checked here; callers do that before asking for the path. "save3" gives the work
// path followed by saves\save3\.
CString SaveFolderPath(const char* folder) {
  return g_GameSession.GetWorkPath() + "saves\\" + (folder ? folder : "") + "\\";
}

bool HasDiskSpaceForSave() {
  uint64_t free = 0;
  const CString path = g_GameSession.GetWorkPath();
  // An unknown figure (or 0, which stands for unknown) lets the save go ahead.
  if (!g_SaveFreeSpaceProbe(path.c_str(), free) || free == 0) return true;
  const uint64_t need = g_GameSession.GetSavesCurrentSize();
  if (free >= need) return true;
  LogChannel(kLogConsole) << "Game not saved: " << free << " bytes free under \"" << path << "\", a save needs " << need
                          << std::endl;
  return false;
}

// Each pixel is stored low byte first, whatever the machine's own order: 0xF81F becomes 0x1F,
// 0xF8. ReadSaveShot rebuilds it as 0x1F | 0xF8 << 8.
std::vector<uint8_t> PackSaveShot(const std::vector<uint16_t>& pixels) {
  std::vector<uint8_t> bytes;
  if (pixels.size() != size_t(kSaveShotWidth) * kSaveShotHeight) return bytes;
  bytes.resize(kSaveShotBytes);
  for (size_t i = 0; i < pixels.size(); ++i) {
    bytes[2 * i] = uint8_t(pixels[i]);
    bytes[2 * i + 1] = uint8_t(pixels[i] >> 8);
  }
  return bytes;
}

bool ReadSaveShot(const char* folder, std::vector<uint16_t>& pixels) {
  pixels.clear();
  if (!folder || !IsBareName(folder)) return false;
  // Only the picture's bytes are read, whatever follows them.
  std::FILE* file = plat::OpenStdFile(SaveFolderPath(folder) + kSaveShotFile, "rb");
  if (!file) return false;
  std::vector<uint8_t> bytes(kSaveShotBytes);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  // A short file is refused before pixels is resized, so on failure the caller gets an empty
  // vector and not half a picture.
  if (got < kSaveShotBytes) return false;
  pixels.resize(size_t(kSaveShotWidth) * kSaveShotHeight);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return true;
}

// The invalid mark is set when the name is refused or the file cannot be read. A file that is read
// but refused by ReadInfo also answers false, yet leaves the mark as it was.
bool ReadSaveInfo(const char* folder, SSaveEntry& entry) {
  entry.folderName = folder ? folder : "";
  std::vector<uint8_t> bytes;
  if (!folder || !IsBareName(folder) ||
      !plat::ReadWholeFile(SaveFolderPath(folder) + kSaveInfoFile, bytes, kMaxInfoBytes)) {
    entry.invalid = 1;
    return false;
  }
  CMemorySave stream;
  stream.Write(bytes.data(), uint32_t(bytes.size()));
  // Writing left the position at the end of the data; ReadInfo has to start at the tag.
  stream.Seek(0);
  return entry.ReadInfo(stream);
}

SSaveEntry DescribeRunningGame(const char* folder) {
  SSaveEntry entry;
  entry.folderName = folder ? folder : "";
  entry.gameHours = g_GameSession.GetPartyVar("gtime");
  entry.zoneName = g_GameSession.GetPartyZone();
  // A zone that is not in the table leaves ostelName empty.
  if (const SScenarioZone* zone = g_ScenarioTable.FindZone(entry.zoneName.c_str())) entry.ostelName = zone->ostel;
  return entry;
}

std::vector<SSaveExtraFile> SaveDescriptionFiles(const SSaveEntry& entry, const std::vector<uint16_t>& picture) {
  CMemorySave info;
  entry.WriteInfo(info);
  std::vector<SSaveExtraFile> files(1);
  files[0].name = kSaveInfoFile;
  files[0].bytes.assign(info.GetBuffer(), info.GetBuffer() + info.GetSize());
  std::vector<uint8_t> shot = PackSaveShot(picture);
  // The picture goes in only when PackSaveShot accepted its size. With an empty picture the save
  // gets its description alone.
  if (!shot.empty()) files.push_back({kSaveShotFile, std::move(shot)});
  return files;
}

bool SaveGameToFolder(const char* folder, bool presentFirst) {
  if (g_GameSession.IsNetworkGame() || !folder) return false;
  if (!HasDiskSpaceForSave()) {
    ShowMessage("no_disc_space");
    return false;
  }
  // The picture is taken before the message covers the frame.
  std::vector<uint16_t> picture;
  if (g_Interface3D) {
    if (presentFirst) g_Interface3D->Host().PresentFrame(true, true);
    // The whole layout area is grabbed and then copied down to the 256 x 192 that PackSaveShot
    // insists on. Without an interface the picture stays empty and the save is still made.
    CI3DSurface capture(g_Interface3D, 0, 0, CInterface3D::kLayoutWidth, CInterface3D::kLayoutHeight,
                        CI3DSurface::kVisible, true);
    capture.GrabScreen();
    picture = capture.Copy(kSaveShotWidth, kSaveShotHeight);
    SetCursorShape(CInterface3D::kCursorWait);
    // As a pushed screen would have recorded it.
    g_Interface3D->m_PausedBeforeOverlay = g_GameSession.IsPaused() ? 1 : 0;
  }
  ShowMessage("notify_saving");

  SSaveEntry entry = DescribeRunningGame(folder);
  // DescribeRunningGame leaves the time at 0, so it is set here. The display name stays empty on
  // purpose of the format: the list then names the entry after its folder.
  entry.saveTime = int64_t(std::time(nullptr));
  const int saved = g_GameSession.SaveGame(folder, SaveDescriptionFiles(entry, picture));
  SetCursorShape(CInterface3D::kCursorDefault);
  // The file and the reason went to the console line (SaveGame).
  if (!saved) ShowMessage("save_failed");
  return saved != 0;
}

// The folder is tested before the message and the stopping of sounds, so a missing save leaves the
// running game undisturbed.
void LoadGameFromFolder(const char* folder) {
  if (g_GameSession.IsNetworkGame() || !folder || !IsBareName(folder)) return;
  if (!plat::FolderExists(SaveFolderPath(folder))) return;
  ShowMessage("notify_loading");
  g_GameSession.StopAllSounds(1);
  g_GameSession.QueueLoadGame(folder, 0);
}

bool DeleteSaveFolder(const char* folder) {
  // The running game's own folder is never a save to delete.
  if (!folder || !IsBareName(folder) || EqualNoCase(folder, "current")) return false;
  const CString path = SaveFolderPath(folder);
  // The files go first and the folder last. Subfolders are skipped, and the answer is that of
  // removing the folder itself.
  for (const plat::FileEntry& file : plat::ListFiles(path + "*.*"))
    if (!file.isFolder) plat::DeleteFile(path + file.name);
  return plat::DeleteFolder(path);
}
