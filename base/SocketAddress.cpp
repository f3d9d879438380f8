/*
 * Fills a sockaddr_in from a host name, a number or a text. The other constructors start from the
 * zeroed default, and a port they are given goes through setPort(), which converts it to network
 * order. Host names are left to SocketSystem::resolve, whose result is stored unconverted.
 */
#include "SocketAddress.h"

#include "Exception.h"
#include "SocketSystem.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>

namespace {

// Decimal digits only, 1 to 65535, blanks around allowed; anything else is a bad port, not 0.
bool parsePort(const char* text, int& port)
{
    String digits(text);
    digits.trim();
    // At most five digits keep value within 99999, far from int overflow; "00080" passes as 80,
    // "000080" does not.
    if (digits.isEmpty() || digits.length() > 5)
        return false;
    int value = 0;
    for (int i = 0; i < digits.length(); ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return false;
        value = value * 10 + (digits[i] - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

} // namespace

SocketAddress::SocketAddress()
{
    std::memset(&m_address, 0, sizeof(m_address));
    m_address.sin_family = AF_INET;
}

SocketAddress::SocketAddress(const char* host, int port) : SocketAddress()
{
    m_address.sin_addr.s_addr = host ? SocketSystem::resolve(host) : 0;
    setPort(port);
}

SocketAddress::SocketAddress(uint32_t address, int port) : SocketAddress()
{
    // 0x7F000001 is stored as 127.0.0.1.
    m_address.sin_addr.s_addr = htonl(address);
    setPort(port);
}

void SocketAddress::setPort(int port)
{
    // The cast below would turn 65536 into 0.
    if (port > 65535)
        throw SocketException(EINVAL);
    if (port >= 0)
        m_address.sin_port = htons((uint16_t)port);
}

bool SocketAddress::parse(const char* text, int defaultPort)
{
    String whole(text);
    int cut = whole.indexOfAny(": ");
    String host = cut >= 0 ? whole.left(cut) : whole;
    int port = defaultPort;
    // Checked before the look-up, so a bad port costs no resolving. A text that ends in the
    // separator, such as "host:", has an empty port and fails.
    if (cut >= 0 && !parsePort(whole.c_str() + cut + 1, port))
        return false;
    try {
        m_address.sin_addr.s_addr = SocketSystem::resolve(host.c_str());
        setPort(port);
    } catch (SocketException&) {
        // A defaultPort above 65535 also ends here, as setPort() throws.
        return false;
    }
    return true;
}

uint32_t SocketAddress::getAddress() const
{
    return ntohl(m_address.sin_addr.s_addr);
}

String SocketAddress::getHostAddress() const
{
    return SocketSystem::addressToString(m_address.sin_addr.s_addr);
}

String SocketAddress::getHostName() const
{
    return SocketSystem::getHostName(*this);
}
