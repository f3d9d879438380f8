/*
 * Stacks the profile, start and today parts into one page and keeps the page's height equal to
 * their sum. relayout() does this work: it creates missing parts, places them from top to bottom
 * and reports a changed height. The constructor and refresh() both end up there, so the parts
 * exist once construction is over. Starting a session stores the chosen profile, switches to the
 * loading page and hands over to the controller.
 */
#include "ui/settings/StartSessionInstantSessionsWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/settings/SSProfileWidget.h"
#include "ui/settings/SSStartWidget.h"
#include "ui/settings/SSTodayWidget.h"
#include "ui/settings/StartSessionPanel.h"

#include "config/SettingsKeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>

namespace {

QLabel* divider(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedWidth(250);
    // The limit also shrinks the label to one pixel, so each divider adds exactly 1 to the height
    // that relayout() sums.
    label->setMaximumHeight(1);
    label->setAlignment(Qt::AlignHCenter);
    label->setPixmap(QPixmap(QStringLiteral(":/images/decoration/divider.png")));
    return label;
}

} // namespace

StartSessionInstantSessionsWidget::StartSessionInstantSessionsWidget(StartSessionPanel* panel, QWidget* parent)
    : IPanelWidget(parent), m_panel(panel)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("StartSessionInstantSessionsWidget"));
    setWindowTitle(QString());
    setFixedSize(250, 21);
    m_divider1 = divider(this);
    m_divider2 = divider(this);
    // Needs both dividers, which it moves, and creates m_profile, which the next line reads for
    // the title height.
    relayout();
    setTitleHeight(m_profile->titleHeight());
    setBalloon(new BalloonTooltip(balloonText(), this, this));
}

QString StartSessionInstantSessionsWidget::balloonKey() const
{
    return SettingsKeys::SHOW_START_SESSION;
}

QString StartSessionInstantSessionsWidget::balloonText() const
{
    return tr("To start a session, select your preferred type of session from the drop-down menu, and then click on "
              "the \"Start Session\" button.");
}

BalloonTooltip* StartSessionInstantSessionsWidget::balloon() const
{
    // The null test covers calls made before relayout() has created the profile part.
    return m_profile && m_profile->isComboShown() ? IPanelWidget::balloon() : nullptr;
}

void StartSessionInstantSessionsWidget::clearTodaySessions()
{
    if (!m_today)
        relayout();
    m_today->clear();
}

// The parts are updated first because that can change their heights; relayout() comes last to
// measure the result.
void StartSessionInstantSessionsWidget::refresh()
{
    m_profile->reloadProfiles();
    m_start->updateEnabled();
    m_today->collapse();
    relayout();
}

// With parts 60, 40 and 0 pixels high, for example, the dividers land at 60 and 101, the start
// part at 61 and the today part at 102, and the page is 102 high. The second divider is hidden
// when the today part has no height, but its pixel still counts.
void StartSessionInstantSessionsWidget::relayout()
{
    int y = 0;
    if (!m_profile)
        m_profile = new SSProfileWidget(m_panel, this);
    m_profile->move(0, y);
    m_profile->show();
    y += m_profile->height();
    m_divider1->move(0, y);
    y += m_divider1->height();
    if (!m_start)
        m_start = new SSStartWidget(this);
    m_start->move(0, y);
    m_start->show();
    y += m_start->height();
    m_divider2->move(0, y);
    y += m_divider2->height();
    if (!m_today)
        m_today = new SSTodayWidget(this);
    m_today->move(0, y);
    m_today->show();
    y += m_today->height();
    m_divider2->setVisible(m_today->height() > 0);

    setFixedHeight(y);
    // Read before setExpandedHeight() replaces it; otherwise the comparison below would find no
    // change and the main window would not be told.
    const int old = expandedHeight();
    m_totalHeight = y;
    setExpandedHeight(y);
    if (m_panel->isOpen() && !m_panel->isAnimating() && old != y)
        if (MainWindow* window = MainWindow::instance())
            window->panelHeightChanged(m_panel, old, y);
}

void StartSessionInstantSessionsWidget::onBtnClose()
{
    m_panel->close();
}

void StartSessionInstantSessionsWidget::onBtnStartSession()
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    controller->setCallInfo(QString());
    controller->configurationManager().setSelectedProfileId(m_profile->currentProfileId());
    // The loading page goes up before the start call, so it cannot cover a page which that call
    // may bring up.
    m_panel->showPage(START_PAGE_LOADING, false);
    controller->startSessionWithProfile(false);
}

void StartSessionInstantSessionsWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        onBtnStartSession();
        return;
    }
    IPanelWidget::keyPressEvent(event);
}

void StartSessionInstantSessionsWidget::showEvent(QShowEvent* event)
{
    IPanelWidget::showEvent(event);
    m_start->focusButton();
}

void StartSessionInstantSessionsWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        setWindowTitle(QString());
        // Goes to the base accessor because this class's balloon() returns null while the combo is
        // hidden, and the old balloon would then survive. The replacement must follow at once,
        // since the base still holds the deleted pointer.
        delete IPanelWidget::balloon();
        setBalloon(new BalloonTooltip(balloonText(), this, this));
    }
    IPanelWidget::changeEvent(event);
}
