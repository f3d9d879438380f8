// What the session recorder needs of a communicator: a full screen soon, so that a recording can
// begin with a screen header. The presenter and viewer communicators implement it; forceFullScreen
// only sets a flag that their screen channel reads, so any thread may call it at any time.
#pragma once

class IFullScreenSource {
public:
    virtual ~IFullScreenSource() {}
    virtual void forceFullScreen() = 0;
};
