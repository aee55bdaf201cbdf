/*
 * Serialises a scene into bytes: a header of counts, then the meshes, the dummies and the
 * materials, each with its lengths ahead of its variable data. Nothing is checked, and sizes too
 * large for a 16-bit field are cut. Whether scale keys are present is told once, by the mark in
 * the header, and the same flag must steer every object, or a reader would lose its place.
 */
#include "tools/SceneWriter.h"

#include "tools/ByteWriter.h"

namespace {

constexpr uint32_t kScaleKeysMark = 0x1468FCCA;

void PutVec3(CByteWriter& out, const Vec3& v) {
  out.PutFloat(v.x);
  out.PutFloat(v.y);
  out.PutFloat(v.z);
}

void PutObject(CByteWriter& out, const SSceneWriterObject& o, bool scaleKeys, bool mesh) {
  // A dummy's count comes from its own field, not from vertices, because the morph keys below are
  // sized by it.
  const uint32_t geomCount = mesh ? uint32_t(o.vertices.size()) : o.dummyGeomCount;
  out.PutU16(uint16_t(o.name.size()));
  out.PutU16(uint16_t(o.parent.size()));
  out.PutU32(geomCount);
  out.PutU32(mesh ? uint32_t(o.texVertices.size()) : 0);
  out.PutU32(mesh ? uint32_t(o.faces.size()) : 0);
  out.PutU32(mesh ? uint32_t(o.groups.size()) : 0);
  PutVec3(out, o.pivot);
  out.PutU32(uint32_t(o.positions.size()));
  out.PutU32(uint32_t(o.rotations.size()));
  // Counts one morph more than is written: with 2 morphs the field holds 3.
  out.PutU32(uint32_t(o.morphs.size() + 1));
  out.PutText(o.name);
  out.PutText(o.parent);
  if (mesh) {
    for (const Vec3& v : o.vertices) PutVec3(out, v);
    for (const Vec3& t : o.texVertices) PutVec3(out, t);
    for (const SSceneWriterFace& f : o.faces) {
      for (uint32_t g : f.geom) out.PutU32(g);
      for (uint32_t t : f.tex) out.PutU32(t);
      out.PutU32(0);
    }
    for (const SSceneWriterGroup& g : o.groups) {
      out.PutU16(uint16_t(g.material.size()));
      out.PutU32(uint32_t(g.faces.size()));
      out.PutText(g.material);
      for (uint32_t f : g.faces) out.PutU32(f);
    }
  }
  for (const SSceneWriterKey& k : o.positions) {
    out.PutI32(k.frame);
    out.PutU32(0);
    PutVec3(out, k.value);
  }
  for (const SSceneWriterKey& k : o.rotations) {
    out.PutI32(k.frame);
    out.PutU32(0);
    PutVec3(out, k.value);
    out.PutFloat(k.angle);
  }
  // One scale goes out per rotation key, whatever the length of scales: with 3 rotations and 1
  // scale, the last two are written as (1, 1, 1), and surplus scales are left out.
  if (scaleKeys)
    for (size_t i = 0; i < o.rotations.size(); ++i) {
      out.PutU32(0);
      out.PutU32(0);
      PutVec3(out, i < o.scales.size() ? o.scales[i] : Vec3{1, 1, 1});
    }
  for (const SSceneWriterMorph& m : o.morphs) {
    out.PutI32(m.frame);
    out.PutU32(0);
    // Each morph key gets exactly geomCount positions; missing ones become zero vectors and extra
    // ones are dropped.
    for (uint32_t i = 0; i < geomCount; ++i) PutVec3(out, i < m.positions.size() ? m.positions[i] : Vec3{0, 0, 0});
  }
}

}  // namespace

// Replaces the keys of an earlier call; the mesh data and morphs stay. With 0 frames or fewer the
// object ends up without keys.
void HoldPose(SSceneWriterObject& object, int frames, const Vec3& position, const Vec3& axis, float angle) {
  object.positions.clear();
  object.rotations.clear();
  object.scales.clear();
  for (int f = 0; f < frames; ++f) {
    object.positions.push_back({f, position, 0});
    object.rotations.push_back({f, axis, angle});
    object.scales.push_back({1, 1, 1});
  }
}

std::vector<uint8_t> WriteScene(const SSceneWriterScene& scene) {
  CByteWriter out;
  out.PutU32(scene.scaleKeys ? kScaleKeysMark : 0);
  out.PutU32(uint32_t(scene.meshes.size()));
  out.PutU32(uint32_t(scene.dummies.size()));
  out.PutU32(uint32_t(scene.materials.size()));
  out.PutU16(uint16_t(scene.frameCount));
  out.PutU16(0);
  for (const SSceneWriterObject& o : scene.meshes) PutObject(out, o, scene.scaleKeys, true);
  for (const SSceneWriterObject& o : scene.dummies) PutObject(out, o, scene.scaleKeys, false);
  for (const SSceneWriterMaterial& m : scene.materials) {
    for (float v : m.ambient) out.PutFloat(v);
    for (float v : m.diffuse) out.PutFloat(v);
    for (float v : m.specular) out.PutFloat(v);
    out.PutFloat(m.power);
    out.PutU32(0);
    out.PutU32(0);
    out.PutFloat(m.alpha);
    out.PutU32(0);
    out.PutU16(uint16_t(m.name.size()));
    out.PutU16(uint16_t(m.texture.size()));
    out.PutU16(uint16_t(m.texture2.size()));
    out.PutText(m.name);
    out.PutText(m.texture);
    out.PutText(m.texture2);
  }
  return std::move(out.Bytes());
}
