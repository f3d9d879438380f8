/*
 * Turns button presses into settings on the drawing layer and into messages to participants. A
 * tool picked in the popup passes through the signal mapper to the layer, while the layer's
 * usedTool signal comes back to update the Tools picture; colour and pen width leave as signals.
 * The participants menu doubles as state: the check marks, and the participant id in each action's
 * data, decide both what is sent and what mayDraw answers, with id 0 kept for "All users". Marks
 * set by the code send nothing by themselves, because only a triggered action reaches
 * onParticipantActionTriggered. Saving asks for a file, completes its name and then takes the
 * picture.
 */
#include "whiteboard/HighlightToolbar.h"

#include "controller/Dlv.h"
#include "screenshare/ViewerDlg.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/panels/ParticipantList.h"
#include "whiteboard/ColorWindow.h"
#include "whiteboard/LayeredWindow.h"
#include "whiteboard/PenWidthWindow.h"
#include "whiteboard/WhiteboardPanel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalMapper>
#include <QStandardPaths>
#include <QToolBar>

namespace {

// One row of the tools popup. entryIcon is the image shown in the popup and picture the one the
// Tools button takes once the tool is in use; both are resource names without path or extension.
struct ToolEntry {
    int tool;
    const char* entryIcon;
    const char* toolTip;
    const char* picture;
};

// QT_TRANSLATE_NOOP only marks the tips for extraction and leaves the source text in the table.
// The lookup happens in translated(), so the context named here must stay the same as the one used
// there. The order of the rows is the order in the popup.
const ToolEntry TOOLS[] = {
    {ToolFreeHand, "btn_pen", QT_TRANSLATE_NOOP("HighlightToolbar", "Free Hand"), "tool_freehand"},
    {ToolLine, "btn_line", QT_TRANSLATE_NOOP("HighlightToolbar", "Line"), "tool_line"},
    {ToolRectangle, "btn_frame", QT_TRANSLATE_NOOP("HighlightToolbar", "Rectangle"), "tool_rectangle"},
    {ToolFilledRectangle, "btn_rect", QT_TRANSLATE_NOOP("HighlightToolbar", "Filled rectangle"), "tool_rectangle_full"},
    {ToolEllipse, "btn_ellipse", QT_TRANSLATE_NOOP("HighlightToolbar", "Ellipse"), "tool_ellipse"},
    {ToolFilledEllipse, "btn_ellipseFill", QT_TRANSLATE_NOOP("HighlightToolbar", "Filled ellipse"), "tool_ellipse_full"},
    {ToolRightArrow, "btn_rightarrow", QT_TRANSLATE_NOOP("HighlightToolbar", "Right arrow"), "tool_arrow_right"},
    {ToolLeftArrow, "btn_leftarrow", QT_TRANSLATE_NOOP("HighlightToolbar", "Left arrow"), "tool_arrow_left"},
    {ToolFRightArrow, "btn_frightarrow", QT_TRANSLATE_NOOP("HighlightToolbar", "Filled right arrow"), "tool_arrow_right_full"},
    {ToolFLeftArrow, "btn_fleftarrow", QT_TRANSLATE_NOOP("HighlightToolbar", "Filled left arrorw"), "tool_arrow_left_full"},
    {ToolLaserPointer, "btn_laserpointer", QT_TRANSLATE_NOOP("HighlightToolbar", "Laser pointer"), "tool_laser_pointer"},
};

QString translated(const char* text)
{
    return QCoreApplication::translate("HighlightToolbar", text);
}

// A name without a matching resource gives a null pixmap, which withSubmenuMark and showColor
// check for before painting.
QPixmap picture(const char* name)
{
    return QPixmap(QString(":/images/whiteboard/%1.png").arg(QLatin1String(name)));
}

// Returns a pointer into the static table, or null for a tool that has no row there, such as
// ToolText or ToolEraser; callers must handle the null.
const ToolEntry* entryOf(int tool)
{
    for (const ToolEntry& entry : TOOLS)
        if (entry.tool == tool)
            return &entry;
    return nullptr;
}

// Tells real participants from the separator and from "All users", whose data is 0. Loops that
// send messages filter with this, so that nothing is addressed to id 0.
bool isParticipantEntry(const QAction* action)
{
    return !action->isSeparator() && action->data().toInt() != 0;
}

} // namespace

