#pragma once
// Writer-made AI maps for the AI benchmarks: flat terrain with walls laid as
// solid object tiles (open field, rooms and corridors, a maze, random
// obstacles), loaded as a zone loads (one lock batch, the graph built when it
// closes) in a temporary folder with the sample AI information.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ai/AIMap.h"
#include "platform/TempFolder.h"
#include "tools/AIInfoWriter.h"
#include "tools/TerrainWriter.h"
#include "world/WorldBase.h"

class CBenchAIFolder {
 public:
  CBenchAIFolder() {
    CAIInfoWriter::Sample().WriteFile(folder / "aiinfo.res");
    g_ResourcesPath = folder.GetPath();
  }
  plat::TempFolder folder{"aibench"};
};

enum class EBenchMap { kOpen, kRooms, kMaze, kRandom10, kRandom20, kRandom30 };

inline const char* BenchMapName(EBenchMap kind) {
  switch (kind) {
    case EBenchMap::kOpen: return "open field";
    case EBenchMap::kRooms: return "rooms";
    case EBenchMap::kMaze: return "maze";
    case EBenchMap::kRandom10: return "random 10%";
    case EBenchMap::kRandom20: return "random 20%";
    case EBenchMap::kRandom30: return "random 30%";
  }
  return "?";
}

// The wall cells of a map of side n (cells), true = wall.
inline std::vector<bool> BenchWalls(EBenchMap kind, int n, uint32_t seed) {
  std::vector<bool> wall(size_t(n) * size_t(n), false);
  std::mt19937 random(seed);
  auto set = [&](int x0, int y0, int w, int h) {
    for (int y = std::max(y0, 0); y < std::min(y0 + h, n); ++y)
      for (int x = std::max(x0, 0); x < std::min(x0 + w, n); ++x) wall[size_t(y) * n + x] = true;
  };
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  switch (kind) {
    case EBenchMap::kOpen: break;
    case EBenchMap::kRooms: {
      // Rooms of 32 x 32 cells behind walls 2 thick, each wall with a door 8 wide.
      for (int k = 32; k < n; k += 32) {
        set(k - 1, 0, 2, n);
        set(0, k - 1, n, 2);
      }
      for (int ry = 0; ry < n / 32; ++ry)
        for (int rx = 0; rx < n / 32; ++rx) {
          const int door = pick(4, 20);
          for (int y = ry * 32 + door; y < ry * 32 + door + 8; ++y)
            for (int x = rx * 32 + 31; x < rx * 32 + 33 && x < n; ++x) wall[size_t(y) * n + x] = false;
          const int door2 = pick(4, 20);
          for (int x = rx * 32 + door2; x < rx * 32 + door2 + 8; ++x)
            for (int y = ry * 32 + 31; y < ry * 32 + 33 && y < n; ++y) wall[size_t(y) * n + x] = false;
        }
      break;
    }
    case EBenchMap::kMaze: {
      // A perfect maze of 16 x 16-cell rooms (walls 4 thick), by a randomised depth-first walk.
      const int m = n / 16;
      std::vector<bool> seen(size_t(m) * m, false);
      for (int k = 0; k <= n; k += 16) {
        set(k - 2, 0, 4, n);
        set(0, k - 2, n, 4);
      }
      std::vector<std::pair<int, int>> stack = {{0, 0}};
      seen[0] = true;
      while (!stack.empty()) {
        auto [x, y] = stack.back();
        std::vector<std::pair<int, int>> next;
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
          if (x + dx >= 0 && y + dy >= 0 && x + dx < m && y + dy < m && !seen[size_t(y + dy) * m + x + dx])
            next.push_back({dx, dy});
        if (next.empty()) {
          stack.pop_back();
          continue;
        }
        auto [dx, dy] = next[size_t(pick(0, int(next.size()) - 1))];
        // Open the wall between the two rooms.
        const int wx = dx ? (dx > 0 ? x + 1 : x) * 16 : x * 16, wy = dy ? (dy > 0 ? y + 1 : y) * 16 : y * 16;
        for (int k = 2; k < 14; ++k)
          for (int t = -2; t < 2; ++t) {
            const int cx = dx ? wx + t : wx + k, cy = dy ? wy + t : wy + k;
            if (cx >= 0 && cy >= 0 && cx < n && cy < n) wall[size_t(cy) * n + cx] = false;
          }
        seen[size_t(y + dy) * m + x + dx] = true;
        stack.push_back({x + dx, y + dy});
      }
      break;
    }
    case EBenchMap::kRandom10:
    case EBenchMap::kRandom20:
    case EBenchMap::kRandom30: {
      // 2 x 2-cell blocks on a lattice of 2, each with the chance.
      const double chance = kind == EBenchMap::kRandom10 ? 0.1 : kind == EBenchMap::kRandom20 ? 0.2 : 0.3;
      std::bernoulli_distribution draw(chance);
      for (int y = 0; y < n; y += 2)
        for (int x = 0; x < n; x += 2)
          if (draw(random)) set(x, y, 2, 2);
      break;
    }
  }
  return wall;
}

// Loads a flat map of `sections` x `sections` sections with the walls of the
// kind, then builds the graph; the refresh flag is on, as in a running zone.
inline void BuildBenchMap(CAIMap& map, EBenchMap kind, int sections, uint32_t seed = 1) {
  CTerrainWriter terrain;
  terrain.base = "bench";
  terrain.sectionsX = terrain.sectionsY = sections;
  terrain.ground = [](int, int) { return 2.0f; };
  const std::vector<uint8_t> image = terrain.Build();
  map.Reset();
  map.BeginLockUpdate();
  map.LoadImage(image.data(), image.size(), "bench");
  const int n = sections * 64;
  const std::vector<bool> wall = BenchWalls(kind, n, seed);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (wall[size_t(y) * n + x]) map.AddObjectTile(MakeTileEntry(x, y, 0, 1000, 0, 0));
  map.RebuildGraph();
  map.EndLockUpdate();
  map.SetRefreshFlag(true);
}
