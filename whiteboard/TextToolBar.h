// The floating bar of a presenter's text box: font family, size, bold, italic and underline. It
// only reports the user's choices; the box (GText) applies them, places the bar and shows it.
// Leaving the box's editor with the mouse brings the bar back to the front (it filters the
// editor's events). GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

class QCustomComboBox;
class QListWidgetItem;
class QPushButton;

// The lists both text windows offer: every family the font database reports, in its order, each
// row in its own font at 10 points; the database's standard sizes as decimal text.
void fillFontFamilies(QCustomComboBox* box);
void fillFontSizes(QCustomComboBox* box);
// A size as the size list writes it: 14.0 gives "14", 10.5 gives "10.5".
QString fontSizeText(double size);
// Shows the row whose text is exactly text; with none, no row is selected.
void selectEntry(QCustomComboBox* box, const QString& text);

class TextToolBar : public QWidget {
    Q_OBJECT
public:
    TextToolBar(const QString& fontFamily, double fontSize, bool bold, bool italic, bool underline,
                QWidget* parent);

    QCustomComboBox* m_cmbFontSize;
    QPushButton* m_btnBold;
    QPushButton* m_btnItalic;
    QPushButton* m_btnUnderline;
    QCustomComboBox* m_cmbFontFamily;

    // What the user picked last, as listed; empty until a row is clicked.
    const QString& chosenFamily() const { return m_fontFamily; }
    const QString& chosenSize() const { return m_fontSize; }

signals:
    void bold(bool checked);
    void italic(bool checked);
    void underline(bool checked);
    void fontFamilyChanged(const QString& family);
    void fontSizeChanged(const QString& size);

public slots:
    void onFontFamilyItemClicked(QListWidgetItem* item);
    // The size text goes on unconverted: the box decides what it accepts.
    void onFontSizeItemClicked(QListWidgetItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QString m_fontFamily;
    QString m_fontSize;
};
