// Message boxes under each of the program's styles: every button is as wide
// as its text needs and the box leaves room for its title beside the title
// bar's buttons, however short its text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>
#include <memory>

#include "CenterBox.h"
#include "MainWindow.h"
#include "Options.h"
#include "ShellApp.h"

namespace {

TEST(MessageBoxText, ButtonsAndTitleFitUnderEveryStyle) {
    shellApp();
    freshProgramFiles();
    auto window = std::make_unique<MainWindow>(nullptr);
    struct Case {
        const char* name;
        int themeStyle;
    };
    const Case cases[] = {{"light", 0}, {"dark", 1}, {"system", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->options()->ThemeStyle = c.themeStyle;
        window->SetOptions();
        // A short text leaves the width to the buttons and the title.
        QMessageBox box(QMessageBox::Question, "Closing Editor and its long title", "?",
                        QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll);
        CenterBox(&box);
        QStringList cut;
        int width = 0;
        QTimer::singleShot(0, &box, [&] {
            for (QAbstractButton* b : box.buttons())
                if (b->width() < b->sizeHint().width()) cut << b->text();
            width = box.width();
            box.done(0);
        });
        box.exec();
        EXPECT_TRUE(cut.isEmpty()) << cut.join(", ").toStdString();
        QFont bold = box.font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        EXPECT_GE(width, metrics.horizontalAdvance(box.windowTitle()) + 5 * metrics.height());
    }
}

}  // namespace
