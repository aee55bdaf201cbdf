/*
 * Turns the bytes of a scene file into mesh figures with their nodes, key tracks and morph frames,
 * plus the materials. ReadScene runs ReadWhole over one CSceneCursor, whose position carries on
 * from reader to reader, so each record must be consumed exactly and in file order, even when its
 * content is thrown away. A reader that returns false ends the load, and ReadScene then hands back
 * a fresh scene. Mesh objects are read completely before their face corners are rebuilt into
 * figure vertices.
 */
#include "render/Scene.h"

#include <algorithm>
#include <ostream>
#include <unordered_map>

#include "foundation/LittleEndian.h"
#include "foundation/LogChannels.h"

namespace {

// Byte sizes of the records in the file, skipped bytes included. Fits uses them to check counts
// before the vectors are sized, so they must match what the readers consume: a face is six 4-byte
// indices and 4 skipped bytes, 28 in all.
constexpr size_t kSceneHeaderSize = 20;
constexpr size_t kObjectHeaderSize = 44;
constexpr size_t kGeomVertexSize = 12;
constexpr size_t kTexVertexSize = 12;
constexpr size_t kFaceSize = 28;
constexpr size_t kGroupHeadSize = 6;
constexpr size_t kPositionKeySize = 20;
constexpr size_t kRotationKeySize = 24;
constexpr size_t kScaleKeySize = 20;
constexpr size_t kMorphHeadSize = 8;
constexpr size_t kMaterialSize = 62;
// Corner keys pack a geometry and a texture index into 32 bits.
constexpr uint32_t kMaxCornerIndex = 65536;
// Morph frames are re-indexed to the figure vertices, which may outnumber
// the positions the file stores: a ceiling on the positions they make.
constexpr size_t kMaxMorphPositions = size_t(1) << 22;

// Reads little-endian values from the file's bytes; every read and every
// counted run is checked against the bytes left.
class CSceneCursor {
 public:
  CSceneCursor(const void* data, size_t size) : m_Data(static_cast<const uint8_t*>(data)), m_Size(size) {}

  size_t Left() const { return m_Size - m_Position; }
  // Divides instead of multiplying, so a huge count from the file cannot overflow: with 100 bytes
  // left, at most 3 faces of 28 bytes fit.
  bool Fits(uint64_t count, size_t recordSize) const { return count <= Left() / recordSize; }
  bool Skip(size_t n) {
    if (n > Left()) return false;
    m_Position += n;
    return true;
  }
  template <class T>
  bool Read(T& value) {
    if (sizeof(T) > Left()) return false;
    value = FromLittle<T>(m_Data + m_Position);
    m_Position += sizeof(T);
    return true;
  }
  bool ReadVec3(Vec3& v) { return Read(v.x) && Read(v.y) && Read(v.z); }
  bool ReadString(uint16_t length, CString& out) {
    if (length > Left()) return false;
    out.assign(reinterpret_cast<const char*>(m_Data + m_Position), length);
    m_Position += length;
    return true;
  }

 private:
  const uint8_t* m_Data;
  size_t m_Size;
  size_t m_Position = 0;
};

struct SObjectHeader {
  uint16_t nameLength, parentLength;
  uint32_t geomCount, texCount, faceCount, groupCount;
  Vec3 pivot;
  uint32_t positionKeys, rotationKeys, morphKeysPlusOne;

