// The session details above the list: the ID, the password and the login address fitted to the
// row, the rows' places for the user's role, refresh after every state change, and the
// presenter's countdown before the session expires. The rows it fills are in
// SessionInformationWidgetRows.cpp; the form's places it starts from are taken in the constructor.
// GUI thread only.
#include "ui/panels/SessionInformationWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/SessionInformationPanel.h"
#include "ui/panels/SessionInformationWidgetShared.h"

#include "config/TextHelpers.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>

using namespace SessionInformationWidgetShared;

void SessionInformationWidget::setSessionId(const QString& key)
{
    // The shared formatter adds a dash only where a character follows, so short keys stay whole.
    Dlv::setBoldLabelText(m_lblSessionID, formatSessionId(key).trimmed());
}

// The password is stored before the rows are laid out, because layoutSessionRows reads m_password
// to decide whether a password row exists. An empty password takes that row away.
void SessionInformationWidget::setSessionPassword(const QString& password)
{
    m_password = password;
    layoutSessionRows();
}

// Changes only the vertical place. fitLoginRow sets the label's x and width and keeps its y, so
// the two can run in either order.
void SessionInformationWidget::setLoginRowY(int y)
{
    m_lblLoginTxt->move(m_lblLoginTxt->x(), y);
    m_lblLogin->move(m_lblLogin->x(), y);
}

// m_top must change together with the frame: placeInvitationRow and refresh add to it, and would
// otherwise place or size from the old position.
void SessionInformationWidget::moveParticipantBlock(int top)
{
    m_top = top;
    m_frameParticipantList->move(m_frameParticipantList->x(), top);
}

QString SessionInformationWidget::shownLoginAddress(const QString& address)
{
    QString shown = address;
    if (shown.startsWith(QLatin1String("http://")))
        shown.remove(0, 7);
    return shown;
}

void SessionInformationWidget::showLoginAddress(const QString& address)
{
    // The address is kept unshortened, since the link and the tooltip need it even when the label
    // shows less.
    m_loginAddress = address;
    fitLoginRow();
}

void SessionInformationWidget::fitLoginRow()
{
    // A long address first takes the room that the caption leaves, then a smaller type; only one
    // that fits in none is shortened in the middle. Its tooltip then holds it whole.
    m_lblLogin->setStyleSheet(QString());
    // Polishing applies the style now, so the measuring below starts from the form's type size and
    // not from one reduced for an earlier address.
    m_lblLogin->ensurePolished();
    m_lblLoginTxt->ensurePolished();
    QFont font = m_lblLogin->font();
    font.setBold(true);
    const QString shown = shownLoginAddress(m_loginAddress);
    // The 2 pixels are slack around the text; the shortening below leaves out the same 2.
    auto needed = [&shown](const QFont& f) { return QFontMetrics(f).horizontalAdvance(shown) + 2; };
    const int right = LOGIN_FORM.x() + LOGIN_FORM.width();
    const int captionEnd =
        m_lblLoginTxt->x() + m_lblLoginTxt->fontMetrics().horizontalAdvance(m_lblLoginTxt->text()) + LOGIN_CAPTION_GAP;
    // The right edge stays fixed and the label grows leftwards, at most to the caption's end. If
    // the form's place were x 100 and width 140 and the caption ended at 60, a text needing 170
    // would start at 70, and one needing 200 would stop at 60 with a width of 180.
    const int x = std::min(LOGIN_FORM.x(), std::max(captionEnd, right - needed(font)));
    const int width = right - x;
    // QFontInfo gives pixels even when the font is set in points, where QFont's own pixelSize
    // would be -1.
    const int formPixels = QFontInfo(font).pixelSize();
    int pixels = formPixels;
    while (needed(font) > width && pixels > LOGIN_MIN_PIXELS)
        font.setPixelSize(--pixels);
    const QString text =
        needed(font) > width ? QFontMetrics(font).elidedText(shown, Qt::ElideMiddle, width - 2) : shown;
    m_lblLogin->setGeometry(x, m_lblLogin->y(), width, LOGIN_FORM.height());
    // At the form's size the style sheet stays empty, so the label keeps the font it has from the
    // form.
    if (pixels != formPixels)
        m_lblLogin->setStyleSheet(QStringLiteral("font-size: %1px;").arg(pixels));
    m_lblLogin->setText(loginLabelText(m_loginAddress, text));
    // The tooltip is also set when the address is whole but in smaller type.
    m_lblLogin->setToolTip(text == shown && pixels == formPixels ? QString() : m_loginAddress);
}

