#pragma once
// CI3DSwitcher: a caption that cycles through its list on each click.
#include <cstdint>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DObject.h"

class CI3DSwitcher : public CI3DObject {
 public:
  // first: the first caption (null: an empty one).
  CI3DSwitcher(CInterface3D* owner, int left, int top, int right, int bottom, const char* first);

  void AddValue(const char* caption);
  // An index past the captions selects the first; draws it and raises the
  // changed flag.
  void SetValue(int index);
  // True once after each change; the index is written in every case.
  bool GetChangedValue(int& index);
  int GetValue() const { return m_Current; }
  const CString& Caption(int index) const { return m_Captions[size_t(index)]; }

  // A click advances with the button sound; the second click of a double
  // click does not advance again.
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonDblClk(uint32_t, int, int) override {}

 private:
  std::vector<CString> m_Captions;
  int32_t m_Current = 0;
  uint8_t m_Changed = 0;
};