HighlightToolbar::HighlightToolbar(WhiteboardPanel* panel, LayeredWindow* layer, QWidget* parent)
    : IPanelWidget(parent), m_layer(layer), m_panel(panel)
{
    // Must come first: it creates the buttons and the title bar that the rest of the constructor
    // sets icons on, connects and measures.
    buildForm();
    if (m_panel)
        m_panel->setTitleBar(m_frTitle);

    m_btnTools->setIcon(withSubmenuMark(picture("tool_freehand")));
    showColor(m_layer->penColor());
    m_btnStrength->setIcon(withSubmenuMark(picture("btn_width_3")));
    m_btnText->setIcon(picture("tool_text"));
    m_btnEraser->setIcon(withSubmenuMark(picture("tool_erase")));
    m_btnSave->setIcon(picture("tool_save"));
    m_btnParticipants->setIcon(withSubmenuMark(picture("tool_participants")));

    m_toolsMapper = new QSignalMapper(this);
    m_defaultFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    m_toolsBar = new QToolBar;
    m_toolsBar->setWindowOpacity(0.9999);
    m_toolsBar->setStyleSheet("background-color: white");
    m_toolsBar->setWindowFlags(Qt::Popup);
    m_toolsBar->setOrientation(Qt::Vertical);
    // The tool number is stored twice for two readers: as the action's data, by which retranslate
    // finds the table row again, and as the mapping, which the mapper hands to
    // onToolsMapperMapped. The actions belong to the bar and are deleted with it.
    for (const ToolEntry& entry : TOOLS) {
        QAction* action = new QAction(QIcon(picture(entry.entryIcon)), QString(), m_toolsBar);
        action->setToolTip(translated(entry.toolTip));
        action->setData(entry.tool);
        m_toolsBar->addAction(action);
        m_toolsMapper->setMapping(action, entry.tool);
        connect(action, &QAction::triggered, m_toolsMapper, qOverload<>(&QSignalMapper::map));
    }

    m_colorWindow = new ColorWindow(this);
    m_penWidthWindow = new PenWidthWindow(this);

    m_erasersMenu = new QMenu(this);
    m_erasersMenu->setWindowOpacity(0.99);
    QAction* eraseAll = m_erasersMenu->addAction(translated("Erase all"));
    // The data 0 or 1 only tells the two entries apart when retranslate renews their texts; it is
    // not a tool number.
    eraseAll->setData(0);
    connect(eraseAll, &QAction::triggered, this, &HighlightToolbar::onEraseAllClicked);
    QAction* eraser = m_erasersMenu->addAction(translated("Eraser"));
    eraser->setData(1);
    connect(eraser, &QAction::triggered, this, &HighlightToolbar::onEraserClicked);

    // No menu exists yet, so this first call only builds one and sends no withdrawals.
    updateParticipants();

    connect(m_layer, &LayeredWindow::usedTool, this, &HighlightToolbar::onUsedTool);
    connect(m_btnTools, &QPushButton::clicked, this, &HighlightToolbar::onBtnToolsClicked);
    connect(m_btnColor, &QPushButton::clicked, this, &HighlightToolbar::onBtnColorClicked);
    connect(m_btnStrength, &QPushButton::clicked, this, &HighlightToolbar::onBtnWidthClicked);
    connect(m_btnText, &QPushButton::clicked, this, &HighlightToolbar::onBtnTextClicked);
    connect(m_btnEraser, &QPushButton::clicked, this, &HighlightToolbar::onBtnErasersClicked);
    connect(m_btnSave, &QPushButton::clicked, this, &HighlightToolbar::onBtnSaveClicked);
    connect(m_btnParticipants, &QPushButton::clicked, this, &HighlightToolbar::onBtnParticipantsClicked);
    connect(m_toolsMapper, &QSignalMapper::mappedInt, this, &HighlightToolbar::onToolsMapperMapped);
    connect(this, &HighlightToolbar::colorChanged, m_layer, &LayeredWindow::onColorChanged);
    connect(this, &HighlightToolbar::penWidthChanged, m_layer, &LayeredWindow::onPenWidthChanged);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &HighlightToolbar::btnCloseClicked);
    if (m_panel)
        connect(m_frTitle, &PanelTitle::btnRollPanel, m_panel, &Panel::onBtnRollPanel);

    // The height comes from buildForm, which has fixed the widget at 60 pixels, so this has to
    // follow it.
    setExpandedHeight(height());
    setTitleHeight(m_frTitle->height());

    m_saveDialogs.askFile = [](const QString& suggested, const QString& filters, QString* chosenFilter) {
        return QFileDialog::getSaveFileName(nullptr, translated("Save File"), suggested, filters, chosenFilter);
    };
    m_saveDialogs.reportFailure = [](const QString& path) {
        Dlv* controller = Dlv::instance();
        QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("QObject", "Orvane"),
                        translated("The picture could not be saved to %1.").arg(QDir::toNativeSeparators(path)),
                        QMessageBox::Ok, controller ? controller->mainWindow() : nullptr,
                        Qt::Window | Qt::WindowTitleHint);
        box.exec();
    };

    setBalloon(new BalloonTooltip(balloonText(), this, this));
    retranslate();
}

