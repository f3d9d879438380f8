/*
 * Draws a scaled preview of the shared screen and mirrors the curtain manager's window list in a
 * tree. Manager notifications are queued to the GUI thread, and a tree row doubles as the
 * manager's index, so the rows have to keep the manager's order. showPreview claims m_preview,
 * scales a frame and posts it to the controller; updatePreview shows a finished picture, releases
 * the claim and fits the panel's height to it. The widget registers as a listener when shown and
 * leaves when hidden. The constructor ends by hiding the tree, the buttons and the monitor boxes,
 * which leaves the title and the preview.
 */
#include "ui/panels/ApplicationSelectionWidget.h"

#include "controller/ControllerEvent.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/BecomePresenterRequestDialog.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/panels/ApplicationSelectionPanel.h"

#include "config/SettingsKeys.h"
#include "screenshare/DesktopMonitor.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTreeWidget>

#include <utility>

namespace {

constexpr int FORM_HEIGHT = 433;
// The starting geometry only: the constructor adapts the height to the screen, measuring the
// change against the 170 used here, and then moves the label up to kListTopLeft.
const QRect kPreviewRect(10, 217, 230, 170);
const QPoint kListTopLeft(10, 29);
// Two rows of two boxes. The 170 pixel high preview ends just above y 387, so the first row at 391
// leaves 4 pixels free; when the preview's height changes, moveMonitorButtons has to shift the
// boxes by the same amount.
constexpr int kMonitorY[4] = {391, 391, 411, 411};
constexpr int kMonitorX[4] = {20, 140, 20, 140};
const char* const kMonitorNames[4] = {"m_chkbPrimary", "m_chkbSecondary", "m_chkbThird", "m_chkbFourth"};

QString formText(const char* text)
{
    // Translations are looked up by this context, which differs from the C++ class name and from
    // the context balloonText uses. With another context the lookup fails and the English text
    // comes back.
    return QCoreApplication::translate("ApplicationSelectionWndClass", text);
}

QPushButton* iconButton(QWidget* parent, const char* name, const QRect& geometry, const char* icon)
{
    QPushButton* button = formChild<QPushButton>(parent, name, geometry);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(16, 16));
    return button;
}


} // namespace

