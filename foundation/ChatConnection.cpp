#include "foundation/ChatConnection.h"

#include <vector>

void CChatConnection::Reset()
{
    // Content only: the count and flags belong to the holders.
    StopRecording();
    m_SkipNext = 0;
    m_Buffer.Clear();
    m_Link = nullptr;
}

bool CChatConnection::SendRaw(const void* bytes, uint32_t n)
{
    if (!IsLinkObjectAlive(m_Link))
        return false;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    m_Link->m_Outgoing.insert(m_Link->m_Outgoing.end(), b, b + n);
    return true;
}

void CChatConnection::Flush()
{
    if (!IsLinkObjectAlive(m_Link))
        return;
    std::vector<uint8_t>& received = m_Link->m_Received;
    Append(received.data(), received.size());
    received.clear();
}

void CChatConnection::Disconnect()
{
    const uint32_t n = m_Buffer.GetSize();
    if (n > 0 && IsLinkObjectAlive(m_Link)) {
        std::vector<uint8_t>& received = m_Link->m_Received;
        received.insert(received.begin(), m_Buffer.GetBuffer(), m_Buffer.GetBuffer() + n);
    }
    m_Buffer.SetSize(0);
    m_Link = nullptr;
}
