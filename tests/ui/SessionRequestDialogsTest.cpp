// The questions of a presenter switch and of remote control on a private display: their forms,
// and the remote-control question widening for translations too long for its buttons.
#include "tests/ui/UiTest.h"

#include "ui/mainwindow/BecomePresenterRequestDialog.h"
#include "ui/mainwindow/PresenterSwitchProgressDialog.h"
#include "ui/mainwindow/RemoteControlRequestDialog.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTranslator>

#include <map>

namespace {

// Builds each dialog on the test display and compares its child widgets with fixed pixel geometry,
// window flags and English source texts. The widening cases put a table translator in front of the
// dialog, work out the expected growth from the dialog's own font, and then check the positions
// and widths that depend on it. The translator is application-wide state, so it is installed
// before the dialog is built and removed at the end of the case.
TEST(BecomePresenterRequestDialog, hasItsFormAndBackMonitorTwiceKeepsTheHeight)
{
    REQUIRE_UI(uiDisplay());
    BecomePresenterRequestDialog dialog(false);
    EXPECT_EQ(QSize(295, 200), dialog.minimumSize());
    EXPECT_EQ(QSize(295, 200), dialog.maximumSize());
    EXPECT_EQ(Qt::Drawer, dialog.windowType());
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The application selection starts at y 200, just below the dialog's fixed height of 200, so
    // it stays out of sight until the dialog grows.
    const std::pair<QWidget*, QRect> form[] = {{dialog.m_lblQuestion, {10, 0, 280, 80}},
                                               {dialog.m_btnNo, {110, 80, 80, 24}},
                                               {dialog.m_btnYes, {10, 80, 80, 24}},
                                               {dialog.label_2, {10, 110, 280, 60}},
                                               {dialog.m_btnApplicationSelection, {10, 170, 151, 24}},
                                               {dialog.m_widgetApplicationSelection, {0, 200, 291, 440}}};
    for (const auto& [widget, geometry] : form)
        EXPECT_EQ(geometry, widget->geometry()) << widget->objectName().toStdString();
    EXPECT_TRUE(dialog.m_btnYes->isDefault());
    // With autoDefault on, No would become the default button on taking the focus, and Enter would
    // then refuse.
    EXPECT_FALSE(dialog.m_btnNo->autoDefault());
    EXPECT_EQ(dialog.m_btnNo, dialog.m_btnYes->nextInFocusChain());
    EXPECT_EQ("Before you accept by clicking \"Yes\", please close all confidential windows.",
              dialog.label_2->text().toStdString());
    dialog.show();
    // The focus the window gives Yes once it is active.
    ASSERT_TRUE(processEventsUntil([&] { return dialog.isVisible() && dialog.focusWidget() == dialog.m_btnYes; }));
    // Without an application selection to show, the height stays as it was both times.
    dialog.m_btnApplicationSelection->click();
    dialog.m_btnApplicationSelection->click();
    EXPECT_EQ(200, dialog.height());
}

TEST(PresenterSwitchProgressDialog, animatesWithoutButtons)
{
    REQUIRE_UI(uiDisplay());
    PresenterSwitchProgressDialog dialog(nullptr);
    EXPECT_EQ(QSize(275, 70), dialog.maximumSize());
    EXPECT_EQ("whiteBackground dialog", dialog.property("class").toString().toStdString());
    EXPECT_EQ("Orvane", dialog.windowTitle().toStdString());
    EXPECT_EQ("Switching Presenter...", dialog.m_lblConnectingSession->text().toStdString());
    EXPECT_EQ(QMovie::Running, dialog.movie()->state());
    EXPECT_TRUE(dialog.findChildren<QPushButton*>().empty());
    EXPECT_FALSE(dialog.isModal());
}

// Translates the dialog's texts by the table; others stay.
struct TableTranslator : QTranslator {
    std::map<std::string, QString> texts;
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // Other classes may use the same source text, such as "Cancel"; the context keeps the
        // table to this dialog.
        if (std::string(context) != "RemoteControlRequestDialog")
            return QString();
        auto found = texts.find(source);
        // A null string tells Qt that this translator has no answer, so the source text is used in
        // the end.
        return found == texts.end() ? QString() : found->second;
    }
};

