// The presenter's text tool bar: its form, its lists, and what it reports to the text box.
#include "ObjectTools.h"

#include "ui/mainwindow/QCustomComboBox.h"
#include "whiteboard/GText.h"
#include "whiteboard/TextToolBar.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QHoverEvent>
#include <QPointer>
#include <QFontDatabase>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>

#include <cmath>
#include <memory>

namespace {

// Gives null when the text is not listed. The list keeps ownership of the item.
QListWidgetItem* row(QCustomComboBox* box, const QString& text)
{
    int n = box->findText(text);
    return n < 0 ? nullptr : box->listWidget()->item(n);
}

// A family the font database knows that is not the default one, or "" on a machine with one.
QString otherFamily()
{
    // Takes the first family that differs. Callers skip their family checks when the result is
    // empty, so the tests also run on a machine with a single font.
    for (const QString& family : QFontDatabase::families())
        if (family != defaultFontFamily())
            return family;
    return QString();
}

TEST(TextToolBar, isASmallFontsToolWindowLaidOutAsItsForm)
{
    // The parent has to be declared before the bar. Locals die in reverse order, so the bar leaves
    // its parent first; the other way round the parent would delete an object on the stack.
    QWidget parent;
    // The three flags are bold, italic and underline. Only italic is on, so a mix-up of their
    // order shows in the checked column below.
    TextToolBar bar(defaultFontFamily(), 14.0, false, true, false, &parent);
    EXPECT_EQ(QSize(330, 37), bar.size());
    EXPECT_EQ("Main", bar.objectName());
    EXPECT_EQ("Fonts", bar.windowTitle());
    EXPECT_EQ(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint, bar.windowFlags());
    // Qt keeps the opacity in steps of 1/255, so 0.99 comes back as 252/255, about 0.988. Rounding
    // to two decimals makes the comparison hold.
    EXPECT_DOUBLE_EQ(0.99, std::round(bar.windowOpacity() * 100) / 100);
    EXPECT_EQ("Frame WhiteboardPlugin", bar.property("class").toString());
    EXPECT_EQ(&parent, bar.parentWidget());

    EXPECT_EQ(QRect(6, 6, 181, 22), bar.m_cmbFontFamily->geometry());
    EXPECT_EQ(QRect(191, 6, 51, 22), bar.m_cmbFontSize->geometry());
    EXPECT_FALSE(bar.m_cmbFontFamily->isEditable());
    EXPECT_FALSE(bar.m_cmbFontSize->isEditable());
    // One row per button. They sit 25 pixels apart and are 22 wide, which leaves a gap of 3.
    const struct {
        QPushButton* button;
        const char* name;
        int x;
        const char* shortcut;
        const char* tip;
        bool checked;
    } buttons[] = {
        {bar.m_btnBold, "m_btnBold", 250, "Ctrl+B", "&Bold", false},
        {bar.m_btnItalic, "m_btnItalic", 275, "Ctrl+I", "&Italic", true},
        {bar.m_btnUnderline, "m_btnUnderline", 300, "Ctrl+U", "&Underline", false},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.name, b.button->objectName());
        EXPECT_EQ(QRect(b.x, 6, 22, 22), b.button->geometry());
        EXPECT_TRUE(b.button->isFlat());
        EXPECT_TRUE(b.button->isCheckable());
        EXPECT_EQ(b.checked, b.button->isChecked());
        // The buttons have no text, so the shortcut cannot come from a mnemonic in a label and
        // must be set on its own. The tip keeps its ampersand as a plain character.
        EXPECT_EQ(QKeySequence(b.shortcut), b.button->shortcut());
        EXPECT_EQ(b.tip, b.button->toolTip());
        EXPECT_TRUE(b.button->text().isEmpty());
        EXPECT_EQ(QSize(16, 16), b.button->iconSize());
        EXPECT_FALSE(b.button->icon().isNull()) << "the picture is missing from the resources";
    }