// Builds the whole form at its starting positions, measures it, and then moves the preview to the
// place of the tree. m_fullHeight is set several times on the way; the last value, taken after
// that move, is the one the widget is fixed to.
ApplicationSelectionWidget::ApplicationSelectionWidget(ApplicationSelectionPanel* panel, QWidget* parent)
    : IPanelWidget(parent), m_panel(panel), m_createdUnder(parent)
{
    setObjectName("ApplicationSelectionWndClass");
    resize(FORM_WIDTH, FORM_HEIGHT);
    setMaximumWidth(270);
    m_frTitle = formChild<PanelTitle>(this, "m_frTitle", QRect(0, 0, FORM_WIDTH, TITLE_HEIGHT));
    m_frTitle->setFrameShape(QFrame::StyledPanel);
    m_frTitle->setFrameShadow(QFrame::Raised);
    m_treeApplications = formChild<QTreeWidget>(this, "m_treeApplications", QRect(10, 29, 230, 156));
    m_treeApplications->setColumnCount(2);
    m_treeApplications->header()->hide();
    m_treeApplications->setRootIsDecorated(false);
    m_treeApplications->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_treeApplications->setDropIndicatorShown(false);
    m_btnShowAll = iconButton(this, "m_btnShowAll", QRect(10, 190, 16, 16), ":/images/app_sel/showAll.png");
    m_btnShowAll->setStyleSheet("border:none");
    m_btnHideAll = iconButton(this, "m_btnHideAll", QRect(30, 190, 16, 16), ":/images/app_sel/hideall.png");
    m_btnHideAll->setStyleSheet("border:none");
    m_btnColor = iconButton(this, "m_btnColor", QRect(220, 190, 16, 16), ":/images/app_sel/set_color.png");
    m_grPreview = formChild<QLabel>(this, "m_grPreview", kPreviewRect);
    m_grPreview->setScaledContents(false);
    m_grPreview->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_grPreview->setMargin(0);
    QFont small = font();
    small.setPointSize(9);
    for (int i = 0; i < 4; ++i) {
        m_monitors[i] = formChild<QCheckBox>(this, kMonitorNames[i], QRect(kMonitorX[i], kMonitorY[i], 110, 20));
        m_monitors[i]->setFont(small);
    }
    m_monitors[0]->setChecked(true);

    panel->setTitleBar(m_frTitle);
    // Keeps layoutMonitorButtons from reporting a height change while the form is half built. That
    // method clears the flag itself when it ends.
    m_building = true;

    setBalloon(new BalloonTooltip(balloonText(), this, this));
    retranslateUi();
    m_treeApplications->clear();
    m_listening = false;

    connect(m_btnShowAll, &QPushButton::clicked, this, &ApplicationSelectionWidget::onBtnShowAll);
    connect(m_btnHideAll, &QPushButton::clicked, this, &ApplicationSelectionWidget::onBtnHideAll);
    connect(m_btnColor, &QPushButton::clicked, this, &ApplicationSelectionWidget::onBtnColor);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &ApplicationSelectionWidget::onBtnClose);
    connect(m_frTitle, &PanelTitle::btnRollPanel, panel, &Panel::onBtnRollPanel);
    // itemClicked comes from the user's clicks and not from setCheckState, so ticks set by
    // entryAdded and entryVisibilityChanged are not sent back to the manager.
    connect(m_treeApplications, &QTreeWidget::itemClicked, this, &ApplicationSelectionWidget::OnListCheckBoxChecked);

    m_fullHeight = FORM_HEIGHT;
    // The gap between title and tree. QRect::bottom() is the last row inside the rectangle, hence
    // the extra 1: with the tree at y 29 the gap is 29 - TITLE_HEIGHT.
    m_margin = m_treeApplications->geometry().top() - m_frTitle->geometry().bottom() - 1;
    layoutMonitorButtons();
    setTitleHeight(m_frTitle->height());

    // The preview keeps the primary screen's aspect.
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the preview starts at 4:3; updatePreview adjusts the height once a picture
    // of another height arrives.
    const QSize size = screen ? screen->geometry().size() : QSize(4, 3);
    m_previewHeight = fitPreviewRect(size.width(), size.height()).height();
    const int difference = m_previewHeight - kPreviewRect.height();
    m_grPreview->resize(PREVIEW_WIDTH, m_previewHeight);
    m_fullHeight += difference;
    moveMonitorButtons(difference);

    for (int i = 0; i < 4; ++i) {
        // The mapper turns a click on box 0 to 3 into the number 1 to 4, matching the captions
        // "Monitor 1" to "Monitor 4".
        m_monitorMapper.setMapping(m_monitors[i], i + 1);
        connect(m_monitors[i], &QCheckBox::clicked, &m_monitorMapper, qOverload<>(&QSignalMapper::map));
    }
    if (Dlv* controller = Dlv::instance())
        if (DesktopMonitor* monitor = controller->screenProducer())
            connect(&m_monitorMapper, &QSignalMapper::mappedInt, monitor, &DesktopMonitor::onCapturingChanged);

    m_margin = m_treeApplications->geometry().top() - m_frTitle->geometry().bottom() - 1;
    m_grPreview->move(kListTopLeft);
    // Leaves the same gap below the preview as above it. A preview 129 pixels high at y 29 has its
    // last row at 157, so the height becomes 158 + m_margin.
    m_fullHeight = m_margin + m_grPreview->geometry().bottom() + 1;
    setExpandedHeight(m_fullHeight);
    setFixedSize(FORM_WIDTH, m_fullHeight);

    m_treeApplications->hide();
    m_btnShowAll->hide();
    m_btnHideAll->hide();
    m_btnColor->hide();
    // Has to come after layoutMonitorButtons, which shows boxes when there are two or more
    // screens.
    for (QCheckBox* box : m_monitors)
        box->hide();
    m_pausePainted = false;
    m_building = false;
}

