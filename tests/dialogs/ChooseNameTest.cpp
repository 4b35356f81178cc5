// The text prompt on its real widgets (offscreen).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "TestApplication.h"
#include "choosename.h"
#include "inisettings.h"

namespace {

// The controller's file-name cleaning, as the main window hands it over.
void cleanFileName(QString& text) {
    text = text.simplified();
    for (const QChar c : QStringLiteral("\\<>:\"/|?*%`'")) text.remove(c);
}

class ChooseName : public ::testing::Test {
protected:
    void SetUp() override {
        vexatest::testApplication();
        ASSERT_TRUE(dir.isValid());
        settings = std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
        inisettings = settings.get();
        choosename::setFileNameCleaner(&cleanFileName);
    }
    void TearDown() override {
        choosename::setFileNameCleaner(nullptr);
        inisettings = nullptr;
    }

    static QString example(choosename& prompt) { return prompt.findChild<QLabel*>("example")->text(); }
    static QLineEdit* field(choosename& prompt) { return prompt.findChild<QLineEdit*>("name"); }
    static QPushButton* button(choosename& prompt, const char* name) { return prompt.findChild<QPushButton*>(name); }
    static QComboBox* list(choosename& prompt, const char* name) { return prompt.findChild<QComboBox*>(name); }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
};

}  // namespace

TEST_F(ChooseName, PatternExampleAndAnswer) {
    choosename prompt(nullptr, "Record", "Project name:", "Morning Show", "%b_%n");
    QSignalSpy answers(&prompt, &choosename::newText);
    QSignalSpy hides(&prompt, &choosename::hideme);
    prompt.show();
    EXPECT_EQ(prompt.windowTitle(), "Record");
    EXPECT_EQ(prompt.findChild<QLabel*>("labelName")->text(), "Project name:");
    EXPECT_TRUE(prompt.findChild<QFrame*>("frameFormat")->isVisible());
    EXPECT_EQ(example(prompt), "Morning Show 001");
    EXPECT_FALSE(list(prompt, "comboBegin")->isVisible());
    EXPECT_FALSE(list(prompt, "comboEnd")->isEnabled());

    field(prompt)->setText("a/b:c");
    button(prompt, "OK")->click();
    ASSERT_EQ(answers.count(), 1);
    EXPECT_EQ(answers.at(0).at(0).toString(), "abc");
    EXPECT_EQ(answers.at(0).at(1).toString(), "%b_%n");
    EXPECT_EQ(hides.count(), 1);
}

TEST_F(ChooseName, NameOfRemovedCharactersOnlyIsRefused) {
    choosename prompt(nullptr, "Record", "Name", "", "%b_%n");
    QSignalSpy answers(&prompt, &choosename::newText);
    QSignalSpy hides(&prompt, &choosename::hideme);
    prompt.show();
    EXPECT_TRUE(button(prompt, "OK")->isEnabled()) << "disabled only when the field becomes empty";
    button(prompt, "OK")->click();
    EXPECT_EQ(answers.count(), 0) << "an empty name gives nothing";
    EXPECT_TRUE(prompt.isVisible());
    field(prompt)->setText(" /:*?'% ");
    EXPECT_TRUE(button(prompt, "OK")->isEnabled());
    button(prompt, "OK")->click();
    EXPECT_EQ(answers.count(), 0);
    EXPECT_EQ(hides.count(), 0);
    EXPECT_TRUE(prompt.isVisible());
    field(prompt)->clear();
    EXPECT_FALSE(button(prompt, "OK")->isEnabled());
}

