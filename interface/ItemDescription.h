#pragma once
// The description texts of the item information panel: one of seven layouts
// chosen by the item's kind, and the numbered help texts of the camp. Lines
// go to a target (the panel's text surface) from a cursor rectangle that
// moves down the 200 x 300 surface.
#include <cstdint>

#include "foundation/Types.h"
#include "interface/I3DObject.h"

class CItem;
class CTextReader;
struct SUnitParams;

// What a sheet names under the cursor, for the information panel.
struct SStatHover {
  int32_t type = -1;  // 0 statistic, 1 and 2 skills, 3 perk, 4 hit location, 5 attack or defence, 6 magic
                      // skills, 7 text only; -1 none
  int32_t index = 0;
  int32_t location = 0;
  CItem* weapon = nullptr;
  const SUnitParams* values = nullptr;
  CString key;
};

// Where a description is drawn: the panel's surface, or a recorder.
class IDescriptionTarget {
 public:
  virtual ~IDescriptionTarget() = default;
  virtual void DrawLine(const char* text, const SI3DRect& rect, int font, uint32_t colour, uint32_t format) = 0;
  virtual void DrawBlock(const char* text, const SI3DRect& rect, int maxLines, int font, uint32_t colour,
                         uint32_t format) = 0;
};

// Text formats of the surface's text operations.
constexpr uint32_t kTextLeft = 0;
constexpr uint32_t kTextRight = 2;
constexpr uint32_t kTextWrapLeft = 16;
constexpr uint32_t kTextWrapCentred = 17;
constexpr uint32_t kTitleColour = 0xFFFFFF;
constexpr uint32_t kBodyColour = 0xA7D7E4;

class CItemDescriber {
 public:
  static constexpr int kItemLabels = 45;
  static constexpr int kSkillLabels = 25;

  // `texts` answers captions ("string " keys) and text entries; a text
  // manager also gives items their title, body and type name.
  CItemDescriber(IDescriptionTarget& target, CTextReader* texts) : m_Target(target), m_pTexts(texts) {}

  // The labels "infoitem_%d" and "infoskill_%d" from the captions.
  void LoadLabels();

  // The item's layout; with `ctrl` an item that carries a spell shows it.
  void Describe(const CItem& item, bool ctrl);
  // The help "camphelp %d": title and, 30 lower, a body of 16 lines.
  void ShowHelp(int32_t number);
  // A hero value's help: title, the type's lines and the body.
  void ShowStatHelp(const SStatHover& h);

  CString m_ItemLabels[kItemLabels];
  CString m_SkillLabels[kSkillLabels];

 private:
  void Title(const CString& text);
  void Line(const CString& text);
  // A value right-aligned on the line just drawn.
  void Right(const CString& text, int widen = 0);
  void Body(const CString& text, int maxLines);
  void Down(int step) { m_Cursor.top += step, m_Cursor.bottom += step; }

  void Common(const CItem& item);
  void SpellQuickItem(const CItem& item);
  void Spell(const CItem& item);
  void Prototype(const CItem& item);
  void Rune(const CItem& item);
  void Material(const CItem& item);
  void Instruction(const CItem& item);
  void DurationLine(uint32_t duration);
  void PowerLine(bool numeric, float power);
  void RangeLine(float range);
  void PerkLevels(const SStatHover& h);
  // The lines of statistics (type 0), skills (1) and science (2).
  void ValueLines(const SStatHover& h);
  void AttackOrDefence(const SStatHover& h);

  const CString& L(int n) const { return m_ItemLabels[n]; }
  // A caption, empty when missing.
  CString Caption(const CString& key) const;
  // The lines of a text entry (comment lines skipped); false when missing.
  bool EntryLines(const CString& name, CStringArray& lines) const;
  CString FirstLine(const CString& name, const CString& missing) const;

  IDescriptionTarget& m_Target;
  CTextReader* m_pTexts;
  SI3DRect m_Cursor;
  CString m_Title, m_Body, m_TypeName;
};

// base, strong list and weak list of seven resistances: the base is r[6]
// ("%d" with `integers`, else "%.1f"); damage types 0-5 above it are strong,
// below it weak, each as its "dmg_%d" caption joined with ", ".
void DescribeResistances(const float r[7], CStringArray& out, bool integers, CTextReader* texts);

// The lines of a text entry, comment lines ("##") skipped; false when the
// entry is missing.
bool ReadTextEntry(CTextReader* texts, const CString& name, CStringArray& lines);
// The first line of a text entry, or `missing`.
CString TextEntryFirstLine(CTextReader* texts, const CString& name, const CString& missing);

// A compact experience count: "%d" below 1000, then "%.1fk", "%dk", "%.1fm",
// "%dm", "%.1fg" by size, the factors single-precision (9999 is "10.0k"); a
// negative value is shown as 2147483647.
CString FormatShortNumber(int32_t value);
