// The shared form of the NTLM message holders: one zeroed buffer laid out as libntlm's message
// structure (a fixed header, a 1024-byte variable area and the count of its bytes in use) and its
// Base64 text. Bytes from a peer are copied in only when they fit; the count of bytes in use is
// never taken beyond the buffer, whatever a peer put there. Used by one thread.
#pragma once

#include "base/Array.h"
#include "base/Base64.h"
#include "base/String.h"

#include <ntlm.h>

#include <cstring>

template <class Message, int HEADER_BYTES>
class NTLMMessage {
public:
    static constexpr int BUFFER_BYTES = (int)sizeof(Message);

    NTLMMessage() : m_message(new Message()), m_received(0) {}
    ~NTLMMessage() { delete m_message; }
    NTLMMessage(const NTLMMessage&) = delete;
    NTLMMessage& operator=(const NTLMMessage&) = delete;

    // Base64 of the header and the bytes in use.
    String toBase64() const
    {
        unsigned inUse = m_message->bufIndex;
        if (inUse > (unsigned)NTLM_MSG_BUFSIZE)
            inUse = NTLM_MSG_BUFSIZE;
        String out;
        Base64::encode((const unsigned char*)m_message, HEADER_BYTES + (int)inUse, out);
        return out;
    }
    // Decodes and copies in; a message longer than the buffer is ignored.
    void fromBase64(const char* text)
    {
        ByteArray bytes;
        Base64::decode(text, bytes);
        setBytes(bytes.data(), bytes.size());
    }
    // Copies the bytes in when they fit the buffer, else nothing.
    void setBytes(const char* bytes, int length)
    {
        if (length < 0 || length > BUFFER_BYTES)
            return;
        std::memset((void*)m_message, 0, sizeof(Message));
        if (length > 0)
            std::memcpy((void*)m_message, bytes, (size_t)length);
        m_received = length;
    }

    Message* message() { return m_message; }
    const Message* message() const { return m_message; }
    // How many bytes the last setBytes or fromBase64 copied in.
    int received() const { return m_received; }

private:
    Message* m_message;
    int m_received;
};