ApplicationSelectionWidget::~ApplicationSelectionWidget()
{
    // hideEvent does the same, but when the base destructor hides a widget that is still visible,
    // this class's override is no longer reached, and the manager would keep a dangling pointer.
    if (Dlv* controller = Dlv::instance())
        controller->curtainManager().removeListener(this);
}

QString ApplicationSelectionWidget::balloonKey() const
{
    return SettingsKeys::SHOW_APPLICATION_SELECTION;
}

QString ApplicationSelectionWidget::balloonText() const
{
    // The markers are replaced after the lookup, so a translation has to contain "[newline]"
    // itself to get its line breaks.
    return QCoreApplication::translate(
               "ApplicationSelectionWidget",
               "With the application selection feature, you can select which application windows you would "
               "like to show or hide.[newline][newline]Simply uncheck the application windows that you would "
               "like to hide. [newline][newline]The preview window will show exactly how your participants "
               "will see your screen.[newline][newline]")
        .replace("[newline]", "<br/>");
}

QSize ApplicationSelectionWidget::fitPreviewRect(int width, int height)
{
    // Guards the divisions below: an empty size gives a height of 0 instead of dividing by zero.
    if (width <= 0 || height <= 0)
        return QSize(PREVIEW_WIDTH, 0);
    // The width is fixed and the height follows the source's aspect, cut to whole pixels. At a
    // width of 230, a 1920x1080 source gives 129.375, so 129. The casts matter: as integers, 1920
    // / 1080 would be 1.
    return QSize(PREVIEW_WIDTH, int(PREVIEW_WIDTH / (double(width) / double(height))));
}

// Shows one box per screen when there are at least two, up to four, and derives the full height
// from the lowest visible row, or from the preview when there is a single screen.
void ApplicationSelectionWidget::layoutMonitorButtons()
{
    for (QCheckBox* box : m_monitors)
        box->hide();
    const int screens = QGuiApplication::screens().size();
    int bottom = m_grPreview->geometry().bottom() + 1;
    if (screens >= 2) {
        // setChecked does not emit clicked, the signal wired to the mapper, so this tick is not
        // announced to the DesktopMonitor.
        m_monitors[0]->setChecked(true);
        m_monitors[0]->show();
        m_monitors[1]->show();
        bottom = m_monitors[0]->geometry().bottom() + 1;
    }
    if (screens >= 3) {
        m_monitors[2]->show();
        bottom = m_monitors[2]->geometry().bottom() + 1;
    }
    // The fourth box shares a row with the third, so the bottom edge stays as it is.
    if (screens >= 4)
        m_monitors[3]->show();
    m_fullHeight = bottom + m_margin;
    // A closed panel just remembers the new height in m_fullHeight.
    if (m_panel->isOpen()) {
        const int old = height();
        setFixedHeight(m_fullHeight);
        if (!m_building)
            reportHeightChange(old);
    }
    m_building = false;
}

void ApplicationSelectionWidget::moveMonitorButtons(int dy)
{
    for (QCheckBox* box : m_monitors)
        box->move(box->x(), box->y() + dy);
}

// Tells whichever window holds the widget, the main window or the presenter request dialog, to
// make room. m_fullHeight is sent as the new height, so callers have to update it first and pass
// the old one.
void ApplicationSelectionWidget::reportHeightChange(int oldHeight)
{
    Dlv* controller = Dlv::instance();
    MainWindow* window = controller ? std::as_const(*controller).mainWindow() : nullptr;
    if (window && parentWidget() == window->centralWidget()) {
        window->panelHeightChanged(m_panel, oldHeight, m_fullHeight);
        return;
    }
    // The local variable named window hides the QWidget method, hence the explicit this.
    if (auto* dialog = qobject_cast<BecomePresenterRequestDialog*>(this->window()))
        dialog->panelHeightChanged(oldHeight, m_fullHeight);
}

