// Answers every message box that comes up modally, as a user would, and keeps
// its text and title.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class BoxCounter {
public:
    // The button to press for a box's text; without one (or a button the box
    // lacks) it is accepted.
    using Answer = std::function<QMessageBox::StandardButton(const QString& text)>;

    explicit BoxCounter(Answer answer = nullptr) : m_answer(std::move(answer))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (!box->isVisible())
                    return;
                texts.push_back(box->text());
                titles.push_back(box->windowTitle());
                QAbstractButton* button = m_answer ? box->button(m_answer(box->text())) : nullptr;
                if (button)
                    button->click();
                else
                    box->accept();
            }
        });
        m_timer.start(10);
    }
    std::vector<QString> texts;
    std::vector<QString> titles;

private:
    Answer m_answer;
    QTimer m_timer;
};
