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

class CItem;
class CMappedResource;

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

  // The item texts read the item's records by its indices, so they are
  // defined with the item rules (rules/ItemTexts.cpp).
  // Title line, body text and kind caption of an item. Returns 1.
  int FormatItemDescription(const CItem& item, CString& name, CString& description, CString& kindCaption);
  // The one-line label of an item: "format_item1" filled with (kind caption,
  // name), or for a stack "format_item2" with (kind caption, name, count).
  int FormatItemLine(const CItem& item, CString& out);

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
