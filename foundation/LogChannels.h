#pragma once
// The eight log channels. Each is an output stream whose text reaches the
// interface's console line when the stream is flushed and the channel's
// category is shown by the filter.
#include <cstdint>
#include <functional>
#include <ostream>
#include <streambuf>

#include "foundation/Types.h"

enum ELogChannel {
  kLogAI,
  kLogEvent,
  kLogGraphics,
  kLogRPG,
  kLogUnitAcks,
  kLogNet,
  kLogAnyCategory,
  kLogConsole,
  kLogChannelCount
};

// Category bits shown; 0 shows only the console channel. Subsystems test it
// before they build costly text.
extern std::int32_t g_LogFilterMask;

// The stream behind one channel: a 1024-character put area; text of a shown
// channel collects as pending text and goes to the console on a flush, text of
// a filtered channel is dropped.
class CConsoleBuf : public std::streambuf {
 public:
  explicit CConsoleBuf(std::int32_t channelMask);
  std::int32_t GetChannelMask() const { return m_ChannelMask; }

 protected:
  int_type overflow(int_type character) override;
  int sync() override;

 private:
  bool IsShown() const;
  void MovePutArea(int_type overflowed);

  char m_PutArea[1024];
  std::int32_t m_ChannelMask;
  CString m_Pending;
};

std::ostream& LogChannel(ELogChannel channel);
// Whether the filter shows the channel now, so that its text is worth building.
bool IsLogChannelShown(ELogChannel channel);

// Receives the text of every flush (lines separated by line feeds).
using ConsolePrintSink = std::function<void(const CString& text)>;
// Installs `sink` (empty: the default) and returns the one it replaces.
ConsolePrintSink SetConsolePrintSink(ConsolePrintSink sink);
