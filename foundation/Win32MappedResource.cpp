/*
 * Looks up archive entries by name and returns their addresses inside a mapped file or a caller's
 * image; opening or attaching closes the previous archive first.
 */
#include "foundation/Win32MappedResource.h"

CWin32MappedResource::~CWin32MappedResource() { CWin32MappedResource::Close(); }

int CWin32MappedResource::OpenResource(const char* path, int writable) {
  Close();
  if (!m_MappedFile.Open(path, writable)) return 0;
  m_Writable = writable;
  if (!AttachView(m_MappedFile.GetView(), m_MappedFile.GetSize())) {
    Close();
    return 0;
  }
  // Stays null for a read-only file or an attached image, so GetEntry then uses m_Image.
  m_View = writable ? m_MappedFile.GetWritableView() : nullptr;
  return 1;
}

int CWin32MappedResource::AttachImage(const void* image, size_t size) {
  Close();
  return AttachView(static_cast<const uint8_t*>(image), size);
}

void CWin32MappedResource::Close() {
  CMappedResource::Close();
  m_MappedFile.Close();
  m_View = nullptr;
  m_Writable = 0;
}

void CWin32MappedResource::Flush() { m_MappedFile.Flush(); }

void* CWin32MappedResource::GetEntry(const char* name, int* size) {
  SResDirEntry e;
  // On failure size is left unwritten.
  if (!m_Image || !GetRecord(FindEntry(name), e) || !DataFits(e)) return nullptr;
  if (size) *size = e.size;
  if (m_View) return m_View + e.offset;
  // The cast only suits the return type; a read-only mapping must not be written through it.
  return const_cast<uint8_t*>(m_Image + e.offset);
}

bool CWin32MappedResource::CloseFile(void*) { return true; }

void CWin32MappedResource::FreeCache() {}
