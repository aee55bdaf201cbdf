#pragma once
// The sample's drawing content: the figures' models (parts, skeleton, bones
// and animation tracks) built from shapes with the mesh builder, the sky
// figure, textures, materials and the effects archive. The same input gives
// the same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Vector.h"
#include "tools/FigureFiles.h"
#include "tools/MeshBuilder.h"
#include "tools/ResWriter.h"

// A figure of the description: its nodes with their shapes, or a built body.
struct SSampleShape {
  enum EKind { kBox, kCylinder, kCone } kind = kBox;
  float v[6] = {0, 0, 0, 0, 0, 0};  // box: min and max; cylinder, cone: radius, height
};
struct SSampleNode {
  std::string name, parent;
  Vec3 at = {0, 0, 0};    // its bone: the place relative to its parent
  int32_t material = 22;  // the material code of its part
  // The texture kind of its part: 1 draws it with the object's first
  // texture, 2 with its second (a menu stone's labels).
  int32_t surface = 1;
  // The part of the texture its shapes' faces show (a label's word).
  SMeshTexRect uv = {};
  std::vector<SSampleShape> shapes;
};
// What an animation record holds beyond its kind's own swing, from its first
// key to its last: the root lifted beside its place and nodes turned about an
// axis of their parent's frame. The sample's records carry no duration, so a
// played animation stands at its first key, on a map object and on a screen
// model alike: a menu's entries are poses held.
struct SSampleTurn {
  std::string node;
  Vec3 axis = {0, 0, 1};
  float degrees = 0;
};
struct SSampleMotion {
  Vec3 lift = {0, 0, 0};
  std::vector<SSampleTurn> turns;
};
struct SSampleFigure {
  std::string name;
  std::string body;  // "humanoid" or "beast": the nodes are built; else from `nodes`
  std::vector<SSampleNode> nodes;
  bool hasAdb = false;
  std::vector<float> values;
  std::vector<SAdbRecordDesc> records;
  // Per record the length of its tracks in key intervals (0: by its kind).
  std::vector<uint32_t> lengths;
  // Per record its motion (none for records beyond the list).
  std::vector<SSampleMotion> motions = {};
};

// The jointed parts of a figure: built bodies from the mesh builder, others
// from their shapes (a node without shapes has no part).
std::vector<SJointedPart> SampleFigureParts(const SSampleFigure& figure);
// Adds NAME.lnk, NAME.mod, NAME.bon and NAME.anm (when it has animation
// records) to the archive; false when an entry clashes.
bool AddSampleFigure(CResWriter& archive, const SSampleFigure& figure);
// "nask0sky.fig": a dome with inward normals.
std::vector<uint8_t> BuildSampleSkyFigure();

// textures.res: the terrain pages of the zones (64 tiles, one colour per
// ground kind of `tileKinds`), the sky, weather, fog and print textures, the
// effect figures' textures, the particle atlases and the pieces the units'
// textures are composed of.
struct SSampleTerrainPage {
  std::string name;                // the zone terrain's base + "000"
  std::vector<uint8_t> tileKinds;  // per tile its ground kind
};
void AddSampleTextures(CResWriter& archive, const std::vector<SSampleTerrainPage>& pages);
// materials.res: the seven material entries.
void AddSampleMaterials(CResWriter& archive);
// gfx.res: the lightning curves, the particle atlases and the bolt textures.
void AddSampleEffects(CResWriter& archive);
// The atlas names of the particle type table, each once.
std::vector<std::string> SampleAtlasNames();

// A piece the unit client half composes a unit's textures of: its skin, its
// talking mouth, its wounds by body part and level, its weapon and armour.
struct SSamplePiece {
  enum EKind { kSkin, kMouth, kWound, kGear };
  std::string name;  // without ".mmp"
  EKind kind;
  int32_t side;   // width and height (a mouth is half as high)
  int32_t level;  // a wound's 1-3
  uint32_t colour;
};
std::vector<SSamplePiece> SampleUnitPieces();
// The pieces above as the textures of the archive (part of AddSampleTextures).
void AddSampleUnitPieces(CResWriter& archive);
