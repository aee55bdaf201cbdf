#include "tools/SampleDrawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "environment/Particle.h"
#include "environment/ParticleTypes.h"
#include "foundation/Quaternion.h"
#include "interface/I3DCursor.h"
#include "render/Material.h"
#include "render/MmpHeader.h"
#include "tools/LightningNoiseWriter.h"
#include "tools/MaterialWriter.h"
#include "tools/MmpWriter.h"
#include "tools/PackedPictureWriter.h"
#include "tools/PicturePainter.h"
#include "tools/SampleMenuArt.h"

namespace {

constexpr int32_t kLeather = 17, kMetal = 19, kCloth = 20, kSkin = 21;
// The built bodies' parts are drawn with the figure's first texture (group 0).
constexpr int32_t kPartTextureKind = 1;

// Parts of the built bodies: their material by node name.
int32_t HumanoidMaterial(const std::string& node) {
  if (node.find("sword") != std::string::npos) return kMetal;
  if (node == "hd" || node == "lh3" || node == "rh3") return kSkin;
  if (node.compare(0, 2, "hr") == 0 || node == "ll3" || node == "rl3") return kLeather;
  return kCloth;
}

void SetMaterial(SFigDesc& figure, int32_t material) {
  figure.surfaceParam = material;
  figure.surfaceKind = kPartTextureKind;
}

// The kind of an animation record (flags bits 18-21).
uint32_t KindOf(const SAdbRecordDesc& record) { return record.flags >> 18 & 0xF; }

// Durations in key intervals by kind, for records that give none.
uint32_t DefaultDuration(uint32_t kind) {
  switch (kind) {
    case 2: return 12;  // a strike
    case 4: return 16;  // a walk cycle
    case 5: return 12;  // a run cycle
    case 7: return 16;  // a death
    case 8: return 6;   // a hit
    default: return 24;
  }
}

// A node's turn at key `k` of `keys` in an animation of the kind: an angle
// (radians) about an axis.
CQuaternion NodeTurn(uint32_t kind, const std::string& node, const std::string& root, bool beast, uint32_t k,
                     uint32_t keys) {
  const float pi = std::numbers::pi_v<float>;
  const float t = keys > 1 ? float(k) / float(keys - 1) : 0.0f;
  const float swing = std::sin(2.0f * pi * t);
  float angle = 0;
  Vec3 axis = {1, 0, 0};
  const bool walking = kind == 4 || kind == 5;
  const float amplitude = kind == 5 ? 0.7f : 0.45f;
  if (walking && (node == "ll1" || node == "rh1")) angle = amplitude * swing;
  if (walking && (node == "rl1" || node == "lh1")) angle = -amplitude * swing;
  // A beast's head nods as it walks and bites as it attacks.
  if (walking && beast && node == "hd") angle = 0.1f * swing;
  if (kind == 2 && (node == "rh1" || (beast && node == "hd"))) angle = -1.4f * std::sin(pi * t);
  if (kind == 8 && node == root) angle = 0.15f * std::sin(pi * t);
  if (kind == 7 && node == root) {
    axis = {0, 1, 0};
    angle = 0.5f * pi * t;
  }
  return angle == 0 ? CQuaternion(1, 0, 0, 0) : CQuaternion(angle, axis);
}

std::vector<uint8_t> Picture(const CPicturePainter& p, uint32_t format = kTexFormat8888) {
  const bool square = p.Width() == p.Height();
  return WriteMmp(p.Width(), p.Height(), p.Pixels(), format, square ? 0 : 1);
}

// Soft round sprites: `cells` a side, each a white disc fading to its edge,
// the alpha carrying the shape.
CPicturePainter SoftSprites(int32_t side, int32_t cells) {
  CPicturePainter p(side, side, 0);
  const int32_t cell = side / cells;
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      const float cx = float(x % cell) + 0.5f - float(cell) * 0.5f, cy = float(y % cell) + 0.5f - float(cell) * 0.5f;
      const float d = std::sqrt(cx * cx + cy * cy) / (float(cell) * 0.5f);
      const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
      p.Fill({x, y, x + 1, y + 1}, uint32_t(std::lround(a * a * 255.0f)) << 24 | 0xFFFFFFu);
    }
  return p;
}

