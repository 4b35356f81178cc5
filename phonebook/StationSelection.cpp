// The phone-book set: which station is current, how it is chosen and how
// the choice and the last-used dates are remembered.
#include <QDateTime>
#include <QSettings>

#include "CodecId.h"
#include "LastUsedTime.h"
#include "PhonebookFiles.h"
#include "PhonebookKeys.h"
#include "StationProtocol.h"
#include "inisettings.h"
#include "phonebookIO.h"

namespace {

// Encoder values from here on name no codec.
constexpr int kFirstNoCodec = 128;
// The station of the one-station mode.
const char kWaitForCallStation[] = "Warten auf Anruf";

bool hasCodec(const StationProfile& station) { return static_cast<uint8_t>(station.encoder) < kFirstNoCodec; }

QString settingText(const char* key) { return inisettings ? inisettings->value(key).toString() : QString(); }

QStringList groupKeys(const char* group) {
    if (!inisettings) return {};
    inisettings->beginGroup(group);
    const QStringList keys = inisettings->childKeys();
    inisettings->endGroup();
    return keys;
}

QString groupKey(const char* group, const QString& key) { return QString::fromLatin1(group) + QLatin1Char('/') + key; }

}  // namespace

void phonebookIO::SetProfile(int book, int index) {
    const auto holdsStations = [this](int b) {
        return b >= 0 && b < phonebookCount && phonebooks[b] && phonebooks[b]->count > 0;
    };
    // Station links and downloads come before the local book.
    const auto preferredBook = [&]() {
        if (phonebookCount < 2) return 0;
        if (holdsStations(1)) return 1;
        if (holdsStations(2)) return 2;
        return 0;
    };

    int chosenBook = book;
    int chosenIndex = index;
    const bool exists = holdsStations(book) && index >= 0 && index < phonebooks[book]->count;
    if (!exists) {
        chosenIndex = 0;
        chosenBook = preferredBook();
    } else if (book == 0) {
        chosenBook = preferredBook();
    }
    if (!holdsStations(chosenBook)) return;  // no station to choose
    if (chosenIndex >= phonebooks[chosenBook]->count) chosenIndex = 0;

    PhoneBook& chosen = *phonebooks[chosenBook];
    currentBook = chosenBook;
    currentIndex = chosenIndex;
    currentProfile = *chosen.stations[chosenIndex];

    // The controller's view of the station: no video, and the plain
    // transports of the audio/video kinds.
    if (currentProfile.protocol == PROTOCOL_MULTICAST_RECEIVER) currentProfile.encoder = CODEC_NO_ENCODING;
    if (currentProfile.protocol == PROTOCOL_AV_SIP || currentProfile.protocol == PROTOCOL_AV_RTP ||
        currentProfile.protocol == PROTOCOL_SC_AV_RTP)
        currentProfile.protocol = PROTOCOL_RTP;
    currentProfile.videoFramerate = 0;
    currentProfile.videoWidth = 0;
    currentProfile.videoHeight = 0;

    emit NewProfile(&currentProfile, chosen.presenceValue[chosenIndex]);
}

void phonebookIO::NewSelection(int booknr, int index) {
    if (booknr < 0 || booknr >= phonebookCount || !phonebooks[booknr]) return;
    SetProfile(booknr, index);
    if (!inisettings) return;
    // The pair asked for, even when another one was chosen. The address
    // is kept in clear: without its password.
    inisettings->setValue(PhonebookKeys::kLastPhonebook, AddressWithoutPassword(phonebooks[booknr]->address));
    inisettings->setValue(PhonebookKeys::kLastStation, phonebooks[booknr]->profileNameKey(index));
}

