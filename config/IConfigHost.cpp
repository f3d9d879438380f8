#include "IConfigHost.h"

namespace {

class NullConfigHost : public IConfigHost {
public:
    void startPanelBlinking(int) override {}
    void stopPanelBlinking(int) override {}
};

NullConfigHost s_nullHost;
IConfigHost* s_host = &s_nullHost;

} // namespace

IConfigHost& IConfigHost::instance()
{
    return *s_host;
}

void IConfigHost::setInstance(IConfigHost* host)
{
    s_host = host ? host : &s_nullHost;
}
