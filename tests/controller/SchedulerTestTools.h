// What the scheduler tests share: reservation elements of list replies, the rows a list shows,
// and answering the message boxes that replies raise.
#pragma once

#include "scheduler/ScheduledSessionEdit.h"
#include "scheduler/SchedulerSessionsList.h"
#include "ui/mainwindow/PanelTitle.h"

#include "base/String.h"
#include "base/XMLItem.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>

// Defaults let a test name only the fields it is about; key has none and stays empty until set.
// With the defaults a row is a recurrence 0, inactive reservation of 45 minutes.
struct Listed {
    std::string key;
    std::string start = "20270102130500 (UTC002)";
    int recurrence = 0;
    bool active = false;
    std::string topic = "T";
    std::string organizer = "Olga";
    int duration = 45;
};

// Takes UTF-8 text. The result is copied into a std::string within the same expression, before the
// converted temporary that c_str() points into is destroyed.
inline std::string hex(const std::string& text)
{
    return toHexUnicode(QString::fromStdString(text)).c_str();
}

inline std::string reservationXml(const Listed& r)
{
    // Key and start go into the XML as they are, so they must hold no markup characters, while
    // topic and organizer pass through hex() first. Password, profile and call info are the same
    // for each row.
    return "<reservation><active>" + std::string(r.active ? "1" : "0") + "</active><key>" + r.key + "</key><pass>" +
           hex("pw") + "</pass><start_local_time>" + r.start + "</start_local_time><topic>" + hex(r.topic) +
           "</topic><organizer>" + hex(r.organizer) + "</organizer><duration>" + std::to_string(r.duration) +
           "</duration><recurrence>" + std::to_string(r.recurrence) +
           "</recurrence><profile>99</profile><include_call_info>1</include_call_info><use_external_call_info>1"
           "</use_external_call_info><call_info>" + hex("dial 5") + "</call_info><remind_me>0</remind_me>"
           "<remind_email></remind_email></reservation>";
}

inline XMLItem replyOf(const std::string& text)
{
    XMLItem item;
    item.parse(text.c_str());
    return item;
}

// No rows still give a well-formed reply with an empty list element.
inline XMLItem listReply(const std::vector<Listed>& rows)
{
    std::string text = "<xml><err_code>-1</err_code><list>";
    for (const Listed& r : rows)
        text += reservationXml(r);
    return replyOf(text + "</list></xml>");
}

// Keys come in display order, top to bottom, so one comparison checks both which rows are shown
// and how they are sorted.
inline std::vector<std::string> rowKeys(const SchedulerSessionsList& list)
{
    std::vector<std::string> keys;
    for (int row = 0; row < list.m_ScheduledSessions->topLevelItemCount(); ++row)
        keys.push_back(list.reservationAt(row)->key.toStdString());
    return keys;
}

// Empty when no row is current. The lookup goes through the top-level index, so the current item
// has to be a top-level one.
inline std::string currentKey(const SchedulerSessionsList& list)
{
    QTreeWidgetItem* item = list.m_ScheduledSessions->currentItem();
    return item ? list.reservationAt(list.m_ScheduledSessions->indexOfTopLevelItem(item))->key.toStdString() : "";
}

// Answers the next message box with its button once it is up (a box runs its own loop, so the
// answer comes from a timer), after running before; keeps what the box showed.
class BoxAnswer : public QObject {
public:
    // Create it before the call that raises the box, since that call doesn't return until the box
    // is closed.
    explicit BoxAnswer(QMessageBox::StandardButton button, std::function<void()> before = {})
        : m_button(button), m_before(std::move(before))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped before anything else, because m_before or the click may process events and
            // the timer would then enter this code again. It also limits one object to one box.
            m_timer.stop();
            // Copied now, as the box may be gone by the time the test looks.
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            parent = box->parentWidget();
            flags = box->windowFlags();
            defaultButton = box->standardButton(box->defaultButton());
            seen = true;
            if (m_before)
                m_before();
            // A box without the wanted button is rejected, so its loop ends and the test can't
            // hang.
            if (QAbstractButton* answer = box->button(m_button))
                answer->click();
            else
                box->reject();
        });
        m_timer.start();
    }

    // Stays false when no box came up, which lets a test check for that too.
    bool seen = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    Qt::WindowFlags flags;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;

private:
    QMessageBox::StandardButton m_button;
    std::function<void()> m_before;
    QTimer m_timer;
};
