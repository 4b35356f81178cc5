// The question what to do with a file handed to the program: for an audio
// file, import it into the recordings folder through the controller (with
// the conversion's progress); anything else can only be cancelled.
// GUI thread only. Created by the main window for one file and deleted
// after its answer.
#pragma once

#include <QDialog>
#include <QFileInfo>
#include <QRect>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

enum : int {
    IMPORT_CANCEL = 0,
    IMPORT_TO_RECORDINGS = 1,
    IMPORT_FOR_FT = 2,
    IMPORT_NOTES = 3,
    IMPORT_WEBVIEW = 4,
};

class ImportFile : public QDialog {
    Q_OBJECT
public:
    explicit ImportFile(QWidget* parent = nullptr);

    // Runs the question for the file; text is the result text's start value
    // and the recordings folder an import goes to.
    int askOptions(QString path, QString text, bool showFT, bool, bool);
    void handleImport(int code);
    static void AutoSizeFont(QLabel* label);

    QString resultText;
    QString recordingsFolder;  // where an import goes: the text handed in
    QRect savedGeometry;
    QFileInfo file;
    bool audio = false;

    QLabel* labelFilename = nullptr;
    QLabel* label = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* pushButton_PLAYEDIT = nullptr;
    QPushButton* pushButton_STORY = nullptr;
    QPushButton* pushButton_Notes = nullptr;
    QPushButton* pushButton_WebView = nullptr;
    QPushButton* Cancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