// Deletes the popups by hand before the base class destructor runs. The mapper and the two menus
// are children of this widget and go with it.
HighlightToolbar::~HighlightToolbar()
{
    delete m_toolsBar;
    delete m_colorWindow;
    delete m_penWidthWindow;
}

void HighlightToolbar::buildForm()
{
    // A name already set is kept.
    if (objectName().isEmpty())
        setObjectName("HighlightWndClass");
    resize(250, 60);
    setMinimumSize(250, 60);
    setMaximumSize(250, 60);
    // Holds the address of each button member so that the loop can fill it in. The buttons are 30
    // wide and start 33 apart, leaving gaps of 3: the first covers 4 to 33, the second starts at
    // 37.
    const struct {
        QPushButton** button;
        const char* name;
        int x;
    } buttons[] = {
        {&m_btnTools, "m_btnTools", 4},       {&m_btnColor, "m_btnColor", 37},
        {&m_btnStrength, "m_btnStrength", 70}, {&m_btnText, "m_btnText", 103},
        {&m_btnEraser, "m_btnEraser", 136},   {&m_btnSave, "m_btnSave", 169},
        {&m_btnParticipants, "m_btnParticipants", 202},
    };
    for (const auto& b : buttons) {
        *b.button = formChild<QPushButton>(this, b.name, QRect(b.x, 25, 30, 30));
        (*b.button)->setFlat(true);
        (*b.button)->setIconSize(QSize(30, 30));
    }
    m_btnParticipants->setEnabled(true);
    m_frTitle = formChild<PanelTitle>(this, "m_frTitle", QRect(0, 0, 250, 23));
    m_frTitle->setFrameShape(QFrame::StyledPanel);
    m_frTitle->setFrameShadow(QFrame::Raised);
}

// The [newline] marks are part of the translated text and are replaced only after the lookup, so a
// translation has to keep them to get its line breaks.
QString HighlightToolbar::balloonText() const
{
    QString text = tr("The whiteboard allows you to draw on your screen.[newline][newline]Right-click anywhere on "
                      "your screen to switch back to your normal mouse cursor.[newline][newline]You can also allow "
                      "other participants to use the whiteboard.[newline][newline]");
    return text.replace("[newline]", "<br/>");
}

