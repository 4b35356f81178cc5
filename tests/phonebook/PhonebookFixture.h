// A phone-book set in a home of its own: settings store, data folder, key
// store and machine id of the test; helpers to write and read book files
// the way the program stores them.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IsolatedHome.h"
#include "StationProfile.h"
#include "TestApplication.h"
#include "phonebookIO.h"

namespace pbtest {

// The echo-test host the fixture provisions ("Builtin/EchoTestHost"), so
// that a fresh local book holds the echo-test station.
inline constexpr char kEchoTestHost[] = "echo.example.test";

// A station record with a name, server and protocol; G722, mono, 48 kHz.
StationProfile station(const std::string& name, const std::string& server = "192.0.2.1:5004",
                       int protocol = 32);

// Station CSV text of the records, as the phone books write it.
QByteArray csvOf(const std::vector<StationProfile>& stations);

struct PhonebookHome : testing::Test {
    vexatest::IsolatedHome home{"vexa-phonebook"};
    std::unique_ptr<QSettings> settings;

    void SetUp() override;
    void TearDown() override;

    QString bookDir() const;
    QString bookPath(const QString& file) const { return bookDir() + file; }
    // Stores station CSV text as a book file ("encrypted," form).
    void writeBook(const QString& file, QByteArray csv) const;
    // The raw bytes of a book file; empty when it is missing.
    QByteArray rawBook(const QString& file) const;
    // The station CSV text inside a book file; empty when it does not open.
    QByteArray plainBook(const QString& file) const;
    // A set loaded as at start-up.
    std::unique_ptr<phonebookIO> loadedSet() const;
};

}  // namespace pbtest
