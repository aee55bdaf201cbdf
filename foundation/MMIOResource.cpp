/*
 * Reads a file through a platform file object, with m_Open gating Read and Seek, which return -1
 * until Open succeeds.
 */
#include "foundation/MMIOResource.h"

int CMMIOResource::Open(const char* path, int* size) {
  // Closing first means a failed Open leaves the object closed, not still on the previous file;
  // `size` is then untouched.
  Close();
  if (!path || !plat::FileExists(path) || !m_File.Open(path, plat::OpenMode::kRead)) return 0;
  m_Open = 1;
  if (size) *size = static_cast<int>(m_File.GetSize());
  return 1;
}

int CMMIOResource::Read(void* buffer, int count) {
  if (!m_Open) return -1;
  if (count <= 0) return 0;
  return static_cast<int>(m_File.Read(buffer, static_cast<size_t>(count)));
}

int CMMIOResource::Seek(int position, int origin) {
  if (!m_Open) return -1;
  const int64_t at = m_File.Seek(position, origin == 2 ? plat::SeekFrom::kEnd : plat::SeekFrom::kBegin);
  return static_cast<int>(at);
}

void CMMIOResource::Close() {
  m_File.Close();
  m_Open = 0;
}