  // The file stores the morph key count plus one, so 0 and 1 both mean none and 3 means two.
  uint32_t MorphKeys() const { return morphKeysPlusOne > 0 ? morphKeysPlusOne - 1 : 0; }
};

bool ReadObjectHeader(CSceneCursor& in, SObjectHeader& h) {
  // The && chain runs left to right, so its order is the order of the fields in the file.
  return in.Read(h.nameLength) && in.Read(h.parentLength) && in.Read(h.geomCount) && in.Read(h.texCount) &&
         in.Read(h.faceCount) && in.Read(h.groupCount) && in.ReadVec3(h.pivot) && in.Read(h.positionKeys) &&
         in.Read(h.rotationKeys) && in.Read(h.morphKeysPlusOne);
}

struct SReadFace {
  uint32_t geom[3], tex[3];
};

// The key tracks and morph keys that follow the geometry of mesh and dummy
// objects alike. Morph positions stay as read (one per geometry vertex).
struct STracks {
  std::vector<SScenePositionKey> positions;
  std::vector<SSceneRotationKey> rotations;
  std::vector<Vec3> scales;
  std::vector<std::pair<int16_t, std::vector<Vec3>>> morphs;
};

bool ReadTracks(CSceneCursor& in, const SObjectHeader& h, bool scaleKeys, STracks& t) {
  if (!in.Fits(h.positionKeys, kPositionKeySize)) return false;
  t.positions.resize(h.positionKeys);
  for (SScenePositionKey& key : t.positions) {
    uint32_t frame;
    if (!in.Read(frame) || !in.Skip(4) || !in.ReadVec3(key.position)) return false;
    // Only the low 16 bits of the stored frame are used: 0x00010005 becomes 5.
    key.frame = int16_t(frame & 0xFFFF);
  }
  if (!in.Fits(h.rotationKeys, kRotationKeySize)) return false;
  t.rotations.resize(h.rotationKeys);
  for (SSceneRotationKey& key : t.rotations) {
    uint32_t frame;
    if (!in.Read(frame) || !in.Skip(4) || !in.ReadVec3(key.axis) || !in.Read(key.angle)) return false;
    key.frame = int16_t(frame & 0xFFFF);
  }
  if (scaleKeys) {
    // Scale keys have no count of their own: there is one for each rotation key.
    if (!in.Fits(h.rotationKeys, kScaleKeySize)) return false;
    t.scales.resize(h.rotationKeys);
    for (Vec3& scale : t.scales)
      if (!in.Skip(8) || !in.ReadVec3(scale)) return false;
  }
  // Computed in 64 bits because geomCount times 12 can pass 32 bits. Ten vertices make 8 + 120 =
  // 128 bytes a key. The test against the bytes left comes before the cast to size_t, so the cast
  // loses nothing.
  const uint64_t morphBytes = kMorphHeadSize + uint64_t(h.geomCount) * kGeomVertexSize;
  if (h.MorphKeys() > 0 && (morphBytes > in.Left() || !in.Fits(h.MorphKeys(), size_t(morphBytes)))) return false;
  t.morphs.resize(h.MorphKeys());
  for (auto& [frame, positions] : t.morphs) {
    uint32_t frame32;
    if (!in.Read(frame32) || !in.Skip(4)) return false;
    frame = int16_t(frame32 & 0xFFFF);
    positions.resize(h.geomCount);
    for (Vec3& p : positions)
      if (!in.ReadVec3(p)) return false;
  }
  return true;
}

// The file indexes positions and texture coordinates separately, while a figure vertex holds one
// of each, so every distinct pair in a group becomes its own vertex. On failure figure and node
// may be half filled.
bool ReadMeshObject(CSceneCursor& in, bool scaleKeys, int32_t frameCount, CFakeFigure& figure, SObjectNode& node) {
  SObjectHeader h;
  if (!ReadObjectHeader(in, h)) return false;
  if (!in.ReadString(h.nameLength, node.name) || !in.ReadString(h.parentLength, node.parentName)) return false;
  figure.m_Name = node.name;
  node.pivot = h.pivot;

  if (!in.Fits(h.geomCount, kGeomVertexSize)) return false;
  std::vector<Vec3> geom(h.geomCount);
  for (Vec3& v : geom)
    if (!in.ReadVec3(v)) return false;
  if (!in.Fits(h.texCount, kTexVertexSize)) return false;
  std::vector<STexCoord> tex(h.texCount);
  for (STexCoord& t : tex)
    if (!in.Read(t.u) || !in.Read(t.v) || !in.Skip(4)) return false;

  if (!in.Fits(h.faceCount, kFaceSize)) return false;
  std::vector<SReadFace> faces(h.faceCount);
  for (SReadFace& f : faces) {
    // Checked here because these indices later address geom directly and must fit the corner key.
    for (uint32_t& g : f.geom)
      if (!in.Read(g) || g >= h.geomCount || g >= kMaxCornerIndex) return false;
    for (uint32_t& t : f.tex) {
      if (!in.Read(t)) return false;
      // Texture indices only count when the object has texture vertices.
      if (h.texCount > 0 && (t >= h.texCount || t >= kMaxCornerIndex)) return false;
    }
    if (!in.Skip(4)) return false;
  }

  if (!in.Fits(h.groupCount, kGroupHeadSize)) return false;
  figure.m_Groups.resize(h.groupCount);
  for (SMeshMatGroup& group : figure.m_Groups) {
    uint16_t nameLength;
    uint32_t count;
    if (!in.Read(nameLength) || !in.Read(count) || !in.ReadString(nameLength, group.name)) return false;
    if (!in.Fits(count, 4)) return false;
    group.faces.resize(count);
    // These indices address the face arrays below without a further check.
    for (uint32_t& face : group.faces)
      if (!in.Read(face) || face >= h.faceCount) return false;
  }

  STracks tracks;
  if (!ReadTracks(in, h, scaleKeys, tracks)) return false;
  // Every frame needs its key: an object with fewer keys than frames (or
  // none at all) cannot be posed.
  if (tracks.positions.empty() || tracks.rotations.empty() || tracks.positions.size() < size_t(frameCount) ||
      tracks.rotations.size() < size_t(frameCount))
    return false;
  node.positionKeys = std::move(tracks.positions);
  node.rotationKeys = std::move(tracks.rotations);
  node.scaleKeys = std::move(tracks.scales);

  // Figure vertices from the face corners, shared only inside a group.
  std::vector<uint32_t> source;  // geometry index of each figure vertex
  std::vector<SFakeFace> built(faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    SFakeFace& f = built[i];
    std::fill(std::begin(f.words), std::end(f.words), 0u);
    for (int k = 0; k < 3; ++k) {
      // For a grouped face, words 0 to 5 are replaced by figure vertex indices in the group loop,
      // while words 6 to 8 keep the file's geometry indices.
      f.words[k] = f.words[6 + k] = faces[i].geom[k];
      f.words[3 + k] = faces[i].tex[k];
    }
  }
  std::vector<bool> grouped(faces.size(), false);
  for (const SMeshMatGroup& group : figure.m_Groups) {
    std::unordered_map<uint32_t, uint32_t> seen;
    for (uint32_t faceIndex : group.faces) {
      grouped[faceIndex] = true;
      const SReadFace& face = faces[faceIndex];
      for (int k = 0; k < 3; ++k) {
        // Without texture vertices the stored index was not checked, so 0 is used and corners
        // merge by geometry alone.
        const uint32_t texIndex = h.texCount > 0 ? face.tex[k] : 0;
        // Both indices are below 65536, so the pair fits 32 bits without clashes: geometry 2 with
        // texture 5 gives 131077.
        const uint32_t key = face.geom[k] * kMaxCornerIndex + texIndex;
        // source.size() is the index the next vertex will get, which holds only while the
        // positions, texture coordinates and source grow together.
        auto [it, added] = seen.try_emplace(key, uint32_t(source.size()));
        if (added) {
          figure.m_Positions.Add(geom[face.geom[k]]);
          figure.m_TexCoords.Add(h.texCount > 0 ? tex[texIndex] : STexCoord{0, 0});
          source.push_back(face.geom[k]);
        }
        built[faceIndex].words[k] = built[faceIndex].words[3 + k] = it->second;
      }
    }
  }
  // Faces no group lists would keep raw geometry and texture indices where
  // figure vertices belong: they are dropped, and the groups renumbered.
  std::vector<uint32_t> renumbered(faces.size());
  uint32_t dropped = 0;
  for (size_t i = 0; i < faces.size(); ++i) {
    if (!grouped[i]) {
      ++dropped;
      continue;
    }
    // With faces 0, 1 and 2 and no group for 1, face 2 becomes 1. The entry of a dropped face
    // stays 0 and is not read, as no group lists it.
    renumbered[i] = uint32_t(figure.m_Faces.Add(built[i]));
  }
  for (SMeshMatGroup& group : figure.m_Groups)
    for (uint32_t& face : group.faces) face = renumbered[face];
  if (dropped > 0 && IsLogChannelShown(kLogGraphics))
    LogChannel(kLogGraphics) << "Scene object \"" << node.name << "\": " << dropped
                             << " faces without a material group dropped" << std::endl;

  // Morph frames, re-indexed to the figure vertices.
  if (!tracks.morphs.empty() && source.size() > kMaxMorphPositions / tracks.morphs.size()) return false;
  node.morphFrames.resize(tracks.morphs.size());
  for (size_t m = 0; m < tracks.morphs.size(); ++m) {
    node.morphFrames[m].frame = tracks.morphs[m].first;
    std::vector<Vec3>& positions = node.morphFrames[m].positions;
    positions.resize(source.size());
    // Figure vertices split from one geometry vertex take the same morph position, so they move
    // together.
    for (size_t j = 0; j < source.size(); ++j) positions[j] = tracks.morphs[m].second[source[j]];
  }
  return true;
}

// Reads a dummy object only to move past it: the materials follow, so its names and tracks must be
// consumed though nothing is kept. No geometry is read, yet geomCount still sets the size of its
// morph keys.
bool ReadDummyObject(CSceneCursor& in, bool scaleKeys) {
  SObjectHeader h;
  CString name, parent;
  STracks tracks;
  return ReadObjectHeader(in, h) && in.ReadString(h.nameLength, name) && in.ReadString(h.parentLength, parent) &&
         ReadTracks(in, h, scaleKeys, tracks);
}

// No alpha is read here, so c.a keeps its value.
bool ReadColour3(CSceneCursor& in, SColorValue& c) { return in.Read(c.r) && in.Read(c.g) && in.Read(c.b); }

bool ReadMaterial(CSceneCursor& in, CMaterial& material) {
  SMaterialDesc& d = material.m_Desc;
  uint16_t nameLength, textureLength, texture2Length;
  // The file puts ambient before diffuse, unlike SMaterialDesc, and all three lengths before the
  // first string. Emissive is not read and stays as CMaterial made it.
  if (!ReadColour3(in, d.ambient) || !ReadColour3(in, d.diffuse) || !ReadColour3(in, d.specular) || !in.Read(d.power) ||
      !in.Skip(8) || !in.Read(d.diffuse.a) || !in.Skip(4) || !in.Read(nameLength) || !in.Read(textureLength) ||
      !in.Read(texture2Length))
    return false;
  return in.ReadString(nameLength, material.m_Name) && in.ReadString(textureLength, material.m_TextureName) &&
         in.ReadString(texture2Length, material.m_TextureName2);
}

bool ReadWhole(CSceneCursor& in, SScene& scene) {
  uint32_t mark, meshCount, dummyCount, materialCount;
  int16_t frameCount;
  if (!in.Read(mark) || !in.Read(meshCount) || !in.Read(dummyCount) || !in.Read(materialCount) ||
      !in.Read(frameCount) || !in.Skip(2))
    return false;
  if (frameCount < 1) return false;
  scene.frameCount = frameCount;
  // Any other mark is accepted too and means there are no scale keys.
  const bool scaleKeys = mark == kSceneScaleKeysMark;

  if (!in.Fits(meshCount, kObjectHeaderSize)) return false;
  scene.figures.reserve(meshCount);
  // Sized once before the loop, so node references stay valid; figures and nodes with the same
  // index describe the same object.
  scene.nodes.resize(meshCount);
  for (SObjectNode& node : scene.nodes) {
    scene.figures.push_back(std::make_unique<CFakeFigure>());
    if (!ReadMeshObject(in, scaleKeys, frameCount, *scene.figures.back(), node)) return false;
  }
  if (!in.Fits(dummyCount, kObjectHeaderSize)) return false;
  for (uint32_t i = 0; i < dummyCount; ++i)
    if (!ReadDummyObject(in, scaleKeys)) return false;
  if (!in.Fits(materialCount, kMaterialSize)) return false;
  scene.materials.reserve(materialCount);
  for (uint32_t i = 0; i < materialCount; ++i) {
    scene.materials.push_back(std::make_unique<CMaterial>());
    if (!ReadMaterial(in, *scene.materials.back())) return false;
  }
  // Bytes after the last material are ignored.
  return true;
}

}  // namespace

int ReadScene(const void* data, size_t size, SScene& scene) {
  scene = SScene();
  CSceneCursor in(data, size);
  if (in.Left() >= kSceneHeaderSize && ReadWhole(in, scene)) return 1;
  // Drops whatever was read before the failure, so the caller does not see a partial scene.
  scene = SScene();
  return 0;
}