struct WideningCase {
    const char* name;
    const char* yes;     // null: untranslated
    const char* cancel;  // null: untranslated
};

void PrintTo(const WideningCase& c, std::ostream* os)
{
    *os << c.name;
}

class RemoteControlRequestWidening : public testing::TestWithParam<WideningCase> {};

TEST_P(RemoteControlRequestWidening, growsTheButtonsTheCancelOffsetAndTheDialogBySo)
{
    REQUIRE_UI(uiDisplay());
    const WideningCase& c = GetParam();
    TableTranslator translator;
    if (c.yes)
        translator.texts["Yes, give remote control"] = QString::fromUtf8(c.yes);
    if (c.cancel)
        translator.texts["Cancel"] = QString::fromUtf8(c.cancel);
    // The dialog takes its texts while it is built, so the translator has to be in place first.
    QCoreApplication::installTranslator(&translator);
    RemoteControlRequestDialog dialog("Bob <b>x</b>", nullptr);
    EXPECT_EQ(Qt::ApplicationModal, dialog.windowModality());
    EXPECT_EQ("Bob <b>x</b>?", dialog.m_lblParticipant->text().toStdString());
    EXPECT_EQ(Qt::PlainText, dialog.m_lblParticipant->textFormat());
    const QFontMetrics metrics = dialog.m_buttonYes->fontMetrics();
    // A button needs its text plus 32 pixels and does not shrink below the form's width. A Yes
    // text of 200 pixels gives 200 + 32 - 171 = 61; one of 139 or less gives 0. Both buttons are
    // measured with the Yes button's font.
    const int grow = std::max(0, metrics.horizontalAdvance(dialog.m_buttonYes->text()) + 32 - 171);
    const int grow2 = std::max(0, metrics.horizontalAdvance(dialog.m_buttonCancel->text()) + 32 - 75);
    // Shown twice: the second time starts again from the form's sizes.
    for (int round = 0; round < 2; ++round) {
        dialog.show();
        ASSERT_TRUE(processEventsUntil([&] { return dialog.isVisible(); }));
        // With grow 61 and grow2 17, Yes is 232 wide, Cancel runs from 301 to 393 and the dialog
        // is 416 wide, which keeps the form's 23 pixels to the right of Cancel.
        EXPECT_EQ(171 + grow, dialog.m_buttonYes->width());
        EXPECT_EQ(QPoint(240 + grow, 70), dialog.m_buttonCancel->pos());
        EXPECT_EQ(75 + grow2, dialog.m_buttonCancel->width());
        EXPECT_EQ(271 + grow, dialog.m_labelAdditionalText->width());
        EXPECT_EQ(338 + grow + grow2, dialog.width());
        EXPECT_EQ(139, dialog.height());
        saveGrab(&dialog, std::string("remote_control_request_") + c.name);
        dialog.hide();
    }
    if (c.yes) {
        // If the font made the long text fit, the sums above would hold with no growth at all and
        // the case would prove nothing.
        EXPECT_GT(grow, 0) << "the case needs a Yes text wider than its button";
    }
    QCoreApplication::removeTranslator(&translator);
}

// The names become part of the test names, so they must be unique and hold just letters, digits
// and underscores; they also name the saved pictures.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteControlRequestWidening,
    testing::Values(WideningCase{"untranslated", nullptr, nullptr},
                    WideningCase{"longGermanYes", "Ja, Tastatur- und Maussteuerung übergeben", nullptr},
                    WideningCase{"longYesAndCancel", "Ja, Tastatur- und Maussteuerung übergeben",
                                 "Nicht jetzt, danke schön"}),
    [](const testing::TestParamInfo<WideningCase>& info) { return std::string(info.param.name); });

} // namespace
