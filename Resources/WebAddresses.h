// The maker's web pages that the client links to. The host is fictitious until a deployment names its own.
#pragma once

namespace WebAddresses {
inline constexpr const char* firewallHelpPage = "http://www.delvarosquinta.example/help/firewalls";
inline constexpr const char* supportPage = "http://www.delvarosquinta.example/support";
inline constexpr const char* downloadPage = "http://www.delvarosquinta.example/download/organizer";
}
