#pragma once
// The sample's own files as seeds: its figures, skeleton lists, bones,
// animation tracks, textures, materials and camera paths, its texts,
// captions and briefings, and the credits' script and pages, taken from a
// tree the sample builder writes once per process into the fuzz folder. They
// are what the game really reads, so the readers' fuzzing starts from there
// too. Every kind is bounded in count and size, so that seed folders and seed
// checks stay small.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/MappedResource.h"
#include "fuzz/FuzzSeeds.h"
#include "platform/Files.h"
#include "tools/SampleContent.h"

struct SSampleSeed {
  std::string name;
  std::vector<uint8_t> bytes;
};

namespace sampleseeds {

constexpr size_t kMaxBytes = 64 * 1024;
constexpr size_t kMaxCount = 8;

// The tree, without zones (the drawing archives do not need their files).
inline const std::string& Root() {
  static const std::string root = [] {
    const std::string path = FuzzFolder().GetPath() + "/sample";
    const std::vector<std::string> noZones;
    std::string why;
    if (!WriteSampleContent(path, &why, &noZones)) {
      fprintf(stderr, "sample content: %s\n", why.c_str());
      std::abort();
    }
    return path;
  }();
  return root;
}

inline std::vector<uint8_t> File(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(Root() + "/" + path, bytes)) {
    fprintf(stderr, "sample content: cannot read %s\n", path.c_str());
    std::abort();
  }
  return bytes;
}

inline bool EndsWith(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The entries of an archive image, in directory order.
inline std::vector<SSampleSeed> Entries(const std::vector<uint8_t>& image) {
  CMappedResource archive;
  if (!CMappedResource::IsArchiveImage(image.data(), image.size()) ||
      !archive.AttachImage(image.data(), image.size())) {
    fprintf(stderr, "sample content: an archive does not read\n");
    std::abort();
  }
  std::vector<SSampleSeed> entries;
  for (int i = 0; i < archive.GetEntryCount(); ++i) {
    size_t length = 0;
    const char* name = archive.GetRecordName(i, &length);
    SResDirEntry record;
    if (!name || !archive.GetRecord(i, record)) continue;
    const uint8_t* at = image.data() + record.offset;
    entries.push_back({std::string(name, length), std::vector<uint8_t>(at, at + record.size)});
  }
  return entries;
}

// Those of `from` that end in `suffix` and are at most kMaxBytes, at most `count`.
inline std::vector<SSampleSeed> Take(const std::vector<SSampleSeed>& from, const std::string& suffix,
                                     size_t count = kMaxCount) {
  std::vector<SSampleSeed> taken;
  for (const SSampleSeed& entry : from)
    if (taken.size() < count && entry.bytes.size() <= kMaxBytes && EndsWith(entry.name, suffix)) taken.push_back(entry);
  return taken;
}

inline const std::vector<SSampleSeed>& Figures() {
  static const std::vector<SSampleSeed> entries = Entries(File("res/figures.res"));
  return entries;
}

}  // namespace sampleseeds

// "NAME.lnk", "NAME.mod", "NAME.bon" or "NAME.anm" entries of figures.res.
inline std::vector<SSampleSeed> SampleFigureEntries(const std::string& suffix) {
  return sampleseeds::Take(sampleseeds::Figures(), suffix);
}

// Figure files: the sky and the first part of each model.
inline std::vector<SSampleSeed> SampleFigureFiles() {
  std::vector<SSampleSeed> figures = sampleseeds::Take(sampleseeds::Figures(), ".fig");
  for (const SSampleSeed& model : SampleFigureEntries(".mod")) {
    // A model holds its parts by part name and its skeleton list under its own name.
    const std::string own = model.name.substr(0, model.name.size() - 4);
    for (const SSampleSeed& part : sampleseeds::Entries(model.bytes))
      if (part.name != own && part.bytes.size() <= sampleseeds::kMaxBytes) {
        figures.push_back(part);
        break;
      }
  }
  if (figures.size() > sampleseeds::kMaxCount) figures.resize(sampleseeds::kMaxCount);
  return figures;
}

// Bone entries: the first of each bones archive.
inline std::vector<SSampleSeed> SampleBoneEntries() {
  std::vector<SSampleSeed> bones;
  for (const SSampleSeed& archive : SampleFigureEntries(".bon")) {
    const std::vector<SSampleSeed> entries = sampleseeds::Entries(archive.bytes);
    if (!entries.empty()) bones.push_back(entries.front());
  }
  return bones;
}

// Animation tracks: the first track of each figure's first animations.
inline std::vector<SSampleSeed> SampleTracks() {
  std::vector<SSampleSeed> tracks;
  for (const SSampleSeed& archive : SampleFigureEntries(".anm"))
    for (const SSampleSeed& animation : sampleseeds::Take(sampleseeds::Entries(archive.bytes), "", 2)) {
      const std::vector<SSampleSeed> entries = sampleseeds::Take(sampleseeds::Entries(animation.bytes), "", 1);
      tracks.insert(tracks.end(), entries.begin(), entries.end());
    }
  if (tracks.size() > sampleseeds::kMaxCount) tracks.resize(sampleseeds::kMaxCount);
  return tracks;
}

// Textures (".mmp" entries of textures.res) up to kMaxBytes.
inline std::vector<SSampleSeed> SampleTextures() {
  return sampleseeds::Take(sampleseeds::Entries(sampleseeds::File("res/textures.res")), ".mmp");
}

// Material entries of materials.res.
inline std::vector<SSampleSeed> SampleMaterials() {
  return sampleseeds::Take(sampleseeds::Entries(sampleseeds::File("res/materials.res")), "");
}

// The camera paths of camera/.
inline std::vector<SSampleSeed> SampleCameraPaths() {
  std::vector<SSampleSeed> paths;
  for (const plat::FileEntry& entry : plat::ListFiles(sampleseeds::Root() + "/camera/*"))
    if (!entry.isFolder && paths.size() < sampleseeds::kMaxCount)
      paths.push_back({entry.name, sampleseeds::File("camera/" + entry.name)});
  return paths;
}

// Entries of texts.res: its texts (the scenario lines, the briefings, the
// people's and items' texts) up to kMaxCount, then as many captions
// ("string KEY").
inline std::vector<SSampleSeed> SampleTextEntries() {
  std::vector<SSampleSeed> texts, captions;
  for (const SSampleSeed& entry : sampleseeds::Entries(sampleseeds::File("res/texts.res"))) {
    std::vector<SSampleSeed>& into = entry.name.compare(0, 7, "string ") == 0 ? captions : texts;
    if (into.size() < sampleseeds::kMaxCount && entry.bytes.size() <= sampleseeds::kMaxBytes) into.push_back(entry);
  }
  texts.insert(texts.end(), captions.begin(), captions.end());
  return texts;
}

// The texts.res entries whose names start with `prefix` ("briefing "), at
// most kMaxCount.
inline std::vector<SSampleSeed> SampleTextsNamed(const std::string& prefix) {
  std::vector<SSampleSeed> named;
  for (const SSampleSeed& entry : SampleTextEntries())
    if (entry.name.compare(0, prefix.size(), prefix) == 0) named.push_back(entry);
  return named;
}

// Entries of outro.res ending in `suffix`: ".rtf" pages, ".scr" the script.
inline std::vector<SSampleSeed> SampleOutroEntries(const std::string& suffix) {
  return sampleseeds::Take(sampleseeds::Entries(sampleseeds::File("res/outro.res")), suffix);
}