// Sets the texts that depend on the language. It runs at the end of the constructor and again on
// each language change, so it needs the tools bar, the erasers menu and the title bar to exist
// already.
void HighlightToolbar::retranslate()
{
    setWindowTitle(QString());
    const struct {
        QPushButton* button;
        const char* tip;
    } tips[] = {
        {m_btnTools, QT_TR_NOOP("Tools")},   {m_btnColor, QT_TR_NOOP("Color")},
        {m_btnStrength, QT_TR_NOOP("Strength")}, {m_btnText, QT_TR_NOOP("Text")},
        {m_btnEraser, QT_TR_NOOP("Eraser")}, {m_btnSave, QT_TR_NOOP("Save")},
        {m_btnParticipants, QT_TR_NOOP("Participants")},
    };
    for (const auto& t : tips) {
        t.button->setText(QString());
        t.button->setToolTip(translated(t.tip));
    }
    for (QAction* action : m_toolsBar->actions())
        if (const ToolEntry* entry = entryOf(action->data().toInt()))
            action->setToolTip(translated(entry->toolTip));
    for (QAction* action : m_erasersMenu->actions())
        action->setText(action->data().toInt() == 0 ? translated("Erase all") : translated("Eraser"));
    // The balloon receives its text when it is constructed, so the old one is replaced by a new
    // one rather than updated.
    delete balloon();
    setBalloon(new BalloonTooltip(balloonText(), this, this));
    m_frTitle->titleLabel()->setText(translated("Whiteboard"));
}

void HighlightToolbar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        return;
    }
    IPanelWidget::changeEvent(event);
}

// Paints the submenu mark over a copy of the picture. Pixmaps share their data until one is
// written to, so the caller's pixmap stays unmarked. A null picture is returned as an empty icon,
// since a painter cannot work on it.
QIcon HighlightToolbar::withSubmenuMark(const QPixmap& source)
{
    QPixmap marked = source;
    if (marked.isNull())
        return QIcon(marked);
    QPainter painter(&marked);
    painter.drawPixmap(0, 0, picture("submenu"));
    painter.end();
    return QIcon(marked);
}

// A tool without a table row shows the cursor picture.
void HighlightToolbar::setToolPicture(int tool)
{
    const ToolEntry* entry = entryOf(tool);
    m_btnTools->setIcon(withSubmenuMark(picture(entry ? entry->picture : "tool_cursor")));
}

// Only the picture follows here. Calling setTool as well would send the layer's own report back to
// it.
void HighlightToolbar::onUsedTool(int tool)
{
    setToolPicture(tool);
}

void HighlightToolbar::onToolsMapperMapped(int tool)
{
    m_layer->setTool(tool);
    m_toolsBar->hide();
    setToolPicture(tool);
}

// Places the popup 10 pixels inside the button's top-left corner, in screen coordinates, and moves
// it before showing so that it does not appear elsewhere first.
void HighlightToolbar::popUpAt(QWidget* popup, QPushButton* button)
{
    popup->move(button->mapToGlobal(QPoint(10, 10)));
    popup->show();
}

void HighlightToolbar::onBtnToolsClicked()
{
    popUpAt(m_toolsBar, m_btnTools);
}

void HighlightToolbar::onBtnColorClicked()
{
    popUpAt(m_colorWindow, m_btnColor);
    m_colorWindow->raise();
    m_colorWindow->activateWindow();
}

void HighlightToolbar::onBtnWidthClicked()
{
    popUpAt(m_penWidthWindow, m_btnStrength);
    m_penWidthWindow->raise();
    m_penWidthWindow->activateWindow();
}

// Leaves the Tools picture alone; from here that can change only through the layer's usedTool
// signal.
void HighlightToolbar::onBtnTextClicked()
{
    m_layer->setTool(ToolText);
}

void HighlightToolbar::onBtnErasersClicked()
{
    m_erasersMenu->move(m_btnEraser->mapToGlobal(QPoint(10, 10)));
    m_erasersMenu->show();
}

void HighlightToolbar::onEraseAllClicked()
{
    m_layer->setTool(ToolEraseAll);
}

void HighlightToolbar::onEraserClicked()
{
    m_layer->setTool(ToolEraser);
}

