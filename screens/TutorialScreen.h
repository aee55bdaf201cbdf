#pragma once
// The tutorial hint: a paged box over the current screen with a title, a
// heading per page, paragraphs with optional pictures and pulsing frames
// around the places of the screen below that the page talks about. The
// hint's text is the entry "tutorial NAME"; its visible texts are the
// entries "tutor KEY".
#include <cstdint>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DScreen.h"

class CI3DFigure;

class CI3DScreenTutorial : public CI3DScreen {
 public:
  static constexpr int kMaxPictures = 16;
  static constexpr uint32_t kHeadColour = 0x82F5FF, kTextColour = 0xBBF9FF;

  CI3DScreenTutorial(CInterface3D* owner, const CString& name, int32_t page, bool fromQueue);

  void CreateLayout() override;
  void Close() override;
  void Update() override;
  bool Draw() override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  // "NAME page P of N: TITLE / HEADING", the page counted from 1.
  CString DescribeForScript() override;

  void BuildPage();

  // The pulsing frame colour (ARGB) after `seconds`.
  static uint32_t PulseColour(float seconds);

  uint8_t m_FromQueue = 0;
  CString m_Name;
  CString m_Title;
  std::vector<CString> m_Pages;
  int32_t m_Page = 0;
  std::vector<CI3DFigure*> m_PulsingFrames;
  std::vector<CI3DFigure*> m_Pictures;
  float m_Time = 0;

  // The box of the current page as laid out, and each paragraph's indent.
  SI3DRect m_Box;
  std::vector<int> m_Indents;

 private:
  struct SParagraph {
    CString key;
    CString picture;
  };
  void ChangePage(int step);
  void CloseHint();
  bool LastPage() const { return m_Page + 1 >= int(m_Pages.size()); }
  // The lines of the hint's entry (comments left out), read at layout.
  std::vector<CString> m_Lines;
  // Line index of each page's "#screen" line.
  std::vector<size_t> m_PageStarts;
};

// The owner's hint factory.
CI3DScreen* MakeTutorialScreen(CInterface3D& owner, const CString& name, int32_t page, bool fromQueue);
