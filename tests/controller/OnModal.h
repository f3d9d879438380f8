// Answers the next modal dialog of a type from inside its exec(), as a user would.
#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>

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