TEST_F(ChooseName, FormatPreselectsTheLists) {
    struct Case {
        const char* format;
        int begin, name, end;
        const char* pattern;  // as rebuilt when shown
    };
    const Case cases[] = {
        {"%b_%n", 0, 0, 1, "%b_%n"},     {"%s_%d_%n", 2, 1, 1, "%s_%d_%n"}, {"%i", 0, 2, 0, "%i"},
        {"%d", 0, 1, 0, "%d"},           {"%n_%b", 1, 0, 0, "%n_%b"},       {"%d_%s", 0, 1, 2, "%d_%s"},
        {"%b_%d", 0, 1, 0, "%d"},         {"%i_%n", 0, 2, 1, "%i_%n"},       {"%ns_%b", 2, 0, 0, "%s_%b"},
        {"%n_%i_%s", 1, 2, 2, "%n_%i_%s"}, {"a_b_c_d", 0, 0, 0, "%b"},        {"%b", 0, 0, 0, "%b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        choosename prompt(nullptr, "T", "L", "x", c.format);
        EXPECT_EQ(list(prompt, "comboBegin")->currentIndex(), c.begin);
        EXPECT_EQ(list(prompt, "comboName")->currentIndex(), c.name);
        EXPECT_EQ(list(prompt, "comboEnd")->currentIndex(), c.end);
        QSignalSpy answers(&prompt, &choosename::newText);
        prompt.show();
        button(prompt, "OK")->click();
        ASSERT_EQ(answers.count(), 1);
        EXPECT_EQ(answers.at(0).at(1).toString(), c.pattern);
    }
}

TEST_F(ChooseName, ExampleOfStationStampAndCallerId) {
    choosename stamped(nullptr, "T", "L", "Morning.Show", "%s_%d_%n");
    stamped.setStationName("Studio 2");
    stamped.show();
    EXPECT_TRUE(QRegularExpression("^\\d{6}-\\d{6} Studio 2 001$").match(example(stamped)).hasMatch())
        << example(stamped).toStdString();
    EXPECT_EQ(list(stamped, "comboName")->currentText(), "Use Station Name");

    choosename caller(nullptr, "T", "L", "x", "%i");
    caller.show();
    EXPECT_EQ(list(caller, "comboName")->currentText(), "Use Caller Id");
    EXPECT_EQ(example(caller), "Caller Id");

    // A change of a list rebuilds the pattern and the example.
    choosename project(nullptr, "T", "L", "Morning.Show", "%b_%n");
    project.setStationName("Rome");
    QSignalSpy answers(&project, &choosename::newText);
    project.show();
    EXPECT_EQ(example(project), "Morning Show 001") << "points become blanks";
    list(project, "comboName")->setCurrentIndex(1);
    EXPECT_EQ(example(project), "Rome 001");
    button(project, "OK")->click();
    ASSERT_EQ(answers.count(), 1);
    EXPECT_EQ(answers.at(0).at(1).toString(), "%d_%n");
}

TEST_F(ChooseName, PasswordModeKeepsEveryCharacter) {
    choosename prompt(nullptr, "Backup", "Password", "", "pw");
    QLineEdit* password = field(prompt);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(password->inputMethodHints() & Qt::ImhNoAutoUppercase);
    EXPECT_TRUE(password->inputMethodHints() & Qt::ImhNoPredictiveText);
    QToolButton* reveal = prompt.findChild<QToolButton*>("buttonShowPW");
    EXPECT_FALSE(reveal->isHidden());
    EXPECT_TRUE(prompt.findChild<QFrame*>("frameFormat")->isHidden());
    emit reveal->pressed();
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    emit reveal->released();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    QTimer::singleShot(0, &prompt, [&] {
        password->setText("%x/y");
        button(prompt, "OK")->click();
    });
    EXPECT_TRUE(prompt.showExec());
    EXPECT_EQ(prompt.theText(), "%x/y");
    EXPECT_FALSE(prompt.isVisible());

    QTimer::singleShot(0, &prompt, [&] { button(prompt, "Cancel")->click(); });
    EXPECT_FALSE(prompt.showExec());
}

// A password prompt that starts empty takes an empty answer (the restore of
// an older, unscrambled backup).
TEST_F(ChooseName, AnEmptyPasswordCanBeGiven) {
    choosename prompt(nullptr, "Restore data", "Password", "", "pw");
    QTimer::singleShot(0, &prompt, [&] { button(prompt, "OK")->click(); });
    QTimer::singleShot(2000, &prompt, [&] { prompt.reject(); });  // should OK not answer
    EXPECT_TRUE(prompt.showExec());
    EXPECT_EQ(prompt.theText(), "");
}

TEST_F(ChooseName, PlainModeAndComment) {
    choosename prompt(nullptr, "Rename", "New name", "Take 1", "");
    EXPECT_EQ(field(prompt)->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(prompt.findChild<QToolButton*>("buttonShowPW")->isHidden());
    EXPECT_TRUE(prompt.findChild<QFrame*>("frameFormat")->isHidden());
    EXPECT_TRUE(prompt.findChild<QLabel*>("statustext")->isHidden());
    prompt.SetComment("Name taken");
    EXPECT_FALSE(prompt.findChild<QLabel*>("statustext")->isHidden());
    EXPECT_EQ(prompt.findChild<QLabel*>("statustext")->text(), "Name taken");
    QSignalSpy answers(&prompt, &choosename::newText);
    prompt.show();
    button(prompt, "OK")->click();
    ASSERT_EQ(answers.count(), 1);
    EXPECT_EQ(answers.at(0).at(0).toString(), "Take 1");
    EXPECT_EQ(answers.at(0).at(1).toString(), "%b_%n");
}

TEST_F(ChooseName, ClosingANonModalPromptAsksToHideIt) {
    choosename prompt(nullptr, "T", "L", "x", "");
    QSignalSpy hides(&prompt, &choosename::hideme);
    prompt.show();
    EXPECT_FALSE(prompt.close());
    EXPECT_EQ(hides.count(), 1);
    EXPECT_TRUE(prompt.isVisible());
    QSignalSpy cancels(&prompt, &choosename::hideme);
    button(prompt, "Cancel")->click();
    EXPECT_EQ(cancels.count(), 1);
}

TEST_F(ChooseName, PositionIsKeptBetweenPrompts) {
    {
        choosename first(nullptr, "T", "L", "x", "");
        first.show();
        first.setGeometry(QRect(QPoint(100, 120), first.size()));
        first.hide();
    }
    const QRect stored = settings->value("Geometry/ChooseName").toRect();
    EXPECT_EQ(stored.topLeft(), QPoint(100, 120));
    choosename second(nullptr, "T", "L", "x", "");
    second.show();
    EXPECT_EQ(second.geometry().topLeft(), QPoint(100, 120));
    second.hide();

    settings->setValue("Geometry/ChooseName", QRect(50, 5, stored.width(), stored.height()));
    choosename high(nullptr, "T", "L", "x", "");
    high.show();
    EXPECT_EQ(high.geometry().topLeft(), QPoint(50, 20)) << "kept below the top edge";
}
