#pragma once
// Collects the names of the interface textures the widgets asked for and
// did not get (the widget base names each on the graphics log channel)
// while it lives.
#include <set>
#include <string>

#include "foundation/LogChannels.h"

class CMissingInterfaceTextures {
 public:
  CMissingInterfaceTextures() : m_Mask(g_LogFilterMask) {
    g_LogFilterMask |= 4;  // the graphics channel
    m_Previous = SetConsolePrintSink([this](const CString& text) {
      if (m_Previous) m_Previous(text);
      static const std::string kBefore = "Interface texture \"", kAfter = "\" is missing.";
      const std::string lines = text.c_str();
      for (size_t at = lines.find(kBefore); at != std::string::npos; at = lines.find(kBefore, at + 1)) {
        const size_t end = lines.find(kAfter, at + kBefore.size());
        if (end != std::string::npos) m_Names.insert(lines.substr(at + kBefore.size(), end - at - kBefore.size()));
      }
    });
  }
  ~CMissingInterfaceTextures() {
    SetConsolePrintSink(m_Previous);
    g_LogFilterMask = m_Mask;
  }
  CMissingInterfaceTextures(const CMissingInterfaceTextures&) = delete;
  CMissingInterfaceTextures& operator=(const CMissingInterfaceTextures&) = delete;

  const std::set<std::string>& Names() const { return m_Names; }

 private:
  int32_t m_Mask;
  ConsolePrintSink m_Previous;
  std::set<std::string> m_Names;
};