void ApplicationSelectionWidget::updatePreview(const QPixmap& pixmap)
{
    // Releases the claim made in showPreview, so that the next frame can be scaled. Without it,
    // showPreview would drop each later frame.
    m_preview.release();
    QPixmap shown = pixmap;
    if (shown.height() != m_previewHeight) {
        // Everything below the preview moves by the difference: going from 129 to 143 rows shifts
        // the boxes down by 14 and adds 14 to m_fullHeight.
        const int difference = shown.height() - m_previewHeight;
        const int old = m_fullHeight;
        m_previewHeight = shown.height();
        m_grPreview->resize(shown.width(), m_previewHeight);
        moveMonitorButtons(difference);
        m_fullHeight += difference;
        setExpandedHeight(m_fullHeight);
        // In the request dialog the widget can be on view although the panel itself is not open,
        // so that case is resized too.
        if (m_panel->isOpen() || qobject_cast<BecomePresenterRequestDialog*>(window())) {
            setFixedHeight(m_fullHeight);
            reportHeightChange(old);
        }
    }
    Dlv* controller = Dlv::instance();
    const bool paused = controller && controller->isPreviewPaused();
    if (paused) {
        // Painting detaches the shared pixmap data, so the caller's pixmap stays unmarked. The
        // painter ends with this block, before the pixmap goes to the label.
        QPainter painter(&shown);
        Dlv::drawPauseSign(&painter, shown.width(), shown.height());
    }
    m_pausePainted = paused;
    m_grPreview->setPixmap(shown);
}

void ApplicationSelectionWidget::paintPauseSign()
{
    // The sign is drawn into the picture itself, so a second call would draw it over the first.
    // updatePreview resets the flag with each new picture.
    if (m_pausePainted)
        return;
    QPixmap shown = m_grPreview->pixmap();
    if (shown.isNull())
        return;
    {
        QPainter painter(&shown);
        Dlv::drawPauseSign(&painter, shown.width(), shown.height());
    }
    m_grPreview->setPixmap(shown);
    m_pausePainted = true;
    update();
}

void ApplicationSelectionWidget::attachTo(QWidget* parent, bool showTitle)
{
    // setParent hides the widget, so its visibility has to be read first. The resulting hide event
    // also ends listening, and the next show fills the list anew.
    const bool visible = isVisible();
    if (parentWidget() != parent)
        setParent(parent);
    m_frTitle->setVisible(showTitle);
    // Shown again only under the parent it was created with; under another parent the caller has
    // to show it.
    if (visible && parent == m_createdUnder)
        show();
}

void ApplicationSelectionWidget::onBtnClose()
{
    m_panel->close();
}

void ApplicationSelectionWidget::onBtnShowAll()
{
    if (Dlv* controller = Dlv::instance())
        controller->curtainManager().showAll();
}

void ApplicationSelectionWidget::onBtnHideAll()
{
    if (Dlv* controller = Dlv::instance())
        controller->curtainManager().hideAll();
}

void ApplicationSelectionWidget::onBtnColor()
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    const int start = controller->curtainManager().backgroundColor();
    // A negative value stands for no colour chosen, and the dialog then starts at white.
    const QColor chosen = QColorDialog::getColor(start < 0 ? QColor(Qt::white) : QColor::fromRgb((QRgb)start), this);
    // A cancelled dialog returns an invalid colour; the present one is kept.
    if (!chosen.isValid())
        return;
    // Drops the alpha byte. Opaque red is 0xffff0000, negative as an int, and setCurtainColor
    // would take it for "no colour"; masked, it is 0xff0000.
    const int rgb = int(chosen.rgb() & 0xffffff);
    colorButtonWith(rgb);
    controller->curtainManager().setCurtainColor(rgb);
    controller->setCurtainColor(chosen);
}

