/*
 * Holds a model's three archive blocks in place and finds entries in them by name. SetData stores
 * and attaches the blocks and must come first, because until then the lookups find no open archive
 * and return null. Animation archives are nested inside the animations block and cached by name,
 * so their pointers last until the entry dies.
 */
#include "render/ModelResourceEntry.h"

#include <cstdio>

#include "foundation/FatalError.h"
#include "foundation/ResourceManager.h"

CModelResourceEntry::CModelResourceEntry(CResourceManager* figureManager) : m_FigureManager(figureManager) {}

CModelResourceEntry::CModelResourceEntry(std::function<void(void* block)> giveBack) : m_GiveBack(std::move(giveBack)) {}

CModelResourceEntry::~CModelResourceEntry() {
  // The nested archives are images inside the animations block, so they go before that block is
  // closed and given back.
  m_AnimationArchives.clear();
  for (SBlock* slot : {&m_Parts, &m_Bones, &m_Animations}) {
    slot->archive.Close();
    if (!slot->block) continue;
    if (m_FigureManager)
      m_FigureManager->CloseFile(slot->block);
    else if (m_GiveBack)
      m_GiveBack(slot->block);
  }
}

bool CModelResourceEntry::Attach(SBlock& slot, void* block, int size) {
  // Stored before the check, so the destructor gives back a refused block too.
  slot.block = block;
  slot.size = size;
  if (!block) return true;
  if (size < 0 || !CMappedResource::IsArchiveImage(block, size_t(size))) return false;
  slot.archive.AttachImage(block, size_t(size));
  return true;
}

SFigAssetResult CModelResourceEntry::SetData(const char* modelName, void* parts, int partsSize, void* bones,
                                             int bonesSize, void* animations, int animationsSize) {
  m_Name = modelName ? modelName : "";
  const char* damaged = nullptr;
  // Each Attach runs even after an earlier one failed, so that the entry takes all three blocks;
  // only the first damaged one is named.
  if (!Attach(m_Parts, parts, partsSize)) damaged = ".mod";
  if (!Attach(m_Bones, bones, bonesSize) && !damaged) damaged = ".bon";
  if (!Attach(m_Animations, animations, animationsSize) && !damaged) damaged = ".anm";
  if (!damaged) return {};
  char text[1024];
  std::snprintf(text, sizeof(text), "Wrong format resource: %s%s\n", m_Name.c_str(), damaged);
  return SFigAssetResult::Damaged(text);
}

CWin32MappedResource* CModelResourceEntry::GetAnimationArchive(const char* name) {
  if (!name) return nullptr;
  auto found = m_AnimationArchives.find(name);
  if (found != m_AnimationArchives.end()) return found->second.get();
  CWin32MappedResource* animations = GetAnimationsArchive();
  int size = 0;
  void* block = animations ? animations->GetEntry(name, &size) : nullptr;
  // A miss is not remembered, so asking again searches the animations archive again.
  if (!block) return nullptr;
  // The sign is tested first, because a negative size would become a huge size_t.
  if (size < 0 || !CMappedResource::IsArchiveImage(block, size_t(size)))
    FatalError("Wrong format resource: %s in %s.anm\n", name, m_Name.c_str());
  auto archive = std::make_unique<CWin32MappedResource>();
  archive->AttachImage(block, size_t(size));
  return m_AnimationArchives.emplace(name, std::move(archive)).first->second.get();
}

const void* CModelResourceEntry::GetPart(const char* part, int* size) {
  CWin32MappedResource* parts = GetPartsArchive();
  return parts && part ? parts->GetEntry(part, size) : nullptr;
}

const void* CModelResourceEntry::GetSkeleton(int* size) { return GetPart(m_Name.c_str(), size); }

const void* CModelResourceEntry::GetBones(const char* node, int* size) {
  CWin32MappedResource* bones = GetBonesArchive();
  return bones && node ? bones->GetEntry(node, size) : nullptr;
}
