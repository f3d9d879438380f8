/*
 * Answers where the screens lie and turns the toolkit's screen signals into one changed() notice.
 * The Qt source stores no layout: layout() reads the toolkit's list afresh, so a listener must ask
 * again after each notice.
 */
#include "screenshare/ScreenLayout.h"

#include <QGuiApplication>
#include <QScreen>

QRect ScreenLayout::screen(int number) const
{
    if (screens.empty())
        return QRect();
    // With primary 1 of two screens, -1 and 5 both give screens[1]; a primary that is itself out
    // of range gives screens[0].
    if (number < 0 || number >= count())
        number = primary >= 0 && primary < count() ? primary : 0;
    return screens[number];
}

QRect ScreenLayout::desktop() const
{
    QRect bounds;
    for (const QRect& r : screens)
        bounds = bounds.united(r);
    return bounds;
}

QtScreenLayoutSource::QtScreenLayoutSource(QObject* parent) : ScreenLayoutSource(parent)
{
    // screenAdded announces later screens only, so those already present are watched here.
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenLayoutSource::changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &ScreenLayoutSource::changed);
}

void QtScreenLayoutSource::watch(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ScreenLayoutSource::changed);
}

ScreenLayout QtScreenLayoutSource::layout() const
{
    ScreenLayout layout;
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    for (int i = 0; i < screens.size(); ++i) {
        layout.screens.push_back(screens[i]->geometry());
        if (screens[i] == primary)
            layout.primary = i;
    }
    return layout;
}
