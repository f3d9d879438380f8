// The NTLM type-1 (negotiate) message that opens an NTLM handshake with a proxy.
#pragma once

#include "NTLMMessage.h"

class NTLMAuthRequest : public NTLMMessage<tSmbNtlmAuthRequest, 32> {
public:
    virtual ~NTLMAuthRequest() {}
    // libntlm's request for upper-cased copies (a to z) of user and domain; null counts as empty.
    void build(const char* user, const char* domain);
};
