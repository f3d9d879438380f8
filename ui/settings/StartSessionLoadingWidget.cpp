/*
 * Shows a running animation on the loading page, and checkProfiles() moves the panel on to the
 * instant sessions page, making sure first that at least one profile exists.
 */
#include "ui/settings/StartSessionLoadingWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/settings/StartSessionPanel.h"

#include <QLabel>
#include <QMovie>

// The base gets no controller, which is why checkProfiles() fetches the instance itself.
StartSessionLoadingWidget::StartSessionLoadingWidget(StartSessionPanel* panel, QWidget* parent)
    : StartSessionPageWidget(panel, nullptr, parent, "StartSessionLoadingWidget", 71)
{
    m_lblImageLoading = formChild<QLabel>(this, "m_lblImageLoading", QRect(10, 30, 41, 31));
    // Parented to this widget because QLabel::setMovie() does not take ownership.
    m_movie = new QMovie(QStringLiteral(":/images/decoration/loading_animated.gif"), QByteArray(), this);
    m_lblImageLoading->setMovie(m_movie);
    m_movie->start();
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &StartSessionLoadingWidget::onBtnClose);
    retranslate();
}

void StartSessionLoadingWidget::onBtnClose()
{
    m_panel->close();
}

void StartSessionLoadingWidget::checkProfiles()
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    ConfigurationManager& store = controller->configurationManager();
    store.panelToOpenOnLoad = START_SESSION_PANEL;
    m_panel->close();
    // An empty store gets the standard profile before the page is shown, so the page has one to
    // offer; existing profiles are left alone.
    if (store.profileCount() == 0) {
        if (MainWindow* window = MainWindow::instance())
            window->closeAllPanels();
        store.addProfile(Profile::standardProfileName(), true);
    }
    m_panel->showPage(START_PAGE_INSTANT_SESSIONS, true);
}
