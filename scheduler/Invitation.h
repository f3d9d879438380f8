// The invitation to a reservation: the filled text, the mail link handed to the desktop's
// opener, and the copy on the clipboard. The scheduler's list calls these for its current row.
// GUI thread only (the clipboard); no state.
#pragma once

#include "config/ReservationData.h"

#include <QString>
#include <QStringList>

class ConfigurationManager;

// Addresses and words the text is built with, taken once per invitation.
struct InvitationContext {
    // APPLICATION_SETTINGS keys of the service's sites; the defaults below when absent.
    static const QString JOIN_ADDRESS_KEY;
    static const QString LOGIN_ADDRESS_KEY;
    static const QString PRODUCT_ADDRESS_KEY;
    static const QString DEFAULT_JOIN_ADDRESS;
    static const QString DEFAULT_LOGIN_ADDRESS;
    static const QString DEFAULT_PRODUCT_ADDRESS;

    QString productName;
    QString joinAddress;
    QString loginAddress;
    QString productAddress;
    QString guideAddress;
    QString hoursWord, hourWord, minutesWord, dailyWord;
    QStringList weekdayNames;  // Monday first

    // The settings' addresses, the account's login address when it customises one, the
    // current translation's words.
    static InvitationContext fromSettings(const ConfigurationManager& config);
    // The same without a settings store: the defaults and the current translation.
    static InvitationContext defaults();
};

// The call-in part: empty unless the record includes call information.
QString callInText(const ReservationData& record, const InvitationContext& context);
// The filled template. Every value is computed first and the template is filled in one pass, so
// text from the record is inserted as it is and never read as a placeholder.
QString buildInvitation(const ReservationData& record, const InvitationContext& context);
// "You have been invited to a <product> session", translated.
QString invitationSubject(const InvitationContext& context);
// "mailto:?body=...&subject=..." with both parts percent-encoded.
QString invitationMailLink(const QString& body, const QString& subject);
// Starts "xdg-open" with the link as its single argument, without a shell; false when it cannot start.
bool openUrl(const QString& link);
// Nothing for a null record; false when the opener could not be started.
bool emailInvitation(const ReservationData* record, const InvitationContext& context);
// The clipboard (not the selection) gets the invitation; nothing for a null record.
void copyInvitation(const ReservationData* record, const InvitationContext& context);
