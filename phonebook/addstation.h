// The station editor: adds a station (with the current station as template)
// or edits one of a phone book. It works on a private copy of the record;
// the protocol decides which fields are offered, the codec lists offer only
// what the codec catalogue allows (on an Icecast or Shoutcast station only
// the codecs its server's feed carries), and "Ok" emits the filled copy with
// its place for the phone-book set to store.
//
// The main window makes one editor on first use and reuses it for every add
// or edit (ShowActionIsAdd or ShowActionIsEdit, then show). GUI thread only.
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>

#include "CodecCatalogue.h"
#include "StationProfile.h"
#include "phonebookIO.h"  // StationProfile as a signal argument

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class addstation : public QDialog {
    Q_OBJECT
public:
    // The catalogue and protocol-list selectors of the controller.
    static constexpr int kCodecSet = 0;
    static constexpr int kProtocolSet = 11;
    // Text fields keep less than this many bytes of UTF-8.
    static constexpr int kFieldBytes = 256;

    explicit addstation(QWidget* parent = nullptr);
    ~addstation() override;

    // A new station for the local book, made from the template.
    void ShowActionIsAdd(StationProfile* templateStation);
    // Station row of book, edited on a copy of station.
    void ShowActionIsEdit(StationProfile* station, int book, int row);

    // Fills the form from the working record (everything with full).
    void update(bool full);
    void EnableDisableProtocolFields();
    // Writes the form into the working record.
    void getFieldsData();

    void ResetFormats();
    void ResetChannels();
    void ResetSamplerates();
    void ResetBitrates();
    void checkFollow(const EncoderCapabilities* caps);
    void updateframes();
    void ResetVideoResolutions();
    void ResetVideoBitrates();
    void ResetVideoFramerates();
    void ResetFullFrameInterval();

    // The working record.
    const StationProfile& record() const { return station; }
    // The form's widget of that object name (for tests and style sheets).
    QWidget* field(const char* objectName) const;

signals:
    void AddLocalStation(StationProfile np, int book, int row);
    void hideme();

public slots:
    void on_Protocol_currentTextChanged(const QString& text);
    void on_Format_currentTextChanged(const QString& text);
    void on_OK_clicked();
    void on_Cancel_clicked();
    void on_Name_textChanged(const QString& text);
    void on_Server_textChanged(const QString& text);
    void on_Bitrate_currentTextChanged(const QString& text);
    void on_Samplerate_currentTextChanged(const QString& text);
    void on_UseDefaultUser_stateChanged(int state);
    void on_AnswerFormat_activated(const QString& text);
    void on_frames_currentIndexChanged(int index);
    void on_checkVideoOn_stateChanged(int state);
    void on_channels_currentIndexChanged(int index);
    void on_pushTestPort_clicked();
    void testIsServer();
    void on_checkUseDialPad_toggled(bool checked);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildForm();
    void fillProtocols();
    void codecRestore();
    // The first text field whose cleaned text does not fit; its label, or
    // an empty text when all fit.
    QString overlongField() const;
    void showFrames();
    // The window as high as the fields shown need: another kind of station
    // shows other fields, and the room of those no longer shown is given
    // back (the fields take no more height than they need). Then brought
    // onto its screen.
    void fitHeight();

    StationProfile station{};
    int editFlag = 0;
    int row = -1;
    int book = 0;
    QRect storedGeometry;
    bool defaultUser = false;

    QLabel* label_10 = nullptr;
    QLabel* label_protocol = nullptr;
    QLabel* labelServer = nullptr;
    QLabel* label_stun = nullptr;
    QLabel* label_title = nullptr;
    QLabel* label_user = nullptr;
    QLabel* label_password = nullptr;
    QLabel* label_mount = nullptr;
    QLabel* label_answerformat = nullptr;
    QLabel* label_description = nullptr;
    QLabel* label_format = nullptr;
    QLabel* label_samplerate = nullptr;
    QLabel* label_bitrate = nullptr;
    QLabel* label_frames = nullptr;
    QLabel* label_jitterbuffer = nullptr;
    QLabel* label_dynjitterbuffer = nullptr;
    QLabel* labelVideoResolution = nullptr;
    QLabel* labelFramerate = nullptr;
    QLabel* labelVideoBitrate = nullptr;
    QLabel* labelFullFrame = nullptr;
    QLineEdit* Name = nullptr;
    QComboBox* Protocol = nullptr;
    QCheckBox* checkUseDialPad = nullptr;
    QCheckBox* Redial = nullptr;
    QLineEdit* Server = nullptr;
    QLineEdit* Stun = nullptr;
    QLineEdit* Title = nullptr;
    QLineEdit* User = nullptr;
    QCheckBox* UseDefaultUser = nullptr;
    QLineEdit* Password = nullptr;
    QLineEdit* Mount = nullptr;
    QComboBox* AnswerFormat = nullptr;
    QLineEdit* Description = nullptr;
    QComboBox* Format = nullptr;
    QComboBox* channels = nullptr;
    QCheckBox* ClearMode = nullptr;
    QComboBox* Samplerate = nullptr;
    QComboBox* Bitrate = nullptr;
    QComboBox* frames = nullptr;
    QLineEdit* Jitterbuffer = nullptr;
    QLineEdit* dynjitterbuffer = nullptr;
    QCheckBox* pushtotalk = nullptr;
    QCheckBox* autorecord = nullptr;
    QCheckBox* checkVideoOn = nullptr;
    QComboBox* videoResolution = nullptr;
    QComboBox* videoFramerate = nullptr;
    QComboBox* videoBitrate = nullptr;
    QComboBox* videoFullframe = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* pushTestPort = nullptr;
    QPushButton* Cancel = nullptr;
};
