#pragma once
// The floor under a frame's cost: the draws one frame of the device made,
// recorded, and drawn again by a bare program of its own (its own window and
// context, one trivial textured shader, depth test, vertices streamed as the
// device streams them). What the rasteriser cannot do faster for the same
// calls, triangles, binds and texture sizes.
#include <cstdint>
#include <vector>

namespace plat {

struct FloorDraw {
  uint32_t primitive = 0;                     // kPrim*
  uint32_t cullMode = 0;                      // the device's cull mode when it drew
  uint32_t firstVertex = 0, vertexCount = 0;  // in FloorFrame::vertices (32-byte TL vertices)
  uint32_t firstIndex = 0, indexCount = 0;    // in FloorFrame::indices; none: not indexed
  std::vector<int32_t> textures;              // per stage run: index into FloorFrame::textureSizes, -1 unbound
};

struct FloorFrame {
  uint32_t width = 0, height = 0;  // of the target drawn into
  std::vector<std::pair<uint32_t, uint32_t>> textureSizes;
  std::vector<uint8_t> vertices;
  std::vector<uint16_t> indices;
  std::vector<FloorDraw> draws;
};

// Records every draw the OpenGL device makes into `frame` from now on (its
// contents are replaced); nullptr stops recording. Main thread.
void RecordDeviceDraws(FloorFrame* frame);

struct FloorFigures {
  std::vector<double> frameMs;            // per timed frame, present and a one-pixel read-back included
  std::vector<double> waitMs;             // of each, the present and the read-back: the wait for the rasteriser
  uint32_t drawCalls = 0, triangles = 0;  // per frame, counted as the game's renderer counts them
  uint32_t binds = 0;                     // texture binds per frame
  double fragmentsPerPixel = 0;           // rasterised (every fragment a draw covers) per screen pixel
  double passedPerPixel = 0;              // of those, the ones that pass the depth test in draw order
};

// Draws `frame` `frames` times after a few warm frames in a window of the
// frame's size; false when no window or context could be made. Call it with
// no other OpenGL window of this process alive.
bool RunDrawFloor(const FloorFrame& frame, int frames, FloorFigures* out);

}  // namespace plat
