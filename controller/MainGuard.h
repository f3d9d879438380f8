// The last net of main: an exception that no one caught ends the program with status 1 and one
// line on the given stream, never with a status that reads as success. Any thread; no state.
#pragma once

#include <cstdio>
#include <functional>

namespace MainGuard {

// The body's status, or 1 after writing "Orvane: ended by an unexpected exception..." to out.
int run(const std::function<int()>& body, std::FILE* out);

} // namespace MainGuard
