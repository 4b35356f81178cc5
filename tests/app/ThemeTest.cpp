// The program's look: light, dark and follow-the-system styles applied to
// the whole application, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QSettings>
#include <memory>

#include "DarkStyle.h"
#include "DataFolder.h"
#include "MainWindow.h"
#include "Options.h"
#include "ShellApp.h"
#include "commandline.h"

namespace {

// Runs each test against a fresh MainWindow and puts back what the styles change for the whole
// process. SetUp keeps the colour-scheme variable and the application palette before the window
// exists. The tests set the variable and switch styles through apply(), then read the results from
// the application's palette, its style sheet and isDarkStyle. TearDown restores these, since the
// application object outlives each test.
class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        m_scheme = qgetenv("VEXA_COLOR_SCHEME");
        m_palette = QApplication::palette();
        freshProgramFiles();
        window = std::make_unique<MainWindow>(nullptr);
    }
    void TearDown() override {
        // Needs the window, so it comes before the reset; the sheet and palette are put back once
        // no window is left to change them.
        apply(0);
        window.reset();
        qApp->setStyleSheet(QString());
        QApplication::setPalette(m_palette);
        // A null array means the variable was unset, which differs from set but empty, so it is
        // removed again and not written as an empty value.
        if (m_scheme.isNull()) qunsetenv("VEXA_COLOR_SCHEME");
        else qputenv("VEXA_COLOR_SCHEME", m_scheme);
    }
    // Goes through SetOptions as a change of settings does: -1 follows the system, 0 is light, 1
    // is dark. A value already in force has no effect.
    void apply(int style) {
        window->options()->ThemeStyle = style;
        window->SetOptions();
    }

    std::unique_ptr<MainWindow> window;

private:
    QByteArray m_scheme;
    QPalette m_palette;
};

}  // namespace

TEST_F(ThemeTest, FollowingTheSystemInstallsTheDarkPaletteAndPutsTheStartPaletteBack) {
    ASSERT_NE(window->options(), nullptr);
    const QColor startWindow = QApplication::palette().color(QPalette::Window);
    apply(0);
    qputenv("VEXA_COLOR_SCHEME", "dark");
    apply(-1);
    EXPECT_TRUE(isDarkStyle);
    EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::Window), QColor("#2a2a2e"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::Base), QColor("#101010"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::BrightText), QColor("#0078d7"));
    // The accent is dark: white selection text, and the lighter button colour.
    EXPECT_TRUE(qApp->styleSheet().contains("QWidget { selection-color: white; selection-background-color: #0078d7;}"))
        << qApp->styleSheet().toStdString();
    EXPECT_TRUE(qApp->styleSheet().contains("QWidget#scrollAreaWidgetContents{ background-color: " +
                                            QColor("#3d3d3f").lighter(120).name() + "; }"));

    qputenv("VEXA_COLOR_SCHEME", "light");
    // The style is still -1 here, and the same value again would not read the changed variable;
    // going through 0 makes the next call a real switch.
    apply(0);
    apply(-1);
    EXPECT_FALSE(isDarkStyle);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), startWindow);
}

TEST_F(ThemeTest, DarkIsTheBaseAndDarkSheetsLightTheBaseAloneAndThePaletteIsKept) {
    const QString base = MainWindow::loadStyleSheet(":/baseDesktop");
    const QString dark = MainWindow::loadStyleSheet(":/darkStyleAtlasDesk");
    ASSERT_FALSE(base.isEmpty());
    ASSERT_FALSE(dark.isEmpty());
    EXPECT_FALSE(base.contains('#')) << "the base sheet holds no colours";
    EXPECT_TRUE(dark.contains("theme:BackGround"));
    EXPECT_TRUE(MainWindow::loadStyleSheet(":/lightStyleAtlasDesk").isEmpty());
    EXPECT_TRUE(MainWindow::loadStyleSheet("").isEmpty());

    qputenv("VEXA_COLOR_SCHEME", "dark");
    apply(-1);
    // Taken while the dark palette is installed, so the check after the light style shows that the
    // palette stays dark although isDarkStyle is false.
    const QPalette followed = QApplication::palette();
    apply(1);
    // The order counts: of equally specific rules in a Qt style sheet the later one wins, so dark
    // overrides base.
    EXPECT_EQ(qApp->styleSheet(), base + dark);
    EXPECT_TRUE(isDarkStyle);
    apply(0);
    EXPECT_EQ(qApp->styleSheet(), base);
    EXPECT_FALSE(isDarkStyle);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), followed.color(QPalette::Window))
        << "explicit styles leave the palette alone";

    // The same value again changes nothing.
    qApp->setStyleSheet("QWidget {}");
    // Style 0 is already in force; applying it anew would replace the marker sheet with base.
    apply(0);
    EXPECT_EQ(qApp->styleSheet(), "QWidget {}");
}

TEST_F(ThemeTest, FollowingADarkSystemKeepsButtonTextReadableOnItsButtons) {
    qputenv("VEXA_COLOR_SCHEME", "dark");
    apply(-1);
    ASSERT_TRUE(isDarkStyle);
    // The difference is signed, on a lightness scale of 0 to 255: text at 200 on a button at 90
    // gives 110 and passes, while the reverse gives -110 and fails.
    const QPalette p = QApplication::palette();
    // Buttons, combo boxes, tabs and the menu bar draw their text in the
    // button-text colour on the button colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_GE(p.color(group, QPalette::ButtonText).lightness() - p.color(group, QPalette::Button).lightness(), 100)
            << "colour group " << group;
}

TEST_F(ThemeTest, EveryDisplayThemeLeavesTheConsoleItsImages) {
    // Out of order on purpose: a theme number of no set comes after one
    // whose set is not built in.
    for (int theme : {0, 7, 2, 3, -1, 1}) {
        // The same window takes all the themes in turn, so each is set over what the one before it
        // left.
        window->options()->DisplayTheme = theme;
        window->SetOptions();
        // The prefix is resolved through Qt's search paths, so this checks that the current
        // folders still supply each image.
        for (const char* image : {"theme:BackGround", "theme:SliderKnob", "theme:Settings", "theme:ButtonOff"})
            EXPECT_TRUE(QFile::exists(QString::fromLatin1(image))) << image << " with theme " << theme;
    }
}
