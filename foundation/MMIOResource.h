#pragma once
// A reader of one whole file at a time, for the sound stream's tracks. It
// shares the directory fields of the archives but is never given one.
#include "foundation/MappedResource.h"

class CMMIOResource : public CResourceBase {
 public:
  CMMIOResource() = default;
  ~CMMIOResource() override { Close(); }

  // Closes the open file, then opens `path` for reading; 1 with the file's
  // size through `size` (when not null), 0 when it is not a readable file.
  int Open(const char* path, int* size);
  // Bytes read, or -1 when no file is open.
  int Read(void* buffer, int count);
  // Origin 2 counts from the end, any other from the start. The new position,
  // or -1 when no file is open.
  int Seek(int position, int origin);
  void Close();

 private:
  int m_Open = 0;
  plat::File m_File;
};