int phonebookIO::selectProfilebyName(QString name, int currentphonebook, bool saveit) {
    Q_UNUSED(saveit);
    int foundBook = -1;
    int foundIndex = -1;
    if (currentphonebook < 0) {
        for (int b = 0; b < phonebookCount; ++b) {
            const int i = phonebooks[b]->FindProfile(name);
            if (i >= 0 && hasCodec(*phonebooks[b]->stations[i])) {
                foundBook = b;  // the last book wins
                foundIndex = i;
            }
        }
    } else if (currentphonebook < phonebookCount) {
        const int i = phonebooks[currentphonebook]->FindProfile(name);
        if (i >= 0 && hasCodec(*phonebooks[currentphonebook]->stations[i])) {
            foundBook = currentphonebook;
            foundIndex = i;
        }
    }
    if (foundBook < 0) return -1;
    NewSelection(foundBook, foundIndex);
    if (inisettings) inisettings->setValue(PhonebookKeys::kLastStation, name);
    return foundIndex;
}

void phonebookIO::SetStation(QString address, QString name) {
    currentBook = -1;
    if (!address.isEmpty() && !name.isEmpty()) {
        // Addresses are remembered without their password.
        const QString remembered = AddressWithoutPassword(address);
        for (int b = 0; b < phonebookCount; ++b) {
            if (AddressWithoutPassword(phonebooks[b]->address) != remembered) continue;
            const int i = selectProfilebyName(name, b);
            if (i >= 0) {
                phonebooks[b]->expanded = true;
                currentBook = b;
                currentIndex = i;
                return;
            }
        }
    }
    SetProfile(0, 0);
}

bool phonebookIO::updateLastStation() {
    const int book = currentBook;
    const int index = currentIndex;
    updatePhoneBookFromLastAccess();
    const QString address = settingText(PhonebookKeys::kLastPhonebook);
    // Older versions kept the address with its password.
    const QString withoutPassword = AddressWithoutPassword(address);
    if (inisettings && withoutPassword != address) inisettings->setValue(PhonebookKeys::kLastPhonebook, withoutPassword);
    SetStation(withoutPassword, settingText(PhonebookKeys::kLastStation));
    return currentBook != book || currentIndex != index;
}

void phonebookIO::setDefaultStation() { NewSelection(0, 0); }

bool phonebookIO::SingleStation() const { return phonebookCount == 1 && phonebooks[0]->count == 1; }

void phonebookIO::SwitchToOstrelApp(bool) { SetStation(kLocalBookFile, kWaitForCallStation); }

void phonebookIO::updatePhoneBookFromLastAccess() {
    if (!inisettings) return;
    const auto anyBookHolds = [this](QString& name) {
        for (int b = 0; b < phonebookCount; ++b)
            if (phonebooks[b]->FindProfile(name) >= 0) return true;
        return false;
    };

    for (QString name : groupKeys(PhonebookKeys::kLastAccessGroup))
        if (!anyBookHolds(name)) inisettings->remove(groupKey(PhonebookKeys::kLastAccessGroup, name));

    for (const QString& name : groupKeys(PhonebookKeys::kLastUsedGroup)) {
        const QString key = groupKey(PhonebookKeys::kLastUsedGroup, name);
        const QDateTime moment = ParseLastUsed(inisettings->value(key).toString());
        const QString text = moment.isValid() ? FormatLastUsed(moment) : QString();
        bool held = false;
        for (int b = 0; b < phonebookCount; ++b) {
            const int i = phonebooks[b]->FindProfile(name);
            if (i < 0) continue;
            setStationLastUsed(phonebooks[b].get(), text, i);
            held = true;
        }
        if (!held) inisettings->remove(key);
    }
}

void phonebookIO::setStationLastUsed(PhoneBook* book, QString text, int index) {
    if (!book || index < 0 || index >= book->count) return;
    book->lastUsedText[index] = text;
    const QDateTime moment = text.isEmpty() ? QDateTime() : ParseLastUsed(text);
    book->lastUsedTime[index] = moment.isValid() ? moment.toMSecsSinceEpoch() : 0;
}
