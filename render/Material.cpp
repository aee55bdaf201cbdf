/*
 * Loads a surface description for each table row from an archive and hands materials their own
 * copies. Create fills the table once; after that, editing one material's description leaves the
 * table and other materials alone.
 */
#include "render/Material.h"

#include <cstring>

#include "world/WorldBase.h"

int CMaterial::Create() {
  m_Name = "none";
  m_TextureName = "none";
  m_TextureName2 = "none";
  m_Word1 = 0;
  m_Word2 = 0;
  m_Desc.diffuse.a = 1.0f;
  m_Queue.clear();
  return 1;
}

SMaterialDesc CMaterialManager::DefaultDesc() {
  SMaterialDesc d{};
  d.diffuse = {0.3f, 0.3f, 0.3f, 1.0f};
  d.ambient = {0.7f, 0.7f, 0.7f, 0.0f};
  d.specular = {0.2f, 0.2f, 0.2f, 0.0f};
  d.emissive = {0, 0, 0, 0};
  d.power = 5.0f;
  return d;
}

SMaterialDesc CMaterialManager::ReadMatEntry(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!bytes || size < 2) return DefaultDesc();
  const size_t nameLength = size_t(bytes[0]) | size_t(bytes[1]) << 8;
  // The name length is tested first so that the second subtraction cannot wrap. With a 5-byte name
  // the description starts at byte 7, an offset that may be unaligned, hence the memcpy below.
  if (size - 2 < nameLength || size - 2 - nameLength < sizeof(SMaterialDesc)) return DefaultDesc();
  SMaterialDesc d;
  std::memcpy(&d, bytes + 2 + nameLength, sizeof d);
  return d;
}

int CMaterialManager::Create() {
  if (!CResourceManager::Create()) return 0;
  OpenArchive((g_ResourcesPath + "materials.res").c_str());
  for (const SRow& row : kTable) {
    int size = 0;
    void* data = GetEntry(row.entry, &size);
    // A negative size counts as 0, as the cast would otherwise make it huge; ReadMatEntry then
    // falls back to the defaults.
    SMaterialDesc d = data ? ReadMatEntry(data, size_t(size > 0 ? size : 0)) : DefaultDesc();
    // The description is already copied out, so the entry can be released here.
    if (data) CloseFile(data);
    // The magic class shines by itself, whatever its file says.
    if (row.code == kMagicCode) d.emissive.r = d.emissive.g = d.emissive.b = 1.0f;
    m_Table[row.code] = d;
  }
  return 1;
}

CGameBase* CMaterialManager::CreateByKind(int32_t kind) {
  auto* material = new CMaterial;
  material->m_Kind = kind;
  return material;
}

CMaterial* CMaterialManager::CreateMaterial(int32_t kind) {
  auto* material = dynamic_cast<CMaterial*>(CreateObject(kind, -1));
  if (!material) return nullptr;
  material->AddRef();
  material->m_Flags |= CMaterial::kFromTable;
  material->m_Desc = Describe(kind);
  return material;
}

int CMaterialManager::ApplyMaterialDesc(CMaterial* material, int32_t code) {
  if (!material) return 0;
  // Only the description changes; the material keeps its kind and flags.
  material->m_Desc = Describe(code);
  return 1;
}