// The footprint atlas: a print type to each eighth of the width and height,
// its left sole in the first half of its column and its right in the
// second, so 16 by 8 cells of soles, each an oval that fills its cell
// (the print stretches it over the foot).
CPicturePainter FootSprites(uint32_t colour) {
  const int32_t side = 128, w = side / 16, h = side / 8;
  CPicturePainter p(side, side, 0);
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      const float cx = (float(x % w) + 0.5f) / (float(w) * 0.5f) - 1.0f;
      const float cy = (float(y % h) + 0.5f) / (float(h) * 0.5f) - 1.0f;
      const float a = std::clamp(3.0f * (1.0f - std::sqrt(cx * cx + cy * cy)), 0.0f, 1.0f);
      p.Fill({x, y, x + 1, y + 1}, uint32_t(std::lround(a * 255.0f)) << 24 | (colour & 0xFFFFFFu));
    }
  return p;
}

// Colours of the ground kinds of the AI tile kinds: 0 grass, 2 sand, 4
// shallows, 5 scree, 8 rock, 12 floor; others grass.
uint32_t GroundColour(uint8_t kind) {
  switch (kind) {
    case 2: return 0xFFC8B478u;
    case 4: return 0xFF5A7896u;
    case 5: return 0xFF8C8278u;
    case 8: return 0xFF6E6A66u;
    case 12: return 0xFFA08C6Eu;
    default: return 0xFF4E8A3Cu;
  }
}

}  // namespace

