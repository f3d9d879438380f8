/*
 * Checks a received challenge's domain field against the count of bytes received, and can blank
 * it.
 */
#include "NTLMAuthChallenge.h"

#include <cstdint>
#include <cstring>

bool NTLMAuthChallenge::domainFieldFits() const
{
    // The fields travel least significant byte first.
    const uint8_t* field = (const uint8_t*)&message()->uDomain;
    uint32_t length = field[0] | (field[1] << 8);
    uint32_t offset = field[4] | (field[5] << 8) | (field[6] << 16) | ((uint32_t)field[7] << 24);
    if (length == 0)
        return true;
    // Testing offset first keeps the subtraction from wrapping: with 60 bytes received, offset 56
    // and length 8 fail, as 8 exceeds 4.
    return offset <= (uint32_t)received() && length <= (uint32_t)received() - offset;
}

void NTLMAuthChallenge::clearDomainField()
{
    std::memset((void*)&message()->uDomain, 0, sizeof message()->uDomain);
}
