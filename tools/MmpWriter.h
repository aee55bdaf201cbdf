#pragma once
// Writes ".mmp" textures: 16-bit (0x5650, 0x5551, 0x4444) and 32-bit (0x8888)
// ones from 32-bit A8R8G8B8 pictures, converted and halved by the 2D graphics
// library as the game's own composer does, and compressed ones (DXT1, DXT3)
// from blocks the caller gives.
#include <cstddef>
#include <cstdint>
#include <vector>

// A texture file of `levels` mip levels (0: the full chain down to 1 × 1)
// of a width × height picture (rows top first) in the format. Further levels
// are the picture halved again and again, so a picture of more than one
// level must be square. Empty for a format it cannot write, a picture of
// another size or a non-square chain.
std::vector<uint8_t> WriteMmp(int32_t width, int32_t height, const std::vector<uint32_t>& argb, uint32_t format,
                              int32_t levels = 1, const std::vector<uint8_t>& extra = {});

// A compressed texture file ("DXT1" or "DXT3"): each level's blocks as given
// (4 × 4 pixels a block, rows of blocks top first; 8 bytes a DXT1 block, 16 a
// DXT3 one). The header's channels describe the decoded form (5-6-5 for
// DXT1, 4-4-4-4 for DXT3). Empty when a level holds too few bytes.
std::vector<uint8_t> WriteDxtMmp(int32_t width, int32_t height, uint32_t fourCC,
                                 const std::vector<std::vector<uint8_t>>& levels,
                                 const std::vector<uint8_t>& extra = {});

// A DXT1 block of one opaque colour (0xRRGGBB) and a DXT3 block of one colour
// and one 4-bit alpha: handy level contents.
std::vector<uint8_t> SolidDxt1Block(uint32_t rgb);
std::vector<uint8_t> SolidDxt3Block(uint32_t rgb, uint32_t alpha4);
// `count` copies of a block.
std::vector<uint8_t> RepeatBlock(const std::vector<uint8_t>& block, size_t count);
