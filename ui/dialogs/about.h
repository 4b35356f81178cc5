// The About page: a frameless, application-modal 600 x 600 window with the
// product logo, the program version (or, after a click on the logo, the
// build number), a tagline, the copyright line and the maker's logo, whose
// every fifth click shows the platform details instead of the copyright.
//
// The main window creates it once at start-up, shows it from the menu,
// calls retranslate(true) after a change of language and goes back to the
// console on SwitchToZuze(). Lives until the main window goes. GUI thread.
#pragma once

#include <QDialog>
#include <QString>

class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollArea;
class QShowEvent;

class about : public QDialog {
    Q_OBJECT
public:
    explicit about(QWidget* parent = nullptr);

    // Sets the texts in the current language; the version label shows the
    // version, or the build number while the build view is on. With
    // refit and the window visible the version text is fitted again.
    void retranslate(bool refit);

signals:
    // Go back to the zuze console.
    void SwitchToZuze();

public slots:
    void on_VexaLogo_clicked();  // toggles the build view
    void on_ZQXLogo_clicked();   // counts; every fifth click shows the platform line
    void on_Close_clicked();     // build view off, then SwitchToZuze()
    // Kept for the form's hidden update controls; they do nothing.
    void on_checkUpdate_clicked();
    void on_doUpdate_clicked();
    void on_DebugTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void buildForm();
    void runShowSteps();
    void fitVersionText();

    bool buildView = false;

    QPushButton* VexaLogo;
    QPushButton* checkUpdate;
    QLabel* labelUpdate;
    QPushButton* doUpdate;
    QPushButton* ZQXLogo;
    QLabel* VersionNr;
    QScrollArea* taglineArea;
    QLabel* tagline;
    QPushButton* Close;
    QLabel* label_copyright;
};
