/*
 * Holds the process-wide host through which other code reaches panels, log and dialogs. Until
 * setInstance is called, a host that does nothing answers, so callers need no null check.
 */
#include "IConfigHost.h"

#include "CommThread.h"

namespace {

class NullConfigHost : public IConfigHost {
public:
    void startPanelBlinking(int) override {}
    void stopPanelBlinking(int) override {}
    void log(const QString&) override {}
    void setOwnScreenName(const QString&) override {}
    void updateActionButtons() override {}
    void notifySettingsChanged() override {}
    void applyAccountBranding() override {}
    bool isPanelOpen(int) override { return false; }
    void openPanel(int) override {}
    void closeAllPanels() override {}
    void acceptLogin() override {}
    void refuseLogin(bool) override {}
    void reloadProfileManager() override {}
    // With nobody to ask, the answer is Cancel.
    MessageAnswer askUser(MessageIcon, const QString&, MessageButtons) override { return Cancel; }
    void queueProfileRequest(int, int, int64_t) override {}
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
    // The host is not owned; pass null before destroying it, which brings the do-nothing host
    // back.
    s_host = host ? host : &s_nullHost;
}

void IConfigHost::postWebServiceResult(WebServiceRequest* request, int)
{
    // The request belongs to this call, so an override must delete it or pass it on.
    delete request;
}

void IConfigHost::requestProxyCredentials(const QString&, int, int, QString& user, QString& password, QString* domain)
{
    // Cleared outputs mean that no credentials were given; domain may be null.
    user.clear();
    password.clear();
    if (domain)
        domain->clear();
}
