// A language change reaches the input widgets' menus and the password dialog: every text is
// looked up again under its own context, and the English comes back when the translation goes.
#include "tests/ui/UiTest.h"

#include "ui/mainwindow/QCustomTextEdit.h"
#include "ui/mainwindow/SessionIdLineEdit.h"
#include "ui/mainwindow/SessionPasswordRequestDialog.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTranslator>

namespace {

// Translates every text into "context|text", so a test sees which context each one used.
class MarkingTranslator : public QTranslator {
public:
    // Ignores the disambiguation and plural arguments and finds a translation for every text, so
    // Copy looked up under SessionIdLineEdit becomes "SessionIdLineEdit|Copy".
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        return QString::fromLatin1(context) + "|" + QString::fromUtf8(source);
    }
    // A QTranslator with no loaded file reports itself empty, and installTranslator then returns
    // false and announces no language change.
    bool isEmpty() const override { return false; }
};

// Collects the entries of the menus directly under owner, in order and without separators. The tab
// and shortcut stay in each text, so their translation is compared too.
std::vector<std::string> menuTexts(QWidget& owner)
{
    std::vector<std::string> texts;
    for (QMenu* menu : owner.findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                texts.push_back(a->text().toStdString());
    return texts;
}

TEST(InputLanguage, menusAndThePasswordDialogFollowTheLanguage)
{
    REQUIRE_UI(uiDisplay());
    SessionIdLineEdit sessionId;
    QCustomTextEdit text;
    SessionPasswordRequestDialog dialog("123-456-789", nullptr);
    // Taken before the translator is installed, as the reference for the comparison after its
    // removal.
    const std::vector<std::string> englishId = menuTexts(sessionId), englishText = menuTexts(text);
    const std::string englishTitle = dialog.windowTitle().toStdString();
    MarkingTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    // Qt posts the language change to top-level widgets, so the new title appears only once events
    // have run.
    ASSERT_TRUE(processEventsUntil([&] { return dialog.windowTitle() == "QObject|Orvane"; }));
    // The wait above watches the dialog alone; this gives the two edit widgets' events a turn as
    // well.
    QCoreApplication::processEvents();
    // Label and shortcut are looked up separately and joined by a tab, hence two QObject marks in
    // one entry. The last two entries use the widget's own context.
    EXPECT_EQ((std::vector<std::string>{"QObject|Cut\tQObject|Ctrl+X", "QObject|Copy\tQObject|Ctrl+C",
                                        "QObject|Paste\tQObject|Ctrl+V", "SessionIdLineEdit|Copy",
                                        "SessionIdLineEdit|Paste"}),
              menuTexts(sessionId));
    EXPECT_EQ((std::vector<std::string>{"QObject|Cut\tQObject|Ctrl+X", "QObject|Copy\tQObject|Ctrl+C",
                                        "QObject|Paste\tQObject|Ctrl+V", "QObject|Select All\tQObject|Ctrl+A"}),
              menuTexts(text));
    EXPECT_EQ("SessionPasswordRequestDialog|This session is password protected.", dialog.label->text().toStdString());
    EXPECT_EQ("SessionPasswordRequestDialog|Password", dialog.label_4->text().toStdString());
    EXPECT_EQ("SessionPasswordRequestDialog|Join Session", dialog.m_btnJoinSession->text().toStdString());
    // The session ID is data, not a translatable text, so it must stay unmarked.
    EXPECT_EQ("123-456-789", dialog.m_txtSessionID->text().toStdString());

    QCoreApplication::removeTranslator(&translator);
    ASSERT_TRUE(processEventsUntil([&] { return dialog.windowTitle() == "Orvane"; }));
    QCoreApplication::processEvents();
    // Equal lists show that no mark is left over and that no entry was added or lost in the two
    // changes.
    EXPECT_EQ(englishId, menuTexts(sessionId));
    EXPECT_EQ(englishText, menuTexts(text));
    EXPECT_EQ(englishTitle, dialog.windowTitle().toStdString());
    EXPECT_EQ("Join Session", dialog.m_btnJoinSession->text().toStdString());
}

} // namespace
