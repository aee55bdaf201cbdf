/*
 * Puts the chat session's replicated objects on the wire and takes them off again, with one Write
 * and Read pair per class. The two halves of a pair must handle the same fields in the same order
 * and widths, because the layout carries no field names. Members that the header marks as local
 * stay out of both halves. References to other objects go through g_pCurrentLink, which therefore
 * has to be the link being served while an object is read or written. InitChatTypes makes the
 * classes known to an endpoint, and FindCounterProposalIn matches the two sides of a trade.
 */
#include "net/SessionObjects.h"

#include <cstring>

#include "net/LinkStream.h"

namespace {

// A reference read as a pointer of its class: the type id checks the class.
template <class T>
T* ReadRef(CLinkReader& r, uint8_t typeId) {
  // The cast itself checks nothing, so typeId must be the id under which InitChatTypes registers
  // T. A mismatched pair would yield a pointer of the wrong class.
  return static_cast<T*>(g_pCurrentLink->ReadObjectRef(r, typeId));
}

void WriteRef(CLinkWriter& w, CDObject* object) { g_pCurrentLink->WriteObjectRef(w, object); }

}  // namespace

void CChatPerson::Write(CLinkWriter& w) {
  w.String(m_PlayerName);
  w.String(m_HeroName);
  w.I32(m_Status);
  w.U8(m_Leader);
  w.I32(m_HeroKey);
  w.I32(m_PersonNumber);
}
void CChatPerson::Read(CLinkReader& r) {
  m_PlayerName = r.String();
  m_HeroName = r.String();
  m_Status = r.I32();
  m_Leader = r.U8();
  m_HeroKey = r.I32();
  m_PersonNumber = r.I32();
}

void CChatPhrase::Write(CLinkWriter& w) {
  w.I32(m_Serial);
  w.String(m_Text);
}
void CChatPhrase::Read(CLinkReader& r) {
  m_Serial = r.I32();
  m_Text = r.String();
}

void CChatZone::Write(CLinkWriter& w) {
  w.String(m_Address);
  w.String(m_ZoneName);
}
void CChatZone::Read(CLinkReader& r) {
  m_Address = r.String();
  m_ZoneName = r.String();
}

// Only a reference travels here; the person's own fields go out through CChatPerson::Write.
void CChatClientState::Write(CLinkWriter& w) { WriteRef(w, m_Person); }
void CChatClientState::Read(CLinkReader& r) { m_Person = ReadRef<CChatPerson>(r, kTypePerson); }

void CChatCAppear::Write(CLinkWriter& w) {
  w.String(m_PlayerName);
  w.String(m_HeroName);
  w.I32(m_Status);
  w.U8(m_HostFlag);
  w.I32(m_HeroKey);
}
void CChatCAppear::Read(CLinkReader& r) {
  m_PlayerName = r.String();
  m_HeroName = r.String();
  m_Status = r.I32();
  m_HostFlag = r.U8();
  m_HeroKey = r.I32();
}

void CChatCSay::Write(CLinkWriter& w) { w.String(m_Text); }
void CChatCSay::Read(CLinkReader& r) { m_Text = r.String(); }

void CChatCCmd::Write(CLinkWriter& w) {
  w.I32(m_Code);
  w.String(m_Text);
}
void CChatCCmd::Read(CLinkReader& r) {
  m_Code = r.I32();
  m_Text = r.String();
}

void CChatAvailableBriefing::Write(CLinkWriter& w) { w.String(m_Name); }
void CChatAvailableBriefing::Read(CLinkReader& r) { m_Name = r.String(); }

void CChatCurrentQuest::Write(CLinkWriter& w) { w.String(m_QuestName); }
void CChatCurrentQuest::Read(CLinkReader& r) { m_QuestName = r.String(); }

void CChatGlobalVar::Write(CLinkWriter& w) {
  w.String(m_Name);
  w.F32(m_Value);
  w.I32(m_Serial);
}
void CChatGlobalVar::Read(CLinkReader& r) {
  m_Name = r.String();
  m_Value = r.F32();
  m_Serial = r.I32();
}

