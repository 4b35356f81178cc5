// The settings dialog's lists: extra SIP identities, upload servers and
// network interfaces.
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSettings>

#include "CZuzeLib.h"
#include "Options.h"
#include "OptionsForm.h"
#include "SettingsKeys.h"
#include "inisettings.h"

using namespace SettingsKeys;

namespace {

// Used both for item data and for identities in the settings, so another character would leave
// stored identities that no longer split into fields.
const QChar kFieldSeparator(',');
const char kNewEntry[] = "new";
// Four separators make five fields, "new" and four empty ones, so a fresh entry passes the kFields
// test when it is loaded.
const char kNewEntryText[] = "new,,,,";
// Field order is fixed by position. Identities hold name, server, display name, user, password;
// servers hold name, URL, directory, user, password.
constexpr int kFields = 5;
// Items whose stored identity no key opened keep that stored text here.
constexpr int kStoredTextRole = Qt::UserRole + 1;

// Keeps empty fields, so five edits always give at least four separators; five empty edits give
// ",,,,", which the identity code recognises as nothing typed.
QString joinFields(std::initializer_list<const QLineEdit*> edits) {
    QStringList parts;
    for (const QLineEdit* e : edits) parts << e->text();
    return parts.join(kFieldSeparator);
}

// An IPv6 address that reaches beyond the link: global unicast, not
// loopback, link-local, unique-local (fc00::/7) or multicast.
bool usableIPv6(const QHostAddress& a) {
    if (a.protocol() != QAbstractSocket::IPv6Protocol) return false;
    if (a.isLoopback() || a.isLinkLocal() || a.isUniqueLocalUnicast() || a.isMulticast()) return false;
    // The unspecified address is none of the kinds tested above, yet it names no host, so it is
    // excluded separately.
    return !a.isNull() && a != QHostAddress(QHostAddress::AnyIPv6);
}

// A free function has no tr(), so the "Options" context is given by hand for the words that are
// translated.
QString typeWord(QNetworkInterface::InterfaceType type) {
    switch (type) {
    case QNetworkInterface::Virtual: return QStringLiteral("Virtual");
    case QNetworkInterface::Ethernet: return QStringLiteral("LAN");
    case QNetworkInterface::Ppp: return QCoreApplication::translate("Options", "PPP");
    case QNetworkInterface::Wifi: return QCoreApplication::translate("Options", "WIFI");
    case QNetworkInterface::Ieee80216: return QStringLiteral("WiMAX");
    case QNetworkInterface::Ieee1394: return QStringLiteral("FireWire");
    default: return QString();
    }
}

}  // namespace

// ---- Extra SIP identities ----

QString Options::decryptCSV(QString stored) {
    // Cleared per record, so that a true left by an earlier identity does not cause this one to be
    // rewritten.
    resaveIniSettings = false;
    const QString whole = decrypt(stored);
    if (!whole.isEmpty()) return whole;
    const QStringList parts = stored.split(kFieldSeparator);
    QString text;
    if (parts.size() >= kFields) {
        const QString user = decrypt(parts[3]);
        const QString password = decrypt(parts[4]);
        // A user or password that no key opens would be lost by rewriting:
        // such an identity counts as not opened.
        const bool lost = (!parts[3].isEmpty() && user.isEmpty()) || (!parts[4].isEmpty() && password.isEmpty());
        if (!lost) text = QStringList{parts[0], parts[1], parts[2], user, password}.join(kFieldSeparator);
    }
    // Also set when nothing opened, so the caller must test for an empty result before it looks at
    // this flag.
    resaveIniSettings = true;
    return text;
}

