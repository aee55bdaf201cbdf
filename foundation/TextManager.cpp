/*
 * Keeps an ordered list of open archives and serves named entries from them, the first archive
 * that has a name winning. LookupText plugs that search into the inherited reader, so opening a
 * text by name runs through GetEntry. The reader holds bare pointers into entry data, so the
 * current text is closed before archives are.
 */
#include "foundation/TextManager.h"

#include "foundation/MappedResource.h"
#include "platform/CodePage.h"

CTextManager::CTextManager(const char* fontCharSet) : m_FontCharSet(fontCharSet ? fontCharSet : "") { Create(); }

CTextManager::~CTextManager() { Destroy(); }

int CTextManager::Create() {
  plat::SelectCodePage(m_FontCharSet.c_str());
  return 1;
}

void CTextManager::Destroy() {
  CloseText();
  for (auto& a : m_Archives) a.archive->Close();
  m_Archives.clear();
}

int CTextManager::AddArchive(const char* path, int writable) {
  if (!path) return 0;
  for (const auto& a : m_Archives)
    if (a.path == path) return 1;
  auto archive = std::make_unique<CMappedResource>();
  if (!archive->OpenResource(path, writable)) return 0;
  m_Archives.push_back(SArchive{path, std::move(archive)});
  return 1;
}

void CTextManager::RemoveArchive(const char* path) {
  if (!path) return;
  for (auto it = m_Archives.begin(); it != m_Archives.end(); ++it) {
    if (it->path == path) {
      // The current text may lie in this archive's blocks.
      CloseText();
      it->archive->Close();
      m_Archives.erase(it);
      return;
    }
  }
}

const char* CTextManager::GetEntry(const char* name, int* size) {
  if (!name) return nullptr;
  for (auto& a : m_Archives) {
    int n = 0;
    if (void* data = a.archive->GetEntry(name, &n)) {
      if (size) *size = n;
      return static_cast<const char*>(data);
    }
  }
  return nullptr;
}

void CTextManager::ListEntryNames(CStringArray& out, const char* pattern) const {
  out.clear();
  CStringArray names;
  for (const auto& a : m_Archives) {
    a.archive->ListEntryNames(names, pattern);
    // A name held by two archives is listed twice, though GetEntry returns just the first
    // archive's entry.
    out.insert(out.end(), names.begin(), names.end());
  }
}

const char* CTextManager::LookupText(const char* name, int32_t* size) {
  // The zero start gives size 0 on a miss, because GetEntry leaves its size argument untouched
  // when it finds nothing.
  int n = 0;
  const char* data = GetEntry(name, &n);
  *size = n;
  return data;
}
