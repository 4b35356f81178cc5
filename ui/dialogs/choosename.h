// The one-line text prompt: a name, optionally with a file-name pattern
// built from a begin code, a name code and an end code (shown with an
// example), or a password.
//
// The format given at construction chooses the mode: empty for plain text,
// "pw" for a password, anything else for a name with that pattern
// ("%b" project name, "%d" station name, "%i" caller id, "%n" counter,
// "%s" date-time stamp, joined by "_").
//
// Non-modal use: the owner connects newText() and hideme() and shows it;
// OK emits the cleaned name with the pattern. Modal use: showExec(), then
// theText() gives the text exactly as typed (so a password keeps every
// character). The main window makes a new prompt per request and deletes
// the previous one. GUI thread.
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>

class QCloseEvent;
class QComboBox;
class QFrame;
class QHideEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QToolButton;

class choosename : public QDialog {
    Q_OBJECT
public:
    // Cleans a text for use in a file name, in place (the controller's
    // SanitizeFileName).
    using NameCleaner = void (*)(QString& text);

    // parent, window title, label text, initial text, format (see above).
    choosename(QWidget* parent, const QString& title, const QString& labelText, const QString& initialText,
               const QString& format);

    // The cleaner of names and examples, set once by the main window before
    // the first prompt; without one, names are taken as typed.
    static void setFileNameCleaner(NameCleaner cleaner);
    // The current station's name, for "%d" in the example; set by the
    // owner after construction.
    void setStationName(const QString& name);

    // Shows the comment line above the field.
    void SetComment(const QString& text);
    // Runs the prompt modally; true when it was accepted.
    bool showExec();
    // The field's text as typed.
    QString theText() const;

signals:
    void newText(QString text, QString pattern);
    void hideme();

public slots:
    // Rebuilds the pattern from the lists and shows its example; nothing
    // while the example is not visible.
    void showExample();
    void on_OK_clicked();  // emits newText and hideme unless the cleaned name is empty
    void on_Cancel_clicked();
    void on_name_textChanged(const QString& text);
    void on_buttonShowPW_pressed();
    void on_buttonShowPW_released();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm();
    void fillLists();
    void preselect(const QString& format);
    QString cleaned(QString text) const;

    QLabel* statustext;
    QLabel* labelName;
    QLineEdit* name;
    QToolButton* buttonShowPW;
    QFrame* frameFormat;
    QLabel* labelBegin;
    QComboBox* comboBegin;
    QLabel* labelCaller;
    QComboBox* comboName;
    QLabel* labelEnd;
    QComboBox* comboEnd;
    QLabel* example;
    QPushButton* OK;
    QPushButton* Cancel;

    QString pattern;
    QString stationName;
    QRect savedGeometry;
    bool runningModal = false;
};
