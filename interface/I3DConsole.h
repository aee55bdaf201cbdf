#pragma once
// CI3DConsole: the in-game text console. Output lines (answers of console
// commands and the console log channel) above an input line with the prompt
// "> ", a caret, a Shift selection and a history of typed lines; Enter runs
// the line as a console command. The interface owner opens and closes it and
// routes keys to it while it is open.
// CI3DFader: a full-screen black overlay fading in or out over a given time.
#include <cstdint>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DObject.h"
#include "platform/Text.h"

class CI3DSurface;
class CVisualizatorD3D;

class CI3DConsole {
 public:
  static constexpr int kMaxHistory = 30;
  static constexpr int kDefaultMaxLines = 256;

  explicit CI3DConsole(CInterface3D* owner);
  ~CI3DConsole();
  CI3DConsole(const CI3DConsole&) = delete;
  CI3DConsole& operator=(const CI3DConsole&) = delete;

  // A layout rectangle; the console is at least 76 x 69 and at most the
  // screen in pixels.
  void SetRect(const SI3DRect& layoutRect);
  void SetOpen(bool open);
  bool IsOpen() const { return m_Open != 0; }
  void SetMaxLines(int count);
  // Continues the last output line; each line feed starts a new one.
  void Print(const char* text);
  void Blit();

  void OnKeyDown(int key);
  void OnKeyUp(int key);
  void OnChar(int character);

  void RedrawOutput();
  void RedrawInput();

  const CStringArray& OutputLines() const { return m_Lines; }
  const CStringArray& History() const { return m_History; }
  const CString& EditText() const { return m_EditText; }
  int32_t Caret() const { return m_Caret; }
  int32_t Anchor() const { return m_Anchor; }
  int32_t ScrollOffset() const { return m_Scroll; }
  int32_t VisibleLines() const { return m_VisibleLines; }
  int32_t Width() const { return m_Width; }
  int32_t Height() const { return m_Height; }
  const SI3DRect& LayoutRect() const { return m_LayoutRect; }
  CI3DSurface* Surface() const { return m_pSurface; }

 private:
  void ClampScroll();
  void ClampCaret();
  bool HasSelection() const { return m_Anchor != m_Caret; }
  // Removes the selection; caret and anchor go to its start.
  void DeleteSelection();
  void Insert(char c);
  int TextWidth(const CString& text) const;

  CInterface3D* m_pOwner;
  CI3DSurface* m_pSurface = nullptr;
  plat::CFont m_Font;
  CStringArray m_History;
  int32_t m_HistoryIndex = -1;
  CString m_EditText;
  int32_t m_Caret = 0;
  int32_t m_Anchor = 0;
  int32_t m_Width = 0, m_Height = 0;
  SI3DRect m_LayoutRect;
  SI3DRect m_ScreenRect;
  CStringArray m_Lines;
  int32_t m_MaxLines = kDefaultMaxLines;
  int32_t m_VisibleLines = 0;
  int32_t m_Scroll = 0;
  uint8_t m_Ctrl = 0;
  uint8_t m_Shift = 0;
  uint8_t m_Open = 0;
};

class CI3DFader {
 public:
  // The owner's clock times the fade.
  explicit CI3DFader(CInterface3D* owner) : m_pOwner(owner) {}
  // > 0: fades to black and stays black; < 0: from black to clear over its
  // magnitude, then ends; 0: black at once, and it stays.
  void Start(int milliseconds);
  // Fills the screen in black at the opacity reached (the depth test off
  // around it); 1.
  int Draw(CVisualizatorD3D* renderer);
  bool IsActive() const { return m_Active != 0; }
  float Opacity() const { return m_Opacity; }

 private:
  CInterface3D* m_pOwner;
  float m_Rate = 0;
  float m_Opacity = 0;
  uint8_t m_Active = 0;
  uint32_t m_StartTime = 0;
};
