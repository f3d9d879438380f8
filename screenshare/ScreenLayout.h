// Where the desktop's screens are, for code that must not ask the toolkit itself: workers read a
// copy of a ScreenLayout that the GUI thread took from a ScreenLayoutSource.
//
// A ScreenLayoutSource lives on the GUI thread: layout() and the changed() notice run there only.
// QtScreenLayoutSource answers from QGuiApplication's screens; tests hand their own layout in.
#pragma once

#include <QObject>
#include <QRect>

#include <vector>

struct ScreenLayout {
    // Index into screens of the primary screen; 0 when there are none.
    int primary = 0;
    // Each screen's rectangle in desktop coordinates, by screen number.
    std::vector<QRect> screens;

    int count() const { return (int)screens.size(); }
    // The rectangle of a screen number; the primary's for a number out of range, empty with none.
    QRect screen(int number) const;
    // The bounding rectangle of all screens (empty with none).
    QRect desktop() const;
    bool operator==(const ScreenLayout& other) const
    {
        return primary == other.primary && screens == other.screens;
    }
    bool operator!=(const ScreenLayout& other) const { return !(*this == other); }
};

class ScreenLayoutSource : public QObject {
    Q_OBJECT
public:
    explicit ScreenLayoutSource(QObject* parent = nullptr) : QObject(parent) {}
    virtual ScreenLayout layout() const = 0;

signals:
    // A screen was added or removed, or a screen moved or changed size.
    void changed();
};

// The toolkit's screens; follows screens added and removed and every geometry change.
class QtScreenLayoutSource : public ScreenLayoutSource {
    Q_OBJECT
public:
    explicit QtScreenLayoutSource(QObject* parent = nullptr);
    ScreenLayout layout() const override;

private:
    void watch(class QScreen* screen);
};

// A layout set by its owner (tests, or a caller that knows the monitors better than the toolkit).
class FixedScreenLayoutSource : public ScreenLayoutSource {
    Q_OBJECT
public:
    explicit FixedScreenLayoutSource(const ScreenLayout& layout, QObject* parent = nullptr)
        : ScreenLayoutSource(parent), m_layout(layout)
    {
    }
    ScreenLayout layout() const override { return m_layout; }
    // Takes the new layout and sends the change notice.
    void setLayout(const ScreenLayout& layout)
    {
        m_layout = layout;
        emit changed();
    }

private:
    ScreenLayout m_layout;
};