QString SessionInformationWidget::loginLabelText(const QString& address, const QString& shownText)
{
    const QString shown = shownText.isNull() ? shownLoginAddress(address) : shownText;
    // The address comes from the web service: only a web page may become a link.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    // The link uses the encoded full address even when the shown text is shortened. Escaping keeps
    // a quote or an angle bracket from ending the attribute or the tag. An address without a host,
    // or with a scheme such as ftp, is shown as plain bold text.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return "<b><a href=\"" + QString::fromUtf8(url.toEncoded()).toHtmlEscaped() + "\">" + shown.toHtmlEscaped()
               + "</a></b>";
    return "<b>" + shown.toHtmlEscaped() + "</b>";
}

void SessionInformationWidget::applyRoleVisibility()
{
    const SessionInformationState s = SessionInformationState::current();
    // A placeholder is no page to send guests to.
    const bool loginShown = !s.viewerRole && !isPlaceholderAddress(s.loginAddress);
    m_lblLoginTxt->setVisible(loginShown);
    m_lblLogin->setVisible(loginShown);
    m_lblPassword->setVisible(!s.viewerRole);
    // A viewer gets the button only with viewing direction 1 or 2; at 0 it is hidden.
    m_btnInvitation->setVisible(!s.viewerRole || s.initialViewingDirection == 1 || s.initialViewingDirection == 2);
    m_btnInfo->hide();
    m_lblSession->setVisible(!s.automaticSession);
    m_lblSessionID->setVisible(!s.automaticSession);
}

// The password decides first, then the role overrides the result. With the members' initial values
// the list starts at 102 with a password and 84 without, at 64 for a viewer, and in an automatic
// session at 27 for a viewer and 64 for others.
void SessionInformationWidget::layoutSessionRows()
{
    const SessionInformationState s = SessionInformationState::current();
    int top;
    if (!m_password.isEmpty()) {
        Dlv::setBoldLabelText(m_lblPassword, m_password);
        m_lblPassword->setVisible(!s.viewerRole);
        m_lblPasswordTxt->setVisible(!s.viewerRole);
        setLoginRowY(m_loginRowY);
        top = m_topWithPassword;
    } else {
        m_lblPassword->clear();
        m_lblPassword->hide();
        m_lblPasswordTxt->hide();
        // The login row moves up into the unused password row, so no gap remains.
        setLoginRowY(m_passwordRowY);
        top = m_topWithoutPassword;
    }
    if (s.viewerRole) {
        top = s.automaticSession ? m_sessionBlockY : m_topViewer;
    } else if (s.automaticSession) {
        // An automatic session shows no ID, so the login row takes the ID's place whether or not
        // there is a password.
        setLoginRowY(m_sessionRowY);
        top = m_topAutomatic;
    }
    moveParticipantBlock(top);
    m_frameSessionInformation->setFixedHeight(top);
    // Comes last because it reads the m_top set just above.
    placeInvitationRow();
}

void SessionInformationWidget::placeInvitationRow()
{
    // This is measured inside the list frame, while the invitation row lies in the widget, hence
    // m_top is added. With the tree at y 50 and 66 high, the frame is 116 high and, at a top of
    // 102, the invitation row sits at 218.
    const int bottom = m_lstParticipants->y() + m_lstParticipants->height();
    m_frameParticipantList->setFixedHeight(bottom);
    m_frameInvite->move(m_frameInvite->x(), m_top + bottom);
}

void SessionInformationWidget::resizeTo(int width, int height)
{
    // Stored even while rolled up, so that unrolling finds the new height.
    setExpandedHeight(height);
    if (m_panel->isRolledUp()) {
        // The rolled-up widget counts in the window at its title height, and unrolling adds the
        // full height as it is then: a change now must not reach the window's count.
        return;
    }
    if (m_panel->isUnrolled() || !m_panel->isRolledUpInLayout())
        setFixedSize(width, height);
    layoutSessionRows();
}

void SessionInformationWidget::fitListToRows()
{
    const SessionInformationState s = SessionInformationState::current();
    const int treeHeight = m_lstParticipants->topLevelItemCount() * ROW_HEIGHT + 3;
    // Negative when rows have gone. After refresh has set the tree to 0, three rows give 3 x 21 +
    // 3 = 66, and the widget grows by those 66, less 20 without the presenter role.
    const int grown = treeHeight - m_lstParticipants->height();
    m_lstParticipants->setFixedHeight(treeHeight);
    resizeTo(width(), expandedHeight() + grown - (s.presenterRole ? 0 : 20));
}

