// The NTLM type-3 (authenticate) message that answers a proxy's challenge.
#pragma once

#include "NTLMAuthChallenge.h"
#include "NTLMMessage.h"

class NTLMAuthResponse : public NTLMMessage<tSmbNtlmAuthResponse, 64> {
public:
    // libntlm's answer to challenge for user and password; a user "name@domain" names the
    // domain, otherwise the challenge's domain is used. Null counts as empty.
    void build(NTLMAuthChallenge& challenge, const char* user, const char* password);
};