    // A language change sets the tips again.
    bar.m_btnBold->setToolTip("stale");
    // A wrong tip is planted first, so the right one can only come from handling this event.
    // sendEvent delivers at once, which is why the event may live on the stack and the tip can be
    // checked on the next line.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&bar, &change);
    EXPECT_EQ("&Bold", bar.m_btnBold->toolTip());
}

TEST(TextToolBar, listsEveryFamilyInItsOwnFontAndTheStandardSizes)
{
    QWidget parent;
    TextToolBar bar(defaultFontFamily(), 14.0, false, false, false, &parent);
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    // An assertion and not an expectation, because the loop would otherwise ask for items that do
    // not exist.
    ASSERT_EQ(families.size(), bar.m_cmbFontFamily->count());
    for (int i = 0; i < families.size(); ++i) {
        QListWidgetItem* item = bar.m_cmbFontFamily->listWidget()->item(i);
        EXPECT_EQ(families[i], item->text());
        EXPECT_EQ(families[i], item->font().family());
        // The entries are shown at 10 points whatever size the bar was opened with, here 14.
        EXPECT_EQ(10, item->font().pointSize());
    }
    const QList<int> sizes = QFontDatabase::standardSizes();
    // The same guard for the sizes: the list must have the same length and order as Qt's standard
    // sizes.
    ASSERT_EQ(sizes.size(), bar.m_cmbFontSize->count());
    for (int i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(QString::number(sizes[i]), bar.m_cmbFontSize->listWidget()->item(i)->text());
    EXPECT_EQ(defaultFontFamily(), bar.m_cmbFontFamily->text());
}

// A null family stands for the default one. It is looked up inside the test body, when the
// application object already exists, and not while the table is being built.
struct SelectionCase {
    const char* name;
    QString family;
    double size;
    QString sizeText;
    bool familyListed, sizeListed;
};

class TextToolBarSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(TextToolBarSelection, selectsTheEntriesOfTheGivenFormat)
{
    const SelectionCase& c = GetParam();
    // Checks the text form of the size by itself first, as the size list is searched by that text.
    EXPECT_EQ(c.sizeText, fontSizeText(c.size));
    QWidget parent;
    TextToolBar bar(c.family.isNull() ? defaultFontFamily() : c.family, c.size, false, false, false, &parent);
    const QString family = c.family.isNull() ? defaultFontFamily() : c.family;
    if (c.familyListed) {
        EXPECT_EQ(bar.m_cmbFontFamily->findText(family), bar.m_cmbFontFamily->currentIndex());
        EXPECT_EQ(family, bar.m_cmbFontFamily->text());
    } else {
        // A family that is not installed leaves the box without a selection, and no similar entry
        // is chosen in its place.
        EXPECT_EQ(-1, bar.m_cmbFontFamily->currentIndex());
        EXPECT_TRUE(bar.m_cmbFontFamily->text().isEmpty());
    }
    if (c.sizeListed) {
        EXPECT_EQ(c.sizeText, bar.m_cmbFontSize->text());
        EXPECT_EQ(bar.m_cmbFontSize->findText(c.sizeText), bar.m_cmbFontSize->currentIndex());
    } else {
        // A size such as 10.5 has a text but no entry, so nothing is selected and the box reads
        // empty.
        EXPECT_EQ(-1, bar.m_cmbFontSize->currentIndex());
        EXPECT_TRUE(bar.m_cmbFontSize->text().isEmpty());
    }
    // Entries preselected by the constructor do not count as a choice; these stay empty until an
    // item is clicked.
    EXPECT_TRUE(bar.chosenFamily().isEmpty());
    EXPECT_TRUE(bar.chosenSize().isEmpty());
}

// The rows cover a listed and an unlisted value for both lists. Size 0 gives the text "0", which
// is no standard size, so only the family is selected.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToolBarSelection,
    ::testing::Values(SelectionCase{"default at 14", QString(), 14.0, "14", true, true},
                      SelectionCase{"half points are not listed", QString(), 10.5, "10.5", true, false},
                      SelectionCase{"72", QString(), 72.0, "72", true, true},
                      SelectionCase{"unknown family", "No Such Family 9", 12.0, "12", false, true},
                      SelectionCase{"size 0", QString(), 0, "0", true, false}),
    CaseName());

