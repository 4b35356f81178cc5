// Options' credential encryption: the key store, else the machine key.
#include <QApplication>
#include <QByteArray>
#include <QMessageBox>
#include <QSettings>
#include <cstdlib>
#include <ctime>

#include "CenterBox.h"
#include "MachineId.h"
#include "Options.h"
#include "PortableMode.h"
#include "cryptXOR.h"
#include "keystore.h"
#include "xplatform.h"

bool Options::resaveIniSettings = false;

namespace {

const char kKeyStoreProbe[] = "KeyStoreImplemented";

struct KeyFileNoticeState {
    Options::KeyFileNotice notice;
    bool told = false;
};

KeyFileNoticeState& noticeState() {
    static KeyFileNoticeState state;
    return state;
}

// The key store works but refuses its key file: the weaker form must not
// take its place (portable mode never uses the key store).
bool keyFileRefused() { return !USBdrive && keystore::lastRefusal() != keystore::Refusal::None; }

QString tr(const char* text) { return QCoreApplication::translate("Options", text); }

// What is wrong with the key file and how to mend it.
QString refusalText(keystore::Refusal why, const QString& file) {
    QString problem;
    QString mend;
    switch (why) {
    case keystore::Refusal::OpenToOthers:
        problem = tr("Other users may read or change it.");
        mend = tr("make it private to you: chmod 600 \"%1\"");
        break;
    case keystore::Refusal::OtherOwner:
        problem = tr("It belongs to another user.");
        mend = tr("give it back to your user account (chown, as administrator), then chmod 600 \"%1\"");
        break;
    case keystore::Refusal::NotPlainFile:
        problem = tr("It is a link or not a plain file.");
        mend = tr("put the key file itself at \"%1\", readable by you only (chmod 600)");
        break;
    case keystore::Refusal::Unreadable:
        problem = tr("It cannot be read.");
        mend = tr("make it readable by you only: chmod 600 \"%1\"");
        break;
    case keystore::Refusal::Damaged:
    case keystore::Refusal::None:
        problem = tr("It is damaged or no key of this program.");
        mend = tr("put back a copy of \"%1\" from a backup of your data folder; without it a new key is made and "
                  "stored passwords must be entered again");
        break;
    }
    return tr("The key file that protects your stored passwords was refused:\n%1\n\n%2\n\nUntil it is mended, "
              "stored passwords cannot be opened and passwords you enter are not saved.\n\nTo mend it: %3.")
        .arg(file, problem, mend.arg(file));
}

// Tells the user once a run about the refused key file.
void tellRefusedKeyFile() {
    KeyFileNoticeState& state = noticeState();
    if (state.told) return;
    state.told = true;
    const QString title = tr("Stored passwords are locked");
    const QString text = refusalText(keystore::lastRefusal(), keystore::keyFilePath());
    qWarning("%s", qPrintable(text));
    if (state.notice) {
        state.notice(title, text);
        return;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // Not modal: this may run in the middle of anything.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    CenterBox(box);
    box->show();
}

// The scrambler's key: the Base64 text of the machine id (24 characters).
void setMachineKey(cryptXOR& scrambler) {
    EnsureMachineIdLoaded();
    QByteArray key = QByteArray(reinterpret_cast<const char*>(UUIDbuf), MACHINE_ID_BYTES).toBase64();
    scrambler.setKey(key.constData());
}

}  // namespace

QByteArray Options::encrypt(const QByteArray& data, bool base64) {
    if (data.isEmpty()) return QByteArray();
    QByteArray stored = platform.encryptKeyStore(data);
    if (!stored.isEmpty()) return stored;
    if (keyFileRefused()) {
        tellRefusedKeyFile();
        return QByteArray();
    }

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    cryptXOR scrambler;
    setMachineKey(scrambler);
    const uint8_t* out = scrambler.encrypt(data.constData(), static_cast<uint32_t>(data.size()));
    if (!out) return QByteArray();
    QByteArray result(reinterpret_cast<const char*>(out), static_cast<int>(scrambler.outLength));
    return base64 ? result.toBase64() : result;
}

QByteArray Options::decrypt(const QByteArray& data, bool base64) {
    if (data.isEmpty()) return QByteArray();
    QByteArray plain = platform.decryptKeyStore(data);
    if (!plain.isEmpty()) return plain;
    if (keyFileRefused()) tellRefusedKeyFile();

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    cryptXOR scrambler;
    setMachineKey(scrambler);
    const QByteArray scrambled = base64 ? QByteArray::fromBase64(data) : data;
    const char* out = scrambler.decrypt(scrambled.constData(), static_cast<uint32_t>(scrambled.size()));
    if (!out) return QByteArray();
    plain = QByteArray(out);
    if (!plain.isEmpty() && !resaveIniSettings && !platform.encryptKeyStore(kKeyStoreProbe).isEmpty())
        resaveIniSettings = true;
    return plain;
}

QString Options::encrypt(const QString& text) { return QString::fromLatin1(encrypt(text.toUtf8(), true)); }

QString Options::decrypt(const QString& text) { return QString::fromUtf8(decrypt(text.toLatin1(), true)); }

bool Options::storeCredential(QSettings& store, const QString& key, const QString& text) {
    const QString stored = encrypt(text);
    if (stored.isEmpty() && !text.isEmpty()) return false;
    store.setValue(key, stored);
    return true;
}

void Options::setKeyFileNotice(KeyFileNotice notice) {
    noticeState().notice = std::move(notice);
    noticeState().told = false;
}