void SessionInformationWidget::enableRoleBoxes(const SessionInformationState& s, bool allowed)
{
    const int n = m_lstParticipants->topLevelItemCount();
    // A box needs its feature and a second row, since with one participant there is nobody to hand
    // over to.
    m_comboRemoteControl->setEnabled(allowed && s.userFeatures.remoteControlEnabled() && n > 1);
    m_comboSwitchPresenter->setEnabled(allowed && s.userFeatures.switchPresenterEnabled() && n > 1);
}

void SessionInformationWidget::refresh()
{
    const SessionInformationState s = SessionInformationState::current();
    if (s.presenterRole) {
        moveParticipantBlock(m_password.isEmpty() ? m_topWithoutPassword : m_topWithPassword);
        showLoginAddress(s.loginAddress);
        applyRoleVisibility();
        enableRoleBoxes(s, true);
    } else {
        const bool watching = s.initialViewingDirection == 1 || s.initialViewingDirection == 2;
        moveParticipantBlock(watching ? m_topWithoutPassword : m_topViewer);
        applyRoleVisibility();
        // The organizer keeps the use of both boxes while someone else presents.
        enableRoleBoxes(s, s.organizer);
    }
    m_comboRemoteControl->clear();
    m_remoteControlId = 0;
    // The height computed below counts no rows, so the tree must start at 0 for fitListToRows to
    // add its whole height.
    m_lstParticipants->setFixedHeight(0);

    const int full = m_top + m_lstParticipants->y() + m_frameInvite->height();
    setExpandedHeight(full);
    if (m_panel->isUnrolled() && !m_panel->isRolledUp())
        setFixedHeight(full);

    ParticipantList* list = ParticipantList::instance();
    Dlv* dlv = Dlv::instance();
    for (int i = 0; i < list->count(); ++i) {
        ParticipantInfo* entry = list->at(i);
        if (QTreeWidgetItem* row = m_lstParticipants->topLevelItem(i)) {
            if (dlv)
                dlv->colorManager().setColor(entry->id, entry->color);
            // Row and list entry are compared at the same index. A match keeps the row, with its
            // selection, and only renews the name.
            if (participantIdOf(row) == entry->id) {
                showName(row, *entry);
                continue;
            }
        }
        addParticipantRow(entry);
    }
    // Someone alone in the session cannot have granted control to anybody, so the control icon
    // goes as well.
    if (m_lstParticipants->topLevelItemCount() == 1) {
        m_remoteControlId = 0;
        m_lstParticipants->topLevelItem(0)->setIcon(3, QIcon());
    }
    // Must follow the loop, because presenterEntry searches the rows.
    if (ParticipantInfo* presenter = presenterEntry()) {
        m_comboSwitchPresenter->setText(presenter->name);
        m_comboRemoteControl->setText(presenter->name);
    }
    fitListToRows();
    updateAllRowMenus();
}

void SessionInformationWidget::updatePresenterName()
{
    ParticipantInfo* presenter = presenterEntry();
    m_comboSwitchPresenter->setText(presenter ? presenter->name : QString());
}

void SessionInformationWidget::onCheckExpiredTime(time_t seconds)
{
    const SessionInformationState s = SessionInformationState::current();
    // At 300 the label reads "00:05:00", at 299 "00:04:59"; at 301 this branch is not taken. The
    // remaining seconds are formatted as a time after the epoch, in UTC because a local zone would
    // add its offset to the hours.
    if (s.presenterRole && seconds > 0 && seconds <= TIME_LEFT_SHOWN) {
        if (m_lblTimeLeft->isHidden())
            m_lblTimeLeft->show();
        m_lblTimeLeft->setText(QDateTime::fromSecsSinceEpoch(int64_t(seconds), Qt::UTC).toString("hh:mm:ss"));
        return;
    }
    if (s.presenterRole && seconds > TIME_LEFT_SHOWN)
        return;
    // Reached at zero or below, or without the presenter role. isHidden asks for the label's own
    // state; isVisible would also be false while a parent is hidden.
    if (!m_lblTimeLeft->isHidden()) {
        m_lblTimeLeft->clear();
        m_lblTimeLeft->hide();
    }
}