// Shifts each channel by 120, lighter for dark colours and darker for light ones, and keeps alpha.
// The limit 387 is the sum for a grey of 129. Red (255, 0, 0) sums to 255 and becomes (255, 120,
// 120), the first channel being clamped; white sums to 765 and becomes (135, 135, 135).
QColor HighlightToolbar::contrastColor(const QColor& colour)
{
    const int d = colour.red() + colour.green() + colour.blue() < 387 ? 120 : -120;
    return QColor(qBound(0, colour.red() + d, 255), qBound(0, colour.green() + d, 255),
                  qBound(0, colour.blue() + d, 255), colour.alpha());
}

void HighlightToolbar::showColor(const QColor& colour)
{
    QPixmap square = picture("tool_color");
    if (square.isNull())
        square = QPixmap(30, 30), square.fill(Qt::transparent);
    QPainter painter(&square);
    QPen pen(Qt::gray, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // Matches only the exact value of Qt::transparent, black with alpha 0. Another colour with
    // alpha 0 takes the other branch.
    if (colour == QColor(Qt::transparent)) {
        painter.setPen(pen);
        painter.setBrush(Qt::gray);
        painter.drawRect(2, 2, 6, 6);
        painter.setPen(QPen(Qt::white, 1));
        // Lines at 2, 4, 6 and 8 in both directions lay a white grid over the grey square,
        // standing for "no colour".
        for (int at = 2; at <= 8; at += 2) {
            painter.drawLine(at, 2, at, 8);
            painter.drawLine(2, at, 8, at);
        }
    } else {
        pen.setColor(contrastColor(colour));
        painter.setPen(pen);
        painter.setBrush(colour);
        painter.drawRect(2, 2, 6, 6);
    }
    painter.end();
    m_btnColor->setIcon(QIcon(square));
}

void HighlightToolbar::setColor(const QColor& colour)
{
    emit colorChanged(colour);
    showColor(colour);
}

void HighlightToolbar::setPenWidth(int width)
{
    emit penWidthChanged(width);
    // Five widths share one picture: 0 to 4 give btn_width_1, 12 gives row 2 and btn_width_3, 24
    // gives btn_width_5. From 25 up there is no picture and the button's icon becomes empty,
    // though the layer has still been told the width.
    const int row = width / 5;
    const QPixmap chosen = row >= 0 && row <= 4 ? picture(QString("btn_width_%1").arg(row + 1).toLatin1().constData())
                                                : QPixmap();
    m_btnStrength->setIcon(withSubmenuMark(chosen));
}

// ---- Participants ----

int HighlightToolbar::ownParticipantId() const
{
    return m_layer->host() ? m_layer->host()->ownParticipantId() : 0;
}

// Grants and withdrawals carry no payload; the subtype and the receiver say it all.
void HighlightToolbar::send(int subType, int participantId)
{
    m_layer->sendToParticipant(subType, participantId, nullptr, 0);
}

void HighlightToolbar::updateParticipants()
{
    // Has to be read before the menu is deleted and replaced, because afterwards the pointer is
    // set in either case.
    const bool rebuild = m_participantsMenu != nullptr;
    delete m_participantsMenu;
    m_participantsMenu = new QMenu(this);
    m_participantsMenu->setWindowOpacity(0.99);
    connect(m_participantsMenu, &QMenu::triggered, this, &HighlightToolbar::onParticipantActionTriggered);
    QAction* allUsers = m_participantsMenu->addAction(translated("All users"));
    allUsers->setCheckable(true);
    allUsers->setData(0);
    m_participantsMenu->addSeparator();
    ParticipantList* list = ParticipantList::instance();
    // The own entry is left out, so the user can neither grant nor withdraw their own right here.
    const int own = ownParticipantId();
    for (int i = 0; i < list->count(); ++i) {
        ParticipantInfo* entry = list->at(i);
        if (entry && entry->id != own)
            addParticipant(entry);
    }
    // The fresh menu grants nobody: viewers granted before must stop drawing too.
    if (rebuild && m_layer->isPresenterMode())
        for (QAction* action : m_participantsMenu->actions())
            if (isParticipantEntry(action))
                send(WhiteboardDenyDrawing, action->data().toInt());
}

// Adds an unchecked entry, so a newcomer starts without the right even while "All users" is on.
// Does nothing without a participant or a menu.
void HighlightToolbar::addParticipant(ParticipantInfo* participant)
{
    if (!participant || !m_participantsMenu)
        return;
    QAction* allUsers = allUsersAction();
    // Turns "All users" into single marks before the newcomer is added. With A and B enabled and C
    // disabled, A and B end up checked and C does not. Those who held the right keep it, so
    // nothing is sent; leaving "All users" checked would have let the newcomer draw by mayDraw
    // without any grant.
    if (allUsers && allUsers->isChecked()) {
        allUsers->setChecked(false);
        for (QAction* action : m_participantsMenu->actions())
            if (isParticipantEntry(action) && action->isEnabled())
                action->setChecked(true);
    }
    QAction* action = m_participantsMenu->addAction(participant->name);
    action->setData(participant->id);
    action->setCheckable(true);
    action->setChecked(false);
    action->setEnabled(participant->canMultiUserWhiteboard);
}

// Drops the entry without sending a withdrawal. The loop walks a copy of the action list and
// returns right after the deletion, so the deleted action is not touched again.
void HighlightToolbar::removeParticipant(ParticipantInfo* participant)
{
    if (!participant || !m_participantsMenu)
        return;
    for (QAction* action : m_participantsMenu->actions())
        if (!action->isSeparator() && action->data().toInt() == participant->id) {
            m_participantsMenu->removeAction(action);
            delete action;
            return;
        }
}

// Found by its data 0. The separator must be excluded by itself, because its unset data also reads
// as 0.
QAction* HighlightToolbar::allUsersAction() const
{
    if (!m_participantsMenu)
        return nullptr;
    for (QAction* action : m_participantsMenu->actions())
        if (!action->isSeparator() && action->data().toInt() == 0)
            return action;
    return nullptr;
}

// Answers from the menu alone. Id 0 is refused because it marks "All users", and an id without an
// entry gets false. A disabled entry gets false even while "All users" is checked.
bool HighlightToolbar::mayDraw(int participantId) const
{
    if (!m_participantsMenu || participantId == 0)
        return false;
    const QAction* allUsers = allUsersAction();
    for (QAction* action : m_participantsMenu->actions())
        if (isParticipantEntry(action) && action->data().toInt() == participantId)
            return action->isEnabled() && (action->isChecked() || (allUsers && allUsers->isChecked()));
    return false;
}

// Affects only the button; the menu, its marks and the rights already granted stay as they are.
void HighlightToolbar::setParticipantsEnabled(bool enabled)
{
    m_btnParticipants->setEnabled(enabled);
}

void HighlightToolbar::onBtnParticipantsClicked()
{
    if (!m_participantsMenu)
        return;
    QPoint at = m_btnParticipants->mapToGlobal(QPoint(10, 10));
    // The menu may not have been shown yet, so its width is taken from the size hint.
    const int width = m_participantsMenu->sizeHint().width();
    if (QScreen* screen = QGuiApplication::screenAt(at)) {
        // Adds x and width because QRect::right() is one pixel less. With a right edge of 1920, a
        // menu 120 wide at x 1850 would reach 1970 and is moved to 1800.
        const int right = screen->geometry().x() + screen->geometry().width();
        if (at.x() + width > right)
            at.setX(right - width);
    }
    m_participantsMenu->popup(at);
}

void HighlightToolbar::onParticipantActionTriggered(QAction* triggered)
{
    if (!m_participantsMenu || m_participantsMenu->actions().isEmpty() || !triggered)
        return;
    const int id = triggered->data().toInt();
    // Qt flips a checkable action before it emits triggered, so this is the state after the click.
    const bool checked = triggered->isChecked();
    QAction* allUsers = allUsersAction();
    const QList<QAction*> actions = m_participantsMenu->actions();
    if (id != 0) {
        if (!checked) {
            send(WhiteboardDenyDrawing, id);
        } else if (allUsers && allUsers->isChecked()) {
            // The clicked participant already draws through "All users" and becomes the only one
            // left with the right. Its own mark is set by the click, the others get a withdrawal,
            // and no new grant is needed.
            allUsers->setChecked(false);
            for (QAction* action : actions)
                if (isParticipantEntry(action) && action->data().toInt() != id)
                    send(WhiteboardDenyDrawing, action->data().toInt());
        } else {
            send(WhiteboardAllowDrawing, id);
        }
        return;
    }
    for (QAction* action : actions) {
        if (!isParticipantEntry(action))
            continue;
        // Unchecking "All users" withdraws the right from everyone listed. Checking it grants only
        // where needed: with A checked, B unchecked and C disabled, A merely loses its single mark
        // because it already holds the right, B is sent a grant and C gets nothing. Afterwards no
        // single entry is checked.
        if (!checked)
            send(WhiteboardDenyDrawing, action->data().toInt());
        else if (action->isChecked())
            action->setChecked(false);
        else if (action->isEnabled())
            // A participant without the whiteboard right is not granted through "All users".
            send(WhiteboardAllowDrawing, action->data().toInt());
    }
}

// ---- Saving ----

QString HighlightToolbar::saveFilters()
{
    QString filters;
    // Every part starts with the separator, so the list does too: bmp and png give ";;BMP
    // (*.bmp);;PNG (*.png)".
    for (const QByteArray& format : QImageWriter::supportedImageFormats())
        filters += QString(";;%1 (*.%2)").arg(QString::fromLatin1(format).toUpper(), QString::fromLatin1(format).toLower());
    return filters;
}

// "Untitled" with "JPG (*.jpg)" gives "Untitled.jpg", and with an empty filter "Untitled.png".
// Whatever follows the last dot counts as a suffix, so "plan.v2" is returned unchanged.
QString HighlightToolbar::withSuffix(const QString& fileName, const QString& chosenFilter)
{
    if (!QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    const QRegularExpressionMatch match = QRegularExpression("\\*\\.([A-Za-z0-9]+)").match(chosenFilter);
    return fileName + "." + (match.hasMatch() ? match.captured(1) : QStringLiteral("png"));
}

void HighlightToolbar::onBtnSaveClicked()
{
    Dlv* controller = Dlv::instance();
    QString folder = controller ? controller->configurationManager().whiteboardFolder() : QString();
    if (folder.isEmpty())
        folder = m_defaultFolder;
    const QString suggested = folder + QDir::separator() + "Untitled";
    QString chosenFilter;
    // Blocks until the dialog is answered. The picture is taken only afterwards, so it shows the
    // screen as it is then, not as it was when Save was pressed.
    const QString answer = m_saveDialogs.askFile(suggested, saveFilters(), &chosenFilter);
    if (answer.isEmpty())
        return;
    // The suggested "Untitled" has no suffix, and the format follows the suffix.
    const QString path = withSuffix(answer, chosenFilter);
    // The folder is remembered before the picture is written, so it becomes the next suggestion
    // even if the write fails.
    if (controller)
        controller->configurationManager().setWhiteboardFolder(QFileInfo(path).absolutePath());
    QPixmap shot;
    // A presenter saves the whole primary screen, a viewer the picture held by its viewer window.
    // Without a host, or when its window is not a ViewerDlg, the pixmap stays null.
    if (m_layer->isPresenterMode()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            shot = screen->grabWindow(0);
    } else if (ViewerDlg* viewer = dynamic_cast<ViewerDlg*>(m_layer->host() ? m_layer->host()->viewerWindow() : nullptr)) {
        shot = viewer->screenPixmap();
    }
    // No picture and a failed write are reported alike. save() is given no format, so Qt picks it
    // from the suffix, and an unsupported suffix fails here too.
    if (shot.isNull() || !shot.save(path))
        m_saveDialogs.reportFailure(path);
}
