/*
 * Gives tests a pair of endpoints that exercise the link layer with two tiny object types in place
 * of the chat classes. Server and client share one template, whose constructor registers the same
 * types and application id on both sides, so that they agree on the wire. A test puts objects into
 * `published`, CollectObjects offers them to the link, and the handlers on the receiving side add
 * to `events` and then call `onEvent`. SUpdateBytes goes round the endpoints and lays out a raw
 * update datagram, so a test can send field values of its own choosing.
 */
#pragma once
// Link endpoints for tests, benchmarks and fuzz targets: a server and a client
// that publish test objects and record what their handlers see.
#include <functional>
#include <string>
#include <vector>

#include "net/CSBase.h"
#include "net/LinkStream.h"

// A replicated test object: a number and a text.
class CTestObject : public CDObject {
 public:
  void Reset() override {
    value = 0;
    text.clear();
    m_ChangeNumber = 1;
  }
  CObjectBase* Clone() const override { return new CTestObject(*this); }
  void Write(CLinkWriter& w) override {
    w.I32(value);
    w.String(text);
  }
  // Fields are read in the order Write puts them out; the format carries no field names, so both
  // must change together.
  void Read(CLinkReader& r) override {
    value = r.I32();
    text = r.String();
  }
  // Changed() marks the new values for sending; assigning the fields directly skips that. Leaving
  // out the text clears it.
  void Set(int32_t v, const CString& t = {}) {
    value = v;
    text = t;
    Changed();
  }

  int32_t value = 0;
  CString text;
};

// A test object that names another (a CTestObject) by reference.
class CTestRefObject : public CDObject {
 public:
  void Reset() override {
    target = nullptr;
    m_ChangeNumber = 1;
  }
  CObjectBase* Clone() const override { return new CTestRefObject(*this); }
  void Write(CLinkWriter& w) override { g_pCurrentLink->WriteObjectRef(w, target); }
  // The 1 is the type id the target must have, the one CTestEndpoint registers for CTestObject.
  // Reading and writing both need g_pCurrentLink to be set.
  void Read(CLinkReader& r) override { target = g_pCurrentLink->ReadObjectRef(r, 1); }

  CPtr<CDObject> target;
};

class CTestInfo : public CCSServerInfo {
 public:
  void Reset() override { name = "?"; }
  CObjectBase* Clone() const override { return new CTestInfo(*this); }
  void Write(CLinkWriter& w) override { w.String(name); }
  void Read(CLinkReader& r) override { name = r.String(); }
  CString name = "?";
};

// One handler call. The value is copied at that moment, so later updates to the object don't alter
// the record; it is -1 for an object that is not a CTestObject.
struct STestEvent {
  int event;
  uint8_t type;
  CPtr<CDObject> object;
  int32_t value;
};

template <class Base>
class CTestEndpoint : public Base {
 public:
  template <class... A>
  explicit CTestEndpoint(A... args) : Base(args...) {
    this->m_ApplicationId = 0x54535201;
    this->template RegisterType<CTestObject>(1);
    this->template RegisterType<CTestRefObject>(2);
    this->SetRemoteTypes({1, 2});
    // Three events times two types make six handlers, each capturing its own pair by value. They
    // also capture `this`, so the endpoint must stay where it was built.
    for (int event = 0; event < 3; ++event)
      for (uint8_t type : {1, 2})
        this->AddHandler(event, type, [this, event, type](CCSBase&, CDObject& o) {
          const auto* t = dynamic_cast<CTestObject*>(&o);
          events.push_back({event, type, &o, t ? t->value : -1});
          // The event is recorded first, so a callback that asks Count already finds it included.
          if (onEvent) onEvent(event, o);
        });
  }

  void CollectObjects(std::vector<std::pair<CDObject*, int>>& out) override {
    for (auto& [object, priority] : published) out.emplace_back(object.Get(), priority);
  }
  // Counts the call and then passes it on, so the base class still does its own handling.
  void OnLinkTimedOut(CCSLink& link) override {
    ++timedOut;
    Base::OnLinkTimedOut(link);
  }
  void OnLinkDisconnected(CCSLink& link) override {
    ++disconnected;
    Base::OnLinkDisconnected(link);
  }
  int Count(int event, uint8_t type = 1) const {
    int n = 0;
    for (const STestEvent& e : events) n += e.event == event && e.type == type;
    return n;
  }
  CCSLink* FirstLink() { return this->m_Links.empty() ? nullptr : this->m_Links.front().Get(); }
  uint16_t Port() { return this->GetSocket().GetBoundPort(); }

  std::vector<std::pair<CPtr<CDObject>, int>> published;
  std::vector<STestEvent> events;
  std::function<void(int event, CDObject& object)> onEvent;
  int timedOut = 0, disconnected = 0;
};

class CTestServer : public CTestEndpoint<CCSServer> {
 public:
  CTestServer() : CTestEndpoint<CCSServer>(0) {}
  void GetServerInfo(CObj<CCSServerInfo>& info) override {
    CTestInfo* made = new CTestInfo;
    made->name = name;
    info = made;
  }
  // Without a callback every login is accepted.
  bool CheckLogin(const SNetAddress& a, CLinkReader& r, uint8_t& reason) override {
    return checkLogin ? checkLogin(a, r, reason) : true;
  }
  CString name = "test server";
  std::function<bool(const SNetAddress&, CLinkReader&, uint8_t&)> checkLogin;
};

class CTestClient : public CTestEndpoint<CCSClient> {
 public:
  CTestClient() : CTestEndpoint<CCSClient>(-1) {}
  void CreateServerInfo(CObj<CCSServerInfo>& info) override { info = new CTestInfo; }
  void OnConnected() override { ++connected; }
  int connected = 0;
};

// The bytes of an update datagram, field by field.
struct SUpdateBytes {
  uint16_t sequence = 1;
  uint16_t ack = 0;
  uint32_t mask = 0;
  uint16_t chunkOffset = 0;
  std::vector<uint8_t> chunk;
  // Entries already written (bits and all) by the caller.
  std::function<int(CLinkWriter&)> entries;

  std::vector<uint8_t> Build() const {
    CMemoryStream s;
    CLinkWriter w(s, 256);
    w.U8(LINK_UPDATE);
    w.U16(sequence);
    w.U16(ack);
    w.U32(mask);
    w.U16(chunkOffset);
    // The length is a single byte, so it matches the chunk only up to 255 bytes.
    w.U8(static_cast<uint8_t>(chunk.size()));
    w.Bytes(chunk.data(), chunk.size());
    // The entry count precedes the entries but is known only after they are written, so a 0 holds
    // its place and is patched. With an empty chunk it sits at offset 1 + 2 + 2 + 4 + 2 + 1 = 12.
    // The callback's number is taken unchecked, so a test may claim more or fewer entries than it
    // wrote.
    const size_t countAt = w.GetPosition();
    w.U8(0);
    const int count = entries ? entries(w) : 0;
    w.Patch(countAt, static_cast<uint8_t>(count));
    const size_t n = w.Close();
    return std::vector<uint8_t>(s.GetData(), s.GetData() + n);
  }
};
