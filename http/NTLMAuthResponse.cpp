/*
 * Has libntlm fill this message from the challenge, with null texts made empty.
 */
#include "NTLMAuthResponse.h"

void NTLMAuthResponse::build(NTLMAuthChallenge& challenge, const char* user, const char* password)
{
    buildSmbNtlmAuthResponse(challenge.message(), message(), user ? user : "", password ? password : "");
}