// m_Parts is not sent. Each part is an object of its own that names this file in m_File and its
// place in m_Index.
void CChatMQFile::Write(CLinkWriter& w) {
  w.U16(m_PartCount);
  w.I32(m_Size);
  w.String(m_Name);
}
void CChatMQFile::Read(CLinkReader& r) {
  m_PartCount = r.U16();
  m_Size = r.I32();
  m_Name = r.String();
}

void CChatBLOBPart::Write(CLinkWriter& w) {
  WriteRef(w, m_File);
  w.U16(m_Index);
  // The array goes out as its full 64 bytes with no length before it, so both ends must agree on
  // kPartSize, and a part with less content still takes the whole size.
  w.Bytes(m_Data.data(), m_Data.size());
}
void CChatBLOBPart::Read(CLinkReader& r) {
  m_File = ReadRef<CChatMQFile>(r, kTypeMQFile);
  m_Index = r.U16();
  r.Bytes(m_Data.data(), m_Data.size());
}

void CChatCMQRequest::Write(CLinkWriter& w) { WriteRef(w, m_File); }
void CChatCMQRequest::Read(CLinkReader& r) { m_File = ReadRef<CChatMQFile>(r, kTypeMQFile); }

// Copies the bits of m_Value instead of converting the number: after SetFloat(1.0f) m_Value is
// 0x3F800000, and this returns 1.0f again. Write sends those bits as a plain int32, so the value
// survives the trip exactly.
float CChatCommand::GetFloat() const {
  float value;
  std::memcpy(&value, &m_Value, 4);
  return value;
}
void CChatCommand::SetFloat(float value) { std::memcpy(&m_Value, &value, 4); }

void CChatCommand::Write(CLinkWriter& w) {
  w.I32(m_Code);
  w.I32(m_Value);
  w.String(m_Text);
}
void CChatCommand::Read(CLinkReader& r) {
  m_Code = r.I32();
  m_Value = r.I32();
  m_Text = r.String();
}

void CChatItem::Write(CLinkWriter& w) {
  // The length field has 16 bits, so longer data is cut to 65535 bytes. Without the limit a size
  // of 70000 would wrap to 4464 in the cast.
  const uint32_t n = m_ItemData.GetSize() < 0xFFFF ? m_ItemData.GetSize() : 0xFFFF;
  w.U16(static_cast<uint16_t>(n));
  w.Bytes(m_ItemData.GetBuffer(), n);
}
void CChatItem::Read(CLinkReader& r) {
  const uint16_t n = r.U16();
  // Tested before SetSize, so the buffer never grows for bytes that have not arrived.
  if (n > r.GetRemaining()) throw SFileIOError("read overflow");
  m_ItemData.SetSize(n);
  r.Bytes(m_ItemData.GetBuffer(), n);
  // Rewinds the buffer so that whoever unpacks the item starts at its first byte.
  m_ItemData.Seek(0);
}

void CChatItemProposal::Write(CLinkWriter& w) {
  w.U32(static_cast<uint32_t>(m_Items.size()));
  for (CPtr<CChatItem>& item : m_Items) WriteRef(w, item);
  w.I32(m_Money);
  w.U8(m_Accepted);
  w.I32(m_SeenStamp);
  w.I32(m_OfferStamp);
  WriteRef(w, m_FromPerson);
  WriteRef(w, m_ToPerson);
}
// Fills the items first and the stamps and persons last, so an error thrown midway leaves the
// object partly updated.
void CChatItemProposal::Read(CLinkReader& r) {
  const uint32_t n = r.U32();
  // Every reference takes three bytes at least.
  if (n > r.GetRemaining() / 3 || n > kMaxItems) throw SFileIOError("too many items in a proposal");
  // Only a count that passed both limits gets here. With 30 bytes left, for example, 11 items are
  // refused because 30 / 3 is 10.
  m_Items.resize(n);
  // The duplicate test below passes over null entries, so code that walks m_Items has to allow for
  // them.
  for (CPtr<CChatItem>& item : m_Items) item = ReadRef<CChatItem>(r, kTypeItem);
  // Each item of an offer is an object of its own: one named twice would be
  // handed over twice.
  for (size_t i = 0; i < m_Items.size(); ++i)
    for (size_t k = 0; k < i; ++k)
      if (m_Items[i] && m_Items[i].Get() == m_Items[k].Get()) throw SFileIOError("an item named twice in a proposal");
  m_Money = r.I32();
  m_Accepted = r.U8();
  m_SeenStamp = r.I32();
  m_OfferStamp = r.I32();
  m_FromPerson = ReadRef<CChatPerson>(r, kTypePerson);
  m_ToPerson = ReadRef<CChatPerson>(r, kTypePerson);
}

