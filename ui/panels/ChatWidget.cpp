/*
 * Builds the chat form, turns typed text into an escaped line for the local conversation and a
 * tagged payload for the recipients, and keeps the recipient chooser in step with ParticipantList.
 * Row 0 of the chooser stands for all recipients and carries no id; the later rows hold a
 * participant id as item data, which is why lookups accept only rows above 0. The input box shares
 * its content with a grey placeholder, and m_placeholder tells the two apart, so code that reads
 * or replaces the text must respect that flag. Typing reaches onBtnSend through eventFilter or the
 * Send button.
 */
#include "ui/panels/ChatWidget.h"

#include "controller/Dlv.h"
#include "controller/ModulePayloads.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/mainwindow/QCustomTextEdit.h"
#include "ui/panels/ChatPanel.h"
#include "ui/panels/ChatSettingsButton.h"
#include "ui/panels/ParticipantList.h"

#include "config/TextHelpers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidgetItem>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTextCursor>

namespace {

constexpr int FORM_WIDTH = 250;
constexpr int FORM_HEIGHT = 165;
constexpr int TITLE_HEIGHT = 23;

// The form's own texts are looked up under the context "ChatWndClass", while the tr calls in this
// file use the class's context. Moving a text from one to the other loses its translation.
QString formText(const char* text)
{
    return QCoreApplication::translate("ChatWndClass", text);
}

QIcon participantIcon(const QColor& colour)
{
    QPixmap pixmap(10, 10);
    // A new pixmap has undefined content, so it is cleared before painting. The 7-pixel circle
    // starting at 2 leaves room for its outline within the 10 pixels.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(lighterColorUniform(colour, -60));
    painter.drawEllipse(2, 2, 7, 7);
    return QIcon(pixmap);
}

// Gives 0 without a controller; the sending loops likewise treat 0 as no recipient.
int ownId()
{
    Dlv* controller = Dlv::instance();
    return controller ? controller->sessionCommunicator().partyId.load() : 0;
}

} // namespace

ChatWidget::ChatWidget(ChatPanel* panel, QWidget* parent) : IPanelWidget(parent), m_panel(panel)
{
    setObjectName("ChatWndClass");
    setFixedSize(FORM_WIDTH, FORM_HEIGHT);
    m_frTitle = formChild<PanelTitle>(this, "m_frTitle", QRect(0, 0, 250, TITLE_HEIGHT));
    m_frTitle->setFrameShape(QFrame::StyledPanel);
    m_frTitle->setFrameShadow(QFrame::Raised);
    m_textEditChatReceived = formChild<QCustomTextEdit>(this, "m_textEditChatReceived", QRect(9, 25, 231, 80));
    m_textEditChatReceived->setReadOnly(true);
    m_textEditChatReceived->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    m_textEditChatSend = formChild<QCustomTextEdit>(this, "m_textEditChatSend", QRect(9, 107, 231, 25));
    m_textEditChatSend->setFrameShape(QFrame::StyledPanel);
    m_textEditChatSend->setAcceptRichText(false);
    m_lblChatTo = formLabel(this, "m_lblChatTo", QRect(5, 137, 31, 22), Qt::AlignCenter);
    m_comboBoxSelectParticipant =
        formChild<QCustomComboBox>(this, "m_comboBoxSelectParticipant", QRect(39, 137, 101, 22));
    m_btnSend = formChild<QPushButton>(this, "m_btnSend", QRect(145, 137, 75, 22));
    m_btnChatSettings = formChild<ChatSettingsButton>(this, "m_btnChatSettings", QRect(220, 137, 22, 22));
    m_btnChatSettings->setFlat(true);
    m_btnChatSettings->setIcon(QIcon(":/images/decoration/settings.png"));
    m_btnChatSettings->setIconSize(QSize(20, 20));

    panel->setTitleBar(m_frTitle);
    connect(m_btnSend, &QPushButton::clicked, this, &ChatWidget::onBtnSend);
    connect(m_textEditChatSend, &QTextEdit::textChanged, this, &ChatWidget::onChatTextChanged);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &ChatWidget::onBtnClose);
    connect(m_frTitle, &PanelTitle::btnRollPanel, panel, &Panel::onBtnRollPanel);
    connect(m_comboBoxSelectParticipant, &QCustomComboBox::itemClicked, this,
            &ChatWidget::onComboSelectParticipantItemClicked);

    Dlv* controller = Dlv::instance();
    if (controller)
        m_ownColorName = ownColorNameOf(controller->colorManager().color(ownId()));
    // The button's menu is created here, so this must run before its check mark or enabled state
    // can be set.
    m_btnChatSettings->init(this, controller && controller->isGroupChatAllowed(),
                            controller && controller->isPresenterRole());
    showPlaceholder();
    // Both objects are watched because a text edit receives keys itself, while mouse presses go to
    // its viewport.
    m_textEditChatSend->installEventFilter(this);
    m_textEditChatSend->viewport()->installEventFilter(this);
    m_comboBoxSelectParticipant->clear();
    // Row 0 must exist before retranslate, which writes its text, and before refillRecipients,
    // which keeps it and appends the participants after it.
    m_comboBoxSelectParticipant->addItem(QString());
    m_comboBoxSelectParticipant->setCurrentIndex(0);
    m_btnChatSettings->setToolTip(formText("Allow/disallow participants to chat with each other."));
    retranslate();
    refillRecipients();
    setExpandedHeight(height());
    setTitleHeight(m_frTitle->height());

    // A viewer learns the presenter's group-chat permission from the presenter's answer.
    if (controller && controller->isViewerRole())
        if (const ParticipantInfo* presenter = ParticipantList::instance()->presenter())
            controller->sendExtendedControl(64, presenter->id, nullptr, 0);
}

