/*
 * Builds a drawable model from a scene's bytes. BuildSceneModel runs its steps in a fixed order
 * and edits the same figures and nodes in place: it remaps texture coordinates, welds meshes,
 * resolves nodes, packs positions, then makes normals, corner tables and bounds. ResolveNodesAMF
 * takes rest transforms from the first keys, moves the meshes by them and builds a scene tree of
 * converted node copies, owned by their parents. Figures, nodes and materials are tied together by
 * name. An unknown type name or a missing top-level node is fatal, while unreadable bytes give 0.
 */
#include "render/SceneModel.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "foundation/FatalError.h"
#include "foundation/RegFile.h"
#include "foundation/StringUtils.h"
#include "platform/Dialogs.h"

namespace {

struct SCodeName {
  const char* name;
  int32_t code;
};
// The codes are not table positions: 11 is skipped, so "sps" at place 11 has code 12. Names are
// stored in lower case because CodeOf compares exactly.
constexpr SCodeName kTextureTypes[] = {{"nn", 0},   {"um", 1},   {"uw", 2},   {"tm", 3},  {"hm", 4},   {"hs", 5},
                                       {"spm", 6},  {"sm", 7},   {"om", 8},   {"wtm", 9}, {"wts", 10}, {"sps", 12},
                                       {"at1", 13}, {"at2", 14}, {"at3", 15}, {"at4", 16}};
// Starts at 17, above the last texture code of 16, so no number stands for both a texture and a
// material type.
constexpr SCodeName kMaterialTypes[] = {{"le", 17}, {"wo", 18}, {"me", 19}, {"cl", 20}, {"sk", 21},
                                        {"st", 22}, {"mg", 23}, {"wt", 24}, {"cr", 25}};

template <size_t N>
int32_t CodeOf(const SCodeName (&table)[N], const CString& part) {
  for (const SCodeName& entry : table)
    if (part == entry.name) return entry.code;
  return -1;
}

CString Lower(CString text) {
  // Taking unsigned char keeps bytes above 127 from reaching tolower as negative values, which is
  // undefined behaviour.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Morph tags hold one position per vertex for every key: a ceiling on what one node makes.
constexpr size_t kMaxMorphTagPositions = size_t(1) << 22;

Vec3 Subtract(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Copies the base transform and keys of a read node; children and the parent pointer are left to
// AddChildren. A pivot other than zero is fatal, as the scene node gets no pivot from here.
std::unique_ptr<SSceneNode> ConvertNode(const SObjectNode& object, int32_t lastFrame) {
  if (object.pivot.x != 0 || object.pivot.y != 0 || object.pivot.z != 0)
    FatalError("node %s have NONULL pivot\nx = %g\ty = %g\tz = %g\n", object.name.c_str(), double(object.pivot.x),
               double(object.pivot.y), double(object.pivot.z));
  auto node = std::make_unique<SSceneNode>();
  node->name = object.name;
  node->parentName = object.parentName;
  node->lastFrame = lastFrame;
  node->position = object.basePosition;
  node->rotation = object.baseOrientation;
  const size_t positions = object.positionKeys.size();
  node->positionKeys.resize(positions);
  for (size_t i = 0; i < positions; ++i) {
    SScenePositionKey32& key = node->positionKeys[i];
    key.frame = object.positionKeys[i].frame;
    // Simply the following frame number, whatever frame the next key has: keys at 0 and 5 give the
    // first a nextFrame of 1.
    key.nextFrame = key.frame + 1;
    key.position = object.positionKeys[i].position;
    // The last of several keys has no next key: its difference stays zero.
    if (i + 1 < positions) key.difference = Subtract(object.positionKeys[i + 1].position, key.position);
  }
  node->rotationKeys.resize(object.rotationKeys.size());
  for (size_t i = 0; i < object.rotationKeys.size(); ++i) {
    SSceneRotationKey40& key = node->rotationKeys[i];
    key.frame = object.rotationKeys[i].frame;
    key.nextFrame = key.frame + 1;
    key.axis = object.rotationKeys[i].axis;
    key.angle = object.rotationKeys[i].angle;
  }
  node->plotKeys.assign(object.scaleKeys.size(), Vec3{0, 0, 0});
  if (!object.morphFrames.empty()) {
    const std::vector<SSceneMorphFrame>& frames = object.morphFrames;
    const size_t vertices = frames[0].positions.size();
    node->restVertexOffsets.assign(vertices, Vec3{0, 0, 0});
    node->posedVertexOffsets.assign(vertices, Vec3{0, 0, 0});
    // Morph poses are sampled once per rotation key, with the key's index taken as the frame
    // number; without rotation keys there are no tags.
    const size_t tags = object.rotationKeys.size();
    // Dividing the ceiling avoids an overflow in tags * vertices, and the first test avoids
    // dividing by zero. With 1000 vertices the limit is 4194304 / 1000 = 4194 tags.
    if (vertices > 0 && tags > kMaxMorphTagPositions / vertices)
      FatalError("ResolveNodesAMF.\n Node %s has too many morph positions\n", object.name.c_str());
    node->morphTags.resize(tags);
    for (size_t m = 0; m < tags; ++m) {
      SMorphingTrackTag& tag = node->morphTags[m];
      tag.frame = int32_t(m);
      tag.nextFrame = int32_t(m) + 1;
      const int32_t at = int32_t(m);
      size_t k = 0;
      while (k < frames.size() && frames[k].frame <= at) ++k;
      // k: the first key after m (frames are in file order, rising).
      if (k == 0) {
        tag.positions = frames[0].positions;
      } else if (k == frames.size()) {
        tag.positions = frames.back().positions;
      } else {
        const SSceneMorphFrame& a = frames[k - 1];
        const SSceneMorphFrame& b = frames[k];
        // The scan leaves a.frame <= at < b.frame, so the divisor is above zero. Keys at 10 and 20
        // give frame 15 a t of 0.5, so an x going from 2 to 6 becomes 4.
        const float t = float(at - a.frame) / float(b.frame - a.frame);
        tag.positions.resize(std::min(a.positions.size(), b.positions.size()));
        for (size_t j = 0; j < tag.positions.size(); ++j)
          tag.positions[j] = {a.positions[j].x + t * (b.positions[j].x - a.positions[j].x),
                              a.positions[j].y + t * (b.positions[j].y - a.positions[j].y),
                              a.positions[j].z + t * (b.positions[j].z - a.positions[j].z)};
      }
    }
  }
  return node;
}

// The children of a node, depth first, as scene nodes; a node reached twice
// (repeated names can link a loop) is converted once.
void AddChildren(const SObjectNode& object, SSceneNode& node, int32_t lastFrame, SSceneTree& tree,
                 std::unordered_set<const SObjectNode*>& seen) {
  for (const SObjectNode* child : object.children) {
    if (!seen.insert(child).second) continue;
    auto converted = ConvertNode(*child, lastFrame);
    converted->parent = &node;
    // The reference outlives the move below: moving the unique_ptr changes the owner, not the
    // node's address.
    SSceneNode& added = *converted;
    tree.nodes.push_back(&added);
    node.children.push_back(std::move(converted));
    AddChildren(*child, added, lastFrame, tree, seen);
  }
}

// The node list points into the old tree, so it is emptied before the root is replaced. Keys are
// converted once the whole tree stands, with one call from the root per frame; a lastFrame of -1
// makes no call.
void BuildSceneTree(const SObjectNode& top, int32_t lastFrame, SSceneTree& tree) {
  tree.nodes.clear();
  tree.root = ConvertNode(top, lastFrame);
  tree.nodes.push_back(tree.root.get());
  std::unordered_set<const SObjectNode*> seen = {&top};
  AddChildren(top, *tree.root, lastFrame, tree, seen);
  for (int32_t a = 0; a <= lastFrame; ++a) ConvertNodeKeys(nullptr, *tree.root, a);
}

}  // namespace

// Splits at each dot, keeping empty parts. "Body.HM.me" gives 4 and 19; "Body" has one part and
// gets the codes of "um" and "sk"; "Body..sk" has three parts and is fatal, as the empty middle
// one is no known type.
int ParseMaterialName(const CString& name, int32_t& textureCode, int32_t& materialCode) {
  std::vector<CString> parts(1);
  for (char c : name) {
    if (c == '.')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  if (parts.size() != 3) {
    textureCode = 1;
    materialCode = 21;
    return 1;
  }
  textureCode = CodeOf(kTextureTypes, Lower(parts[1]));
  if (textureCode < 0)
    FatalError("ParseMaterialName.\n Unknown texture type \"%s\" in material \"%s\"\n", parts[1].c_str(), name.c_str());
  materialCode = CodeOf(kMaterialTypes, Lower(parts[2]));
  if (materialCode < 0)
    FatalError("ParseMaterialName.\n Unknown material type \"%s\" in material \"%s\"\n", parts[2].c_str(),
               name.c_str());
  return 1;
}

int CorrectMappings(const char* mappingPath, std::vector<std::unique_ptr<CFakeFigure>>& figures,
                    const std::vector<std::unique_ptr<CMaterial>>& materials,
                    std::vector<STextureMaterialRespect>& textureMaterials,
                    std::vector<STextureNameRespect>& textureNames, bool warn) {
  CRegFile file;
  if (!file.Open(mappingPath)) FatalError("Can't open .reg file \"%s\".\n", mappingPath);
  CStringArray sections;
  if (!file.GetSectionNames(sections)) return 0;

  for (auto& figure : figures) {
    // Groups of a figure can share a coordinate, and remapping it twice would squeeze it into a
    // rectangle again. The first group to reach it decides which rectangle it gets.
    std::vector<bool> corrected(size_t(figure->m_TexCoords.GetSize()), false);
    // Both outlive the group loop: afterwards materialName is the last group's, and mainTexture
    // comes from the last group whose material was found, or is "none".
    CString materialName, mainTexture = "none";
    for (const SMeshMatGroup& group : figure->m_Groups) {
      materialName = group.name;
      auto material = std::find_if(materials.begin(), materials.end(),
                                   [&](const std::unique_ptr<CMaterial>& m) { return m->m_Name == materialName; });
      if (material == materials.end()) continue;
      const CString& texture = (*material)->m_TextureName;
      // Texture names match sections in any case, and the file's own spelling is then used for the
      // lookups; an unlisted texture is looked up under its own name.
      CString section = texture;
      for (const CString& listed : sections)
        if (EqualNoCase(listed.c_str(), texture.c_str())) {
          section = listed;
          break;
        }
      mainTexture = file.GetString(section.c_str(), "Main Texture Name", "none");
      const float sheetWidth = float(file.GetInt("Dimentions", "Width", 256));
      const float sheetHeight = float(file.GetInt("Dimentions", "Height", 256));
      float x = 0, y = 0, width = 0, height = 0;
      if (!section.empty()) {
        const int32_t values[4] = {file.GetInt(section.c_str(), "X", -1), file.GetInt(section.c_str(), "Y", -1),
                                   file.GetInt(section.c_str(), "Width", -1),
                                   file.GetInt(section.c_str(), "Height", -1)};
        // -1 is the default for a missing value, so one missing entry rejects the rectangle. It
        // then stays at zeros, and the group's coordinates go to u 0 and v 1.
        if (std::find(std::begin(values), std::end(values), -1) != std::end(values)) {
          if (warn) {
            const CString text = "CorrectMappings.\n Incorrect mapping values\n Material \"" + materialName +
                                 "\"\n Texture \"" + section + "\"\n";
            plat::ShowMessageBox(text.c_str(), "", plat::kMbOk | plat::kMbIconWarning);
          }
        } else {
          x = float(values[0]);
          y = float(values[1]);
          width = float(values[2]);
          height = float(values[3]);
        }
      }
      for (uint32_t faceIndex : group.faces) {
        if (faceIndex >= uint32_t(figure->m_Faces.GetSize())) continue;
        const SFakeFace& face = figure->m_Faces[int32_t(faceIndex)];
        for (int k = 0; k < 3; ++k) {
          const uint32_t t = face.words[3 + k];
          if (t >= corrected.size() || corrected[t]) continue;
          STexCoord& uv = figure->m_TexCoords[int32_t(t)];
          // The file's Y runs against v, so v is flipped before scaling and flipped back after.
          // With X 128, Y 0, width and height 64 on a 256 sheet, u 0.5 becomes (128 + 32) / 256 =
          // 0.625 and v 0.25 becomes 1 - 48 / 256 = 0.8125.
          uv.u = (x + uv.u * width) / sheetWidth;
          uv.v = 1.0f - (y + (1.0f - uv.v) * height) / sheetHeight;
          corrected[t] = true;
        }
      }
    }
    ParseMaterialName(materialName, figure->m_TextureType, figure->m_MaterialType);
    const STextureMaterialRespect pair{figure->m_TextureType, figure->m_MaterialType};
    if (std::none_of(textureMaterials.begin(), textureMaterials.end(), [&](const STextureMaterialRespect& p) {
          return p.textureType == pair.textureType && p.materialType == pair.materialType;
        }))
      textureMaterials.push_back(pair);
    if (std::none_of(textureNames.begin(), textureNames.end(), [&](const STextureNameRespect& p) {
          return p.textureType == pair.textureType && p.name == mainTexture;
        }))
      textureNames.push_back({pair.textureType, mainTexture});
  }
  return 1;
}

int ResolveNodesAMF(std::vector<std::unique_ptr<CFakeFigure>>& figures, std::vector<SObjectNode>& nodes,
                    int32_t lastFrame, SSceneTree& tree) {
  for (SObjectNode& node : nodes) {
    // The first position key supplies the rest position, so each node needs one at frame 0; a
    // rotation key there is optional.
    if (node.positionKeys.empty() || node.positionKeys[0].frame != 0)
      FatalError("ResolveNodesAMF.\n This version requires start from position 0 !\n");
    node.restPosition = node.positionKeys[0].position;
    if (!node.rotationKeys.empty() && node.rotationKeys[0].frame == 0) {
      const SSceneRotationKey& key = node.rotationKeys[0];
      if (key.axis.x != 0 || key.axis.y != 0 || key.axis.z != 0)
        node.restOrientation = QuaternionFromAxisAngle(key.axis, key.angle);
    }
  }
  const int32_t top = LinkObjectNodes(nodes);
  if (top < 0) FatalError("Can't find top-level object in hierarchy\n");

  for (auto& figure : figures) {
    auto node =
        std::find_if(nodes.begin(), nodes.end(), [&](const SObjectNode& n) { return n.name == figure->m_Name; });
    if (node == nodes.end()) continue;
    float m[4][4];
    node->restOrientation.ToMatrix(m);
    for (Vec3& p : figure->m_Positions) {
      const Vec3 d = Subtract(p, node->restPosition);
      p = {m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z, m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
           m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z};
    }
    // For a unit quaternion the conjugate is the inverse rotation. It is taken after the matrix,
    // which needs the orientation as the key gave it; nodes without a figure keep theirs
    // unconjugated.
    CQuaternion& q = node->restOrientation;
    q = {q.w, -q.x, -q.y, -q.z};
  }

  BuildSceneTree(nodes[size_t(top)], lastFrame, tree);

  for (SObjectNode& node : nodes) {
    // A lastFrame of 30 gives 30 placements, while 0 or -1 gives one, which the write to slot 0
    // needs.
    node.placements.assign(size_t(std::max<int32_t>(1, int16_t(lastFrame))), SScenePlacement{});
    node.placements[0] = {node.restPosition, node.restOrientation};
  }
  return 1;
}

// "Scenes\tank.amf" becomes "Ini's\tank.reg" and "units\tank.amf" becomes "units\tank.reg". The
// folder is matched in any case, ".amf" in lower case alone.
CString SceneMappingPath(const CString& scenePath) {
  const size_t amf = scenePath.find(".amf");
  if (amf == CString::npos) return CString();
  CString path = scenePath.substr(0, amf);
  constexpr char kScenes[] = "scenes\\";
  constexpr size_t kScenesLength = sizeof(kScenes) - 1;
  if (path.size() >= kScenesLength && EqualNoCase(path.substr(0, kScenesLength).c_str(), kScenes))
    path = "Ini's\\" + path.substr(kScenesLength);
  return path + ".reg";
}

int BuildSceneModel(const void* data, size_t size, const CString& scenePath, const char* mappingPath, bool warn,
                    SSceneModel& model) {
  model = SSceneModel();
  if (!ReadScene(data, size, model.scene)) return 0;
  SScene& scene = model.scene;

  CString topLevel;
  int32_t tops = 0;
  for (const SObjectNode& node : scene.nodes)
    if (node.parentName.empty()) {
      ++tops;
      topLevel += node.name + "\n";
    }
  if (tops >= 2) {
    const CString text = "Scene \"" + scenePath +
                         "\" have more then one top-level object!\nCheck links!\n TopLevelObjects:\n" + topLevel;
    // Passing the text through %s keeps a percent sign in a node name from being read as a format.
    FatalError("%s", text.c_str());
  }

  if (scenePath.find(".amf") != CString::npos) {
    const CString path = mappingPath ? CString(mappingPath) : SceneMappingPath(scenePath);
    CorrectMappings(path.c_str(), scene.figures, scene.materials, model.textureMaterials, model.textureNames, warn);
  }
  WeldMeshes(scene.figures, scene.nodes);
  ResolveNodesAMF(scene.figures, scene.nodes, int32_t(scene.frameCount) - 1, model.tree);
  PackPositions(scene.figures);
  // Tracks share the figures' indices. Each is a copy of the placements ResolveNodesAMF has just
  // sized, taken from the first node with the figure's name.
  model.tracks.resize(scene.figures.size());
  for (size_t i = 0; i < scene.figures.size(); ++i)
    for (const SObjectNode& node : scene.nodes)
      if (node.name == scene.figures[i]->m_Name) {
        model.tracks[i] = node.placements;
        break;
      }
  BuildNormals(scene.figures);
  // More corners than 16-bit indices reach cannot be drawn: refused like a file that does not read.
  if (!BuildCornerTables(scene.figures)) {
    model = SSceneModel();
    return 0;
  }
  for (auto& figure : scene.figures) ComputeMeshBounds(*figure);
  return 1;
}
