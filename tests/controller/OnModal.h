// Answers the next modal dialog of a type from inside its exec(), as a user would.
#pragma once

#include <QApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

// Acts on the next shown modal dialog of the type, from inside its exec(); the action answers it.
class OnModal : public QObject {
public:
    template <class Dialog> static std::unique_ptr<OnModal> of(std::function<void(Dialog*)> act)
    {
        auto result = std::make_unique<OnModal>();
        OnModal* self = result.get();
        connect(&self->m_timer, &QTimer::timeout, self, [self, act] {
            auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || self->done)
                return;
            self->m_timer.stop();
            self->done = true;
            act(dialog);
        });
        self->m_timer.start(20);
        return result;
    }

    bool done = false;

private:
    QTimer m_timer;
};

// Answers every shown modal dialog of the type while it runs, and records how many of them were
// on show at once and how deep the event loops nested meanwhile (0: no loop beyond the caller's).
template <class Dialog> class AnswerEach : public QObject {
public:
    explicit AnswerEach(std::function<void(Dialog*)> act) : m_baseLevel(QThread::currentThread()->loopLevel())
    {
        connect(&m_timer, &QTimer::timeout, this, [this, act] {
            mostShown = std::max(mostShown, shownNow());
            deepest = std::max(deepest, QThread::currentThread()->loopLevel() - m_baseLevel);
            auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            if (answering && dialog && dialog->isVisible()) {
                ++answered;
                act(dialog);
            }
        });
        m_timer.start(10);
    }

    // How many dialogs of the type are on show at this moment.
    static int shownNow()
    {
        int shown = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            shown += dynamic_cast<Dialog*>(widget) && widget->isVisible();
        return shown;
    }

    bool answering = true;
    int answered = 0;
    int mostShown = 0;
    int deepest = 0;

private:
    int m_baseLevel;
    QTimer m_timer;
};
