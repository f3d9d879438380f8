#include "SessionCommunicator.h"

#include <cstring>

void SessionCommunicator::CallbackListener::fillCredential(char* buffer, int capacity, const char* text)
{
    if (!buffer || capacity < 0)
        return;
    size_t length = text ? strnlen(text, (size_t)capacity) : 0;
    std::memcpy(buffer, text ? text : "", length);
    buffer[length] = 0;
}