QString ChatWidget::escapeHtml(const QString& text)
{
    QString out = text;
    // The ampersand goes first. Replaced last, it would also hit the entities made here and turn
    // "&lt;" into "&amp;lt;".
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return out;
}

QString ChatWidget::ownColorNameOf(const QColor& colour)
{
    // Pulls the brightness towards an average of 100: for 30, 60, 90 the average is 60 and d is
    // 40, while 200, 200, 200 gives d = -100.
    const int d = 100 - (colour.red() + colour.green() + colour.blue()) / 3;
    return lighterColorUniform(colour, d).name(QColor::HexRgb).toLower();
}

// The length lets a reader split tag from message even if the message holds brackets. Colour
// "#336699", tag "[Ann] " and message "Hi" give "#3366996[Ann] Hi": seven characters of colour,
// then the length 6. The length counts UTF-16 units of the QString, not encoded bytes.
QString ChatWidget::lineText(const QString& colourName, const QString& tag, const QString& message)
{
    return colourName + QString::number(tag.size()) + tag + message;
}

void ChatWidget::appendMessage(const QString& colour, const QString& sender, const QString& text)
{
    // Escaping comes before the line breaks are inserted, otherwise the <br> tags would be escaped
    // too. The text "a<b", a newline and "c" become "a&lt;b<br>c".
    QString body = escapeHtml(text);
    // Plain text breaks lines with \n, a pasted paragraph with U+2029; HTML needs <br>.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    // The \r\n pairs are already gone, so a Windows line end yields one break instead of two.
    body.replace(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]")), QStringLiteral("<br>"));
    // Only a colour name: anything else would reach the style attribute as CSS.
    static const QRegularExpression colourName(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    // A name such as "red" fails the pattern and leaves the colour empty, so the sender appears
    // without a colour of its own.
    const QString shownColour = colourName.match(colour).hasMatch() ? colour : QString();
    QString line = QStringLiteral("<div><span style=\"color:[color];\">[sender]</span> [text]</div>");
    // The text last, so that its own "[color]" or "[sender]" stays text.
    line.replace(QStringLiteral("[color]"), escapeHtml(shownColour));
    line.replace(QStringLiteral("[sender]"), escapeHtml(sender));
    line.replace(QStringLiteral("[text]"), body);
    m_textEditChatReceived->append(line);
    // Only a line that arrives while the panel is not open marks the chat unread; clearUnread
    // resets the mark.
    if (!m_panel->isOpen())
        m_unread = true;
}

void ChatWidget::onBtnSend()
{
    // The placeholder is real text in the box, so without the flag test it would be sent as a
    // message.
    if (m_placeholder || m_textEditChatSend->toPlainText().isEmpty())
        return;
    Dlv* controller = Dlv::instance();
    ParticipantList* list = ParticipantList::instance();
    const ParticipantInfo* own = list->findById(ownId());
    // The participant list's name wins; the controller's screen name serves until the own entry is
    // in the list.
    const QString ownName = own ? own->name : (controller ? controller->screenName() : QString());
    const QString message = m_textEditChatSend->toPlainText();
    const int row = m_comboBoxSelectParticipant->currentIndex();
    int recipientId = 0;
    QString tag = QStringLiteral("[") + ownName + QStringLiteral("] ");
    if (row > 0) {
        recipientId = m_comboBoxSelectParticipant->itemData(row).toInt();
        const ParticipantInfo* recipient = list->findById(recipientId);
        // The tag names the recipient of a private line: Ann writing to Bob gives "[Ann @Bob] ".
        // An unknown or unnamed recipient leaves the plain "[Ann] ".
        if (recipient && !recipient->name.isEmpty())
            tag = QStringLiteral("[") + ownName + QStringLiteral(" @") + recipient->name + QStringLiteral("] ");
    }
    // The colour is missing here because sendLine puts it in front; together they give the layout
    // of lineText. Ann's "Hi" to Bob becomes "11[Ann @Bob] Hi".
    const QString payload = QString::number(tag.size()) + tag + message;
    appendMessage(m_ownColorName, tag, message);
    // No selection (-1) counts as row 0, so the line goes separately to each row that has a
    // non-zero id.
    if (row <= 0) {
        for (int i = 1; i < m_comboBoxSelectParticipant->count(); ++i)
            if (const int id = m_comboBoxSelectParticipant->itemData(i).toInt())
                sendLine(id, payload);
    } else if (recipientId != 0) {
        sendLine(recipientId, payload);
    }
    m_textEditChatSend->clear();
    m_textEditChatSend->setFocus();
}

void ChatWidget::sendLine(int receiverId, const QString& text)
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    const QByteArray bytes = ModulePayloads::text(m_ownColorName + text);
    controller->sendExtendedControl(61, receiverId, bytes.constData(), bytes.size());
}

