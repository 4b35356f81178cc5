// The settings dialog, which is also the settings model: one instance lives
// as long as the main window; other parts read its members directly. So far
// it holds the phone-book credentials and the credential encryption that
// every subsystem uses.
//
// Credential encryption (static, usable without a dialog): the key store of
// the platform object first; when that gives nothing (portable mode or a
// key-store failure) the keyed scrambler under the machine key, the Base64
// text of the 16-byte machine id. The machine-key form is obfuscation, not
// protection: anyone who knows the machine id can open it. It stays for
// portable mode and for values stored that way earlier.
//
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class Options : public QDialog {
    Q_OBJECT
public:
    explicit Options(QWidget* parent = nullptr);
    ~Options() override;

    // The stored form of data: key-store text, or else the machine-key form
    // (Base64 with padding when base64, raw otherwise); empty for empty data
    // or when nothing could encipher it.
    static QByteArray encrypt(const QByteArray& data, bool base64);
    // The plain bytes of either stored form (the machine-key form cut at its
    // first NUL); empty when it cannot be opened. Sets resaveIniSettings when
    // only the machine key opened it although the key store works.
    static QByteArray decrypt(const QByteArray& data, bool base64);
    // The same for texts: UTF-8 in, the stored form as Latin-1 text out.
    static QString encrypt(const QString& text);
    static QString decrypt(const QString& text);

    // Stored credentials should be written again (now in key-store form).
    static bool resaveIniSettings;

    // Phone-book credentials, deciphered.
    QString pbURL;
    QString pbUser;
    QString pbPassword;
    QString pbFixedURL;
    QString pbFixedUser;
    QString pbFixedPassword;

public slots:
    // The user and password for a phone-book address (reached over a direct
    // connection): the provisioned built-in pair for the built-in address
    // (an empty built-in address matches nothing), the stored pair for an
    // empty address or pbURL, the fixed pair for pbFixedURL; any other
    // address leaves both as they are, and so does a null pointer.
    void GetPhonebookCredentials(QString& url, QString* user, QString* password);

private:
    void readPhonebookCredentials();
};
