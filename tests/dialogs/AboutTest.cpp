// The About box on its real widgets (offscreen).
#include <gtest/gtest.h>

#include <algorithm>

#include <QDate>
#include <QFile>
#include <QImage>
#include <QFont>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>

#include "TestApplication.h"
#include "about.h"

namespace {

QLabel* label(about& box, const char* name) { return box.findChild<QLabel*>(name); }
QPushButton* button(about& box, const char* name) { return box.findChild<QPushButton*>(name); }
QString versionText(about& box) { return label(box, "VersionNr")->text(); }

}  // namespace

TEST(About, WindowAndTexts) {
    vexatest::testApplication();
    about box;
    box.show();
    EXPECT_EQ(versionText(box), "VEXA Atlas V 6.3.33");
    EXPECT_EQ(box.objectName(), "about");
    EXPECT_EQ(box.windowTitle(), "About Info");
    EXPECT_EQ(box.size(), QSize(600, 600));
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(label(box, "tagline")->text(), "a VEXA radio community app");
    EXPECT_EQ(button(box, "Close")->text(), "Close");
    EXPECT_TRUE(QRegularExpression("^Copyright 20\\d\\d Quorvan$").match(label(box, "label_copyright")->text()).hasMatch())
        << label(box, "label_copyright")->text().toStdString();
    for (const char* name : {"checkUpdate", "doUpdate"}) EXPECT_FALSE(button(box, name)->isVisible()) << name;
    EXPECT_FALSE(label(box, "labelUpdate")->isVisible());
    EXPECT_EQ(button(box, "VexaLogo")->accessibleName(), "Product Logo");
    EXPECT_EQ(button(box, "ZQXLogo")->accessibleName(), "Quorvan Logo");
}

TEST(About, ProductLogoShowsTheBuildAndCloseGoesBackToTheVersion) {
    vexatest::testApplication();
    about box;
    box.show();
    QPushButton* logo = button(box, "VexaLogo");
    logo->click();
    const QString build = versionText(box);
    EXPECT_TRUE(build.startsWith("VEXA Atlas Build ")) << build.toStdString();
    logo->click();
    EXPECT_EQ(versionText(box), "VEXA Atlas V 6.3.33");

    logo->click();
    QSignalSpy back(&box, &about::SwitchToZuze);
    button(box, "Close")->click();
    EXPECT_EQ(back.count(), 1);
    box.hide();
    box.show();
    EXPECT_EQ(versionText(box), "VEXA Atlas V 6.3.33") << "the next opening shows the version";

    button(box, "Close")->click();
    EXPECT_EQ(back.count(), 2) << "Close without the build view";
    EXPECT_EQ(versionText(box), "VEXA Atlas V 6.3.33");
}

// The only test that clicks the maker's logo: its clicks are counted for
// the whole run.
TEST(About, EveryFifthMakerLogoClickShowsThePlatform) {
    vexatest::testApplication();
    about box;
    box.show();
    QLabel* copyright = label(box, "label_copyright");
    const QString original = copyright->text();
    const QRegularExpression platform(QString("^\\d+ Dpi/\\d+ Dpi - Qt %1-64r OS \\d+\\.\\d+\\.\\d+$")
                                          .arg(QRegularExpression::escape(qVersion())));
    for (int click = 1; click <= 10; ++click) {
        button(box, "ZQXLogo")->click();
        if (click % 5 == 0) {
            EXPECT_TRUE(platform.match(copyright->text()).hasMatch()) << click << ": " << copyright->text().toStdString();
            box.retranslate(false);
        }
        EXPECT_EQ(copyright->text(), original) << click;
    }
}

TEST(About, TooWideVersionIsShrunkWhenShown) {
    vexatest::testApplication();
    about box;
    QLabel* versionLabel = label(box, "VersionNr");
    QFont huge = versionLabel->font();
    huge.setPointSize(120);
    versionLabel->setFont(huge);
    const int pixels = QFontInfo(huge).pixelSize();
    box.show();
    const QRegularExpression fitted("^font: (\\d+)px; min-height: 1.0em;$");
    const QRegularExpressionMatch match = fitted.match(versionLabel->styleSheet());
    ASSERT_TRUE(match.hasMatch()) << versionLabel->styleSheet().toStdString();
    const int shrunk = match.captured(1).toInt();
    EXPECT_LT(shrunk, pixels);
    EXPECT_GT(shrunk, 0);
    EXPECT_LE(versionLabel->fontMetrics().horizontalAdvance(versionLabel->text()), versionLabel->width());

    about normal;
    normal.show();
    EXPECT_EQ(label(normal, "VersionNr")->styleSheet(), "") << "a fitting version is left alone";
}

// No picture of the maker is built in: its button is the maker's name as
// text, on the box's dark ground and without a frame; the white texts of
// the box read on that ground whatever the palette.
TEST(About, WithoutThePictureTheMakerIsNamedInTextWithoutAFrame) {
    vexatest::testApplication();
    ASSERT_FALSE(QFile::exists(":/LogoZQX")) << "this test is for a build without the maker's picture";
    about box;
    box.show();
    QPushButton* maker = button(box, "ZQXLogo");
    EXPECT_EQ(maker->text(), "Quorvan");
    EXPECT_TRUE(maker->isVisible());
    const QImage shot = box.grab().toImage();
    const QColor ground = shot.pixelColor(2, 2);
    EXPECT_LT(ground.lightness(), 64) << ground.name().toStdString();
    const QRect area(maker->mapTo(&box, QPoint(0, 0)), maker->size());
    // The outline of the button is the ground: no frame is drawn.
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y : {area.top(), area.bottom()})
            ASSERT_EQ(shot.pixelColor(x, y), ground) << x << "," << y;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x : {area.left(), area.right()}) ASSERT_EQ(shot.pixelColor(x, y), ground) << x << "," << y;
    // Its name is drawn, light on the dark ground, as are the box's labels.
    for (QWidget* text : {static_cast<QWidget*>(maker), static_cast<QWidget*>(label(box, "VersionNr")),
                          static_cast<QWidget*>(label(box, "label_copyright"))}) {
        const QRect r(text->mapTo(&box, QPoint(0, 0)), text->size());
        int lightest = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) lightest = std::max(lightest, shot.pixelColor(x, y).lightness());
        EXPECT_GT(lightest, 200) << text->objectName().toStdString();
    }
}