void ApplicationSelectionWidget::OnListCheckBoxChecked(QTreeWidgetItem* item, int column)
{
    Dlv* controller = Dlv::instance();
    if (!controller || !item || column != 0 || !(item->flags() & Qt::ItemIsUserCheckable))
        return;
    const int row = m_treeApplications->indexOfTopLevelItem(item);
    // Sends the state the box has now, so a click in column 0 beside the box merely repeats the
    // current state.
    controller->curtainManager().setEntryVisible(row, item->checkState(0) == Qt::Checked);
}

// ---- Listener ----

void ApplicationSelectionWidget::onGuiThread(std::function<void()> work)
{
    // Queued even on the GUI thread, so that notifications from the two threads keep the order in
    // which the manager sent them under its lock.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void ApplicationSelectionWidget::entryAdded(int id, const QString& name, const QString& description,
                                            const QIcon& icon, bool visible, bool available)
{
    // The arguments are captured by value because the work runs after the caller has returned.
    // Work still queued when the widget is destroyed is discarded by Qt.
    onGuiThread([this, id, name, description, icon, visible, available] {
        auto* item = new QTreeWidgetItem;
        // Going through unsigned keeps a negative id from being sign-extended: -1 is stored as
        // 4294967295.
        item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>((unsigned long)(unsigned)id));
        item->setIcon(0, icon);
        item->setText(1, name);
        if (available) {
            item->setToolTip(0, description);
            item->setToolTip(1, description);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(0, visible ? Qt::Checked : Qt::Unchecked);
        } else {
            // Nothing here hides it: no tick that would pretend otherwise.
            const QString reason = CurtainManager::unavailableReason();
            item->setText(1, name + " (" + reason + ")");
            item->setToolTip(0, reason);
            item->setToolTip(1, reason);
            // Without ItemIsUserCheckable the row is also skipped by OnListCheckBoxChecked,
            // entryChanged and entryVisibilityChanged, so the reason stays in its text.
            item->setFlags(Qt::NoItemFlags);
        }
        // No index is passed in, so the place is decided here. Up to five rows fill in order;
        // after that each new entry goes to row 5 and pushes the later ones down. With eight rows,
        // old rows 5 to 7 become 6 to 8.
        if (m_treeApplications->topLevelItemCount() > 4)
            m_treeApplications->insertTopLevelItem(5, item);
        else
            m_treeApplications->addTopLevelItem(item);
    });
}

void ApplicationSelectionWidget::entryRemoved(int index)
{
    onGuiThread([this, index] {
        // The index is checked when the work runs, since earlier queued work may have changed the
        // list. takeTopLevelItem gives up ownership, hence the delete.
        if (index >= 0 && index < m_treeApplications->topLevelItemCount())
            delete m_treeApplications->takeTopLevelItem(index);
    });
}

// Only the name is taken over; a new description or icon does not reach the row.
void ApplicationSelectionWidget::entryChanged(int index, const QString& name, const QString&, const QIcon&)
{
    onGuiThread([this, index, name] {
        // topLevelItem returns null for an index out of range, which makes a late notification
        // harmless to the tree.
        if (QTreeWidgetItem* item = m_treeApplications->topLevelItem(index))
            if (item->flags() & Qt::ItemIsUserCheckable)
                item->setText(1, name);
    });
}

void ApplicationSelectionWidget::entryVisibilityChanged(int index, bool visible)
{
    onGuiThread([this, index, visible] {
        if (QTreeWidgetItem* item = m_treeApplications->topLevelItem(index))
            if (item->flags() & Qt::ItemIsUserCheckable)
                item->setCheckState(0, visible ? Qt::Checked : Qt::Unchecked);
    });
}

void ApplicationSelectionWidget::setListEnabled(bool enabled)
{
    onGuiThread([this, enabled] { m_treeApplications->setEnabled(enabled); });
}

