// Framing of a stream connection over hostile bytes: they arrive in pieces on
// a link, whole messages are taken as they complete, and now and then the
// connection is dropped and a new one made over the same link, which must
// read the bytes the old one left.
#include "foundation/ChatConnection.h"
#include "net/CSLink.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPtr<CCSLink> link = new CCSLink;
  CPtr<CChatConnection> c = new CChatConnection(link);
  size_t off = 0;
  while (off < size) {
    const uint8_t control = data[off++];
    size_t piece = size_t(control & 0x3F) + 1;
    if (piece > size - off) piece = size - off;
    link->AppendReceived(data + off, uint32_t(piece));
    off += piece;
    c->Flush();
    const int count = c->CountMessages();
    if (count < 0) abort();
    CPacket packet;
    int taken = 0;
    while (c->HasMessages()) {
      if (!c->Receive(packet) || packet.GetSize() > uint32_t(CStreamConnection::kMaxPayload)) abort();
      ++taken;
    }
    if (c->IsConnected() && taken < count) abort();
    if (!c->IsConnected() || (control & 0xC0) == 0xC0) {
      c->Disconnect();
      c = new CChatConnection(link);
    }
  }
  c->Disconnect();
  return 0;
}
