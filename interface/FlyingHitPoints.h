#pragma once
// CFlyingHitPoints: the numbers that rise from units when their hit points
// change or they gain experience, drifting sideways and fading out over three
// seconds, with up to three label bars under them, or a one-shot marker icon.
// Drawn each frame as pre-transformed quads in screen pixels with the texture
// "numbers" (sampled clamped: the marker's u runs past 1).
#include <cstdint>
#include <list>
#include <vector>

#include "foundation/ObjectBase.h"
#include "render/Vertex.h"

class CTexture;
class CVisualizatorD3D;
class CWorldBase;

struct SFlyingNumber {
  int32_t objectId = 0;
  int32_t amount = 0;
  int32_t flags = 0;
  // Milliseconds from which the entry counts (up to 500 ahead when delayed).
  uint32_t time = 0;
};

class CFlyingHitPoints {
 public:
  // Flag bits: a label bar each (8 also delays and tints cyan); a marker icon.
  static constexpr int32_t kBar1 = 1, kBar2 = 2, kExperience = 8;
  static constexpr uint32_t kMarker = 0x80000000u;
  static constexpr uint32_t kLifetime = 3000;
  static constexpr uint32_t kDelay = 500;

  // Where an entry's unit stands on the screen this frame.
  struct SAnchor {
    int32_t centreX = 0, centreY = 0;
    bool player = false;
  };

  explicit CFlyingHitPoints(CWorldBase* world = nullptr);
  virtual ~CFlyingHitPoints();
  CFlyingHitPoints(const CFlyingHitPoints&) = delete;
  CFlyingHitPoints& operator=(const CFlyingHitPoints&) = delete;

  void SetTexture(CTexture* texture);
  CTexture* GetTexture() const { return m_Texture.Get(); }
  // Ignored for object 0 or a negative amount.
  void Add(int32_t objectId, int32_t amount, int32_t flags);
  // 1; 0 without a texture.
  int Draw(CVisualizatorD3D* renderer);
  // Entries older than their lifetime go; a delayed one waits (the age is a
  // signed difference).
  void DropExpired(uint32_t now);
  void DropMarkers();
  const std::list<SFlyingNumber>& Entries() const { return m_Entries; }

  // Builds an entry's quads (4 vertices each) for a frame of width x height
  // at age t (0..1); false when it is not drawn (off the screen).
  static bool BuildQuads(const SFlyingNumber& entry, const SAnchor& anchor, float t, int width, int height,
                         std::vector<STLVertex>& vertices);

 protected:
  // The unit of an entry, shown and on the screen: its anchor point; false
  // skips the entry this frame.
  virtual bool FindAnchor(int32_t objectId, SAnchor& anchor);
  // The back buffer's size; 0 x 0 without one.
  virtual void ScreenSize(CVisualizatorD3D* renderer, int& width, int& height);

 private:
  CWorldBase* m_pWorld;
  CPtr<CTexture> m_Texture;
  std::list<SFlyingNumber> m_Entries;
  std::vector<STLVertex> m_Vertices;
  std::vector<uint16_t> m_Indices;
};
