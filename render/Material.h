#pragma once
// Materials: how a surface takes light (diffuse, ambient, specular and emissive
// colours and a specular power, in the device's material layout), and the
// manager that makes them and keeps the surface-class table read from
// "materials.res".
#include <cstddef>
#include <cstdint>
#include <deque>
#include <type_traits>
#include <unordered_map>

#include "foundation/GameBase.h"
#include "foundation/ResourceManager.h"
#include "foundation/Types.h"

struct SColorValue {
  float r, g, b, a;
};

// Seventeen floats: the device's material record.
struct SMaterialDesc {
  SColorValue diffuse;
  SColorValue ambient;
  SColorValue specular;
  SColorValue emissive;
  float power;
};
static_assert(sizeof(SMaterialDesc) == 68);
static_assert(offsetof(SMaterialDesc, ambient) == 16 && offsetof(SMaterialDesc, specular) == 32);
static_assert(offsetof(SMaterialDesc, emissive) == 48 && offsetof(SMaterialDesc, power) == 64);
static_assert(std::is_trivially_copyable_v<SMaterialDesc>);

class CMaterial : public CGameBase {
 public:
  static constexpr int kClassId = 5;
  // Flags of the object word: the description came from the surface-class table.
  static constexpr uint32_t kFromTable = 0x8;
  // The lighting adds the specular colour (set by the material's users).
  static constexpr uint32_t kUseSpecular = 0x10;

  struct SQueued {
    uint8_t bytes[16];
  };

  CMaterial() { CMaterial::Create(); }
  ~CMaterial() override { CMaterial::Destroy(); }

  // Names "none", the two words 0, diffuse alpha 1, the queue emptied; the
  // other description fields stay as they are.
  int Create() override;
  void Destroy() override { m_Queue.clear(); }
  CString GetName() const override { return m_Name; }
  const char* GetClassName() const override { return "CMaterial"; }
  int GetClassId() const override { return kClassId; }

  CString m_Name;
  SMaterialDesc m_Desc{};
  std::deque<SQueued> m_Queue;  // filled by the material's users
  CString m_TextureName;
  int32_t m_Word1 = 0;
  CString m_TextureName2;
  int32_t m_Word2 = 0;
};

class CMaterialManager : public CResourceManager {
 public:
  static constexpr int kClassId = 39;
  // The surface-class codes of the table and their entries in the archive.
  struct SRow {
    int32_t code;
    const char* entry;
  };
  static constexpr SRow kTable[] = {{17, "leather.mat"}, {18, "wood.mat"},  {19, "metal.mat"}, {20, "cloth.mat"},
                                    {21, "skin.mat"},    {22, "stone.mat"}, {23, "magic.mat"}, {25, "metal.mat"}};
  static constexpr int32_t kMagicCode = 23;

  // Loads the table from "materials.res" in the resources folder; rows
  // without an entry get the default description. 0 when the base fails.
  int Create() override;
  CGameBase* CreateByKind(int32_t kind) override;
  const char* GetClassName() const override { return "CMaterialManager"; }
  int GetClassId() const override { return kClassId; }
  const char* GetResourceName() const override { return "materials"; }
  const char* GetCategory() const { return GetResourceName(); }

  // A material of the kind, with the table's description for it and
  // kFromTable set; one count for the caller.
  virtual CMaterial* CreateMaterial(int32_t kind);
  // Copies the table's description for the code; 0 for no material.
  int ApplyMaterialDesc(CMaterial* material, int32_t code);
  // The table's description; a code without a row is entered all zero.
  const SMaterialDesc& Describe(int32_t code) { return m_Table[code]; }

  // The description a row without an entry takes.
  static SMaterialDesc DefaultDesc();
  // The description in a .mat entry (a 16-bit name length, the name, then the
  // record); the default when the entry is too short to hold it.
  static SMaterialDesc ReadMatEntry(const void* data, size_t size);

 private:
  std::unordered_map<int32_t, SMaterialDesc> m_Table = std::unordered_map<int32_t, SMaterialDesc>(100);
};
