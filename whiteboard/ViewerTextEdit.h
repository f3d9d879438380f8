// A viewer's text window for the whiteboard's text tool: the text is typed and formatted here, and
// OK renders it into a picture with a transparent background that the drawing layer then lets the
// viewer place (LayeredWindow::placeTextPicture). The window sends nothing itself.
//
// One per viewer's layer, created without parent on the first choice of the text tool and shown
// at every later one; OK and Cancel hide it and clear the text, the format choices stay. Every
// format change applies to the whole text. GUI thread only; the layer outlives it.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

class LayeredWindow;
class QCustomComboBox;
class QCustomTextEdit;
class QGridLayout;
class QHBoxLayout;
class QListWidgetItem;
class QPushButton;
class QSpacerItem;
class QTextCharFormat;

class ViewerTextEdit : public QWidget {
    Q_OBJECT
public:
    explicit ViewerTextEdit(LayeredWindow* layer, QWidget* parent = nullptr);

    QGridLayout* gridLayout;
    QHBoxLayout* horizontalLayout;
    QCustomComboBox* m_fontComboBox;
    QCustomComboBox* m_sizeComboBox;
    QPushButton* m_btnBold;
    QPushButton* m_btnItalic;
    QPushButton* m_btnUnderline;
    QCustomTextEdit* m_textEdit;
    QSpacerItem* horizontalSpacer;
    QHBoxLayout* horizontalLayout_2;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
    QSpacerItem* horizontalSpacer_2;

    // What the last OK rendered; null before.
    const QPixmap& picture() const { return m_picture; }

public slots:
    void onBtnOkClicked();
    void onBtnCloseClicked();
    void onBtnBoldClicked();
    void onBtnItalicClicked();
    void onBtnUnderlineClicked();
    void onFontFamilyItemClicked(QListWidgetItem* item);
    // A size that does not read as a number above 0 changes nothing.
    void onFontSizeItemClicked(QListWidgetItem* item);
    void onTextChanged();
    // The layer's colour: the whole text takes it; nothing is stored.
    void onColorChanged(QColor color);

protected:
    void changeEvent(QEvent* event) override;

private:
    void setupUi();
    void retranslateUi();
    // The full format of the current choices, in the layer's colour as text shows it.
    QTextCharFormat currentFormat() const;
    void mergeFormat(const QTextCharFormat& format);

    QPixmap m_picture;
    LayeredWindow* m_layer;
    QFont m_defaultFont;
    QString m_fontFamily;
    double m_fontSize;
    bool m_bold;
    bool m_italic;
    bool m_underline;
};