TEST(TextToolBar, reportsEveryChoiceThroughItsSignals)
{
    QWidget parent;
    TextToolBar bar(defaultFontFamily(), 14.0, false, false, false, &parent);
    // The spies have to be connected before the first click, since a spy records only what is
    // emitted after it was made.
    QSignalSpy bold(&bar, &TextToolBar::bold), italic(&bar, &TextToolBar::italic),
        underline(&bar, &TextToolBar::underline), family(&bar, &TextToolBar::fontFamilyChanged),
        size(&bar, &TextToolBar::fontSizeChanged);
    bar.m_btnBold->click();
    bar.m_btnItalic->click();
    bar.m_btnUnderline->click();
    // The second click on bold switches it off again, so the two recorded values must be true and
    // then false.
    bar.m_btnBold->click();
    ASSERT_EQ(2, bold.count());
    EXPECT_TRUE(bold[0][0].toBool());
    EXPECT_FALSE(bold[1][0].toBool());
    ASSERT_EQ(1, italic.count());
    EXPECT_TRUE(italic[0][0].toBool());
    ASSERT_EQ(1, underline.count());

    const QString other = otherFamily();
    if (!other.isEmpty()) {
        // The click handler is called directly with the item, so the test does not need to open
        // the popup.
        bar.m_cmbFontFamily->onItemClicked(row(bar.m_cmbFontFamily, other));
        ASSERT_EQ(1, family.count());
        EXPECT_EQ(other, family[0][0].toString());
        EXPECT_EQ(other, bar.chosenFamily());
    }
    bar.m_cmbFontSize->onItemClicked(row(bar.m_cmbFontSize, "22"));
    // The text goes on as listed, even one no size reads from: the box decides.
    QListWidgetItem odd("big");
    // This item belongs to no list, so the slot can use nothing but its text.
    bar.onFontSizeItemClicked(&odd);
    ASSERT_EQ(2, size.count());
    EXPECT_EQ("22", size[0][0].toString());
    EXPECT_EQ("big", size[1][0].toString());
    EXPECT_EQ("big", bar.chosenSize());
    // A null item must be ignored: the count stays at 2 and no signal goes out.
    bar.onFontSizeItemClicked(nullptr);
    EXPECT_EQ(2, size.count());
}

// The smallest layer a text box can work with: a real widget as parent and one stored format. The
// stored format lives in the layer and not in the box, which is how one box's choices reach the
// next.
class FakeLayer : public TextLayer {
public:
    FakeLayer()
    {
        widget.resize(800, 600);
        widget.show();
    }
    QWidget* layerWidget() override { return &widget; }
    TextFormat textFormat() const override { return stored; }
    void setTextFormat(const TextFormat& format) override { stored = format; }
    QColor drawingColor() const override { return Qt::darkGreen; }

    QWidget widget;
    TextFormat stored;
};

// Leaving the box's editor brings the bar back; the editor still gets the event.
class EventCounter : public QObject {
public:
    // The comparison adds 0 or 1. Returning false lets the event go on to its target, so the
    // filter counts without changing the behaviour under test.
    bool eventFilter(QObject*, QEvent* e) override
    {
        hoverLeaves += e->type() == QEvent::HoverLeave;
        return false;
    }
    int hoverLeaves = 0;
};

