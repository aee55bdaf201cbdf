/*
 * Stands in for the display behind the environment renderer interface, so an effect's output can
 * be checked as plain data. Draw calls copy the arrays they are given into public vectors in call
 * order, which lets a test read them after the effect has reused its buffers. The public fields
 * for view, camera, matrix and refusals are the answers handed back to the effect. Nothing here
 * empties the vectors, so indices count from construction.
 */
#pragma once
// A renderer for the environment effects that records what they draw; the
// transform library is the real one, the view matrix the test's.
#include <string>
#include <utility>
#include <vector>

#include "environment/EnvironmentRenderer.h"
#include "render/TLPipeline.h"

class CRecordingEnvironmentRenderer : public IEnvironmentRenderer {
 public:
  struct SStrip {
    std::vector<float> points;  // four floats a point
    float width, uLength, vStart, vLength;
    int mode;
    int Count() const { return int(points.size() / 4); }
  };

  // The name is kept even when the call is refused, so a test can see what was asked for.
  bool SetTexture(const char* name) override {
    textures.push_back(name);
    return !refuse;
  }
  int ClassifyBounds(const SBoundingVolume&) override { return view; }
  void DrawLightningStrip(const float* p, int count, float width, int mode, float uLength, float vStart,
                          float vLength) override {
    // The initialisers follow the member order of SStrip, where mode comes last, not the parameter
    // order.
    strips.push_back({std::vector<float>(p, p + 4 * count), width, uLength, vStart, vLength, mode});
  }
  bool DrawParticles(bool additive, const SParticle* list, int count) override {
    particles.push_back({additive, std::vector<SParticle>(list, list + count)});
    return true;
  }
  void SetAlphaBlend(int source, int destination) override { blends.push_back({source, destination}); }
  Vec3 CameraPosition() override { return camera; }
  ITLPipeline& Pipeline() override { return *GetTLPipeline(); }
  const float* WorldToClip() override { return matrix; }
  bool DrawTLIndexed(STLVertex* vertices, int count, const uint16_t* indices, int indexCount) override {
    drawn.emplace_back(vertices, vertices + count);
    drawnIndices.emplace_back(indices, indices + indexCount);
    return true;
  }

  struct SMesh {
    std::vector<float> blocks, texCoords;
    int vertexCount;
    std::vector<uint16_t> indices;
    uint32_t diffuse, specular;
  };
  bool TransformAndDraw(const float* blocks, const float* texCoords, int vertexCount, const uint16_t* indices,
                        int indexCount, uint32_t diffuse, uint32_t specular) override {
    // Vertices come in blocks of four, 16 position floats and 8 texture floats each, and the count
    // rounds up to whole blocks: 5 vertices copy 32 and 16 floats. The caller's arrays must
    // therefore be filled to the end of the last block.
    meshes.push_back({std::vector<float>(blocks, blocks + (vertexCount + 3) / 4 * 16),
                      std::vector<float>(texCoords, texCoords + (vertexCount + 3) / 4 * 8), vertexCount,
                      std::vector<uint16_t>(indices, indices + indexCount), diffuse, specular});
    return !refuseMesh;
  }

  bool DrawSkyFigure(CSkyFigure& figure, const float m[16]) override {
    skies.push_back({&figure, std::vector<float>(m, m + 16)});
    return !refuseMesh;
  }
  struct SSky {
    // Not owned, and dangling once the figure's last holder lets go.
    CSkyFigure* figure;
    std::vector<float> matrix;
  };
  std::vector<SSky> skies;

  bool refuse = false;
  // Fails TransformAndDraw and DrawSkyFigure, but only after they have recorded the call.
  bool refuseMesh = false;
  std::vector<SMesh> meshes;
  int view = 0;
  Vec3 camera = {0, 0, 100};
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<std::string> textures;
  std::vector<std::pair<int, int>> blends;
  std::vector<SStrip> strips;
  struct SParticles {
    bool additive;
    std::vector<SParticle> list;
  };
  std::vector<SParticles> particles;
  std::vector<std::vector<STLVertex>> drawn;
  std::vector<std::vector<uint16_t>> drawnIndices;
};
