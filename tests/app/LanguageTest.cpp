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
#include <memory>

#include "DataFolder.h"
#include "MainWindow.h"
#include "Options.h"
#include "ShellApp.h"
#include "commandline.h"

namespace {

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        QSettings store("Quorvan", "v4all");
        store.clear();
        store.sync();
        QDir(StandardDataFolder()).removeRecursively();
        commandline = {QByteArray("vexa")};
        window = std::make_unique<MainWindow>(nullptr);
        boxes.setInterval(20);
        QObject::connect(&boxes, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown.append(box->windowTitle() + "|" + box->text());
                box->done(QMessageBox::Ok);
            }
        });
        boxes.start();
    }
    void TearDown() override {
        apply(QLocale::English);
        window.reset();
    }
    void apply(int language) {
        window->options()->Language = language;
        window->SetOptions();
    }
    QString tools() const { return window->toolsMenu()->title(); }

    std::unique_ptr<MainWindow> window;
    QTimer boxes;
    QStringList shown;
};

}  // namespace

TEST_F(LanguageTest, ItalianComesFromItsResourceAndEnglishNeedsNone) {
    ASSERT_NE(window->toolsMenu(), nullptr);
    EXPECT_EQ(tools(), "Tools");
    apply(QLocale::Italian);
    EXPECT_EQ(tools(), "Strumenti");
    EXPECT_EQ(window->form().actionExit->text(), "Esci");
    EXPECT_EQ(QCoreApplication::translate("QWizard", "Cancel"), "Annulla") << "Qt's Italian as well";
    apply(QLocale::English);
    EXPECT_EQ(tools(), "Tools");
    EXPECT_EQ(window->form().actionExit->text(), "Exit");
    EXPECT_EQ(QCoreApplication::translate("QWizard", "Cancel"), "Cancel");
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(LanguageTest, MissingTranslationWarnsOnceAndLeavesEnglishWithQtsOwnTexts) {
    apply(QLocale::Swedish);
    EXPECT_EQ(shown, QStringList{"Language|Cannot find Swedish Translation Resource"});
    EXPECT_EQ(tools(), "Tools");
    EXPECT_EQ(QCoreApplication::translate("QWizard", "Cancel"), "Avbryt");
}

TEST_F(LanguageTest, EverySuppliedLanguageHasItsResource) {
    for (QLocale::Language language : {QLocale::German, QLocale::Spanish, QLocale::French, QLocale::Italian,
                                       QLocale::Dutch, QLocale::Portuguese}) {
        SCOPED_TRACE(QLocale::languageToString(language).toStdString());
        apply(language);
        EXPECT_NE(tools(), "Tools");
        EXPECT_TRUE(shown.isEmpty());
    }
}

TEST_F(LanguageTest, SystemLanguageWithoutAResourceShowsNoBox) {
    // The test process runs in a locale the program has no translation for
    // (C or English): nothing to install and no warning.
    const QLocale::Language system = QLocale::system().language();
    if (system != QLocale::C && system != QLocale::English && system != QLocale::AnyLanguage)
        GTEST_SKIP() << "needs an English or C locale";
    apply(QLocale::AnyLanguage);
    EXPECT_EQ(tools(), "Tools");
    EXPECT_TRUE(shown.isEmpty());
}
