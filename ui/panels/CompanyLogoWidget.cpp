/*
 * Loads the account's logo file, fits it into the strip and swaps it with the logo of a session.
 * The own logo stays ready in m_ownLogo while a session logo is on the label, so going back needs
 * no second read of the file. Whether a session logo is on show is recorded in the panel, which
 * also decides whether the strip may stay open.
 */
#include "ui/panels/CompanyLogoWidget.h"

#include "controller/Dlv.h"
#include "ui/panels/CompanyLogoPanel.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>

const QSize CompanyLogoWidget::LOGO_AREA(250, 56);

CompanyLogoWidget::CompanyLogoWidget(CompanyLogoPanel* panel, QWidget* parent)
    : IPanelWidget(parent), m_panel(panel), m_lblLogo(new QLabel(this)), m_lblDivider(new QLabel(this))
{
    setObjectName("CompanyLogoWidgetClass");
    setFixedSize(250, 61);
    m_lblDivider->setObjectName("m_lblDivider");
    m_lblDivider->setGeometry(0, 0, 250, 1);
    m_lblDivider->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_lblDivider->setPixmap(QPixmap(":/images/decoration/divider.png"));
    m_lblLogo->setObjectName("m_lblLogo");
    m_lblLogo->setGeometry(0, 3, LOGO_AREA.width(), LOGO_AREA.height());
    m_lblLogo->setAlignment(Qt::AlignCenter);
    setExpandedHeight(61);
    setTitleHeight(0);
    const QString file = CompanyLogoPanel::logoFile();
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        m_ownLogo = scaleToFit(QPixmap::fromImage(QImage(file)));
        m_lblLogo->setPixmap(m_ownLogo);
    }
}

// The side with the larger ratio to the area takes the area's length and the other follows from
// the proportions: 500x56 gives ratios 2 and 1, so 250x28; 100x112 gives 0.4 and 2, so 50x56.
// Empty sizes return before the divisions.
QSize CompanyLogoWidget::fittedSize(const QSize& size)
{
    const int w = size.width(), h = size.height();
    const int W = LOGO_AREA.width(), H = LOGO_AREA.height();
    if ((w < W && h < H) || w <= 0 || h <= 0)
        return size;
    const double rW = double(w) / W, rH = double(h) / H;
    const double aspect = double(w) / h;
    if (rW > rH)
        return QSize(W, int(W / aspect + 0.5));
    if (rW < rH)
        return QSize(int(aspect * H + 0.5), H);
    return LOGO_AREA;
}

QPixmap CompanyLogoWidget::scaleToFit(const QPixmap& pixmap)
{
    const QSize fitted = fittedSize(pixmap.size());
    if (fitted == pixmap.size())
        return pixmap;
    return pixmap.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QPixmap CompanyLogoWidget::shownLogo() const
{
    return m_lblLogo->pixmap();
}

void CompanyLogoWidget::onCompanyLogoReady()
{
    const QString file = CompanyLogoPanel::logoFile();
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        m_panel->setLogoAvailable(false);
        return;
    }
    // Renewed before the session test below, so that restoreOwnLogo later shows the new file.
    m_ownLogo = scaleToFit(QPixmap::fromImage(QImage(file)));
    m_panel->setLogoAvailable(true);
    // The session's logo stays until the session ends; the own one comes back then.
    if (m_panel->isSessionLogoShown())
        return;
    m_lblLogo->setPixmap(m_ownLogo);
    m_panel->open();
}

void CompanyLogoWidget::showSessionLogo()
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    m_lblLogo->setPixmap(scaleToFit(QPixmap::fromImage(controller->sessionLogo())));
    m_panel->setSessionLogoShown(true);
    if (!m_panel->isOpen())
        m_panel->open();
}

void CompanyLogoWidget::restoreOwnLogo()
{
    // Cleared first: the panel also counts as allowed while a session logo is shown, which would
    // keep it open without an own logo.
    m_panel->setSessionLogoShown(false);
    if (m_panel->isAllowed())
        m_lblLogo->setPixmap(m_ownLogo);
    else
        m_panel->close();
}
