/*
 * Replaces the drop-down of a combo box with a list window that the box opens, sizes and closes
 * itself. A left press on the box or F4 toggles the list; choosing a row stores its text and
 * index, closes the list and, for a click, emits the signals. paintEvent draws the stored text, so
 * a change of it needs an update() to be seen. Text and index are separate state: arrows, wheel
 * and setText change the text and leave the index. Escape and loss of focus in the list come back
 * through eventFilter.
 */
#include "ui/mainwindow/QCustomComboBox.h"

#include "ui/mainwindow/StackAboveOwner.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWheelEvent>

#include <algorithm>

// The list is a child for the sake of ownership and is destroyed with the box; its window flags
// still make it a top-level window.
QCustomComboBox::QCustomComboBox(QWidget* parent) : QComboBox(parent), m_list(new QListWidget(this))
{
    m_list->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_list->setWindowOpacity(0.99);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->hide();
    m_list->installEventFilter(this);
    connect(m_list, &QListWidget::itemClicked, this, &QCustomComboBox::onItemClicked);
    connect(m_list, &QListWidget::itemActivated, this, &QCustomComboBox::onItemActivated);
}

int QCustomComboBox::count() const
{
    return m_list->count();
}

void QCustomComboBox::setRowLimit(int rows)
{
    // A limit of 0 or less counts as 1, so a list with rows has room for at least one.
    m_rowLimit = std::max(rows, 1);
    fitList();
}

void QCustomComboBox::hideList()
{
    // The keyboard goes back to the box's window, unless another window took it from the list.
    const bool listActive = m_list->isActiveWindow();
    m_list->hide();
    if (listActive)
        activateWindow();
    setFocus();
}

void QCustomComboBox::mousePressEvent(QMouseEvent* event)
{
    // The base's model has no rows, so its own popup does not open here.
    QComboBox::mousePressEvent(event);
    emit Clicked();
    if (event->button() != Qt::LeftButton)
        return;
    // Placed anew on each left press, because the box may have moved since the last one. The list
    // starts one pixel above the box's lower edge, so that the two frames overlap.
    m_list->move(mapToGlobal(QPoint(0, height() - 1)));
    if (m_list->isVisible()) {
        hideList();
    } else {
        stackAboveOwner(m_list, this);
        m_list->show();
        m_list->activateWindow();
        m_list->raise();
        m_list->setFocus();
    }
}

void QCustomComboBox::step(int direction)
{
    // A text found in no row gives -1, so a step down lands on row 0 and a step up, at -2, does
    // nothing. At either end the shown text stays: there is no wrap-around.
    const int row = findText(m_shownText) + direction;
    if (row < 0 || row >= m_list->count())
        return;
    m_list->setCurrentRow(row);
    m_shownText = m_list->item(row)->text();
    update();
}

void QCustomComboBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_F4: {
        const QPoint inside(1, 1);
        // F4 becomes a left press just inside the box, so mousePressEvent stays the one place that
        // toggles the list. The event queue owns the posted event and deletes it.
        QCoreApplication::postEvent(this, new QMouseEvent(QEvent::MouseButtonPress, inside, mapToGlobal(inside),
                                                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        break;
    }
    case Qt::Key_Down:
        step(1);
        break;
    case Qt::Key_Up:
        step(-1);
        break;
    default:
        break;
    }
}

void QCustomComboBox::wheelEvent(QWheelEvent* event)
{
    // One event is one step, whatever the size of its delta; only the sign counts.
    const int delta = event->angleDelta().y();
    if (delta < 0)
        step(1);
    else if (delta > 0)
        step(-1);
    // Accepted even when no step was made, so that a scroll area around the box does not move
    // instead.
    event->accept();
}

void QCustomComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The option comes from the base, whose empty model has no current text, so the shown text is
    // put in by hand.
    option.currentText = m_shownText;
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void QCustomComboBox::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    m_list->setFixedWidth(width());
}

void QCustomComboBox::hideEvent(QHideEvent* event)
{
    // The list is a window of its own and would stay on the screen without its box. hideList is
    // not used, as it would give the focus to a box that is going away.
    if (m_list->isVisible())
        m_list->hide();
    QComboBox::hideEvent(event);
}

