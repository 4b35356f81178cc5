// The settings keys and folder names of the phone books, in one place.
#pragma once

#include <QString>

namespace PhonebookKeys {

// One key per downloaded phone book: its file name, valued with its
// download address (enciphered).
inline constexpr char kPhonebooksGroup[] = "Phonebooks";
inline QString BookAddressKey(const QString& file) {
    return QString::fromLatin1(kPhonebooksGroup) + QLatin1Char('/') + file;
}
// The book (its address) and the station (its name) chosen last.
inline constexpr char kLastPhonebook[] = "Stations/lastphonebook";
inline constexpr char kLastStation[] = "Stations/laststation";
// Per station name: when it was used last, as a short local date and time.
inline constexpr char kLastUsedGroup[] = "LastUsed";
// Per station name: its remembered PIN code (enciphered).
inline constexpr char kLastAccessGroup[] = "LastAccessEn";
// Place and size of the phone-book address dialog.
inline constexpr char kChooseURLGeometry[] = "Geometry/ChooseURL";
// One remembered PIN code left by older installations (enciphered), which
// opens the first locked station checked once; and its older form in clear,
// enciphered into the former at start.
inline constexpr char kLegacyPinEnciphered[] = "Stations/LastPinUsedEn";
inline constexpr char kLegacyPinPlain[] = "Stations/LastPinUsed";

}  // namespace PhonebookKeys

// The folder of the phone-book files inside the data folder.
inline constexpr char kPhonebookFolderName[] = "Phonebooks/";
// The local book (always book 0) and the book of station links (book 1).
inline constexpr char kLocalBookFile[] = "local.csv";
inline constexpr char kWebLinksFile[] = "URI.csv";
inline constexpr char kWebLinksName[] = "Web links";
// The prefix of every phone-book file; the enciphered station list follows.
inline constexpr char kEncryptedPrefix[] = "encrypted,";

namespace ChooserKeys {

// The chooser's sort switch (0 phone-book order), sort column and order.
inline constexpr char kSort[] = "Stations/Sort";
inline constexpr char kSortColumn[] = "Stations/SortColumn";
inline constexpr char kSortOrder[] = "Stations/SortOrder";
// Window rectangles of the chooser and the station editor.
inline constexpr char kChooserGeometry[] = "Geometry/ChooseStation";
inline constexpr char kEditorGeometry[] = "Geometry/EditStation";
// The editor's default video input resolution and frame rate.
inline constexpr char kVideoInputResolution[] = "Video/InputResolution";
inline constexpr char kVideoInputFramerate[] = "Video/InputFramerate";

}  // namespace ChooserKeys