void Options::initSIPIdentitiesList() {
    // Reset before clear(), whose index signal would otherwise store the edits into an old entry.
    currentIdentity = -1;
    ui->extra_ids->clear();
    ExtraIdentities.clear();
    // Missing settings count as zero identities, which leads to a single "new" entry to type into.
    const int count = inisettings ? inisettings->value(kNrExtraIdentities, 0).toInt() : 0;
    if (count <= 0) {
        on_add_id_clicked();
        return;
    }
    for (int i = 0; i < count; ++i) {
        const QString key = QString::fromLatin1(kExtraIdentity).arg(i);
        const QString stored = inisettings->value(key, QString()).toString();
        const QString text = decryptCSV(stored);
        if (text.isEmpty()) {
            // Opens in neither form: the stored text stays, nothing is handed on.
            ui->extra_ids->addItem(QString(), QString());
            // The normal item data stays empty and the stored text goes under its own role;
            // saveSIPIdentities tells unopened entries by that pair.
            ui->extra_ids->setItemData(ui->extra_ids->count() - 1, stored, kStoredTextRole);
            continue;
        }
        // A record that opened only field by field is written back at once through
        // storeCredential.
        if (resaveIniSettings) storeCredential(*inisettings, key, text);
        if (ExtraIDOn != 0) ExtraIdentities.append(text.toLocal8Bit());
        ui->extra_ids->addItem(text.section(kFieldSeparator, 0, 0), text);
    }
    // Shows entry 0 explicitly, whether or not adding the first item already reported it.
    on_extra_ids_currentIndexChanged(0);
}

void Options::saveSIPIdentities() {
    // Stores the edits in the current entry before the loop reads the item data; without it the
    // last typed changes would not be saved.
    on_extra_ids_currentIndexChanged(-1);
    ExtraIdentities.clear();
    if (!inisettings) return;
    // QSettings removes a key together with everything beneath it, so this comes before the loop
    // writes the entries afresh.
    inisettings->remove(kSipGroup);
    for (int i = 0; i < ui->extra_ids->count(); ++i) {
        const QString text = ui->extra_ids->itemData(i).toString();
        const QString key = QString::fromLatin1(kExtraIdentity).arg(i);
        const QString unopened = ui->extra_ids->itemData(i, kStoredTextRole).toString();
        if (text.isEmpty() && !unopened.isEmpty()) {
            // Written back unchanged, so an identity that cannot be opened now is not destroyed by
            // saving.
            inisettings->setValue(key, unopened);
            continue;
        }
        const QStringList parts = text.split(kFieldSeparator);
        // An identity is handed on only if field 1, the server, is filled: "new,,,," is saved but
        // does not enter ExtraIdentities.
        if (ExtraIDOn != 0 && parts.size() >= 2 && !parts[1].isEmpty()) ExtraIdentities.append(text.toLocal8Bit());
        storeCredential(*inisettings, key, text);
    }
    // Counts unopened entries too, because loading reads the keys from 0 up to this count.
    inisettings->setValue(kNrExtraIdentities, ui->extra_ids->count());
    if (ui->extra_ids->count() == 0) ExtraIDOn = 0;
}

// Stores the edits into the entry being left, then loads the new one. It runs as a slot and is
// also called directly; -1 means store and clear the edits.
void Options::on_extra_ids_currentIndexChanged(int newindex) {
    OptionsForm& f = *ui;
    if (currentIdentity >= 0 && currentIdentity < f.extra_ids->count()) {
        const QString text = joinFields(
            {f.extra_id_name, f.extra_id_server, f.extra_id_displayname, f.extra_id_User, f.extra_id_Password});
        // kFields - 1 is 4, so this compares with ",,,,": an unopened entry with nothing typed
        // keeps its stored text. Once something is typed, the new record replaces it.
        const bool unopened = !f.extra_ids->itemData(currentIdentity, kStoredTextRole).toString().isEmpty() &&
                              text == QString(kFields - 1, kFieldSeparator);
        if (!unopened) {
            f.extra_ids->setItemText(currentIdentity, f.extra_id_name->text());
            f.extra_ids->setItemData(currentIdentity, text);
        }
    }
    if (newindex < 0) {
        for (QLineEdit* e : {f.extra_id_name, f.extra_id_server, f.extra_id_displayname, f.extra_id_User,
                             f.extra_id_Password})
            e->clear();
        return;
    }
    currentIdentity = newindex;
    // An unopened entry has empty data, which splits into one part and not five, so it takes the
    // branch that clears the edits.
    const QStringList parts = f.extra_ids->itemData(newindex).toString().split(kFieldSeparator);
    if (parts.size() >= kFields) {
        f.extra_id_name->setText(parts[0]);
        f.extra_id_server->setText(parts[1]);
        f.extra_id_displayname->setText(parts[2]);
        f.extra_id_User->setText(parts[3]);
        f.extra_id_Password->setText(parts[4]);
    } else {
        // Not another identity's fields: they would be written into this one.
        for (QLineEdit* e : {f.extra_id_name, f.extra_id_server, f.extra_id_displayname, f.extra_id_User,
                             f.extra_id_Password})
            e->clear();
    }
}

