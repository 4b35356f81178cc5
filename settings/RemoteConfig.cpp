// The remote configuration of the settings model: configuration documents,
// global data documents and SIP credential links.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QShowEvent>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>

#include "Options.h"
#include "OptionsForm.h"
#include "SettingsKeys.h"
#include "cryptAES.h"
#include "inisettings.h"
#include "xplatform.h"

using namespace SettingsKeys;

namespace {

// Takes settings that arrive from outside, as JSON documents or "sip_creds" links, into the
// members of Options and from there into the QSettings store. The anonymous helpers read single
// values or a link strictly, so that odd input becomes 0, false or a refusal. The updating methods
// check their input first, then change members, then write them out, and emit NewOptions at the
// end, when members and store agree. Credentials take a separate way from plain values: they go
// through storeCredential or writeCredential, and unreadableKeys holds the keys whose stored text
// could not be opened.
const char kRedText[] = "<span style=\"color:#ff2222;\">%1</span>";
const char kLinkTag[] = "sip_creds";
// The name PendingPhonebookReload takes when no fixed address was stored.
const char kReloadWithoutAddress[] = "loadpb";
// Written by updateWithJSON_GlobalData when the document has no number for recordLength, so such a
// document sets the stored length back to 20.
constexpr int kDefaultRecordLength = 20;

// A JSON number with an integer value; anything else reads as 0.
qint64 integerOf(const QJsonValue& v) {
    if (!v.isDouble()) return 0;
    const double d = v.toDouble();
    // The range test has to come before the cast, because converting a double that does not fit is
    // undefined. 9.0e15 lies just under 2^53 (about 9.007e15), up to which a double holds each
    // integer exactly. So 3.0 gives 3, while 2.5 and 1e16 give 0.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e15) return 0;
    return static_cast<qint64>(d);
}

// true/false, or a number other than 0.
bool flagOf(const QJsonValue& v) { return v.isBool() ? v.toBool() : integerOf(v) != 0; }

// The account a "sip_creds" link carries: user=USER@SERVER and a password
// pw that is not empty.
struct SipLink {
    QString user;
    QString server;
    QString password;
};

// Brings the link into a form QUrl can split, then reads user and pw from its query. *account is
// written only on success, so a caller must look at the result before using it.
bool sipLinkOf(QString link, SipLink* account) {
    if (!link.contains(QLatin1String(kLinkTag))) return false;
    if (!link.contains(QLatin1String(":/"))) {
        const int colon = link.indexOf(':');
        link.insert(colon < 0 ? 0 : colon + 1, QStringLiteral("//"));
    }
    if (link.contains(QLatin1String(":/")) && !link.contains(QLatin1String("://")))
        link.replace(QLatin1String(":/"), QLatin1String("://"));
    const QUrlQuery query(QUrl(link, QUrl::TolerantMode));
    const QStringList user = query.queryItemValue("user").split('@', Qt::KeepEmptyParts);
    const QString password = query.queryItemValue("pw");
    // The user must split into exactly two parts at "@": "alice" gives one and "a@b@c" gives
    // three, and both are refused.
    if (user.size() != 2 || password.isEmpty()) return false;
    *account = {user[0], user[1], password};
    return true;
}

}  // namespace