bool QCustomComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_list)
        return QComboBox::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        hideList();
        return true;
    }
    if (event->type() == QEvent::FocusOut) {
        QCoreApplication::postEvent(m_list, new QEvent(QEvent::Type(HIDE_LIST_EVENT)));
    } else if (event->type() == QEvent::Type(HIDE_LIST_EVENT)) {
        // A click on a row may have closed the list before the posted event arrives; another
        // hideList would then pull the focus back to the box.
        if (m_list->isVisible())
            hideList();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void QCustomComboBox::onItemClicked(QListWidgetItem* item)
{
    // A disabled row cannot be chosen, so it does not become the current one either.
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return;
    // Index and text are stored and the list is closed before the signals go out, so a slot that
    // asks for currentIndex() or text() gets the new choice.
    m_currentIndex = m_list->row(item);
    m_shownText = item->text();
    update();
    hideList();
    emit itemClicked(item);
    emit activated(m_currentIndex);
}

// Takes over the row's text and index like a click, but emits neither itemClicked nor activated.
void QCustomComboBox::onItemActivated(QListWidgetItem* item)
{
    if (!item)
        return;
    m_shownText = item->text();
    update();
    hideList();
    m_currentIndex = m_list->row(item);
}

void QCustomComboBox::onItemSelect(QString item)
{
    m_shownText = item;
    update();
}

void QCustomComboBox::fitList()
{
    // Starts at 1 and adds the rows: three rows with hints of 17 or less give 1 + 20 + 17 + 17 =
    // 55, and eight give 140.
    m_listHeight = 1;
    const int rows = std::min(m_list->count(), m_rowLimit);
    for (int row = 0; row < rows; ++row)
        m_listHeight += std::max(m_list->sizeHintForRow(row), MIN_ROW_HEIGHT) + (row == 0 ? FIRST_ROW_EXTRA : 0);
    // An empty list keeps a sliver of height, as a window of height 1 would be its frame only.
    m_list->setFixedHeight(rows == 0 ? 2 : m_listHeight);
}

void QCustomComboBox::addItem(QListWidgetItem* item)
{
    if (!item)
        return;
    // The list owns the item from here on. The item has to be in the list before its height can be
    // asked for by row.
    m_list->addItem(item);
    // Rows are drawn as high as the list counts them, so the limit's rows fill it exactly.
    const int row = m_list->count() - 1;
    if (m_list->sizeHintForRow(row) < MIN_ROW_HEIGHT)
        item->setSizeHint(QSize(m_list->sizeHintForColumn(0), MIN_ROW_HEIGHT));
    // Rows beyond the limit do not add to the height, so they need no new fit.
    if (m_list->count() <= m_rowLimit)
        fitList();
}

void QCustomComboBox::addItem(QIcon icon, QString text, QVariant userData)
{
    auto* item = new QListWidgetItem(icon, text);
    item->setData(Qt::UserRole, userData);
    addItem(item);
}

void QCustomComboBox::addItem(QIcon icon, QString text)
{
    addItem(icon, text, QVariant());
}

void QCustomComboBox::addItem(QString text, QVariant userData)
{
    addItem(QIcon(), text, userData);
}

void QCustomComboBox::addItem(QString text)
{
    addItem(QIcon(), text, QVariant());
}

void QCustomComboBox::removeItem(int index)
{
    if (index < 0 || index >= m_list->count())
        return;
    // takeItem gives up the list's ownership, so the item has to be deleted here.
    delete m_list->takeItem(index);
    if (m_list->count() < m_rowLimit)
        fitList();
    if (m_list->count() == 0)
        onItemSelect(QString());
}

void QCustomComboBox::clear()
{
    m_list->clear();
    fitList();
    onItemSelect(QString());
}

// Choosing a row from code sets the list's current row, the shown text and the index without
// emitting itemClicked or activated.
void QCustomComboBox::setCurrentIndex(int n)
{
    if (QListWidgetItem* item = m_list->item(n))
        onItemSelect(item->text());
    m_list->setCurrentRow(n);
    m_currentIndex = n;
}

void QCustomComboBox::setText(const QString& text)
{
    onItemSelect(text);
}

void QCustomComboBox::setItemText(int n, const QString& text)
{
    QListWidgetItem* item = m_list->item(n);
    if (!item)
        return;
    item->setText(text);
    // The box shows a copy of the row's text, so renaming the current row has to renew that copy.
    if (n == m_currentIndex)
        onItemSelect(text);
}

void QCustomComboBox::setItemEnabled(QListWidgetItem* item, bool enabled)
{
    // onItemClicked tests this same flag, which is what keeps a click on a disabled row from
    // choosing it.
    if (item)
        item->setFlags(enabled ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
}

QVariant QCustomComboBox::itemData(int n) const
{
    QListWidgetItem* item = m_list->item(n);
    // A missing row and a row added without data both give an invalid QVariant.
    return item ? item->data(Qt::UserRole) : QVariant();
}

// The comparison is exact and case-sensitive. The first of several equal rows wins, and no match
// gives -1.
int QCustomComboBox::findText(const QString& text) const
{
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->text() == text)
            return row;
    return -1;
}

int QCustomComboBox::findData(const QVariant& data) const
{
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->data(Qt::UserRole) == data)
            return row;
    return -1;
}
