#include "ImportFile.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "CZuzeLib.h"
#include "WindowPosition.h"
#include "inisettings.h"

namespace {

const char* const kImportGeometry = "Geometry/ImportFile";

enum : int {
    IMPORT_WIDTH = 356,
    IMPORT_HEIGHT = 462,
    IMPORT_MIN_TOP = 20,
    FONT_RATIO_ONE = 256,
    FONT_MIN_PRODUCT = 2048,
    FONT_SMALLEST_PX = 7,
};

}  // namespace

ImportFile::ImportFile(QWidget* parent) : QDialog(parent) {
    setObjectName("ImportFile");
    resize(IMPORT_WIDTH, IMPORT_HEIGHT);
    auto* outer = new QVBoxLayout(this);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(frame);
    auto* list = new QVBoxLayout(frame);
    labelFilename = new QLabel(frame);
    labelFilename->setObjectName("labelFilename");
    QFont bold = labelFilename->font();
    bold.setWeight(QFont::Bold);
    labelFilename->setFont(bold);
    labelFilename->setAlignment(Qt::AlignCenter);
    labelFilename->setWordWrap(true);
    label = new QLabel(frame);
    label->setObjectName("label");
    label->setAlignment(Qt::AlignCenter);
    progressBar = new QProgressBar(frame);
    progressBar->setObjectName("progressBar");
    progressBar->hide();
    auto button = [frame, list](const char* name, const QString& text) {
        auto* b = new QPushButton(text, frame);
        b->setObjectName(name);
        return b;
    };
    list->addWidget(labelFilename);
    list->addWidget(label);
    list->addWidget(progressBar);
    pushButton_PLAYEDIT = button("pushButton_PLAYEDIT", tr("Import to Recordings"));
    pushButton_STORY = button("pushButton_STORY", tr("Import for FT"));
    pushButton_Notes = button("pushButton_Notes", tr("Replace text in Notes"));
    pushButton_WebView = button("pushButton_WebView", tr("Load page in Web Control"));
    Cancel = button("Cancel", tr("Cancel"));
    Cancel->setAutoDefault(false);
    for (QPushButton* b : {pushButton_PLAYEDIT, pushButton_STORY, pushButton_Notes, pushButton_WebView, Cancel})
        list->addWidget(b);
    setWindowTitle(tr("Audio file import"));
    connect(pushButton_PLAYEDIT, &QPushButton::clicked, this, [this] { handleImport(IMPORT_TO_RECORDINGS); });
    connect(pushButton_STORY, &QPushButton::clicked, this, [this] { handleImport(IMPORT_FOR_FT); });
    connect(Cancel, &QPushButton::clicked, this, [this] { handleImport(IMPORT_CANCEL); });
    connect(pushButton_Notes, &QPushButton::clicked, this, [this] { done(IMPORT_NOTES); });
    connect(pushButton_WebView, &QPushButton::clicked, this, [this] { done(IMPORT_WEBVIEW); });

    QRect fallback(0, 0, width(), height());
    if (parent) {
        const QRect p = parent->geometry();
        fallback.moveTopLeft(QPoint((p.left() + p.right()) / 2 - (width() - 1) / 2,
                                    (p.top() + p.bottom()) / 2 - (height() - 1) / 2));
    }
    savedGeometry = inisettings ? inisettings->value(kImportGeometry, fallback).toRect() : fallback;
    if (savedGeometry.top() <= IMPORT_MIN_TOP - 1) savedGeometry.setTop(IMPORT_MIN_TOP);
    setSizeGripEnabled(true);
    pushButton_STORY->hide();
}

int ImportFile::askOptions(QString path, QString text, bool showFT, bool, bool) {
    file = QFileInfo(path);
    resultText = text;
    recordingsFolder = text;
    labelFilename->setText(file.fileName());
    const QString suffix = file.suffix().toLower();
    audio = suffix == "wav" || suffix == "mus" || suffix == "mp2" || suffix == "mp3" || suffix == "bwf";
    setWindowTitle(audio ? tr("Audio file import") : tr("File import"));
    progressBar->hide();
    pushButton_STORY->setVisible(showFT);
    pushButton_PLAYEDIT->setVisible(audio);
    pushButton_Notes->hide();
    pushButton_WebView->hide();
    label->setText(!showFT && !audio ? tr("File format is not supported") : tr("What do you want to do ?"));
    return exec();
}

void ImportFile::handleImport(int code) {
    if (code == IMPORT_TO_RECORDINGS) {
        progressBar->show();
        progressBar->reset();
        if (CZuzeLib* c = ControlZuzeLib) {
            connect(c, &CZuzeLib::convertProgress, progressBar, &QProgressBar::setValue);
            resultText = c->ConvertFile(file.absoluteFilePath(), recordingsFolder);
        } else {
            resultText.clear();
        }
    } else if (code == IMPORT_FOR_FT) {
        resultText = file.absoluteFilePath();
    } else if (code == IMPORT_CANCEL) {
        resultText.clear();
    }
    done(code);
}

void ImportFile::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    AdjustWindowPosition(this, &savedGeometry);
    AutoSizeFont(labelFilename);
}

void ImportFile::closeEvent(QCloseEvent* event) {
    savedGeometry = getWindowPosition(this);
    if (inisettings) inisettings->setValue(kImportGeometry, savedGeometry);
    QDialog::closeEvent(event);
}

void ImportFile::AutoSizeFont(QLabel* label) {
    if (label->text().isEmpty() || label->isHidden()) return;
    label->setStyleSheet(QString());
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    const int available = label->width();
    if (needed <= available || needed <= 0) return;
    const int current = label->font().pixelSize() > 0 ? label->font().pixelSize() : label->fontInfo().pixelSize();
    const int ratio = available * FONT_RATIO_ONE / needed;
    const int size = ratio * current >= FONT_MIN_PRODUCT ? ratio * current / FONT_RATIO_ONE : FONT_SMALLEST_PX;
    if (size < current) label->setStyleSheet(QString("QLabel{font: normal %1px; } ").arg(size));
}