void ApplicationSelectionWidget::clearEntries()
{
    onGuiThread([this] { m_treeApplications->clear(); });
}

void ApplicationSelectionWidget::showPreview(const VideoFrame& frame)
{
    if (frame.width <= 0 || frame.height <= 0)
        return;
    // While an earlier frame is still claimed, this one is dropped rather than queued, so a slow
    // GUI thread does not pile up pictures.
    if (!m_preview.claim())
        return;
    const QSize target = fitPreviewRect(frame.width, frame.height);
    QImage image = m_preview.scale(frame, target.width(), target.height());
    Dlv* controller = Dlv::instance();
    if (image.isNull() || !controller) {
        // No event is posted on this path, so updatePreview will not release the claim; it has to
        // happen here or the preview would stop.
        m_preview.release();
        return;
    }
    // The image travels as a bare pointer to a heap object, and nothing here deletes it after the
    // post.
    controller->postEvent(EVENT_PREVIEW_FRAME, ControllerEvent::fromPointer(new QImage(std::move(image))));
}

void ApplicationSelectionWidget::setCurtainColor(int rgb)
{
    // A listener just added hears -1 for "no colour chosen"; taking it would turn the user's
    // colour white every time the panel shows.
    if (rgb < 0)
        return;
    onGuiThread([this, rgb] {
        colorButtonWith(rgb);
        Dlv* controller = Dlv::instance();
        if (!controller)
            return;
        // The screen producer gets the colour here, whereas onBtnColor passes it only to the
        // manager and the controller.
        if (DesktopMonitor* monitor = controller->screenProducer())
            monitor->setCurtainColor(rgb);
        controller->setCurtainColor(QColor::fromRgb((QRgb)rgb));
    });
}

void ApplicationSelectionWidget::colorButtonWith(int rgb)
{
    m_btnColor->setStyleSheet("QPushButton { background-color:" + QColor::fromRgb((QRgb)rgb).name()
                              + "; border: none; }");
}

// ---- Events ----

void ApplicationSelectionWidget::showEvent(QShowEvent* event)
{
    IPanelWidget::showEvent(event);
    // A repeated show without a hide in between must neither register twice nor clear a list that
    // is up to date.
    if (m_listening)
        return;
    m_listening = true;
    // Queued like the replay that follows, behind any notification still on its way.
    clearEntries();
    if (Dlv* controller = Dlv::instance())
        controller->curtainManager().addListener(this);
}

void ApplicationSelectionWidget::hideEvent(QHideEvent* event)
{
    IPanelWidget::hideEvent(event);
    m_listening = false;
    if (Dlv* controller = Dlv::instance())
        controller->curtainManager().removeListener(this);
}

void ApplicationSelectionWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslateUi();
        // The balloon receives its text when constructed, so a new language needs a new balloon.
        delete IPanelWidget::balloon();
        setBalloon(new BalloonTooltip(balloonText(), this, this));
    }
    IPanelWidget::changeEvent(event);
}

void ApplicationSelectionWidget::retranslateUi()
{
    m_btnShowAll->setToolTip(formText("Show All"));
    m_btnHideAll->setToolTip(formText("Hide All"));
    m_btnColor->setToolTip(formText("Click to select a different color for the hidden areas."));
    for (int i = 0; i < 4; ++i)
        m_monitors[i]->setToolTip(QString());
    m_monitors[0]->setText(formText("Monitor 1"));
    m_monitors[1]->setText(formText("Monitor 2"));
    m_monitors[2]->setText(formText("Monitor 3"));
    m_monitors[3]->setText(formText("Monitor 4"));
    // Setting a text on a QLabel removes its pixmap, so a language change must not do it while a
    // preview is on show.
    if (m_grPreview->pixmap().isNull())
        m_grPreview->setText(QString());
    m_frTitle->titleLabel()->setText(QCoreApplication::translate("QObject", "Back Monitor"));
}