void ChatWidget::sendToRecipients(int subType)
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    for (int i = 1; i < m_comboBoxSelectParticipant->count(); ++i)
        if (const int id = m_comboBoxSelectParticipant->itemData(i).toInt())
            controller->sendExtendedControl(uint8_t(subType), id, nullptr, 0);
}

// Stores the permission in the controller first, then tells all listed recipients, whichever row
// is selected.
void ChatWidget::sendGroupChatAllowed(bool isAllowed)
{
    if (Dlv* controller = Dlv::instance())
        controller->setGroupChatAllowed(isAllowed);
    sendToRecipients(isAllowed ? 62 : 63);
}

void ChatWidget::selectPresenter()
{
    const ParticipantInfo* presenter = ParticipantList::instance()->presenter();
    if (!presenter)
        return;
    // The own id is never added to the chooser, so on the presenter's side nothing is found and
    // the selection stays.
    const int row = m_comboBoxSelectParticipant->findData(presenter->id);
    if (row > 0)
        m_comboBoxSelectParticipant->setCurrentIndex(row);
}

void ChatWidget::applyGroupChatAllowed(bool allowed)
{
    m_groupChatAllowed = allowed;
    // The selection moves before the chooser is disabled, since the user cannot correct it
    // afterwards.
    if (!allowed)
        selectPresenter();
    m_comboBoxSelectParticipant->setEnabled(allowed);
    m_btnChatSettings->setGroupChatChecked(allowed);
    m_btnChatSettings->setGroupChatEnabled(isOrganizer());
    m_btnChatSettings->setVisible(isOrganizer());
}

void ChatWidget::setGroupChatActionEnabled(bool enabled)
{
    m_btnChatSettings->setGroupChatEnabled(enabled);
}

void ChatWidget::renameParticipant(int participantId, const QString& name)
{
    // Changes only the chooser's text. The tag of a private line takes the name from
    // ParticipantList, so that entry must be renamed as well.
    const int row = m_comboBoxSelectParticipant->findData(participantId);
    if (row > 0)
        m_comboBoxSelectParticipant->setItemText(row, name);
}

// Affects lines sent from now on; those already in the conversation keep their colour.
void ChatWidget::setOwnColor(const QColor& colour)
{
    m_ownColorName = ownColorNameOf(colour);
}

void ChatWidget::clearAll()
{
    m_textEditChatReceived->clear();
    m_textEditChatSend->clear();
    // The box is left empty without the placeholder, which returns when showPlaceholderIfEmpty
    // next runs.
    m_placeholder = false;
}

void ChatWidget::refillRecipients()
{
    // Removes from the end and stops at row 0. A selected recipient is not remembered: the choice
    // returns to row 0, or to the presenter when group chat is off.
    while (m_comboBoxSelectParticipant->count() > 1)
        m_comboBoxSelectParticipant->removeItem(m_comboBoxSelectParticipant->count() - 1);
    m_comboBoxSelectParticipant->setCurrentIndex(0);
    ParticipantList* list = ParticipantList::instance();
    for (int i = 0; i < list->count(); ++i)
        addRecipient(list->at(i));
    // Falling back to "All" would let a viewer without group chat write to everyone.
    if (!m_groupChatAllowed)
        selectPresenter();
}

