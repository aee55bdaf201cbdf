/*
 * Maps one file at a time, turning the platform layer's open results into 1, 0 or a fatal error.
 */
#include "foundation/MappedFile.h"

#include <string>

#include "foundation/FatalError.h"

int CMappedFile::Open(const char* path, int writable) {
  Close();
  // A null path becomes an empty one, since a std::string cannot be built from null.
  const std::string where = path ? path : "";
  switch (m_File.Open(where, writable != 0)) {
    case plat::MappedFile::kOk: return 1;
    case plat::MappedFile::kCannotOpen: return 0;
    case plat::MappedFile::kNoSize: return FatalError("CMappedFile::Open().\nUnable to determine file size.\n");
    case plat::MappedFile::kTooLarge: return FatalError("CMappedFile::Open().\nToo large file to map.\n");
    case plat::MappedFile::kCannotMap: break;
  }
  // A failed mapping breaks out to here; its error code is read before Close can disturb it.
  const int error = m_File.GetLastError();
  m_File.Close();
  return FatalError("CMappedFile::Open( \"%s\" ).\nUnable to create view of file (error=0x%X).\n", where.c_str(),
                    static_cast<unsigned>(error));
}

void CMappedFile::Close() { m_File.Close(); }

int CMappedFile::Flush() {
  if (!m_File.IsOpen()) return 0;
  return m_File.Flush() ? 1 : 0;
}
