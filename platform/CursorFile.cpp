#include "platform/CursorFile.h"

#include "platform/Files.h"

namespace plat {

namespace {

// Far above any cursor a window system shows.
constexpr size_t kMaxCursorFile = 1 << 20;
constexpr size_t kDirectoryBytes = 6, kEntryBytes = 16;

uint32_t Word16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Word32(const uint8_t* p) { return Word16(p) | Word16(p + 2) << 16; }

}  // namespace

std::unique_ptr<SCursorShape> LoadCursorFile(std::string_view path) {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, data, kMaxCursorFile) || data.size() < kDirectoryBytes + kEntryBytes) return nullptr;
  // The directory: reserved 0, kind 2 (a cursor), the number of images.
  if (Word16(&data[0]) != 0 || Word16(&data[2]) != 2 || Word16(&data[4]) == 0) return nullptr;
  const uint8_t* entry = &data[kDirectoryBytes];
  const uint64_t bytes = Word32(entry + 8), offset = Word32(entry + 12);
  if (bytes == 0 || offset > data.size() || bytes > data.size() - offset) return nullptr;
  auto shape = std::make_unique<SCursorShape>();
  // A side of 0 stands for 256.
  shape->width = entry[0] ? entry[0] : 256;
  shape->height = entry[1] ? entry[1] : 256;
  shape->hotX = int32_t(Word16(entry + 4));
  shape->hotY = int32_t(Word16(entry + 6));
  shape->image.assign(data.begin() + ptrdiff_t(offset), data.begin() + ptrdiff_t(offset + bytes));
  return shape;
}

}  // namespace plat
