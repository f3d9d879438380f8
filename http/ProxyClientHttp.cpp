#include "ProxyClient.h"

void ProxyClient::connectHttps(Socket&)
{
    errorText = "Failed: HTTPS proxies are not available yet.";
    throw ProxyException();
}
