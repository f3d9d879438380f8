// The combo box with its list window, on a private display: rows and the list's height, the list
// opened by a real click or F4, rows chosen by real clicks, arrows and the wheel, and a list that
// closes on Escape or when the focus leaves it.
#include "tests/ui/InputRig.h"

#include "ui/mainwindow/QCustomComboBox.h"

#include <QListWidget>

namespace {

struct ComboRig : InputRig {
    QCustomComboBox* box = new QCustomComboBox(window.get());

    explicit ComboRig(int rows)
    {
        box->setGeometry(10, 10, 180, 24);
        for (int i = 0; i < rows; ++i)
            box->addItem(QString("row %1").arg(i), i * 10);
    }
    QListWidget* list() const { return box->listWidget(); }
    bool shown() { return processEventsUntil([&] { return list()->isVisible(); }); }
    bool hidden() { return processEventsUntil([&] { return !list()->isVisible(); }); }
    // What the box announces, into whichever of these are given.
    void record(int* clicked, std::vector<QListWidgetItem*>* chosen, std::vector<int>* activated)
    {
        if (clicked)
            QObject::connect(box, &QCustomComboBox::Clicked, [clicked] { ++*clicked; });
        QObject::connect(box, &QCustomComboBox::itemClicked, [chosen](QListWidgetItem* i) { chosen->push_back(i); });
        QObject::connect(box, &QComboBox::activated, [activated](int i) { activated->push_back(i); });
    }
    void clickRow(int row) { clickAt(list()->viewport(), list()->visualItemRect(list()->item(row)).center()); }
};

// The list grows by each row's height, at least 17 and 3 more for the first, up to eight rows.
TEST(QCustomComboBox, listHeightFollowsTheFirstEightRows)
{
    REQUIRE_UI(uiDisplay());
    ComboRig rig(0);
    EXPECT_EQ(1, rig.box->listHeight());
    std::vector<int> expected{1};
    for (int i = 0; i < 10; ++i) {
        rig.box->addItem(QString("row %1").arg(i));
        const int row = std::max(17, rig.list()->sizeHintForRow(i));
        expected.push_back(i >= 8 ? expected.back() : expected.back() + row + (i == 0 ? 3 : 0));
        EXPECT_EQ(expected.back(), rig.box->listHeight()) << "after row " << i;
        EXPECT_EQ(rig.box->listHeight(), rig.list()->height());
    }
    // The rows are drawn as high as they are counted: eight fill the list, the ninth is below.
    EXPECT_GE(rig.list()->visualItemRect(rig.list()->item(0)).height(), 17);
    EXPECT_LE(rig.list()->visualItemRect(rig.list()->item(7)).bottom(), rig.list()->viewport()->height());
    EXPECT_GT(rig.list()->visualItemRect(rig.list()->item(8)).bottom(), rig.list()->viewport()->height());
    rig.box->setCurrentIndex(9);
    for (int rows = 9; rows >= 1; --rows) {
        rig.box->removeItem(rows);
        EXPECT_EQ(expected[rows], rig.box->listHeight()) << "with " << rows << " rows";
    }
    EXPECT_EQ("row 9", rig.box->text().toStdString());
    rig.box->removeItem(5);  // no such row
    rig.box->removeItem(0);
    EXPECT_EQ(1, rig.box->listHeight());
    EXPECT_EQ(2, rig.list()->height());
    EXPECT_EQ("", rig.box->text().toStdString());
    EXPECT_EQ(9, rig.box->currentIndex());
    rig.box->clear();
    EXPECT_EQ(9, rig.box->currentIndex());
}

TEST(QCustomComboBox, rowsCarryTextDataAndEnabledState)
{
    REQUIRE_UI(uiDisplay());
    ComboRig rig(3);
    EXPECT_EQ(20, rig.box->itemData(2).toInt());
    EXPECT_FALSE(rig.box->itemData(3).isValid());
    EXPECT_EQ(1, rig.box->findText("row 1"));
    EXPECT_EQ(-1, rig.box->findText("row 7"));
    EXPECT_EQ(2, rig.box->findData(20));
    EXPECT_EQ(-1, rig.box->findData(25));
    rig.box->setCurrentIndex(1);
    EXPECT_EQ("row 1", rig.box->text().toStdString());
    rig.box->setItemText(1, "renamed");
    EXPECT_EQ("renamed", rig.box->text().toStdString());
    rig.box->setItemText(2, "other");
    EXPECT_EQ("renamed", rig.box->text().toStdString());
    rig.box->setCurrentIndex(7);
    EXPECT_EQ(7, rig.box->currentIndex());
    EXPECT_EQ("renamed", rig.box->text().toStdString());
    rig.box->setItemEnabled(rig.list()->item(0), false);
    EXPECT_FALSE(rig.list()->item(0)->flags() & Qt::ItemIsEnabled);
    rig.box->setItemEnabled(rig.list()->item(0), true);
    EXPECT_TRUE(rig.list()->item(0)->flags() & Qt::ItemIsEnabled);
    // The base's own model stays empty.
    EXPECT_EQ(0, rig.box->model()->rowCount());
}

// A real click opens the list under the box; a click on an enabled row chooses it.
TEST(QCustomComboBox, aClickOpensTheListUnderTheBoxAndAClickOnARowChoosesIt)
{
    REQUIRE_UI(uiDisplay());
    ComboRig rig(10);
    rig.box->setCurrentIndex(0);
    ASSERT_TRUE(rig.showFocused(rig.box, QSize(200, 60)));
    int clicked = 0;
    std::vector<QListWidgetItem*> chosen;
    std::vector<int> activated;
    rig.record(&clicked, &chosen, &activated);
    rig.clickAt(rig.box, QPoint(20, 12));
    ASSERT_TRUE(rig.shown());
    EXPECT_EQ(1, clicked);
    EXPECT_EQ(rig.box->mapToGlobal(QPoint(0, rig.box->height() - 1)), rig.list()->geometry().topLeft());
    EXPECT_EQ(rig.box->width(), rig.list()->width());
    EXPECT_EQ(rig.box->listHeight(), rig.list()->height());
    ASSERT_TRUE(processEventsUntil([&] { return rig.x.findWindow("input rig") && rig.list()->hasFocus(); }));
    InputRig::settle();
    EXPECT_NE("", saveScreenGrab("combo-open-list"));
    rig.clickRow(3);
    ASSERT_TRUE(rig.hidden());
    EXPECT_EQ(3, rig.box->currentIndex());
    EXPECT_EQ("row 3", rig.box->text().toStdString());
    ASSERT_EQ(1, int(chosen.size()));
    EXPECT_EQ(rig.list()->item(3), chosen[0]);
    ASSERT_EQ(1, int(activated.size()));
    EXPECT_EQ(3, activated[0]);
    EXPECT_TRUE(processEventsUntil([&] { return rig.box->hasFocus(); }));
}

// A disabled row cannot be chosen: the list stays, and nothing changes or is announced.
TEST(QCustomComboBox, aClickOnADisabledRowLeavesTheChoiceAlone)
{
    REQUIRE_UI(uiDisplay());
    ComboRig rig(4);
    rig.box->setCurrentIndex(1);
    rig.box->setItemEnabled(rig.list()->item(2), false);
    ASSERT_TRUE(rig.showFocused(rig.box, QSize(200, 60)));
    std::vector<QListWidgetItem*> chosen;
    std::vector<int> activated;
    rig.record(nullptr, &chosen, &activated);
    rig.clickAt(rig.box, QPoint(20, 12));
    ASSERT_TRUE(rig.shown());
    InputRig::settle();
    rig.clickRow(2);
    InputRig::settle();
    rig.box->onItemClicked(rig.list()->item(2));
    EXPECT_TRUE(rig.list()->isVisible());
    EXPECT_EQ(1, rig.box->currentIndex());
    EXPECT_EQ("row 1", rig.box->text().toStdString());
    EXPECT_EQ(0, int(chosen.size()));
    EXPECT_EQ(0, int(activated.size()));
    rig.clickRow(0);
    ASSERT_TRUE(rig.hidden());
    EXPECT_EQ(0, rig.box->currentIndex());
}

// Arrows and the wheel step the shown text, not the chosen row, and stop at either end.
TEST(QCustomComboBox, arrowsAndTheWheelStepTheShownTextOnly)
{
    REQUIRE_UI(uiDisplay());
    struct Step {
        const char* key;  // or a wheel button
        int button;
        const char* shown;
    } steps[] = {{"Down", 0, "row 2"}, {"Down", 0, "row 3"}, {"Down", 0, "row 3"}, {"Up", 0, "row 2"},
                 {nullptr, 4, "row 1"}, {nullptr, 4, "row 0"}, {nullptr, 4, "row 0"}, {nullptr, 5, "row 1"},
                 {"Up", 0, "row 0"}, {"Up", 0, "row 0"}, {"a", 0, "row 0"}};
    ComboRig rig(4);
    rig.box->setCurrentIndex(1);
    ASSERT_TRUE(rig.showFocused(rig.box, QSize(200, 60)));
    const QPoint over = rig.box->mapToGlobal(QPoint(20, 12));
    rig.x.moveTo(over.x(), over.y());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key ? step.key : step.button == 4 ? "wheel away" : "wheel towards");
        if (step.key)
            rig.x.key(step.key);
        else
            rig.x.click(step.button);
        EXPECT_TRUE(processEventsUntil([&] { return rig.box->text() == step.shown; }))
            << rig.box->text().toStdString();
        InputRig::settle();
        EXPECT_EQ(step.shown, rig.box->text().toStdString());
        EXPECT_EQ(1, rig.box->currentIndex());
        EXPECT_FALSE(rig.list()->isVisible());
    }
    EXPECT_EQ(0, rig.list()->currentRow());
}

