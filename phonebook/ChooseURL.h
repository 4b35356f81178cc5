// The small dialog in which the user types the address of a phone book to
// fetch (a web, FTP or SFTP address or a local path). It only collects the
// text: NewURL(text) on OK, then hideme(); the main window starts the
// download and calls ready() with its outcome.
//
// Made, shown, hidden and deleted by the main window (GUI thread only); its
// place and size are kept in "Geometry/ChooseURL" between runs, saved when it
// is closed, hidden or deleted while shown (the settings store must still
// exist then).
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>

class QLineEdit;
class QPushButton;

class ChooseURL : public QDialog {
    Q_OBJECT
public:
    explicit ChooseURL(QWidget* parent = nullptr);
    ~ChooseURL() override;

    // Puts url into the address field.
    void init(QString url);
    // The download's outcome: 0 (loaded) asks for the dialog to be hidden;
    // any other value leaves it open.
    void ready(int result);

    QRect geometry;

signals:
    void NewURL(QString url);
    void hideme();

public slots:
    void on_OK_clicked();
    void on_Cancel_clicked();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rememberGeometry();
    QLineEdit* lineEdit = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
};
