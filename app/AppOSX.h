// The application object: a QApplication that sorts the platform's
// file-open events by their prefix into three signals for the main window.
// GUI thread; lives in main's frame for the whole run.
#pragma once

#include <QApplication>
#include <QString>
#include <QUrl>

class AppOSX : public QApplication {
    Q_OBJECT
public:
    AppOSX(int& argc, char** argv);

    // The address of the last file-open event.
    QUrl url;

    // Which signal a file-open address goes to.
    enum class OpenTarget { None, StationLink, PhonebookAddress, DropFile };
    // "vexa..." (any case): a station link; "http..." (any case) holding
    // "csv" (any case): a phone-book address; "file..." (this case only): a
    // dropped file; anything else: nothing.
    static OpenTarget sortOpenText(const QString& text);

signals:
    void newURL(QString url);
    void newPhonebookURL(QString url);
    void openDropFile(QUrl url);

protected:
    // File-open events are sorted and always count as handled.
    bool event(QEvent* e) override;
};
