// Icons on buttons and style-sheet edits.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>

#include "PhoneBook.h"
#include "PushButtonIcon.h"
#include "ShellApp.h"
#include "StationButtonIcon.h"

namespace {

QString writeIcon(const QTemporaryDir& dir, const QString& name, QColor color) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    PhoneBook::addIcon(path);
    return name;
}

TEST(ButtonIcon, StationIconTwiceKeepsTheFirstStoredSheetAndClearingRestoresIt) {
    shellApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString red = writeIcon(dir, "red-station.png", Qt::red);
    const QString blue = writeIcon(dir, "blue-station.png", Qt::blue);

    for (const QString original : {QString("QPushButton { color: white; }"), QString()}) {
        SCOPED_TRACE(original.toStdString());
        QPushButton button("Studio");
        button.resize(64, 48);
        button.setStyleSheet(original);

        SetPushButtonIcon(&button, red);
        EXPECT_FALSE(button.icon().isNull());
        EXPECT_TRUE(button.text().isEmpty());
        EXPECT_EQ(button.iconSize(), QSize(64, 48));
        EXPECT_NE(button.styleSheet(), original);
        SetPushButtonIcon(&button, blue);
        EXPECT_FALSE(button.icon().isNull());

        SetPushButtonIcon(&button, QString("no-such-icon.png"));
        EXPECT_TRUE(button.icon().isNull());
        EXPECT_EQ(button.styleSheet(), original);
        EXPECT_TRUE(button.whatsThis().isEmpty());
    }
}

TEST(ButtonIcon, SmallIconIsScaledToFillTheButtonAndLooksTheSameDisabled) {
    shellApp();
    QPushButton button;
    button.resize(64, 64);
    QPixmap small(8, 8);
    small.fill(Qt::green);
    SetPushButtonIcon(&button, QIcon(small));
    EXPECT_EQ(button.iconSize(), QSize(64, 64));
    const QImage normal = button.icon().pixmap(QSize(64, 64)).toImage();
    const QImage disabled = button.icon().pixmap(QSize(64, 64), QIcon::Disabled).toImage();
    EXPECT_EQ(normal.size(), QSize(64, 64));
    EXPECT_EQ(normal, disabled);

    const QIcon before = button.icon();
    SetPushButtonIcon(&button, QIcon());
    EXPECT_EQ(button.icon().cacheKey(), before.cacheKey()) << "a null icon changes nothing";
}

TEST(ButtonIcon, StyleSheetPartsAreReplacedCaseSensitively) {
    shellApp();
    QWidget widget;
    widget.setStyleSheet("QLabel { color: red; } QPushButton { color: red; border: 1px solid Red; }");
    replacestylesheetpart(&widget, "red", "blue");
    EXPECT_EQ(widget.styleSheet(), "QLabel { color: blue; } QPushButton { color: blue; border: 1px solid Red; }");
}

}  // namespace
