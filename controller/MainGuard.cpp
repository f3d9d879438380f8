/*
 * Runs the given body and turns whatever exception escapes it into one printed line and the status
 * 1.
 */
#include "controller/MainGuard.h"

#include "base/Exception.h"

#include <exception>

int MainGuard::run(const std::function<int()>& body, std::FILE* out)
{
    try {
        return body();
    } catch (const std::exception& e) {
        std::fprintf(out, "Orvane: ended by an unexpected exception: %s\n", e.what());
    } catch (const Exception&) {
        std::fprintf(out, "Orvane: ended by an unexpected exception of the system's own kind\n");
    } catch (...) {
        std::fprintf(out, "Orvane: ended by an unexpected exception\n");
    }
    // Flushed here so that a buffered line is written before the caller ends the program.
    std::fflush(out);
    return 1;
}