TEST(TextToolBar, belongsToItsBoxAndFormatsTheWholeText)
{
    // Declared first so that it outlives both boxes below, which keep using its widget and its
    // stored format.
    FakeLayer layer;
    auto text = std::make_unique<GText>(&layer);
    // A QPointer turns null when its object is deleted, which lets the end of the test see whether
    // the bar went with its box.
    QPointer<TextToolBar> bar = text->toolBar;
    ASSERT_TRUE(bar);
    EXPECT_EQ(&layer.widget, bar->parentWidget());
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(defaultFontFamily(), bar->m_cmbFontFamily->text());
    // Nothing has been stored in the layer yet, so 14 comes from the default format.
    EXPECT_EQ("14", bar->m_cmbFontSize->text());

    // Start and end coincide, so the box has no extent of its own before fitNewBox is called. The
    // editor has to be placed and focused before keys are sent to it.
    text->setStartPoint({40, 40});
    text->setEndPoint({40, 40});
    text->fitNewBox();
    text->idle = false;
    text->placeEditor();
    text->focusEditor();
    QTest::keyClicks(text->editor, "Some words");
    // Selects only the first two characters. The buttons and lists must still format the whole
    // text, which the loop below checks character by character.
    QTextCursor part = text->editor->textCursor();
    part.setPosition(0);
    part.setPosition(2, QTextCursor::KeepAnchor);
    text->editor->setTextCursor(part);
    bar->m_btnBold->click();
    bar->m_btnUnderline->click();
    bar->m_cmbFontSize->onItemClicked(row(bar->m_cmbFontSize, "22"));
    const QString other = otherFamily();
    if (!other.isEmpty())
        bar->m_cmbFontFamily->onItemClicked(row(bar->m_cmbFontFamily, other));
    QTextCursor each(text->editor->document());
    // charFormat describes the character before the cursor, so the positions run from 1 to the
    // length, here 1 to 10 for "Some words".
    for (int i = 1; i <= text->editor->toPlainText().size(); ++i) {
        each.setPosition(i);
        const QTextCharFormat f = each.charFormat();
        EXPECT_EQ(QFont::Bold, f.fontWeight()) << i;
        EXPECT_TRUE(f.fontUnderline()) << i;
        EXPECT_EQ(22.0, f.fontPointSize()) << i;
        if (!other.isEmpty()) {
            EXPECT_EQ(QStringList{other}, f.fontFamilies().toStringList()) << i;
        }
    }
    // The choices must reach the layer as well as the document, otherwise the next box would open
    // with the old format.
    EXPECT_TRUE(layer.stored.bold);
    EXPECT_TRUE(layer.stored.underline);
    EXPECT_EQ(22.0, layer.stored.size);

    EventCounter counter;
    text->editor->installEventFilter(&counter);
    // Hidden first, so that a visible bar afterwards can only come from the leave event.
    bar->hide();
    // The pointer moves from 5,5 inside the editor to -1,-1 outside it. The event is made by hand,
    // so the test does not depend on where the real cursor is.
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(5, 5));
    QCoreApplication::sendEvent(text->editor, &leave);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(1, counter.hoverLeaves);

    // The next box's bar starts with what was chosen in this one.
    text.reset();
    // The bar's parent is the layer's widget, which is still alive, so the box itself has to
    // delete the bar. It must do so at once, as no event loop runs in between.
    EXPECT_TRUE(bar.isNull()) << "the bar outlived its box";
    // Built on the same layer, so its bar takes its start values from the format stored there.
    GText next(&layer);
    EXPECT_EQ("22", next.toolBar->m_cmbFontSize->text());
    EXPECT_TRUE(next.toolBar->m_btnBold->isChecked());
    EXPECT_TRUE(next.toolBar->m_btnUnderline->isChecked());
    // Italic was never pressed, so it must stay off while the two pressed buttons come up checked.
    EXPECT_FALSE(next.toolBar->m_btnItalic->isChecked());
    if (!other.isEmpty()) {
        EXPECT_EQ(other, next.toolBar->m_cmbFontFamily->text());
    }
}

} // namespace
