/*
 * Takes over the print sink and the filter mask and puts back both saved values when it ends, so
 * nested captures have to end in reverse order.
 */
#pragma once
// Collects what the log channels print while it lives, every category shown.
#include "foundation/LogChannels.h"

class CScriptLogCapture {
 public:
  CScriptLogCapture() : m_Mask(g_LogFilterMask) {
    m_Previous = SetConsolePrintSink([this](const CString& text) { text_ += text; });
    g_LogFilterMask = -1;
  }
  ~CScriptLogCapture() {
    g_LogFilterMask = m_Mask;
    SetConsolePrintSink(m_Previous);
  }
  // The sink holds this object's address, and a copy would restore sink and mask twice.
  CScriptLogCapture(const CScriptLogCapture&) = delete;
  CScriptLogCapture& operator=(const CScriptLogCapture&) = delete;

  const CString& Text() const { return text_; }
  bool Has(const CString& part) const { return text_.find(part) != CString::npos; }
  void Clear() { text_.clear(); }

 private:
  CString text_;
  int32_t m_Mask;
  ConsolePrintSink m_Previous;
};
