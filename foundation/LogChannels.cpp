#include "foundation/LogChannels.h"

#include <array>
#include <cstdio>

std::int32_t g_LogFilterMask = 0;

namespace {

// Where console text goes before the interface owner installs its console
// line, and in headless runs and tests.
void PrintToStandardError(const CString& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (!text.empty() && text.back() != '\n') std::fputc('\n', stderr);
}

// Never destroyed, as the channels that flush into it.
ConsolePrintSink& Sink() {
  static ConsolePrintSink& sink = *new ConsolePrintSink(PrintToStandardError);
  return sink;
}

struct SChannel {
  explicit SChannel(std::int32_t mask) : buffer(mask), stream(&buffer) {}
  CConsoleBuf buffer;
  std::ostream stream;
};

}  // namespace

CConsoleBuf::CConsoleBuf(std::int32_t channelMask) : m_ChannelMask(channelMask) {
  setp(m_PutArea, m_PutArea + sizeof(m_PutArea));
}

bool CConsoleBuf::IsShown() const { return m_ChannelMask == 0 || (m_ChannelMask & g_LogFilterMask) != 0; }

void CConsoleBuf::MovePutArea(int_type overflowed) {
  // A filtered channel drops its text, so none of it turns up once the filter
  // changes and the put area never stays full.
  if (IsShown()) {
    m_Pending.append(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    if (!traits_type::eq_int_type(overflowed, traits_type::eof())) m_Pending += traits_type::to_char_type(overflowed);
  }
  setp(m_PutArea, m_PutArea + sizeof(m_PutArea));
}

CConsoleBuf::int_type CConsoleBuf::overflow(int_type character) {
  MovePutArea(character);
  return traits_type::eq_int_type(character, traits_type::eof()) ? traits_type::not_eof(character) : character;
}

int CConsoleBuf::sync() {
  MovePutArea(traits_type::eof());
  if (!m_Pending.empty()) {
    CString text;
    text.swap(m_Pending);
    if (Sink()) Sink()(text);
  }
  return 0;
}

namespace {

// The category bits of the channels; 0: always shown.
constexpr std::array<std::int32_t, kLogChannelCount> kMasks = {1, 2, 4, 8, 16, 32, -1, 0};

}  // namespace

bool IsLogChannelShown(ELogChannel channel) {
  const std::int32_t mask = channel < 0 || channel >= kLogChannelCount ? 0 : kMasks[channel];
  return mask == 0 || (mask & g_LogFilterMask) != 0;
}

std::ostream& LogChannel(ELogChannel channel) {
  // Built on first use, in channel order, and never destroyed: objects
  // destroyed at exit (made before the channels were, so destroyed after
  // them) still log.
  static const std::array<SChannel*, kLogChannelCount> channels = [] {
    std::array<SChannel*, kLogChannelCount> made;
    for (int i = 0; i < kLogChannelCount; ++i) made[i] = new SChannel(kMasks[i]);
    return made;
  }();
  return channels[channel < 0 || channel >= kLogChannelCount ? kLogConsole : channel]->stream;
}

ConsolePrintSink SetConsolePrintSink(ConsolePrintSink sink) {
  ConsolePrintSink previous = std::move(Sink());
  Sink() = sink ? std::move(sink) : ConsolePrintSink(PrintToStandardError);
  return previous;
}
