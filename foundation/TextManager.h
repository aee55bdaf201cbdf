#pragma once
// The owner of the text archives: every caption and message, item, spell and
// unit description, the scenario tables and the campaign files are texts in
// them. It reads them through its one current text (CTextReader) and formats
// item texts. Creating it selects the program's code page from the
// "Font CharSet" setting.
#include <memory>
#include <vector>

#include "foundation/GameBase.h"
#include "foundation/TextReader.h"

class CMappedResource;

// What the item texts need of an item: its kind code and count and the names
// of its records. Stand-in for the item and its records in the item and spell
// databases, which fill it.
struct SItemTextInfo {
  int32_t kind = 0;              // 12292 weapon ... 12297 quest item
  int32_t count = 1;             // stack size
  CString shape;                 // name of the shape record (weapon, armour, quick-item, loot or quest-item shape)
  CString material;              // name of the material record
  int32_t armorSlot = -1;        // slot value of the armour shape (armour and armour recipes)
  bool takesNoMaterial = false;  // a quick-item shape whose material type is "none"
  int32_t shapeClass = 0;        // class code of the shape (5 wand)
  bool hasSpell = false;         // wands and spell items
  CString spellName;
  int32_t lootKind = 0;    // 0 plain loot, 1 material, 2 recipe
  int32_t recipeKind = 0;  // 0 weapon shape, 1 armour shape, 2 quick-item shape, 3 spell prototype, 4 rune
  CString indexedName;     // name of the record that a material or recipe loot's index names
};

class CTextManager : public CGameBase, public CTextReader {
 public:
  // `fontCharSet` is the "Font CharSet" setting.
  explicit CTextManager(const char* fontCharSet = "english");
  ~CTextManager() override;

  // Selects the code page of the font character set. Returns 1.
  int Create() override;
  // Closes every archive and forgets the current text.
  void Destroy() override;
  const char* GetClassName() const override { return "CTextManager"; }
  int GetClassId() const override { return 42; }

  // Opens and appends an archive; 1 at once when an archive of the same path
  // (byte for byte) is already open. 0 when it cannot be opened.
  int AddArchive(const char* path, int writable = 0);
  // Closes and drops the first archive of the path; the current text ends.
  void RemoveArchive(const char* path);
  // The entry from the first archive that has it, or null. Blocks stay cached.
  const char* GetEntry(const char* name, int* size);
  // Matching entry names of every archive in order (`pattern` null: all).
  void ListEntryNames(CStringArray& out, const char* pattern) const;
  int GetArchiveCount() const { return static_cast<int>(m_Archives.size()); }

  // Title line, body text and kind caption of an item. Returns 1.
  int FormatItemDescription(const SItemTextInfo& item, CString& name, CString& description, CString& kindCaption);
  // The one-line label of an item: "format_item1" filled with (kind caption,
  // name), or for a stack "format_item2" with (kind caption, name, count).
  int FormatItemLine(const SItemTextInfo& item, CString& out);

 protected:
  const char* LookupText(const char* name, int32_t* size) override;

 private:
  struct SArchive {
    CString path;
    std::unique_ptr<CMappedResource> archive;
  };
  std::vector<SArchive> m_Archives;
  CString m_FontCharSet;
};

// Item kind codes the item texts know.
enum : int32_t {
  kItemKindWeapon = 12292,
  kItemKindArmor = 12293,
  kItemKindQuick = 12294,
  kItemKindLoot = 12295,
  kItemKindSpell = 12296,
  kItemKindQuest = 12297,
};
