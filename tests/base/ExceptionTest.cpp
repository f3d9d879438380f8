/*
 * Checks two promises of the exception classes: the socket family keeps the errno that was current
 * when it was constructed, and a handler for a base class catches the derived types. Both helpers
 * throw a default-constructed exception and report what the handler saw.
 */
#include "base/Exception.h"

#include <gtest/gtest.h>

namespace {

template <class Thrown, class Caught>
bool caughtAs()
{
    try {
        throw Thrown();
    } catch (const Caught&) {
        return true;
    } catch (...) {
        return false;
    }
}

template <class Thrown>
int socketErrorOf(int errorNumber)
{
    // The exception takes no arguments, so errno is its only source for the number and must be set
    // right before the throw.
    errno = errorNumber;
    try {
        throw Thrown();
    } catch (const SocketException& e) {
        return e.getErrorNumber();
    }
}

} // namespace

TEST(Exception, socketFamilyCarriesErrnoOfTheFailedCall)
{
    EXPECT_EQ(socketErrorOf<TimeoutException>(ETIMEDOUT), ETIMEDOUT);
    EXPECT_EQ(socketErrorOf<BindException>(EADDRINUSE), EADDRINUSE);
    EXPECT_EQ(socketErrorOf<ConnectException>(ECONNREFUSED), ECONNREFUSED);
    EXPECT_EQ(socketErrorOf<NoConnectionException>(EPIPE), EPIPE);
    EXPECT_EQ(socketErrorOf<NoRouteToHostException>(EHOSTUNREACH), EHOSTUNREACH);
    EXPECT_EQ(socketErrorOf<UnknownHostException>(EINVAL), EINVAL);
    EXPECT_EQ(socketErrorOf<ProtocolException>(EPROTO), EPROTO);
}

TEST(Exception, familiesAreCaughtByTheirBases)
{
    EXPECT_TRUE((caughtAs<FileCantCreateException, FileException>()));
    EXPECT_TRUE((caughtAs<FileCantOpenException, FileException>()));
    EXPECT_TRUE((caughtAs<FileCantReadException, FileException>()));
    EXPECT_TRUE((caughtAs<FileCantWriteException, FileException>()));
    EXPECT_TRUE((caughtAs<FileCantCloseException, FileException>()));
    EXPECT_TRUE((caughtAs<TimeoutException, Exception>()));
    EXPECT_TRUE((caughtAs<ThreadStopException, Exception>()));
    // The negative cases show that caughtAs can fail: these types land in the catch-all handler.
    EXPECT_FALSE((caughtAs<IOException, FileException>()));
    EXPECT_FALSE((caughtAs<MemoryException, SocketException>()));
}