void Options::on_add_id_clicked() {
    ui->extra_ids->addItem(kNewEntry, QString(kNewEntryText));
    // The change of index runs the slot, which stores the previous entry before showing the new
    // one.
    ui->extra_ids->setCurrentIndex(ui->extra_ids->count() - 1);
    // A first item becomes current without a change of index being reported
    // when the box was empty and the signal fired before the data was set.
    if (currentIdentity != ui->extra_ids->count() - 1) on_extra_ids_currentIndexChanged(ui->extra_ids->count() - 1);
}

void Options::on_remove_id_clicked() {
    const int index = ui->extra_ids->currentIndex();
    // Must come before removeItem: otherwise the removed entry's fields would be stored into the
    // entry that moves up to its index.
    currentIdentity = -1;
    if (index < 0) return;
    ui->extra_ids->removeItem(index);
    // The box keeps the same index number when the next item moves up and
    // may not report it: show that item here.
    if (currentIdentity < 0 && ui->extra_ids->currentIndex() >= 0)
        on_extra_ids_currentIndexChanged(ui->extra_ids->currentIndex());
    if (ui->extra_ids->count() == 0) on_extra_ids_currentIndexChanged(-1);
}

// Keeps the visible name in step while typing; the item data follows when the entry is stored.
void Options::on_extra_id_name_textEdited(const QString& text) {
    if (currentIdentity >= 0) ui->extra_ids->setItemText(currentIdentity, text);
}

// ---- Upload servers ----

void Options::initFTPServerList() {
    OptionsForm& f = *ui;
    // Signals stay blocked after this method returns, until on_newServer_clicked lifts the block;
    // meanwhile the slot is reached by direct calls.
    f.servers->blockSignals(true);
    f.servers->clear();
    f.servers->addItem(tr("Default"));
    for (QWidget* w : std::initializer_list<QWidget*>{f.servers, f.newServer, f.removeServer, f.STORY_FTP_dest})
        w->hide();
    // With -1 the next call stores nothing and only loads. Had it stayed 0, the edits would
    // overwrite FTPURL and the rest, and nothing would be loaded.
    currentServer = -1;
    on_servers_currentIndexChanged(0);
}

// Stores by the old currentServer: above 0 into the item, 0 into the FTP members, -1 nowhere. Then
// it loads the new entry.
void Options::on_servers_currentIndexChanged(int index) {
    OptionsForm& f = *ui;
    if (currentServer > 0 && currentServer < f.servers->count()) {
        f.servers->setItemText(currentServer, f.FTPservername->text());
        f.servers->setItemData(currentServer, joinFields({f.FTPservername, f.FTP_uploadURL, f.FTP_uploadDir,
                                                          f.FTP_uploadUser, f.FTP_uploadPassword}));
    } else if (currentServer == 0) {
        FTPURL = f.FTP_uploadURL->text();
        FTPDirectory = f.FTP_uploadDir->text();
        FTPUser = f.FTP_uploadUser->text();
        FTPPassword = f.FTP_uploadPassword->text();
    }
    // Passing the index already shown stores without reloading; getFTPServers and
    // on_FTPservername_editingFinished rely on this.
    if (index != currentServer) {
        currentServer = index;
        if (index != 0) {
            // Reads the box's current item and not the item at index, so callers must pass the
            // box's own current index.
            const QStringList parts = f.servers->currentData().toString().split(kFieldSeparator);
            auto part = [&](int i) { return i < parts.size() ? parts[i] : QString(); };
            f.FTPservername->setText(part(0));
            f.FTPservername->setEnabled(true);
            f.FTP_uploadURL->setText(part(1));
            f.FTP_uploadDir->setText(part(2));
            f.FTP_uploadUser->setText(part(3));
            f.FTP_uploadPassword->setText(part(4));
        } else {
            f.FTPservername->setText(tr("Default"));
            f.FTPservername->setEnabled(false);
            f.FTP_uploadURL->setText(FTPURL);
            f.FTP_uploadDir->setText(FTPDirectory);
            f.FTP_uploadUser->setText(FTPUser);
            f.FTP_uploadPassword->setText(FTPPassword);
        }
    }
    f.removeServer->setEnabled(currentServer != 0);
}