void ChatWidget::addRecipient(ParticipantInfo* entry)
{
    if (!entry || !entry->canChat || entry->id == ownId())
        return;
    // refillRecipients and the panel's participant notices can both bring the same entry, so a
    // known id is not added twice.
    if (m_comboBoxSelectParticipant->findData(entry->id) > 0)
        return;
    QColor colour = entry->color;
    // The controller's colour manager takes precedence; the entry's own colour is used only
    // without a controller.
    if (Dlv* controller = Dlv::instance())
        colour = controller->colorManager().color(entry->id);
    m_comboBoxSelectParticipant->addItem(participantIcon(colour), entry->name, entry->id);
}

void ChatWidget::removeRecipient(ParticipantInfo* entry)
{
    if (!entry)
        return;
    const int row = m_comboBoxSelectParticipant->findData(entry->id);
    if (row > 0)
        m_comboBoxSelectParticipant->removeItem(row);
}

void ChatWidget::showPlaceholder()
{
    if (m_placeholder)
        return;
    // The flag is set and signals are blocked before the text changes, so onChatTextChanged does
    // not take the placeholder for typing.
    m_placeholder = true;
    const QSignalBlocker blocker(m_textEditChatSend);
    m_textEditChatSend->setTextColor(Qt::gray);
    m_textEditChatSend->setPlainText(tr("Click here to chat"));
    // The text colour returns to black for what is typed next.
    m_textEditChatSend->setTextColor(Qt::black);
}

void ChatWidget::hidePlaceholder()
{
    if (!m_placeholder)
        return;
    // Cleared before the text, so that onChatTextChanged handles the emptied box as normal input.
    m_placeholder = false;
    m_textEditChatSend->clear();
}

void ChatWidget::showPlaceholderIfEmpty()
{
    if (m_textEditChatSend->toPlainText().isEmpty())
        showPlaceholder();
}

void ChatWidget::onChatTextChanged()
{
    if (m_placeholder)
        return;
    const QString text = m_textEditChatSend->toPlainText();
    // Text over the limit loses its tail: 2005 characters become 2000. Signals are blocked because
    // clearing and inserting would call this method again. The cursor ends up behind the inserted
    // text.
    if (text.size() > MAX_INPUT_LENGTH) {
        const QSignalBlocker blocker(m_textEditChatSend);
        m_textEditChatSend->clear();
        m_textEditChatSend->insertPlainText(text.left(MAX_INPUT_LENGTH));
    }
    if (m_textEditChatSend->textColor() != QColor(Qt::black)) {
        const QSignalBlocker blocker(m_textEditChatSend);
        // selectAll replaces the cursor, so the user's position is saved and put back after
        // recolouring.
        const QTextCursor previous = m_textEditChatSend->textCursor();
        m_textEditChatSend->selectAll();
        m_textEditChatSend->setTextColor(Qt::black);
        m_textEditChatSend->setTextCursor(previous);
    }
}

bool ChatWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_textEditChatSend && watched != m_textEditChatSend->viewport())
        return IPanelWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
        hidePlaceholder();
        break;
    case QEvent::KeyPress: {
        // The placeholder goes before the key is handled, so the typed character lands in an empty
        // box.
        hidePlaceholder();
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & Qt::ShiftModifier)) {
            onBtnSend();
            // Consuming the key keeps a line break out of the box, even when there was nothing to
            // send. With Shift held, the key passes on and starts a new line.
            return true;
        }
        break;
    }
    case QEvent::LanguageChange:
        retranslate();
        // The event stops here, so retranslate calls the input box's own retranslate directly.
        return true;
    default:
        break;
    }
    return IPanelWidget::eventFilter(watched, event);
}

void ChatWidget::showEvent(QShowEvent* event)
{
    IPanelWidget::showEvent(event);
    m_textEditChatSend->setFocus();
    // Must follow setFocus, because gaining focus removes the placeholder through eventFilter;
    // this puts it back in an empty box.
    showPlaceholderIfEmpty();
    m_btnChatSettings->setVisible(isOrganizer());
}

void ChatWidget::retranslate()
{
    setWindowTitle(QString());
    m_btnSend->setText(formText("Send"));
    m_lblChatTo->setText(formText("To:"));
    m_btnChatSettings->setText(QString());
    m_comboBoxSelectParticipant->setItemText(0, tr("All"));
    if (m_placeholder) {
        // showPlaceholder returns early while the flag is set, so it is reset to have the text
        // written again in the new language.
        m_placeholder = false;
        showPlaceholder();
    }
    m_frTitle->titleLabel()->setText(tr("Chat"));
    m_textEditChatSend->retranslate();
}

bool ChatWidget::isOrganizer() const
{
    Dlv* controller = Dlv::instance();
    return controller && controller->sessionCommunicator().organizer.load();
}

void ChatWidget::onBtnClose()
{
    m_panel->close();
}

void ChatWidget::onComboSelectParticipantItemClicked(QListWidgetItem*)
{
    m_textEditChatSend->setFocus();
}
