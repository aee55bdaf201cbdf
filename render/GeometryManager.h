#pragma once
// The geometry manager: loads model geometry from the resource archives
// ("figures.res", then "menus.res") into geometry containers and caches the
// containers by model name and morph parameters, so that every object
// showing one model with (nearly) the same parameters shares one container.
//
// A model NAME's parts come from its model entry (NAME.mod with .bon and
// .anm; the part figures and the link list named NAME inside), or, without
// one, from the archive entries NAME + part + ".fig" and NAME + ".lnk".
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/MappedResource.h"
#include "foundation/ObjectBase.h"
#include "foundation/ResourceManager.h"
#include "foundation/Types.h"
#include "render/GeometryContainer.h"

class CDXDirect3D;
class CModelResourceEntry;

class IGeometryManager : public CRefCount {
 public:
  ~IGeometryManager() override = default;
  virtual int32_t GetCachedCount() const = 0;
  virtual int64_t GetTotalSize() const = 0;
  // The cache holds one reference to what these return; the caller takes
  // its own. Null only when the host of a network game named a model this
  // client cannot show (below).
  virtual CGeometryContainer* GetContainer(const CString& name, const CStringArray& parts, float first, float second,
                                           float third, bool forceNew) = 0;
  virtual CGeometryContainer* GetLinkedContainer(const CString& name, float first, float second, float third,
                                                 bool forceNew) = 0;
  virtual void ClearCache() = 0;
  // The container to use from now on for the new parameters.
  virtual CGeometryContainer* Reblend(CGeometryContainer* container, float first, float second, float third) = 0;
};

class CGeometryManager : public IGeometryManager {
 public:
  // Parameters nearer than this (squared distance) share a container.
  static constexpr float kShareDistance2 = 0.00001f;

  // Keeps the device (may be null: nothing is drawn) and its pipeline, and
  // opens the archives of the resources folder.
  CGeometryManager(CDXDirect3D* device, const CString& resourcesPath);
  ~CGeometryManager() override;
  CGeometryManager(const CGeometryManager&) = delete;
  CGeometryManager& operator=(const CGeometryManager&) = delete;

  int32_t GetCachedCount() const override { return int32_t(m_Containers.size()); }
  int64_t GetTotalSize() const override;
  CGeometryContainer* GetContainer(const CString& name, const CStringArray& parts, float first, float second,
                                   float third, bool forceNew) override;
  CGeometryContainer* GetLinkedContainer(const CString& name, float first, float second, float third,
                                         bool forceNew) override;
  void ClearCache() override;
  CGeometryContainer* Reblend(CGeometryContainer* container, float first, float second, float third) override;

  // Non-zero when the container has the part or it was read.
  int LoadPart(CGeometryContainer& container, const CString& part);
  // The data of the first archive in list order holding the entry, or null.
  void* FindEntry(const CString& name, int* size);
  // Hands a data block back to every archive.
  void CloseFile(void* block);
  // The cached model entry, a new one, or null without ".mod" data.
  CModelResourceEntry* GetModelEntry(const CString& name);
  bool AddArchive(const CString& path);

  CDXDirect3D* GetDevice() const { return m_Device; }
  // Every container made here, alive, cached or not (they are told when the
  // manager goes).
  void Adopt(CGeometryContainer* container);
  void Forget(CGeometryContainer* container);
  ITLPipeline* GetPipeline() const { return m_Pipeline; }

  // While set, what the host of a network game names and this client lacks
  // (a link list) is refused host input: the request answers null and the
  // caller ends the connection. Otherwise it is a fatal error.
  void SetNamedByHost(bool named) { m_NamedByHost = named; }
  bool IsNamedByHost() const { return m_NamedByHost; }

 private:
  // The part's figure data: the model's part entry, or the ".fig" entry
  // (`release` says whether the block goes back to the archives).
  const void* FindPartData(CModelResourceEntry* model, const CString& modelName, const CString& part, int* size,
                           bool* release);
  int ReadPart(CGeometryContainer& container, CModelResourceEntry* model, const CString& part);
  void ReblendPart(CGeometryContainer& container, CModelResourceEntry* model, const CString& part);
  CGeometryContainer* FindCached(const CString& name, float first, float second, float third) const;
  CGeometryContainer* Cache(CGeometryContainer* container);

  CPtr<CDXDirect3D> m_Device;
  ITLPipeline* m_Pipeline = nullptr;
  ArchiveList m_Archives;
  std::unordered_map<CString, CPtr<CModelResourceEntry>> m_Models;
  std::multimap<CString, CPtr<CGeometryContainer>> m_Containers;
  bool m_NamedByHost = false;
  std::set<CGeometryContainer*> m_Live;
  // Null once the manager is gone; model entries give blocks back through it.
  std::shared_ptr<CGeometryManager*> m_Alive;
};
