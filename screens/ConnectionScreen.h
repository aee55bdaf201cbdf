#pragma once
// The connection screen of a network game: the servers the chat client finds
// on the local network and at the address book's addresses, a host row to
// start a game of one's own on one of the four ostels, and the address book
// kept in "config\addrbook.ini". It pops itself with kBackResult.
#include <array>
#include <cstdint>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DScreen.h"
#include "net/NetAddress.h"

class CI3DEditBox;
class CI3DFigure;
class CI3DHScrollBar;
class CI3DScrollBar;
class CI3DSurface;

struct SServerListEntry {
  CString name;
  CString description;
  int32_t players = 0;
  int32_t maximum = 0;
  int32_t ping = 0;  // milliseconds
  SNetAddress address;
  int32_t ostel = 4;  // 4: unknown
  uint8_t wrongProtocol = 0;
  uint8_t listed = 0;  // the address is in the address book
};

class CI3DScreenConnection : public CI3DScreen {
 public:
  static constexpr int32_t kBackResult = 0x1000001;
  static constexpr int kRowsShown = 16;
  static constexpr int kFirstRowHotspot = 8;
  static constexpr uint32_t kServerColour = 10999780, kListedColour = 3269614, kGreyColour = 8553090;
  static constexpr const char* kAddressBookFile = "config\\addrbook.ini";

  explicit CI3DScreenConnection(CInterface3D* owner);

  void CreateLayout() override;
  void Close() override;
  void Update() override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonDblClk(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  // "rows N selected I address closed|open TEXT connecting 0|1; row 0 host
  // NAME; row 1 NAME P/M ostel O at ADDRESS [listed] [other protocol]; ...".
  CString DescribeForScript() override;

  void RefreshServerList();
  void DrawTable();
  void SaveAddressBook();
  void ConnectOrHost();
  void MoveSelection(int row);
  void OpenAddressBox();
  void CloseAddressBox();
  void RemoveAddress();

  float m_RefreshTimer = 0;
  std::vector<SServerListEntry> m_Rows;
  int32_t m_SelectedRow = 0;
  SNetAddress m_SelectedAddress;
  int32_t m_FirstRow = 0;
  CI3DScrollBar* m_pRowBar = nullptr;
  CI3DHScrollBar* m_pLimitBar = nullptr;
  CI3DEditBox* m_pNameBox = nullptr;
  CI3DEditBox* m_pAddressBox = nullptr;
  int32_t m_PlayerLimit = 6;
  int32_t m_Ostel = 0;
  std::array<CString, 4> m_OstelNames;
  uint8_t m_AddressMode = 0;
  uint8_t m_WasConnecting = 0;
  std::array<CString, 9> m_Labels;

  // The table's and the title's surfaces; figures by their numbers.
  CI3DSurface* m_pTable = nullptr;
  CI3DSurface* m_pTitle = nullptr;
  std::vector<CI3DFigure*> m_Numbered;
  // What the last DrawTable drew, each text with the cell it is clipped to
  // (the description with the box of the lines drawn), for the tests.
  struct SDrawnText {
    CString text;
    SI3DRect cell;
  };
  std::vector<SDrawnText> m_Drawn;

 private:
  void LoadAddressBook();
  void ChooseOstel(int ostel);
  void PushError(const char* key);
  void Back(bool saveBook);
  bool HostRowSelected() const { return m_SelectedRow == 0; }
};
