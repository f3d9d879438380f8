// The NTLM type-2 (challenge) message a proxy answers the type-1 message with.
#pragma once

#include "NTLMMessage.h"

class NTLMAuthChallenge : public NTLMMessage<tSmbNtlmAuthChallenge, 48> {
public:
    // Whether the domain field, which the type-3 message copies, lies within the bytes received:
    // false for a peer's offset or length that would make libntlm read past them.
    bool domainFieldFits() const;
    // Makes the domain field empty, for a challenge whose field does not fit.
    void clearDomainField();
};
