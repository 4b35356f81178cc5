// The user interface language: the program's translation from the
// resources and Qt's own from Qt's translations folder, installed together.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QTranslator>
#include <memory>

#include "CenterBox.h"
#include "MainWindow.h"
#include "Edit.h"
#include "ProgramVersion.h"
#include "Upload.h"
#include "choosestation.h"
#include "uploadWZT.h"
#include "Options.h"
#include "ZuzeWindow.h"
#include "about.h"
#include "chooseaudioio.h"
#include "swupdate.h"

namespace {
const char kProgramTranslation[] = ":/translation_%1.qm";
const char kQtTranslation[] = "qt_%1";

// The BCP 47 name of a language alone ("de", "it").
QString languageCode(QLocale::Language language) {
    return QLocale(language).bcp47Name().section(QLatin1Char('-'), 0, 0);
}
}  // namespace

void MainWindow::retranslate(int language) {
    if (language == m_language) return;
    m_language = language;
    loadLanguage(language == QLocale::AnyLanguage ? QLocale::system().language()
                                                  : static_cast<QLocale::Language>(language));
    ui.retranslateUi(this);
    setWindowTitle(QString::fromLatin1(kProductName));
    translateMenu();
    if (m_consolePage) m_consolePage->retranslate();
    if (m_about) m_about->retranslate(true);
    if (m_chooseStation) m_chooseStation->retranslate();
    if (m_audioIO) m_audioIO->retranslate();
    if (m_options) m_options->retranslate();
    if (m_swUpdate) m_swUpdate->retranslate();
    if (m_editor) m_editor->retranslate();
    if (m_upload) m_upload->retranslate();
    if (m_wztUpload) m_wztUpload->retranslate();
}

void MainWindow::translateMenu() {
    if (m_fileMenu) m_fileMenu->setTitle(tr("File"));
    if (m_phonebookMenu) m_phonebookMenu->setTitle(tr("Phone book"));
    if (m_toolsMenu) m_toolsMenu->setTitle(tr("Tools"));
    if (m_helpMenu) m_helpMenu->setTitle(tr("Help"));
    ui.actionAbout->setText(QStringLiteral("%1 %2").arg(tr("About"), QString::fromLatin1(kProductName)));
    // The mailbox entry keeps the product's own name and key.
    ui.actionWZT->setText(QStringLiteral("VedaMailbox"));
    ui.actionWZT->setShortcut(QKeySequence(QStringLiteral("D")));
}

void MainWindow::loadLanguage(QLocale::Language language) {
    clearTranslation();
    if (language == QLocale::English) return;
    const QString code = languageCode(language);

    auto program = std::make_unique<QTranslator>();
    if (program->load(QString::fromLatin1(kProgramTranslation).arg(code))) {
        QCoreApplication::installTranslator(program.get());
        m_translator = std::move(program);
    } else {
        if (m_language != QLocale::AnyLanguage) {
            QMessageBox box(QMessageBox::Warning, tr("Language"),
                            tr("Cannot find %1 Translation Resource").arg(QLocale::languageToString(language)),
                            QMessageBox::Ok, this);
            CenterBox(&box);
            box.exec();
        }
        m_language = QLocale::English;
        clearTranslation();
    }

    auto qt = std::make_unique<QTranslator>();
    if (qt->load(QString::fromLatin1(kQtTranslation).arg(code), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt.get());
        m_qtTranslator = std::move(qt);
    }
}

void MainWindow::clearTranslation() {
    for (std::unique_ptr<QTranslator>* translator : {&m_translator, &m_qtTranslator}) {
        if (!*translator) continue;
        QCoreApplication::removeTranslator(translator->get());
        translator->reset();
    }
}
