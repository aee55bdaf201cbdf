#pragma once
// The two byte streams of one chat link that a chat connection frames its
// messages on. The link layer implements it; the connection knows nothing else
// of the link.
#include <cstdint>
#include <span>

#include "foundation/ObjectBase.h"

class IChatLinkStreams : public CObjectBase {
 public:
  // Appends bytes to what the link sends to its peer, in order.
  virtual void AppendOutgoing(const uint8_t* bytes, uint32_t n) = 0;
  // The peer's bytes received so far and not yet dropped, in order.
  virtual std::span<const uint8_t> PeekReceived() const = 0;
  // Forgets the first n received bytes.
  virtual void DropReceived(uint32_t n) = 0;
  // Puts bytes back in front of what is still held, for the next reader.
  virtual void PutBackReceived(const uint8_t* bytes, uint32_t n) = 0;
  // A connection on the stream ended on the peer's fault: nothing after it
  // can be framed again, so the stream ends and the link with it.
  virtual void FailStream() = 0;
};
