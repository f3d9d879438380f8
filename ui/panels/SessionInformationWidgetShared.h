// What several of SessionInformationWidget's files share: the status signals' texts and icons,
// the login value's place in the form, the remote-control icon and the product's name.
#pragma once

#include <QCoreApplication>
#include <QRect>
#include <QString>

namespace SessionInformationWidgetShared {

constexpr int STATUS_COUNT = 10;

const char* const STATUS_TEXTS[STATUS_COUNT] = {
    QT_TRANSLATE_NOOP("SessionInformationWidget", "No emoticon"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "I agree"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "I do not agree"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "Faster please"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "Slower please"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "I am satisfied"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "I am unsatisfied"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "I have a question"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "I would like to say something"),
    QT_TRANSLATE_NOOP("SessionInformationWidget", "Absent"),
};

const char* const STATUS_ICONS[STATUS_COUNT] = {
    "",
    ":/images/moods/agree.png",
    ":/images/moods/disagree.png",
    ":/images/moods/faster.png",
    ":/images/moods/slower.png",
    ":/images/moods/satisfied.png",
    ":/images/moods/unsatisfied.png",
    ":/images/moods/question.png",
    ":/images/moods/want_to_talk.png",
    ":/images/moods/away.png",
};

// The login value's place in the form, and the smallest type a long address may take.
const QRect LOGIN_FORM(110, 50, 140, 20);
constexpr int LOGIN_CAPTION_GAP = 8;
constexpr int LOGIN_MIN_PIXELS = 7;

const char REMOTE_CONTROL_ICON[] = ":/images/decoration/remote_control.png";

inline QString productName()
{
    return QCoreApplication::translate("QObject", "Orvane");
}

} // namespace SessionInformationWidgetShared
