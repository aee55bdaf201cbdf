#pragma once
// Fatal errors, the DirectX error texts, the game's exception classes and the
// out-of-memory handler.
//
// Texts name the class and method, a period and a line feed, then the message
// ("CAIMap::Load.\n Can't open aiReg"), or are one sentence ending in a line
// feed. Anything taken from a path or from data goes in through "%s", never as
// the format itself.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#define TS_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

// Every exception the game throws; it owns its message.
class CGameException {
 public:
  CGameException() = default;
  explicit CGameException(std::string message) : m_Message(std::move(message)) {}
  virtual ~CGameException() = default;

  const char* GetMessage() const { return m_Message.c_str(); }

 protected:
  std::string m_Message;
};

// A failed DirectX-style call; keeps the result code.
class CDXException : public CGameException {
 public:
  explicit CDXException(const char* format, ...) TS_PRINTF_FORMAT(2, 3);
  // Message: "<text> (0x<eight upper-case hex digits>) <DirectX error text>".
  CDXException(std::int32_t result, const char* format, ...) TS_PRINTF_FORMAT(3, 4);

  std::int32_t GetResult() const { return m_Result; }

 private:
  std::int32_t m_Result = 0;
};

// Formats the text (at most 1023 characters), hands it to the fatal-error sink
// and never returns. Declared int so that a caller can `return FatalError(...)`.
[[noreturn]] int FatalError(const char* format, ...) TS_PRINTF_FORMAT(1, 2);
// The same with " (0x%.8X) " and the DirectX error text of `result` appended.
[[noreturn]] void FatalDXError(std::int32_t result, const char* format, ...) TS_PRINTF_FORMAT(2, 3);
// The one-line text of a DirectX-style result code, ending in a line feed;
// "Unrecognized error value.\n" for codes without one. Never null.
const char* GetDXErrorText(std::int32_t result);

// Receives the finished text of every fatal error and must not return: the
// default sink shows the text in a message box and ends the process with -1.
using FatalErrorSink = void (*)(const char* text);
// Installs `sink` (null: the default) and returns the one it replaces.
FatalErrorSink SetFatalErrorSink(FatalErrorSink sink);
void DefaultFatalErrorSink(const char* text);

// The box the default sink shows its text in, just before the process ends,
// and the one the out-of-memory handler shows its notice in, after which the
// game may go on. The shell installs its game message boxes (under the window
// title) at start-up; until then a plain box is used. Null restores the plain
// box. Each returns the box it replaces.
using FatalMessageBox = int (*)(const char* text, unsigned type);
FatalMessageBox SetFatalMessageBox(FatalMessageBox box);
FatalMessageBox SetOutOfMemoryMessageBox(FatalMessageBox box);

// For tests: while a CFatalErrorCapture lives, a fatal error throws
// SFatalErrorRaised with its text instead of ending the process.
struct SFatalErrorRaised {
  std::string text;
};
class CFatalErrorCapture {
 public:
  CFatalErrorCapture();
  ~CFatalErrorCapture();
  CFatalErrorCapture(const CFatalErrorCapture&) = delete;
  CFatalErrorCapture& operator=(const CFatalErrorCapture&) = delete;

 private:
  FatalErrorSink m_Previous;
};
// For tests: the text of the fatal error that `action` raises under a
// capture; empty when it raises none.
std::string FatalTextOf(const std::function<void()>& action);

// The allocation-failure handler: shows "Memory depleted" once and takes
// itself out, so the failed allocation then throws std::bad_alloc.
void OnOutOfMemory();
// Installed at start-up; the removal puts back the handler found at install.
void InstallOutOfMemoryHandler();
void RemoveOutOfMemoryHandler();