void Options::on_newServer_clicked() {
    OptionsForm& f = *ui;
    f.servers->blockSignals(true);
    f.servers->addItem(kNewEntry, QString(kNewEntryText));
    // Unblocked before the selection changes, so that the slot runs. With only Default present,
    // index 1 becomes current, the edits go to the FTP members, and then "new" is loaded.
    f.servers->blockSignals(false);
    f.servers->setCurrentIndex(f.servers->count() - 1);
}

void Options::on_removeServer_clicked() {
    // Keeps the removed server's fields from being stored into the entry that takes its place.
    currentServer = -1;
    ui->servers->removeItem(ui->servers->currentIndex());
    // A change not reported (signals blocked, or the same index number now
    // naming the next entry) is loaded here.
    if (currentServer < 0 && ui->servers->currentIndex() >= 0)
        on_servers_currentIndexChanged(ui->servers->currentIndex());
}

void Options::on_FTPservername_textEdited(const QString& text) {
    if (currentServer > 0) ui->servers->setItemText(currentServer, text);
}

void Options::on_FTPservername_editingFinished() {
    if (currentServer > 0) on_servers_currentIndexChanged(currentServer);
}

void Options::getFTPServers() {
    // Brings the FTP members up to date if Default is shown; if another server is, they were
    // filled when Default was left.
    on_servers_currentIndexChanged(currentServer);
    if (!inisettings) return;
    writeCredential(kFtpPassword, FTPPassword, ui->FTP_uploadPassword);
    writeCredential(kFtpUser, FTPUser, ui->FTP_uploadUser);
    inisettings->setValue(kFtpDirectory, FTPDirectory);
    inisettings->setValue(kFtpURL, FTPURL);
    inisettings->setValue(kStoryFtpServer, QString());
}

// ---- Network interfaces ----

void Options::initNICList() {
    QComboBox* box = ui->nic_combo;
    box->clear();
    // The item data -1 stands for no particular interface and is what updateNicInfo passes on for
    // this entry.
    box->addItem("Default", -1);
    box->setCurrentIndex(0);
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        const QString word = typeWord(nic.type());
        const auto entries = nic.addressEntries();
        const auto flags = nic.flags();
        if (entries.isEmpty() || !(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        bool usable = false;
        // One usable address is enough. Any IPv4 address counts, while an interface with only
        // link-local IPv6 is left out.
        for (const QNetworkAddressEntry& e : entries)
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol || usableIPv6(e.ip())) usable = true;
        if (!usable) continue;
        box->addItem(word, nic.index());
        // If the stored interface is down or gone, no entry matches and Default stays selected.
        if (nic.index() == storedNic) box->setCurrentIndex(box->count() - 1);
    }
}

void Options::updateNicInfo() {
    if (!ControlZuzeLib) return;
    const int index = ui->nic_combo->currentIndex() >= 0 ? ui->nic_combo->currentData().toInt() : -1;
    // Set before the two address texts are read, so the display shows what the library holds after
    // the switch.
    ControlZuzeLib->SetNIC(index, false);
    ui->nic_info->setText(tr("IPv4: <b>%1</b><br>").arg(QString::fromUtf8(ControlZuzeLib->m_localIPv4Text)) +
                          tr("IPv6: <b>%1</b>").arg(QString::fromUtf8(ControlZuzeLib->m_localIPv6Text)));
}

// Qt emits activated only for a choice by the user, so selecting an entry in initNICList does not
// switch the interface.
void Options::on_nic_combo_activated(int) { updateNicInfo(); }
