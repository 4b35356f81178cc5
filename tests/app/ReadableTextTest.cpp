// The texts of the window's dialogs as they are drawn in each theme (the
// program's dark and light styles, and the system's dark and light): every
// label reads on its ground, the upload dialogs' status lines included,
// which a fixed black left unreadable on the dark style. With
// VEXA_SCREENSHOT_DIR set each dialog's grab is kept there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPalette>
#include <QTabWidget>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "Edit.h"
#include "MainWindow.h"
#include "Options.h"
#include "OptionsForm.h"
#include "Redial.h"
#include "ShellApp.h"
#include "TextContrast.h"
#include "Upload.h"
#include "WaveFiles.h"
#include "about.h"
#include "swupdate.h"
#include "uploadWZT.h"

namespace {

// Draws the dialogs of one running main window in four themes and collects the labels that do not
// stand out from their ground. Each test walks kThemes: apply switches the window's options, a
// dialog is opened and given text, expectReadable grabs and checks it, and the dialog is closed
// before the next pass. The scheme variable, the palette and the style sheet belong to the whole
// process, so the fixture resets them after each test.
struct Theme {
    const char* name;
    int style;           // the setting: 0 light, 1 dark, -1 the system's
    const char* scheme;  // the system's scheme for -1
};
const Theme kThemes[] = {
    {"dark", 1, nullptr}, {"light", 0, nullptr}, {"system-dark", -1, "dark"}, {"system-light", -1, "light"}};

class ReadableText : public ::testing::Test {
protected:
    void SetUp() override {
        shellApp();
        // Both are read before the window starts, while they still hold what the test found.
        scheme_ = qgetenv("VEXA_COLOR_SCHEME");
        palette_ = QApplication::palette();
        freshProgramFiles();
        window = startedWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed, so the window may be null here. The light style is
        // applied while the window still exists.
        if (window) apply({"light", 0, nullptr});
        window.reset();
        qApp->setStyleSheet(QString());
        QApplication::setPalette(palette_);
        // qgetenv gives a null array for a variable that was not set; it is removed again, not
        // left behind as an empty one.
        if (scheme_.isNull()) qunsetenv("VEXA_COLOR_SCHEME");
        else qputenv("VEXA_COLOR_SCHEME", scheme_);
    }

    void apply(const Theme& theme) {
        // A theme without a scheme leaves the variable as it is, so after a system theme the last
        // scheme stays set until TearDown.
        if (theme.scheme) qputenv("VEXA_COLOR_SCHEME", theme.scheme);
        // Another style first: the same style again is not applied anew.
        window->options()->ThemeStyle = theme.style == 0 ? 1 : 0;
        window->SetOptions();
        window->options()->ThemeStyle = theme.style;
        window->SetOptions();
        vexatest::processFor(50);
    }

    // Every label of the dialog reads; its grab is kept under the theme's name.
    static void expectReadable(QWidget* dialog, const QString& name, const Theme& theme) {
        // A failed ASSERT returns from this helper only; the calling test runs on.
        ASSERT_NE(dialog, nullptr);
        vexatest::processFor(50);
        const QString dir = qEnvironmentVariable("VEXA_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            dialog->grab().save(dir + "/" + name + "-" + theme.name + ".png");
        }
        const QStringList unreadable = unreadableTexts(dialog);
        EXPECT_TRUE(unreadable.isEmpty()) << name.toStdString() << " in " << theme.name << ": "
                                          << unreadable.join("; ").toStdString();
    }

    QString wave(const char* name) {
        const QString path = folder.filePath(name);
        // 96000 interleaved samples make 48000 frames of two channels, all at the constant value
        // 1000.
        EXPECT_TRUE(vexatest::WriteWave(path.toStdString(), 2, 16, std::vector<int32_t>(2 * 48000, 1000)));
        return path;
    }

    QTemporaryDir folder;
    std::unique_ptr<MainWindow> window;

private:
    QByteArray scheme_;
    QPalette palette_;
};

}  // namespace

TEST_F(ReadableText, UploadStatusLinesReadInEveryTheme) {
    Options* options = window->options();
    options->FTPOn = true;
    options->WZTOn = true;
    window->NewOptions();
    for (const Theme& theme : kThemes) {
        SCOPED_TRACE(theme.name);
        apply(theme);
        window->form().actionFTP->trigger();
        Upload* upload = window->upload();
        ASSERT_NE(upload, nullptr);
        upload->init(wave("take1.wav"));
        // Set after init, so that no text init puts there can replace it.
        upload->findChild<QLabel*>("statustext")->setText("Upload ready: take1.mp2");
        expectReadable(upload, "upload", theme);
        emit upload->hideme();

        window->OpenWZT(wave("take1.wav"), 0);
        uploadWZT* archive = window->archiveUpload();
        ASSERT_NE(archive, nullptr);
        archive->findChild<QLabel*>("statustext")->setText("Upload ready: take1.mp2");
        expectReadable(archive, "archive-upload", theme);
        emit archive->hideme();
    }
}

TEST_F(ReadableText, TheSmallDialogsReadInEveryTheme) {
    for (const Theme& theme : kThemes) {
        SCOPED_TRACE(theme.name);
        apply(theme);
        window->form().actionAbout->trigger();
        expectReadable(window->aboutBox(), "about", theme);
        window->aboutBox()->hide();

        swupdate* update = window->updateCheck();
        ASSERT_NE(update, nullptr);
        update->findChild<QLabel*>("label")->setText("VEXA Atlas 6.4.0 is available.\nYou have 6.3.33.");
        update->show();
        expectReadable(update, "update-check", theme);
        update->hide();

        // Lives on the stack and is gone at the end of each pass, before the window it was given.
        Redial redial(window.get());
        redial.show();
        expectReadable(&redial, "redial", theme);

        // Every page of the settings, their required marks included.
        window->form().actionOptions->trigger();
        Options* options = window->options();
        OptionsForm& form = *options->form();
        form.FTP->setChecked(true);
        for (int page = 0; page < form.tabWidget->count(); ++page) {
            // Hidden pages are skipped but keep their index: with page 2 hidden, options-1 is
            // followed by options-3.
            if (!form.tabWidget->isTabVisible(page)) continue;
            form.tabWidget->setCurrentIndex(page);
            expectReadable(options, QString("options-%1").arg(page), theme);
        }
        form.Cancel->click();
    }
}

TEST_F(ReadableText, TheEditorsLevelLinkReadsInEveryTheme) {
    for (const Theme& theme : kThemes) {
        SCOPED_TRACE(theme.name);
        apply(theme);
        window->ShowEditor();
        Edit* editor = window->findChild<Edit*>();
        ASSERT_NE(editor, nullptr);
        expectReadable(editor, "editor", theme);
        // The slot is called directly; the slider itself does not move.
        editor->on_sliderAdjustLevel_valueChanged(3);
        expectReadable(editor, "editor-level", theme);
        editor->on_sliderAdjustLevel_valueChanged(0);
        emit editor->hideme();
        // The editor goes away only once events are processed. Without the wait, findChild in the
        // next pass could return the old one.
        ASSERT_TRUE(vexatest::processUntil([&] { return window->findChild<Edit*>() == nullptr; }));
    }
}
