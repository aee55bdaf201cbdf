/*
 * Answers entry lookups by asking the open archives in the order they were opened until one
 * succeeds. A block handed out by GetEntry comes back through CloseFile, which offers it to the
 * archives in turn, since the caller does not say which one it came from.
 */
#include "foundation/ResourceManager.h"

#include "platform/Files.h"

CResourceManager::~CResourceManager() { CResourceManager::Destroy(); }

void CResourceManager::Destroy() {
  CloseAllArchives();
  CBaseManager::Destroy();
}

CString DescribeArchives(const ArchiveList& archives) {
  CString text;
  for (const auto& [path, archive] : archives) text += (text.empty() ? "" : ", ") + path;
  return text.empty() ? CString("no open archive") : text;
}

int CResourceManager::OpenArchive(const char* path) {
  if (!path) return 0;
  {
    // The probe turns an unreadable file into a plain 0 before OpenResource sees it; its scope
    // ends the probe before the archive is opened.
    plat::File probe;
    if (!probe.Open(path, plat::OpenMode::kRead)) return 0;
  }
  // Byte-equal paths only: another spelling of the same file opens it again.
  for (const auto& [open, archive] : m_Archives)
    if (open == path) return 1;
  m_Archives.emplace_back(path, std::make_unique<CMappedResource>());
  m_Archives.back().second->OpenResource(path, 0);
  return 1;
}

int CResourceManager::CloseArchive(const char* path) {
  if (!path) return 0;
  for (auto it = m_Archives.begin(); it != m_Archives.end(); ++it)
    if (it->first == path) {
      it->second->Close();
      // Erasing invalidates the iterator, so the loop must end here; OpenArchive keeps paths
      // unique, so no second match is left behind.
      m_Archives.erase(it);
      return 1;
    }
  return 0;
}

int CResourceManager::CloseAllArchives() {
  for (auto& entry : m_Archives) entry.second->Close();
  m_Archives.clear();
  return 1;
}

void* CResourceManager::GetEntry(const char* name, int* size) {
  for (auto& entry : m_Archives)
    if (void* block = entry.second->GetEntry(name, size)) return block;
  return nullptr;
}

bool CResourceManager::CloseFile(void* block) {
  for (auto& entry : m_Archives)
    if (entry.second->CloseFile(block)) return true;
  return false;
}

int CResourceManager::HasEntry(const char* name) {
  for (auto& entry : m_Archives)
    if (entry.second->FindEntry(name) >= 0) return 1;
  return 0;
}

void CResourceManager::FreeCaches() {
  for (auto& entry : m_Archives) entry.second->FreeCache();
}
