#pragma once
// The cached files of one model: its parts (".mod"), bone offsets (".bon")
// and animations (".anm"), each a resource archive image, with the nested
// archive of every animation opened on first use.
//
//   NAME.mod  the part figures, each named by its part name without
//             extension, and the skeleton link list, named exactly NAME
//   NAME.bon  bone offsets named by node name (render/ModelData.h)
//   NAME.anm  per animation name a nested archive whose entries, named by
//             node name, are the animation tracks
//
// The blocks are the owner's entries, used in place: the figure manager's
// or the geometry manager's, to which the entry gives them back when it dies.
#include <functional>
#include <memory>
#include <unordered_map>

#include "foundation/ObjectBase.h"
#include "foundation/Types.h"
#include "foundation/Win32MappedResource.h"
#include "render/FigData.h"

class CResourceManager;

class CModelResourceEntry : public CRefCount {
 public:
  // An entry of the figure manager: blocks go back through its CloseFile.
  explicit CModelResourceEntry(CResourceManager* figureManager);
  // An entry of the geometry manager, which takes blocks back itself.
  explicit CModelResourceEntry(std::function<void(void* block)> giveBack);
  ~CModelResourceEntry() override;
  CModelResourceEntry(const CModelResourceEntry&) = delete;
  CModelResourceEntry& operator=(const CModelResourceEntry&) = delete;

  // Stores the three blocks (bones and animations may be null) and attaches
  // each to its archive. The entry takes the blocks whatever the result, so
  // they go back when it dies. A block that is no archive is damaged: the
  // result names it and nothing is attached from it.
  SFigAssetResult SetData(const char* modelName, void* parts, int partsSize, void* bones, int bonesSize,
                          void* animations, int animationsSize);

  const CString& GetName() const { return m_Name; }
  // The archives of the attached blocks, or null.
  CWin32MappedResource* GetPartsArchive() { return Open(m_Parts); }
  CWin32MappedResource* GetBonesArchive() { return Open(m_Bones); }
  CWin32MappedResource* GetAnimationsArchive() { return Open(m_Animations); }

  // The archive of one animation (opened on first use and kept), or null
  // when the model has none of that name. A nested entry that is no archive
  // is damaged content of the game: fatal, naming it.
  CWin32MappedResource* GetAnimationArchive(const char* name);

  // Entries of the parts archive: a part figure, or the skeleton (the entry
  // named like the model). Null when missing.
  const void* GetPart(const char* part, int* size);
  const void* GetSkeleton(int* size);
  // The bone entry of a node, or null.
  const void* GetBones(const char* node, int* size);

 private:
  struct SBlock {
    void* block = nullptr;
    int size = 0;
    CWin32MappedResource archive;
  };
  // Attaches a block that is an archive image; false when it is none.
  static bool Attach(SBlock& slot, void* block, int size);
  static CWin32MappedResource* Open(SBlock& slot) { return slot.archive.IsOpen() ? &slot.archive : nullptr; }

  CResourceManager* m_FigureManager = nullptr;
  std::function<void(void*)> m_GiveBack;
  CString m_Name;
  SBlock m_Parts, m_Bones, m_Animations;
  std::unordered_map<CString, std::unique_ptr<CWin32MappedResource>> m_AnimationArchives;
};
