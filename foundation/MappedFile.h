#pragma once
// A whole file mapped into memory, for the memory-mapped archives and the
// keyed configuration files.
#include <cstdint>

#include "platform/Files.h"

class CMappedFile {
 public:
  CMappedFile() = default;
  ~CMappedFile() { Close(); }
  CMappedFile(const CMappedFile&) = delete;
  CMappedFile& operator=(const CMappedFile&) = delete;

  // 1 with the view mapped; 0 when the file cannot be opened. A file whose
  // size cannot be told, one above 2 GiB and a failed mapping are fatal.
  int Open(const char* path, int writable);
  // Safe to call when closed.
  void Close();
  // 0 when nothing is mapped; otherwise writes the view to disk and stamps the
  // file's write time.
  int Flush();

  const uint8_t* GetView() const { return m_File.GetData(); }
  uint8_t* GetWritableView() const { return m_File.GetWritableData(); }
  uint32_t GetSize() const { return static_cast<uint32_t>(m_File.GetSize()); }
  bool IsOpen() const { return m_File.IsOpen(); }

 private:
  plat::MappedFile m_File;
};
