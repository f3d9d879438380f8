// A combo box whose drop-down list is a frameless window of its own, so that rows can carry icons,
// be disabled and be styled freely. The base's item model stays empty: the rows live in the list.
// The list grows with its rows up to its row limit (eight unless set). A click on an enabled row chooses it (itemClicked and
// activated(int) follow); arrows and the wheel change only the shown text. GUI thread.
#pragma once

#include <QComboBox>
#include <QVariant>

class QListWidget;
class QListWidgetItem;

class QCustomComboBox : public QComboBox {
    Q_OBJECT
public:
    // Posted to the list when it loses the focus, so that a click on a row is handled first.
    static constexpr int HIDE_LIST_EVENT = 65534;
    static constexpr int ROW_LIMIT = 8;
    static constexpr int MIN_ROW_HEIGHT = 17;
    static constexpr int FIRST_ROW_EXTRA = 3;

    explicit QCustomComboBox(QWidget* parent = nullptr);

    void setCurrentIndex(int n);
    int currentIndex() const { return m_currentIndex; }
    void setText(const QString& text);
    const QString& text() const { return m_shownText; }
    void setItemText(int n, const QString& text);
    void setItemEnabled(QListWidgetItem* item, bool enabled);
    QVariant itemData(int n) const;
    int findText(const QString& text) const;
    int findData(const QVariant& data) const;
    int count() const;
    // The rows the list grows to show; later rows scroll.
    void setRowLimit(int rows);
    int rowLimit() const { return m_rowLimit; }

    QListWidget* listWidget() const { return m_list; }
    int listHeight() const { return m_listHeight; }

signals:
    void itemClicked(QListWidgetItem* item);
    void Clicked();

public slots:
    void onItemSelect(QString item);
    void onItemActivated(QListWidgetItem* item);
    void onItemClicked(QListWidgetItem* item);
    void addItem(QString text, QVariant userData);
    void addItem(QString text);
    void addItem(QIcon icon, QString text, QVariant userData);
    void addItem(QIcon icon, QString text);
    void addItem(QListWidgetItem* item);
    void removeItem(int index);
    void clear();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Down (+1) or up (-1) from the row showing the shown text.
    void step(int direction);
    void hideList();
    // What the first rows, at most the row limit, need, and that as the list's fixed height.
    void fitList();

    QString m_shownText;
    QListWidget* m_list;
    int m_currentIndex = 0;
    int m_listHeight = 1;
    int m_rowLimit = ROW_LIMIT;
};