// Chooses the base folder by the form of the text: "~" means the home folder, other relative texts
// the music folder, and a leading "/" an absolute path. The ".." test compares whole path parts,
// so "a/../b" is refused while "a..b" passes. On false DefaultRecordingFolder keeps its old value.
bool Options::applyRecordingLocation(const QString& text) {
    // A remote text never leaves the folder it names through "..".
    for (const QString& part : QString(text).replace('\\', '/').split('/'))
        if (part == QLatin1String("..")) return false;
    const QFileInfo info(text);
    QString folder;
    if (info.isRelative() && text.startsWith('~')) {
        const QString rest = QString(text).remove(QStringLiteral("~/"));
        if (rest.isEmpty()) return false;
        folder = xplatform::newFilePath(QDir::homePath(), rest);
    } else if (info.isRelative()) {
        // "Interviews" is placed below the user's music folder, not below the working directory of
        // the process.
        folder = xplatform::newFilePath(QStandardPaths::writableLocation(QStandardPaths::MusicLocation), text);
    } else if (text.startsWith('/')) {
        folder = info.absoluteFilePath();
        // The result of mkpath is not needed here, since the isDir test below decides for all the
        // branches.
        QDir().mkpath(folder);
    } else {
        // Reached by absolute texts that do not start with "/", such as a drive path on Windows.
        return false;
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    DefaultRecordingFolder = folder;
    return true;
}

// Applies a configuration document in a fixed order: errors, gate, then one group of settings
// after another. A key the document leaves out keeps its member, yet the member is still written
// to form and store, so both match the model afterwards.
void Options::updateWithJSON(QJsonObject document) {
    OptionsForm& f = *ui;
    // 1.-2. A failed fetch or a message from the service.
    if (document.isEmpty()) {
        f.config_lastloaded->setText(
            QString(kRedText).arg(tr("Error: Please contact your support. Your config could not be loaded.")));
        return;
    }
    if (document.contains("msg")) {
        f.config_lastloaded->setText(QString(kRedText).arg(document.value("msg").toString()));
        return;
    }
    // Stands after the two message cases so that the form can show them even when there is no
    // store.
    if (!inisettings) return;
    QSettings& s = *inisettings;

    // 3. The gate.
    if (document.contains("remote_on")) ConfigOn = integerOf(document.value("remote_on")) != 0;
    f.configframe->setVisible(ConfigOn);
    // Stored before the return below, so a gate closed by the document stays closed at the next
    // start.
    s.setValue(kConfigOn, ConfigOn);
    if (!ConfigOn) return;

    auto has = [&](const char* key) { return document.contains(QLatin1String(key)); };
    // A value that is not a JSON string reads as an empty text here, and with has() true that
    // empty text replaces the member.
    auto text = [&](const char* key) { return document.value(QLatin1String(key)).toString(); };
    // Passwords arrive enciphered in the document. The member holds the opened text, and
    // storeCredential enciphers it again for the store.
    auto password = [&](const char* key) {
        return QString::fromUtf8(configCipher->decrypt(text(key).toLatin1()));
    };
    // A credential the document gave is written; one it did not give is
    // written from the member, except that a stored value no key opens is
    // not replaced by the empty member.
    auto storeCredential = [&](const char* settingsKey, const QString& member, const char* documentKey) {
        if (has(documentKey)) {
            // The mark must go first: the document has supplied a new value, so the old stored
            // text no longer needs protection.
            unreadableKeys.remove(QString::fromLatin1(settingsKey));
            // The qualified name is required, because the plain name means this lambda here.
            Options::storeCredential(s, settingsKey, member);
        } else {
            writeCredential(settingsKey, member, nullptr);
        }
    };

    // 4. SIP account.
    if (has("sip_srv")) DefaultSipServer = text("sip_srv");
    if (has("sip_uri")) DefaultUser = text("sip_uri");
    if (has("sip_pw")) DefaultPassword = password("sip_pw");
    if (has("sip_name")) SipDisplayname = text("sip_name");
    if (has("sip_rtp_port")) {
        const QJsonValue v = document.value("sip_rtp_port");
        // The port may come as number or text, but the member is text: 5004 becomes "5004", and a
        // string is taken as it is.
        RTPPort = v.isDouble() ? QString::number(static_cast<qint64>(v.toDouble())) : v.toString();
    }
    if (has("sip_autoanswer")) AutoAnswer = flagOf(document.value("sip_autoanswer"));
    if (has("sip_ringtone")) SipRingtone = flagOf(document.value("sip_ringtone"));
    f.Password->setText(DefaultPassword);
    f.User->setText(DefaultUser);
    f.sipserveredit->setText(DefaultSipServer);
    f.rtpportedit->setText(RTPPort);
    f.autoanswer->setChecked(AutoAnswer);
    f.ringtone->setChecked(SipRingtone);
    storeCredential(kDefaultUser, DefaultUser, "sip_uri");
    storeCredential(kDefaultPassword, DefaultPassword, "sip_pw");
    s.setValue(kDefaultSipServer, DefaultSipServer);
    s.setValue(kRTPPort, RTPPort);
    s.setValue(kAutoAnswer, AutoAnswer);
    s.setValue(kSipRingtone, SipRingtone);

    // 5. Phone-book account.
    if (has("pb_url")) pbURL = text("pb_url");
    if (has("pb_user")) pbUser = text("pb_user");
    if (has("pb_pw")) pbPassword = password("pb_pw");
    f.pbURL->setText(pbURL);
    f.pbuser->setText(pbUser);
    f.pbpassword->setText(pbPassword);
    storeCredential(kPhonebookURL, pbURL, "pb_url");
    storeCredential(kPhonebookUser, pbUser, "pb_user");
    storeCredential(kPhonebookPassword, pbPassword, "pb_pw");

    // 6. Fixed phone book; a change asks the main window to load it again.
    if (has("pb_fixed_url")) pbFixedURL = text("pb_fixed_url");
    if (has("pb_fixed_user")) pbFixedUser = text("pb_fixed_user");
    if (has("pb_fixed_pw")) pbFixedPassword = password("pb_fixed_pw");
    // Read with toBool, unlike the flags that use flagOf: only a JSON true turns it on, and the
    // number 1 reads as false.
    if (has("pb_fixed_autoload")) pbFixedAutoLoad = document.value("pb_fixed_autoload").toBool();
    // The comparison needs the values of the last run, so it has to stay above the storeCredential
    // calls that overwrite them.
    const QString storedFixedURL = s.value(kFixedPhonebookURL, QString()).toString();
    const QString openedFixedURL = decrypt(storedFixedURL);
    if (openedFixedURL != pbFixedURL || decrypt(s.value(kFixedPhonebookUser, QString()).toString()) != pbFixedUser ||
        decrypt(s.value(kFixedPhonebookPassword, QString()).toString()) != pbFixedPassword ||
        s.value(kFixedPhonebookAutoLoad, false).toBool() != pbFixedAutoLoad) {
        // Carries the old address, not the new one. If the store opened to address A and the
        // document gives B, the reload is named A; if the stored text cannot be opened, the raw
        // text is used, and with nothing stored it is "loadpb".
        PendingPhonebookReload = !openedFixedURL.isEmpty() ? openedFixedURL
                                 : !storedFixedURL.isEmpty() ? storedFixedURL
                                                             : QString(kReloadWithoutAddress);
    }
    storeCredential(kFixedPhonebookURL, pbFixedURL, "pb_fixed_url");
    storeCredential(kFixedPhonebookUser, pbFixedUser, "pb_fixed_user");
    storeCredential(kFixedPhonebookPassword, pbFixedPassword, "pb_fixed_pw");
    s.setValue(kFixedPhonebookAutoLoad, pbFixedAutoLoad);

    // 7. Recording folder; a text that leaves its base or names no folder
    // that can be made is refused.
    const QString location = text("opt_rec_location");
    // A missing or empty text leaves the recording folder alone and is not reported as refused.
    if (!location.isEmpty()) {
        if (applyRecordingLocation(location)) {
            f.recordinglocation->setText(DefaultRecordingFolder);
            s.setValue(kDefaultRecordingFolder, DefaultRecordingFolder);
        } else {
            qWarning("Remote configuration: recording folder refused");
        }
    }

    // 8.-10. Recording and display options.
    if (has("opt_disp_jitter")) ShowConnectionQuality = integerOf(document.value("opt_disp_jitter")) != 0;
    f.connectionquality->setChecked(ShowConnectionQuality);
    s.setValue(kShowConnectionQuality, ShowConnectionQuality);
    if (has("opt_rec_returnstream"))
        ReturnStreamRecording = static_cast<int>(integerOf(document.value("opt_rec_returnstream")));
    // ReturnStreamRecording is the data of a combo item, not its index. For a value no item
    // carries, findData gives -1 and the box shows no selection.
    f.comboRecord->setCurrentIndex(f.comboRecord->findData(ReturnStreamRecording));
    s.setValue(kReturnStreamRecording, ReturnStreamRecording);
    if (has("opt_rec_nrbits")) RecordNrBits = static_cast<int>(integerOf(document.value("opt_rec_nrbits")));
    if (has("opt_discon_warning")) ButtonGuard = integerOf(document.value("opt_discon_warning")) != 0;
    if (has("opt_autoload_rec")) AutoLoadRecording = integerOf(document.value("opt_autoload_rec")) != 0;
    s.setValue(kRecordNrBits, RecordNrBits);
    s.setValue(kButtonGuard, ButtonGuard);
    s.setValue(kAutoLoadRecording, AutoLoadRecording);
    // Loading a recording automatically rules out playing it automatically, so the first option
    // wins.
    if (AutoLoadRecording) AutoPlayFile = false;

    // 11. Upload target.
    if (has("ftp_server")) {
        FTPURL = text("ftp_server");
        // The upload switch follows the server: an empty ftp_server turns it off. A document
        // without that key leaves the switch as it was.
        FTPOn = !FTPURL.isEmpty();
    }
    if (has("ftp_user")) FTPUser = text("ftp_user");
    if (has("ftp_dir")) FTPDirectory = text("ftp_dir");
    if (has("ftp_pw")) FTPPassword = password("ftp_pw");
    if (has("ftp_reporter")) FTPReporter = text("ftp_reporter");
    if (has("ftp_countrycode")) FTPCountry = text("ftp_countrycode");
    if (has("ftp_organisation")) FTPOrganisation = text("ftp_organisation");
    s.setValue(kFtpOn, FTPOn);
    s.setValue(kFtpURL, FTPURL);
    s.setValue(kFtpDirectory, FTPDirectory);
    storeCredential(kFtpPassword, FTPPassword, "ftp_pw");
    storeCredential(kFtpUser, FTPUser, "ftp_user");
    s.setValue(kFtpOrganisation, FTPOrganisation);
    s.setValue(kFtpCountry, FTPCountry);
    s.setValue(kFtpReporter, FTPReporter);

    // 12.-14.
    ConfigLoaded = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    // Also replaces an error text that an earlier failed load left in this label.
    f.config_lastloaded->setText(tr("Last loaded: ") + ConfigLoaded);
    s.setValue(kConfigLoaded, ConfigLoaded);
    if (isVisible()) {
        QShowEvent refresh;
        // Called directly instead of through the event loop, so an open form is refreshed before
        // NewOptions goes out.
        showEvent(&refresh);
    }
    emit NewOptions();
}

// Applies the shared SIP and FTP data. There is no remote_on gate here; an empty document or a
// missing store ends the call with nothing changed.
void Options::updateWithJSON_GlobalData(QJsonObject document) {
    if (document.isEmpty() || !inisettings) return;
    OptionsForm& f = *ui;
    QSettings& s = *inisettings;
    const QJsonObject sip = document.value("SIP").toObject();
    if (!sip.isEmpty()) {
        if (sip.contains("Server")) DefaultSipServer = sip.value("Server").toString();
        if (sip.contains("User")) DefaultUser = sip.value("User").toString();
    }
    f.User->setText(DefaultUser);
    f.sipserveredit->setText(DefaultSipServer);
    // Only a user the document really gave may replace a stored text that could not be opened, so
    // the mark is lifted just in that case.
    if (sip.contains("User")) unreadableKeys.remove(QString::fromLatin1(kDefaultUser));
    writeCredential(kDefaultUser, DefaultUser, nullptr);
    s.setValue(kDefaultSipServer, DefaultSipServer);
    bool ftpUserGiven = false;
    // Later elements win field by field. With [{"Server":"a","Path":"p"},{"Server":"b"}] the
    // result is server b with path p.
    for (const QJsonValue& element : document.value("FTP").toArray()) {
        const QJsonObject ftp = element.toObject();
        if (ftp.contains("Server")) FTPURL = ftp.value("Server").toString();
        if (ftp.contains("Username")) {
            FTPUser = ftp.value("Username").toString();
            ftpUserGiven = true;
        }
        if (ftp.contains("Path")) FTPDirectory = ftp.value("Path").toString();
    }
    if (ftpUserGiven) unreadableKeys.remove(QString::fromLatin1(kFtpUser));
    writeCredential(kFtpUser, FTPUser, nullptr);
    s.setValue(kFtpDirectory, FTPDirectory);
    s.setValue(kFtpURL, FTPURL);
    const QJsonValue length = document.value("recordLength");
    s.setValue(kRecordLength, length.isDouble() ? static_cast<int>(length.toDouble()) : kDefaultRecordLength);
    if (isVisible()) {
        initSIPIdentitiesList();
        initFTPServerList();
    }
    emit NewOptions();
}

// Replaces the SIP account without asking; askSipLink is the way that puts the question first. If
// the link is not valid or there is no store, nothing changes and NewOptions is not emitted.
void Options::setDefaultSIPfromURI(QString link) {
    SipLink account;
    if (!sipLinkOf(link, &account) || !inisettings) return;
    DefaultUser = account.user;
    DefaultSipServer = account.server;
    DefaultPassword = account.password;
    // All parts of the account are new, so the marks for old unreadable texts are dropped before
    // the values are stored.
    for (const char* key : {kDefaultUser, kDefaultPassword}) unreadableKeys.remove(QString::fromLatin1(key));
    storeCredential(*inisettings, kDefaultUser, DefaultUser);
    storeCredential(*inisettings, kDefaultPassword, DefaultPassword);
    inisettings->setValue(kDefaultSipServer, DefaultSipServer);
    emit NewOptions();
}

// Gives USER@SERVER for display, without the password, or an empty text if the link does not carry
// an account.
QString Options::sipLinkAccount(QString link) {
    SipLink account;
    return sipLinkOf(link, &account) ? account.user + QLatin1Char('@') + account.server : QString();
}

// Returns as soon as the box is shown; the answer comes later through the callback. Code that
// depends on the choice belongs in answered, which is called after Yes and No alike.
void Options::askSipLink(const QString& link, std::function<void()> answered) {
    const QString account = sipLinkAccount(link);
    if (account.isEmpty() || !inisettings) {
        // With nothing to ask, the callback runs at once, before this method returns, so the
        // caller must be ready for that.
        answered();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, tr("SIP account"),
                                tr("Replace the SIP account with %1?").arg(account),
                                QMessageBox::Yes | QMessageBox::No, parentWidget());
    box->setDefaultButton(QMessageBox::No);
    // Escape or closing the window counts as No, so the account changes only after a click on Yes.
    box->setEscapeButton(QMessageBox::No);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The link is captured by value because the caller's reference may be gone when the box
    // closes. With this as context the connection ends together with the Options object.
    connect(box, &QMessageBox::finished, this, [this, box, link, answered = std::move(answered)] {
        if (box->standardButton(box->clickedButton()) == QMessageBox::Yes) setDefaultSIPfromURI(link);
        answered();
    });
    box->show();
}