void CChatItemXCHG::Write(CLinkWriter& w) {
  WriteRef(w, m_FirstProposal);
  WriteRef(w, m_SecondProposal);
  w.U8(m_Done);
  w.I32(m_FirstStamp);
  w.I32(m_SecondStamp);
}
// The persons, the pair stamps and m_Ending are not filled here; on a receiving end they keep what
// they held.
void CChatItemXCHG::Read(CLinkReader& r) {
  m_FirstProposal = ReadRef<CChatItemProposal>(r, kTypeProposal);
  m_SecondProposal = ReadRef<CChatItemProposal>(r, kTypeProposal);
  m_Done = r.U8();
  m_FirstStamp = r.I32();
  m_SecondStamp = r.I32();
}

// This class does not derive from CChatObject, so its defaults are restored by hand. They repeat
// the member initializers in the header, and a new member has to be added in both places.
void CChatServerInfo::Reset() {
  // One character each: g++ 12 warns falsely on assigning a literal here.
  m_ServerName.assign(1, '?');
  m_Scenario = 4;
  m_QuestText.assign(1, '?');
  m_Players = m_MaxPlayers = m_Password = 0;
}

void CChatServerInfo::Write(CLinkWriter& w) {
  w.String(m_ServerName);
  w.I32(m_Scenario);
  w.String(m_QuestText);
  w.U8(m_Players);
  w.U8(m_MaxPlayers);
  w.U8(m_Password);
}
void CChatServerInfo::Read(CLinkReader& r) {
  m_ServerName = r.String();
  m_Scenario = r.I32();
  m_QuestText = r.String();
  m_Players = r.U8();
  m_MaxPlayers = r.U8();
  m_Password = r.U8();
}

// Persons are compared by pointer, so both proposals must refer to the same CChatPerson objects:
// an offer from A to B is answered by one from B to A. The backward walk finds the newest match
// only as long as new proposals are appended at the end of the list.
CChatItemProposal* FindCounterProposalIn(const std::list<CPtr<CChatItemProposal>>& proposals,
                                         const CChatItemProposal* proposal) {
  if (!proposal) return nullptr;
  // The newest: on a client an earlier proposal of the same partner may still
  // be here, withdrawn, its stamps counting from 1 again.
  for (auto it = proposals.rbegin(); it != proposals.rend(); ++it)
    if (IsLinkObjectAlive(*it) && (*it)->m_FromPerson.Get() == proposal->m_ToPerson.Get() &&
        (*it)->m_ToPerson.Get() == proposal->m_FromPerson.Get())
      return *it;
  return nullptr;
}

// Each id must match the one passed to ReadRef for that class, and both ends of a link must agree
// on them. AddChatHandler adds nothing when its id lookup comes back negative, so call this before
// adding handlers.
void InitChatTypes(CCSBase& e) {
  e.RegisterType<CChatPerson>(kTypePerson);
  e.RegisterType<CChatPhrase>(kTypePhrase);
  e.RegisterType<CChatZone>(kTypeZone);
  e.RegisterType<CChatClientState>(kTypeClientState);
  e.RegisterType<CChatCAppear>(kTypeAppear);
  e.RegisterType<CChatCSay>(kTypeSay);
  e.RegisterType<CChatCCmd>(kTypeClientCommand);
  e.RegisterType<CChatAvailableBriefing>(kTypeBriefing);
  e.RegisterType<CChatCurrentQuest>(kTypeCurrentQuest);
  e.RegisterType<CChatGlobalVar>(kTypeGlobalVar);
  e.RegisterType<CChatMQFile>(kTypeMQFile);
  e.RegisterType<CChatBLOBPart>(kTypeBlobPart);
  e.RegisterType<CChatCMQRequest>(kTypeMQRequest);
  e.RegisterType<CChatCommand>(kTypeCommand);
  e.RegisterType<CChatItemProposal>(kTypeProposal);
  e.RegisterType<CChatItem>(kTypeItem);
  e.RegisterType<CChatItemXCHG>(kTypeExchange);
}
