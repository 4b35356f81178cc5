// The interface language: the program's translations from the resources and
// Qt's own, installed when the language setting changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "CallStateReaction.h"
#include "DataFolder.h"
#include "FaderTexts.h"
#include "MainWindow.h"
#include "Options.h"
#include "PlayFileMessage.h"
#include "ShellApp.h"
#include "commandline.h"

namespace {

// Switches a live main window between languages and compares its menu titles, its message texts
// and Qt's own texts with the expected wording. apply() writes the language into the window's
// options and calls SetOptions(), and the tests read the texts straight afterwards. A modal
// message box would hold up that call, so a 20 ms timer closes it from inside the box's own event
// loop and records it in shown. Installed translations belong to the whole application, which is
// why each test ends by going back to English.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        freshProgramFiles();
        // Built after the two preparing calls, because a widget cannot exist without the
        // application object and the window reads its stored settings during construction.
        window = std::make_unique<MainWindow>(nullptr);
        boxes.setInterval(20);
        QObject::connect(&boxes, &QTimer::timeout, [this] {
            // The cast gives null both when nothing modal is open and when the modal widget is no
            // message box, so other dialogs stay open.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown.append(box->windowTitle() + "|" + box->text());
                box->done(QMessageBox::Ok);
            }
        });
        boxes.start();
    }
    void TearDown() override {
        // Needs the window, so it comes before the reset.
        apply(QLocale::English);
        window.reset();
    }
    void apply(int language) {
        window->options()->Language = language;
        window->SetOptions();
    }
    // Serves as the probe for the program's own translation: the title reads "Tools" in English
    // and also when no translation was found.
    QString tools() const { return window->toolsMenu()->title(); }

    std::unique_ptr<MainWindow> window;
    QTimer boxes;
    QStringList shown;
};

}  // namespace

TEST_F(LanguageTest, ItalianComesFromItsResourceAndEnglishNeedsNone) {
    // tools() dereferences this menu without a check, so a null has to stop the test here.
    ASSERT_NE(window->toolsMenu(), nullptr);
    EXPECT_EQ(tools(), "Tools");
    apply(QLocale::Italian);
    EXPECT_EQ(tools(), "Strumenti");
    EXPECT_EQ(window->fileMenu()->title(), "File");
    EXPECT_EQ(window->phonebookMenu()->title(), "Rubrica");
    EXPECT_EQ(window->helpMenu()->title(), "Aiuto");
    EXPECT_EQ(window->form().actionExit->text(), "Esci");
    // "QWizard" is a context of Qt's own catalogue, so this text can change only if that catalogue
    // was installed too.
    EXPECT_EQ(QCoreApplication::translate("QWizard", "Cancel"), "Annulla") << "Qt's Italian as well";
    apply(QLocale::English);
    EXPECT_EQ(tools(), "Tools");
    EXPECT_EQ(window->phonebookMenu()->title(), "Phone book");
    EXPECT_EQ(window->helpMenu()->title(), "Help");
    EXPECT_EQ(window->form().actionExit->text(), "Exit");
    EXPECT_EQ(QCoreApplication::translate("QWizard", "Cancel"), "Cancel");
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(LanguageTest, ConsoleTextsFollowTheLanguage) {
    // The console's form, its call-state messages, fader tips and file
    // messages, each in the context it is translated in.
    window->show();
    // The console is looked up only once start-up has ended.
    ASSERT_TRUE(vexatest::processUntil([&] { return !window->starting(); }));
    auto* connect = window->findChild<QToolButton*>("ConnectButton");
    ASSERT_NE(connect, nullptr);
    const QString missing = QDir::temp().filePath("vexa-no-such-file.wav");
    struct Case {
        QLocale::Language language;
        const char* connect;
        const char* busy;
        const char* micTip;
        const char* notFound;
    };
    const Case cases[] = {
        {QLocale::English, "Connect", "Tried to call Studio\nBut that user is busy.", "Mic level\n-6.0 dB",
         "File not found"},
        {QLocale::German, "Verbinden", "Anrufversuch bei Studio\nAber dieser Teilnehmer ist besetzt.",
         "Mikrofonpegel\n-6.0 dB", "Datei nicht gefunden"},
        {QLocale::French, "Connecter", "Tentative d'appel vers Studio\nMais cet utilisateur est occupé.",
         "Niveau micro\n-6.0 dB", "Fichier introuvable"},
        {QLocale::Dutch, "Verbinden", "Geprobeerd te bellen: Studio\nMaar die gebruiker is in gesprek.",
         "Microfoonniveau\n-6.0 dB", "Bestand niet gevonden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QLocale::languageToString(c.language).toStdString());
        apply(c.language);
        // The same button is read in every round, so its tip has to change on the existing form.
        // The other three texts are made anew by each call. The level stays "-6.0" with a point
        // even in German, French and Dutch.
        EXPECT_EQ(connect->toolTip(), QString::fromUtf8(c.connect));
        EXPECT_EQ(ReactionToCallState(CALLCODE_BUSY, "Studio").text, QString::fromUtf8(c.busy));
        EXPECT_EQ(MicLevelToolTip(-6.0), QString::fromUtf8(c.micTip));
        EXPECT_EQ(PlayFileFailureReason(missing, 1), QString::fromUtf8(c.notFound));
    }
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(LanguageTest, MissingTranslationWarnsOnceAndLeavesEnglishWithQtsOwnTexts) {
    apply(QLocale::Swedish);
    // The whole list is compared, so a second box would fail as well as a different text.
    EXPECT_EQ(shown, QStringList{"Language|Cannot find Swedish Translation Resource"});
    EXPECT_EQ(tools(), "Tools");
    // Qt's Swedish texts are installed even though the program has none, so the two catalogues do
    // not depend on each other.
    EXPECT_EQ(QCoreApplication::translate("QWizard", "Cancel"), "Avbryt");
}

TEST_F(LanguageTest, EverySuppliedLanguageHasItsResource) {
    for (QLocale::Language language : {QLocale::German, QLocale::Spanish, QLocale::French, QLocale::Italian,
                                       QLocale::Dutch, QLocale::Portuguese}) {
        SCOPED_TRACE(QLocale::languageToString(language).toStdString());
        apply(language);
        EXPECT_NE(tools(), "Tools");
        // shown is not emptied between rounds: a box raised for one language also fails the rounds
        // after it.
        EXPECT_TRUE(shown.isEmpty());
    }
}

TEST_F(LanguageTest, SystemLanguageWithoutAResourceShowsNoBox) {
    // The test process runs in a locale the program has no translation for
    // (C or English): nothing to install and no warning.
    const QLocale::Language system = QLocale::system().language();
    if (system != QLocale::C && system != QLocale::English && system != QLocale::AnyLanguage)
        GTEST_SKIP() << "needs an English or C locale";
    // AnyLanguage stands for "follow the system", so the result depends on the locale tested
    // above.
    apply(QLocale::AnyLanguage);
    EXPECT_EQ(tools(), "Tools");
    EXPECT_TRUE(shown.isEmpty());
}