std::vector<SJointedPart> SampleFigureParts(const SSampleFigure& figure) {
  std::vector<SJointedPart> parts;
  if (figure.body == "humanoid") {
    parts = BuildHumanoid(1.8f, "hr.00", {"rh3.sword01", "rh3.dagger01"});
    for (SJointedPart& p : parts) SetMaterial(p.figure, HumanoidMaterial(p.node));
    return parts;
  }
  if (figure.body == "beast") {
    parts = BuildBeast(1.2f);
    for (SJointedPart& p : parts) SetMaterial(p.figure, p.node == "hd" ? kSkin : kLeather);
    return parts;
  }
  for (const SSampleNode& node : figure.nodes) {
    SJointedPart part{node.name, node.parent, node.at, !node.shapes.empty(), {}};
    part.figure.surfaceParam = node.material;
    part.figure.surfaceKind = node.surface;
    if (part.hasFigure) {
      CMeshBuilder mesh;
      for (const SSampleShape& s : node.shapes) {
        if (s.kind == SSampleShape::kBox) mesh.Box({s.v[0], s.v[1], s.v[2]}, {s.v[3], s.v[4], s.v[5]}, node.uv);
        if (s.kind == SSampleShape::kCylinder) mesh.Cylinder({0, 0, 0}, s.v[0], s.v[1], 10, node.uv);
        if (s.kind == SSampleShape::kCone) mesh.Cone({0, 0, s.v[2]}, s.v[0], s.v[1], 10, node.uv);
      }
      part.hasFigure = mesh.Build(part.figure, node.material, node.surface);
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

bool AddSampleFigure(CResWriter& archive, const SSampleFigure& figure) {
  const std::vector<SJointedPart> parts = SampleFigureParts(figure);
  std::vector<std::pair<std::string, std::string>> links;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> figures, bones;
  std::string root;
  for (const SJointedPart& p : parts) {
    links.emplace_back(p.node, p.parent);
    if (p.parent.empty() && root.empty()) root = p.node;
    // A shapeless node (a weapon's hanging place) still gets a figure, an
    // empty one: every node of a skeleton is looked up as a part. It keeps
    // its node's texture kind, so that it joins the texture group its
    // neighbours draw with and asks for no skin the unit does not wear.
    SFigDesc empty;
    empty.surfaceParam = p.figure.surfaceParam;
    empty.surfaceKind = p.figure.surfaceKind;
    figures.emplace_back(p.node, BuildFigFile(p.hasFigure ? p.figure : empty));
    bones.emplace_back(p.node, BuildBoneEntry(std::vector<Vec3>(8, p.offset)));
  }
  const std::vector<uint8_t> lnk = BuildSkeletonLinks(links);
  const std::vector<uint8_t> mod = BuildModelArchive(figure.name, figures, links);
  const std::vector<uint8_t> bon = BuildBonesArchive(bones);
  if (!archive.Add(figure.name + ".lnk", lnk.data(), lnk.size()) ||
      !archive.Add(figure.name + ".mod", mod.data(), mod.size()) ||
      !archive.Add(figure.name + ".bon", bon.data(), bon.size()))
    return false;
  if (figure.records.empty()) return true;
  std::vector<std::pair<std::string, STrackSet>> animations;
  std::set<std::string> seen;
  for (size_t r = 0; r < figure.records.size(); ++r) {
    const SAdbRecordDesc& record = figure.records[r];
    if (!seen.insert(record.name).second) continue;
    const uint32_t kind = KindOf(record);
    const uint32_t length = r < figure.lengths.size() ? figure.lengths[r] : 0;
    const uint32_t keys = (length ? length : DefaultDuration(kind)) + 1;
    const SSampleMotion still;
    const SSampleMotion& motion = r < figure.motions.size() ? figure.motions[r] : still;
    STrackSet tracks;
    for (const SJointedPart& p : parts) {
      STrackDesc track;
      for (uint32_t k = 0; k < keys; ++k) {
        CQuaternion turn = NodeTurn(kind, p.node, root, figure.body == "beast", k, keys);
        for (const SSampleTurn& extra : motion.turns)
          if (extra.node == p.node && extra.degrees != 0) {
            CQuaternion both;
            CQuaternion::Multiply(both, CQuaternion(extra.degrees * std::numbers::pi_v<float> / 180.0f, extra.axis),
                                  turn);
            turn = both;
          }
        track.rotations.push_back(turn);
        // Only the root's position is read from a track.
        if (p.node == root)
          track.positions.push_back(
              {p.offset.x + motion.lift.x, p.offset.y + motion.lift.y, p.offset.z + motion.lift.z});
      }
      tracks.emplace_back(p.node, BuildTrack(track));
    }
    animations.emplace_back(record.name, std::move(tracks));
  }
  const std::vector<uint8_t> anm = BuildAnimationsArchive(animations);
  return archive.Add(figure.name + ".anm", anm.data(), anm.size());
}

std::vector<uint8_t> BuildSampleSkyFigure() {
  CMeshBuilder mesh;
  mesh.Dome({0, 0, 0}, 100.0f, 6, 16, true);
  SFigDesc desc;
  mesh.Build(desc, 0, kPartTextureKind);
  return BuildFigFile(desc);
}

std::vector<std::string> SampleAtlasNames() {
  std::vector<std::string> names;
  for (int32_t id = kParticleFirstType; id <= kParticleLastType; ++id) {
    const SParticleType* type = FindParticleType(id);
    if (type && type->atlas && std::find(names.begin(), names.end(), type->atlas) == names.end())
      names.push_back(type->atlas);
  }
  return names;
}

void AddSampleTextures(CResWriter& archive, const std::vector<SSampleTerrainPage>& pages) {
  auto add = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    archive.Add(name + ".mmp", bytes.data(), bytes.size());
  };
  // Terrain pages: 256 pixels, 32-pixel tiles, 8 a row, tile index by row.
  for (const SSampleTerrainPage& page : pages) {
    CPicturePainter p(256, 256);
    for (int32_t tile = 0; tile < 64; ++tile) {
      const uint8_t kind = size_t(tile) < page.tileKinds.size() ? page.tileKinds[size_t(tile)] : 0;
      const SPictureRect r{tile % 8 * 32, tile / 8 * 32, tile % 8 * 32 + 32, tile / 8 * 32 + 32};
      p.Fill(r, GroundColour(kind));
      p.Noise(r, uint32_t(tile + 1), 8);
    }
    add(page.name, Picture(p));
  }
  // The lights table alone tints the sky.
  for (const char* sky : {"Sky00", "Sky01"}) add(sky, Picture(CPicturePainter(64, 64, 0xFFFFFFFFu)));
  const CPicturePainter soft = SoftSprites(64, 4);
  for (const char* name : {"RainSnow", "VisionFog"}) add(name, Picture(soft, kTexFormat4444));
  // Prints: one soft mark a picture, tinted; footprints from their atlas.
  const CPicturePainter foot = FootSprites(0xFF201408u);
  for (const char* name : {"footprints", "footprints1"}) add(name, Picture(foot, kTexFormat4444));
  const std::pair<const char*, uint32_t> prints[] = {{"bloodprints", 0xFF801010u}, {"fireprints", 0xFF202020u}};
  for (const auto& [name, colour] : prints) {
    CPicturePainter p = SoftSprites(64, 1);
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) p.Fill({x, y, x + 1, y + 1}, (p.At(x, y) & 0xFF000000u) | (colour & 0xFFFFFFu));
    add(name, Picture(p, kTexFormat4444));
  }
  AddSampleMenuArt(archive);
  // The cursor's shapes: 48 pixels, black (pixel value 0) shows through; a
  // coloured block beside the hot spot, which a white mark shows. The waiting
  // and the attacking cursor are strips of two frames.
  for (int32_t i = 0; i < CI3DCursor::kShapeCount; ++i) {
    const CI3DCursor::SShapeName& shape = CI3DCursor::kShapes[i];
    const std::string name = shape.name;
    const int32_t frames = name == "cursor_wait" || name == "cursor_attack" ? 2 : 1;
    CPicturePainter p(48 * frames, 48);
    const int32_t hx = std::min(shape.hotX, 45), hy = std::min(shape.hotY, 45);
    const int32_t x0 = std::min(hx, 28), y0 = std::min(hy, 28);
    const uint32_t colour = 0xFF000000u | BlendArgb(0xFF3060C0u, 0xFFC06030u, float(i) / CI3DCursor::kShapeCount);
    for (int32_t f = 0; f < frames; ++f) {
      const int32_t at = f * 48;
      p.Fill({at + x0, y0, at + x0 + 20, y0 + 20}, f ? BlendArgb(colour, 0xFFFFFFFFu, 0.4f) : colour);
      p.Frame({at + x0, y0, at + x0 + 20, y0 + 20}, 0xFF202020u);
      p.Fill({at + hx, hy, at + hx + 3, hy + 3}, 0xFFFFFFFFu);
    }
    // One level: the cursor copies the picture as it stands.
    add(name, WriteMmp(p.Width(), p.Height(), p.Pixels(), kTexFormat8888, 1));
  }
  // The arrow's and the bird's figures.
  CPicturePainter arrow(64, 64, 0xFF8A6A40u);
  arrow.Fill({0, 0, 64, 8}, 0xFFB0B0B0u);
  add("arrow01", Picture(arrow));
  CPicturePainter bird(64, 64);
  bird.Gradient({0, 0, 64, 64}, 0xFF505050u, 0xFF202020u);
  add("bird00", Picture(bird));
  for (const std::string& atlas : SampleAtlasNames())
    if (atlas != "RainSnow" && atlas != "VisionFog") add(atlas, Picture(soft, kTexFormat4444));
  AddSampleUnitPieces(archive);
}

void AddSampleUnitPieces(CResWriter& archive) {
  for (const SSamplePiece& piece : SampleUnitPieces()) {
    CPicturePainter p(piece.side, piece.side / (piece.kind == SSamplePiece::kMouth ? 2 : 1));
    const SPictureRect whole{0, 0, p.Width(), p.Height()};
    const uint32_t seed = uint32_t(piece.name.size() * 131 + uint8_t(piece.name.back()));
    switch (piece.kind) {
      case SSamplePiece::kSkin: p.SkinPiece(whole, piece.colour, seed); break;
      case SSamplePiece::kMouth:
        // Two frames side by side: closed and open.
        p.Fill(whole, piece.colour);
        p.Fill({p.Width() / 8, p.Height() * 3 / 8, p.Width() * 3 / 8, p.Height() * 5 / 8}, 0xFF401818u);
        p.Fill({p.Width() * 5 / 8, p.Height() / 4, p.Width() * 7 / 8, p.Height() * 3 / 4}, 0xFF401818u);
        break;
      case SSamplePiece::kWound: {
        // Marks that grow with the wound's level over a clear picture.
        const int32_t r = p.Width() * piece.level / 8;
        const int32_t c = p.Width() / 2;
        p.Fill({c - r, c - r / 2, c + r, c + r / 2}, piece.colour);
        p.Noise({c - r, c - r / 2, c + r, c + r / 2}, seed, 24);
        break;
      }
      case SSamplePiece::kGear:
        p.Gradient(whole, piece.colour, 0xFF303030u);
        p.Noise(whole, seed, 10);
        break;
    }
    // The composer lays packed pictures over each other (wounds keep their
    // alpha); the mouth is an ordinary texture.
    const std::vector<uint8_t> bytes =
        piece.kind == SSamplePiece::kMouth
            ? Picture(p)
            : WritePackedTexture(p.Width(), p.Height(), p.Pixels(), piece.kind == SSamplePiece::kWound);
    archive.Add(piece.name + ".mmp", bytes.data(), bytes.size());
  }
}

std::vector<SSamplePiece> SampleUnitPieces() {
  std::vector<SSamplePiece> pieces;
  // The sample's kinds: humans (type 50, their prototypes' skin 0) and
  // beasts; the client half names its pieces after the kind's figure.
  struct SLook {
    const char* figure;
    bool typeFifty;
    uint32_t skin;
  };
  const SLook looks[] = {{"unhuma", true, 0xFFC8967Au}, {"unhufe", true, 0xFFD8A890u}, {"unbeast", false, 0xFF6E5A40u}};
  for (const SLook& look : looks) {
    const std::string figure = look.figure;
    pieces.push_back({figure + "skin_00", SSamplePiece::kSkin, 256, 0, look.skin});
    pieces.push_back({figure + (look.typeFifty ? "mouth_00" : "mouth"), SSamplePiece::kMouth, 64, 0, look.skin});
    const std::vector<const char*> codes = look.typeFifty ? std::vector<const char*>{"hd", "bd", "lh", "rh", "ll", "rl"}
                                                          : std::vector<const char*>{"hd", "bd", "h", "l"};
    for (const char* code : codes)
      for (int level = 1; level <= 3; ++level)
        pieces.push_back({figure + code + "w" + std::to_string(level), SSamplePiece::kWound, look.typeFifty ? 128 : 64,
                          level, 0xFF9A1010u});
  }
  // The kit's iron sword and dagger and the shop's iron cap on either human
  // figure, named as the item table names their shapes (class code, model,
  // material code, variant).
  for (const std::string figure : {"unhuma", "unhufe"}) {
    pieces.push_back({figure + "sw_01.ir.0", SSamplePiece::kGear, 128, 0, 0xFFB4B4BEu});
    pieces.push_back({figure + "dg_01.ir.0", SSamplePiece::kGear, 128, 0, 0xFFB4B4BEu});
    pieces.push_back({figure + "hl_01.ir.0", SSamplePiece::kGear, 256, 0, 0xFF8C8C96u});
  }
  return pieces;
}

void AddSampleMaterials(CResWriter& archive) {
  auto desc = [](float r, float g, float b) {
    SMaterialDesc d = CMaterialManager::DefaultDesc();
    d.diffuse = {r, g, b, 1.0f};
    d.ambient = {r, g, b, 0.0f};
    d.emissive = {0, 0, 0, 0};
    return d;
  };
  struct SEntry {
    const char* name;
    SMaterialDesc desc;
  };
  SMaterialDesc magic = desc(0.6f, 0.6f, 1.0f);
  magic.emissive = {1, 1, 1, 0};
  const SEntry entries[] = {{"leather.mat", desc(0.45f, 0.3f, 0.18f)},
                            {"wood.mat", desc(0.5f, 0.35f, 0.2f)},
                            {"metal.mat", desc(0.75f, 0.75f, 0.8f)},
                            {"cloth.mat", desc(0.3f, 0.45f, 0.7f)},
                            {"skin.mat", desc(0.9f, 0.7f, 0.55f)},
                            {"stone.mat", desc(1.0f, 1.0f, 1.0f)},
                            {"magic.mat", magic}};
  for (const SEntry& e : entries) archive.Add(e.name, MatEntry(e.name, e.desc));
}

void AddSampleEffects(CResWriter& archive) {
  archive.Add("lightning.dat", LightningNoiseData());
  const std::vector<uint8_t> soft = Picture(SoftSprites(64, 4), kTexFormat4444);
  for (const std::string& atlas : SampleAtlasNames()) archive.Add(atlas + ".mmp", soft.data(), soft.size());
  CPicturePainter bolt(64, 64);
  bolt.Gradient({0, 0, 64, 32}, 0x00FFFFFFu, 0xFFFFFFFFu);
  bolt.Gradient({0, 32, 64, 64}, 0xFFFFFFFFu, 0x00FFFFFFu);
  const std::vector<uint8_t> bolts = Picture(bolt, kTexFormat4444);
  for (const char* name : {"Lightning", "SmtgLight", "DemonLightning", "DemonLight"})
    archive.Add(std::string(name) + ".mmp", bolts.data(), bolts.size());
}
