#pragma once
// CI3DChat: the chat overlay of a network game. Up to 12 recent lines at the
// top left, each leaving after 20 s, and an edit line at the bottom that the
// player opens, types into and sends with Enter. "^" and a digit 0..7 switch
// the colour (4 red, 2 green, 1 blue) for the rest of the message.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DObject.h"

class CI3DSurface;

// A run of one colour in a chat line (x in layout units of the line).
struct SChatSegment {
  std::string text;
  int32_t x = 0;
  uint32_t colour = 0;  // 0x00BBGGRR
};

struct SChatLine {
  SChatLine();
  ~SChatLine();
  SChatLine(SChatLine&&) noexcept;
  SChatLine& operator=(SChatLine&&) noexcept;

  CString unused;
  // Without colour codes.
  CString text;
  uint32_t time = 0;
  std::unique_ptr<CI3DSurface> surface;
  std::vector<SChatSegment> segments;
};

class CI3DChat : public CI3DObject {
 public:
  static constexpr int kMaxLines = 12;
  static constexpr uint32_t kLifetime = 20000;
  static constexpr int kWrapWidth = 780;
  // How far the rows after a message's first stand in.
  static constexpr int kIndent = 24;
  static constexpr int kMaxTyped = 200;
  // A received message is cut to this many bytes before it is wrapped.
  static constexpr size_t kMaxMessage = 512;

  explicit CI3DChat(CInterface3D* owner);
  ~CI3DChat() override;

  void AddMessage(const char* text, int32_t ignored);
  void Activate(bool active);
  bool IsActive() const { return m_Active != 0; }
  void ClearLines();
  void ExpireLines(uint32_t now);

  void Update() override;
  void BlitSurfaces() override;
  void OnChar(int character, int repeat, int flags) override;
  void OnKeyDown(int key, int repeat, int flags) override;

  // Breaks a message into display lines: plain (for measuring) and coded
  // (for drawing) twins; `measure` gives a text's layout width.
  static void Wrap(const std::string& text, const std::function<int(const std::string&)>& measure,
                   std::vector<std::string>& plain, std::vector<std::string>& coded);
  static uint32_t CodeColour(char digit);

  const std::list<SChatLine>& Lines() const { return m_Lines; }
  const CString& EditText() const { return m_EditText; }
  int32_t Caret() const { return m_Caret; }
  // The caret's x in the edit line as last drawn, -1 when it was not drawn.
  int CaretX() const { return m_CaretX; }

  // Sends a typed line in a network game; the default publishes it on the
  // chat client for 60 s.
  static std::function<void(const CString&)> s_SendLine;

 private:
  void Redraw();
  int Measure(const std::string& text);

  std::list<SChatLine> m_Lines;
  uint8_t m_Active = 0;
  CString m_EditText;
  int32_t m_Caret = 0;
  CI3DSurface* m_pEditSurface = nullptr;
  int m_CaretX = -1;
};
