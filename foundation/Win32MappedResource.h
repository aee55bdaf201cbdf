#pragma once
// The archive over a whole-file memory mapping: entries are pointers into the
// view, nothing is cached or copied, and they stay valid until Close. With a
// writable mapping callers may change entry data in place.
#include "foundation/MappedFile.h"
#include "foundation/MappedResource.h"

class CWin32MappedResource : public CMappedResource {
 public:
  CWin32MappedResource() = default;
  ~CWin32MappedResource() override;

  // 0 when the file cannot be mapped; a mapped file that is no archive is fatal.
  int OpenResource(const char* path, int writable) override;
  int AttachImage(const void* image, size_t size) override;
  void Close() override;
  void Flush() override;
  void* GetEntry(const char* name, int* size) override;
  bool CloseFile(void* block) override;
  void FreeCache() override;

 private:
  CMappedFile m_MappedFile;
  uint8_t* m_View = nullptr;  // the image, writable when the mapping is
};
