// What the input-widget tests share: a widget shown as its own window on the private display with
// the keyboard focus, and the test's own X connection that sends it real keys and buttons.
#pragma once

#include "tests/ui/UiTest.h"

#include "tests/harness/XSession.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

#include <memory>
#include <string>
#include <vector>

struct InputRig {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    XSession x;

    // Shows the window at (x, y) and waits until focus, a child of it, has the keyboard focus and
    // Qt knows where the window stands: clicks aimed through mapToGlobal before the window
    // manager's move has reached Qt land beside the widget.
    bool showFocused(QWidget* focus, QSize size = QSize(240, 60), QPoint at = QPoint(100, 100))
    {
        window->setWindowTitle("input rig");
        window->setGeometry(QRect(at, size));
        window->show();
        unsigned long id = 0;
        if (!x.open(guiDisplay().name()) || (id = x.findWindow("input rig")) == 0)
            return false;
        window->activateWindow();
        focus->setFocus();
        return processEventsUntil([&] {
            return window->isActiveWindow() && focus->hasFocus()
                   && x.geometry(id).topLeft() == window->mapToGlobal(QPoint(0, 0));
        });
    }

    // Moves the pointer to local inside w and clicks the button there.
    void clickAt(QWidget* w, QPoint local, int button = 1)
    {
        const QPoint p = w->mapToGlobal(local);
        x.moveTo(p.x(), p.y());
        x.click(button);
    }

    // Right-clicks at local inside w and returns the texts (before any tab) of the context menu's
    // entries as it came up, "-" marking a disabled one; the menu is then closed.
    std::vector<std::string> contextMenu(QWidget* w, QPoint local)
    {
        std::vector<std::string> entries;
        bool seen = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (seen || !menu || !menu->isVisible())
                return;
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    entries.push_back((a->isEnabled() ? "" : "-") + a->text().section('\t', 0, 0).toStdString());
            seen = true;
            menu->close();
        });
        look.start(20);
        // A press while an earlier popup's grab is still in force goes to that popup.
        processEventsUntil([&] { return x.pointerFree(); });
        clickAt(w, local, 3);
        if (!processEventsUntil([&] { return seen; }))
            entries.push_back("no menu came up");
        // The next click must not land in this menu's grab either.
        processEventsUntil([&] { return !QApplication::activePopupWidget() && x.pointerFree(); });
        return entries;
    }

    // Sends keysym with the modifier held and waits until target, which has the focus, got the
    // key's release (qtKey): the press before it has done its work by then.
    bool keyAndWait(QWidget* target, const std::string& keysym, const std::string& modifier, int qtKey)
    {
        struct ReleaseWatch : QObject {
            int key = 0;
            bool released = false;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == key)
                    released = true;
                return false;
            }
        } watch;
        watch.key = qtKey;
        target->installEventFilter(&watch);
        x.key(keysym, modifier);
        const bool arrived = processEventsUntil([&] { return watch.released; });
        target->removeEventFilter(&watch);
        return arrived;
    }

    // Lets the events of what was sent arrive.
    static void settle() { processEventsUntil([] { return false; }, 150); }
};
