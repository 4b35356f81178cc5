// Restoring a dialog's saved place: the rectangle is fitted to its screen,
// set on the window and handed back adjusted, so that what is saved next is
// what was shown.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

#include "TestApplication.h"
#include "WindowPosition.h"

TEST(WindowPosition, TheAdjustedRectangleIsSetAndHandedBack) {
    vexatest::testApplication();
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_GT(screen.width(), 100);
    ASSERT_GT(screen.height(), 100);
    const QPoint inside = screen.topLeft() + QPoint(20, 20);
    QRect centred(0, 0, 200, 100);
    centred.moveCenter(screen.center());
    QRect halfWidth(0, 0, screen.width() / 2, 100);
    halfWidth.moveCenter(screen.center());
    struct Case {
        const char* name;
        QRect saved;
        QRect shown;
    };
    const Case cases[] = {
        {"inside, too small", QRect(inside, QSize(5, 5)), QRect(inside, QSize(10, 10))},
        {"inside", QRect(inside, QSize(200, 100)), QRect(inside, QSize(200, 100))},
        {"half off the right edge", QRect(screen.right() - 100, screen.top() + 20, 200, 100), centred},
        {"wider than the screen", QRect(inside, QSize(screen.width() + 500, 100)), halfWidth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog dialog;
        QRect stored = c.saved;
        AdjustWindowPosition(&dialog, &stored);
        EXPECT_EQ(dialog.geometry(), c.shown);
        EXPECT_EQ(stored, c.shown) << "handed back";
    }

    // On no screen: nothing changes.
    QDialog dialog;
    const QRect before = dialog.geometry();
    QRect nowhere(screen.right() + 5000, screen.bottom() + 5000, 200, 100);
    const QRect saved = nowhere;
    AdjustWindowPosition(&dialog, &nowhere);
    EXPECT_EQ(nowhere, saved);
    EXPECT_EQ(dialog.geometry(), before);
}