// F4 opens and Escape closes; the list also closes when the focus goes elsewhere.
TEST(QCustomComboBox, f4OpensEscapeAndLostFocusClose)
{
    REQUIRE_UI(uiDisplay());
    ComboRig rig(3);
    ASSERT_TRUE(rig.showFocused(rig.box, QSize(200, 60)));
    rig.x.key("F4");
    ASSERT_TRUE(rig.shown());
    ASSERT_TRUE(processEventsUntil([&] { return rig.list()->hasFocus(); }));
    rig.x.key("Escape");
    ASSERT_TRUE(rig.hidden());
    EXPECT_TRUE(processEventsUntil([&] { return rig.box->hasFocus(); }));

    rig.x.key("F4");
    ASSERT_TRUE(rig.shown());
    ASSERT_TRUE(processEventsUntil([&] { return rig.list()->hasFocus(); }));
    QWidget other;
    other.setWindowTitle("other");
    other.setGeometry(600, 600, 100, 100);
    other.show();
    ASSERT_NE(0u, rig.x.findWindow("other"));
    other.activateWindow();
    ASSERT_TRUE(rig.hidden());
    EXPECT_EQ(0, rig.box->currentIndex());
}

TEST(QCustomComboBox, hidingTheBoxHidesItsList)
{
    REQUIRE_UI(uiDisplay());
    ComboRig rig(2);
    ASSERT_TRUE(rig.showFocused(rig.box, QSize(200, 60)));
    rig.x.key("F4");
    ASSERT_TRUE(rig.shown());
    rig.box->hide();
    EXPECT_TRUE(rig.hidden());
}

} // namespace
