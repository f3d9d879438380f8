// An XPacket with its own zlib/LZO/AES filter installed. Used like XPacket, by one thread.
#pragma once

#include "XPacket.h"
#include "XPacketFilterZipAes.h"

class XPacketZipAes : public XPacket {
public:
    XPacketZipAes() { filter = &zipAes; }
    explicit XPacketZipAes(int descriptor) : XPacket(descriptor) { filter = &zipAes; }

    XPacketFilterZipAes zipAes;
};
