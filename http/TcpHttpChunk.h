// One record waiting for the tunnel's next relay POST: bytes a local connection sent, or the news
// that it closed. Owned by the tunnel's queue; used by the tunnel thread only.
#pragma once

#include "base/Array.h"

#include <cstdint>

class TcpHttpChunk {
public:
    enum Kind {
        CLOSED = 0,
        DATA = 1,
    };

    TcpHttpChunk(int kind, int32_t id, const char* bytes, int length) : id(id), kind(kind)
    {
        data.append(bytes, length);
    }

    ByteArray data;
    int32_t id;
    int kind;
};
