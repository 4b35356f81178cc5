// Settings confirmed in the dialog reach the console at once: the
// accessibility switch "Differentiate without Color" gives the buttons their
// distinct off images after the first OK, not only after a second one.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QToolButton>
#include <memory>

#include "MainWindow.h"
#include "Options.h"
#include "OptionsForm.h"
#include "ShellApp.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"

namespace {

QImage imageOf(const QIcon& icon) { return icon.pixmap(QSize(32, 32)).toImage(); }

TEST(OptionsToConsole, DifferentiateWithoutColourShowsAfterOneOk) {
    shellApp();
    freshProgramFiles();
    auto window = startedWindow();
    ASSERT_NE(window, nullptr);
    auto* console = window->findChild<ZuzeWindow*>();
    ASSERT_NE(console, nullptr);
    QToolButton* mic = console->form()->MicButton;
    ASSERT_FALSE(mic->isChecked());
    const QImage on = imageOf(QIcon(":/MicButtonOn"));
    const QImage off = imageOf(QIcon(":/MicButtonOff"));
    ASSERT_NE(on, off);
    EXPECT_EQ(imageOf(mic->icon()), on) << "without the switch the button shows its on image";

    window->ShowOptions();
    window->options()->form()->checkDiffColor->setChecked(true);
    window->options()->form()->OK->click();
    EXPECT_EQ(imageOf(mic->icon()), off) << "the off image after the first OK";

    window->ShowOptions();
    window->options()->form()->checkDiffColor->setChecked(false);
    window->options()->form()->OK->click();
    EXPECT_EQ(imageOf(mic->icon()), on);
}

}  // namespace
