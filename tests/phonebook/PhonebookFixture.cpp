#include "PhonebookFixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <cstdlib>
#include <cstring>

#include "AesCloak.h"
#include "CodecId.h"
#include "MachineId.h"
#include "Options.h"
#include "PortableMode.h"
#include "StationCsvColumns.h"
#include "StationCsvWriter.h"
#include "inipath.h"
#include "inisettings.h"

namespace pbtest {

namespace {
const char kTestMachineId[] = "00112233445566778899aabbccddeeff";
}

StationProfile station(const std::string& name, const std::string& server, int protocol) {
    StationProfile s;
    std::memset(&s, 0, sizeof s);
    std::strncpy(s.name, name.c_str(), sizeof s.name - 1);
    std::strncpy(s.server, server.c_str(), sizeof s.server - 1);
    s.protocol = protocol;
    s.encoder = CODEC_G722;
    s.channels = 1;
    s.sampleRate = 48000;
    s.bitrate = 64000;
    s.jitterBuffer = 100;
    s.reqCodec = static_cast<int8_t>(CODEC_NONE);
    s.answerMode = 255;
    return s;
}

QByteArray csvOf(const std::vector<StationProfile>& stations) {
    std::vector<StationProfile> copies = stations;
    std::vector<StationProfile*> rows;
    for (auto& s : copies) rows.push_back(&s);
    const int needed =
        WriteStationsToCSV(kStationColumnSetPhoneBook, rows.data(), static_cast<int>(rows.size()), nullptr, 0);
    QByteArray text(needed + 1, '\0');
    WriteStationsToCSV(kStationColumnSetPhoneBook, rows.data(), static_cast<int>(rows.size()), text.data(),
                       static_cast<size_t>(text.size()));
    text.truncate(needed);
    return text;
}

void PhonebookHome::SetUp() {
    vexatest::testApplication();
    setenv("VEXA_MACHINE_ID", kTestMachineId, 1);
    ASSERT_TRUE(LoadMachineId());
    USBdrive = false;
    settings = std::make_unique<QSettings>(QString::fromStdString(home.configHome()) + "/Quorvan/v4all.conf",
                                           QSettings::IniFormat);
    inisettings = settings.get();
    inipath = QString::fromStdString(home.dataHome()) + "/com.quorvan.v4all/";
    Options::resaveIniSettings = false;
    initAesCloak();
    settings->setValue("Builtin/EchoTestHost", QString::fromLatin1(cloak(kEchoTestHost)));
    settings->sync();  // the command-line driver reads the file
}

void PhonebookHome::TearDown() {
    inisettings = nullptr;
    inipath.clear();
    settings.reset();
    unsetenv("VEXA_MACHINE_ID");
    LoadMachineId();
}

QString PhonebookHome::bookDir() const { return inipath + "Phonebooks/"; }

void PhonebookHome::writeBook(const QString& file, QByteArray csv) const {
    QDir().mkpath(bookDir());
    QFile out(bookPath(file));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("encrypted," + Options::encrypt(csv, true));
}

QByteArray PhonebookHome::rawBook(const QString& file) const {
    QFile in(bookPath(file));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

QByteArray PhonebookHome::plainBook(const QString& file) const {
    const QByteArray raw = rawBook(file);
    if (!raw.startsWith("encrypted,")) return QByteArray();
    return Options::decrypt(raw.mid(10), true);
}

std::unique_ptr<phonebookIO> PhonebookHome::loadedSet() const {
    auto set = std::make_unique<phonebookIO>();
    set->LoadAllPhonebooks();
    return set;
}

}  // namespace pbtest
