#pragma once
// A keyed manager that also owns a set of open resource archives and answers
// entry lookups from them, so that a derived manager asks for entries by name
// without knowing which archive holds them. An archive opened earlier shadows
// entries of the same name in later ones.
#include <memory>
#include <utility>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/MappedResource.h"

// Open archives by path, in the order they are searched.
using ArchiveList = std::vector<std::pair<CString, std::unique_ptr<CMappedResource>>>;
// The archives' paths joined by ", " ("no open archive" without one): where
// an entry was looked for, for a message that names it.
CString DescribeArchives(const ArchiveList& archives);

class CResourceManager : public CBaseManager {
 public:
  CResourceManager() = default;
  ~CResourceManager() override;

  // Closes every archive, then destroys the instances.
  void Destroy() override;

  // 1 when the archive is open afterwards (also when that exact path already
  // was), 0 when the file is not readable. A readable file that is no
  // archive is fatal.
  int OpenArchive(const char* path) override;
  // 1 when an archive of that exact path was closed.
  int CloseArchive(const char* path) override;
  int CloseAllArchives() override;
  void* GetEntry(const char* name, int* size) override;
  // Whether one of the archives took the block back.
  bool CloseFile(void* block) override;
  int HasEntry(const char* name) override;
  void FreeCaches() override;

  // A constant plural noun for what the manager holds ("items", "textures").
  virtual const char* GetResourceName() const = 0;

  int GetArchiveCount() const { return static_cast<int>(m_Archives.size()); }
  CString DescribeArchives() const { return ::DescribeArchives(m_Archives); }

 private:
  ArchiveList m_Archives;
};
