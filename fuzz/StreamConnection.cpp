// Framing of a stream connection over hostile bytes: they arrive in pieces on
// a link, whole messages are taken as they complete, and now and then the
// connection is dropped and a new one made over the same link, which must
// read the bytes the old one left.
#include "foundation/ChatConnection.h"
#include "net/CSLink.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSeeds.h"

namespace {

// A connection that keeps what it frames.
class CFramer : public CStreamConnection {
 public:
  bool IsConnected() override { return true; }
  bool IsOpen() override { return true; }
  void Disconnect() override {}
  void Reset() override { framed.clear(); }
  CObjectBase* Clone() const override { return new CFramer(*this); }
  bool SendRaw(const void* bytes, uint32_t n) override {
    const auto* p = static_cast<const uint8_t*>(bytes);
    framed.insert(framed.end(), p, p + n);
    return true;
  }
  std::vector<uint8_t> framed;
};

}  // namespace

// Messages framed by a stream connection, cut in pieces of the input's own
// form (a control byte, then up to 64 bytes).
void FuzzSeeds(CFuzzSeeds& seeds) {
  CFramer framer;
  for (const std::string& text : {std::string("hello"), std::string(200, 'x'), std::string()}) {
    CPacket packet;
    if (!text.empty()) packet.Write(text.data(), uint32_t(text.size()));
    framer.Send(packet);
  }
  std::vector<uint8_t> input;
  for (size_t at = 0; at < framer.framed.size(); at += 40) {
    const size_t n = std::min<size_t>(40, framer.framed.size() - at);
    input.push_back(uint8_t(n - 1));
    input.insert(input.end(), framer.framed.begin() + long(at), framer.framed.begin() + long(at + n));
  }
  seeds.Add("frames", std::move(input));
}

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
    if (taken && c->IsConnected()) FuzzAccepted("frames");
    if (c->IsConnected() && taken < count) abort();
    if (!c->IsConnected() || (control & 0xC0) == 0xC0) {
      c->Disconnect();
      c = new CChatConnection(link);
    }
  }
  c->Disconnect();
  return 0;
}
