/*
 * Upper-cases copies of both names, then has libntlm fill the message buffer from them.
 */
#include "NTLMAuthRequest.h"

void NTLMAuthRequest::build(const char* user, const char* domain)
{
    String upperUser(user);
    String upperDomain(domain);
    upperUser.toUpper();
    upperDomain.toUpper();
    buildSmbNtlmAuthRequest(message(), upperUser.c_str(), upperDomain.c_str());
}
