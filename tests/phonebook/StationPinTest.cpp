// The station PIN lock: the CRC and the codes of a seed on a fixed date, an
// independent generator in Python, remembered codes, the older remembered
// code, and the "Enter Code" dialog driven with QTest.
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Options.h"
#include "PeerProcess.h"
#include "PhonebookFixture.h"
#include "PinClock.h"
#include "inisettings.h"
#include "stationpincode.h"

namespace {

// 31 December 2024, a Tuesday of ISO week 1 of 2025.
const QDateTime kNewYearsEve(QDate(2024, 12, 31), QTime(12, 0), Qt::UTC);

struct StationPin : pbtest::PhonebookHome {
    void SetUp() override {
        pbtest::PhonebookHome::SetUp();
        SetPinClock(kNewYearsEve);
    }
    void TearDown() override {
        SetPinClock(QDateTime());
        pbtest::PhonebookHome::TearDown();
    }

    static QString remembered(const QString& name) {
        return Options::decrypt(inisettings->value("LastAccessEn/" + name).toString());
    }
};

// Polls until done() holds or the time is up, handling events meanwhile.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

// The widgets of the dialog by their object names.
struct PinForm {
    explicit PinForm(stationpincode& d)
        : code(d.findChild<QLineEdit*>("pincode")),
          ok(d.findChild<QPushButton*>("Ok")),
          cancel(d.findChild<QPushButton*>("Cancel")),
          station(d.findChild<QLabel*>("station")) {}
    QLineEdit* code;
    QPushButton* ok;
    QPushButton* cancel;
    QLabel* station;

    void enter(const QString& text) const {
        code->clear();
        QTest::keyClicks(code, text);
        QTest::mouseClick(ok, Qt::LeftButton);
    }
};

// Runs check() (which shows the dialog modally) while steps() works the
// open dialog; a dialog still open after the steps is cancelled. Returns the
// check's result; shown tells whether the dialog appeared.
bool whileShown(stationpincode& dialog, const std::function<bool()>& check, const std::function<void()>& steps,
                bool* shown) {
    *shown = false;
    bool checked = false;
    QTimer::singleShot(0, &dialog, [&] {
        if (!waitFor([&] { return dialog.isVisible() || checked; }, 5000) || !dialog.isVisible()) return;
        *shown = true;
        steps();
        if (dialog.isVisible()) dialog.reject();
    });
    const bool result = check();
    checked = true;
    // The single shot has run when the dialog was shown; when it was not,
    // let it run now so it does not outlive the test.
    QTest::qWait(1);
    return result;
}

std::map<std::string, std::string> generatorCodes(const std::string& seed, const std::string& date = "") {
    std::string output;
    const int status = vexatest::runCommand("python3 '" + vexatest::sourceDir() + "/tests/phonebook/pin_codes.py' '" +
                                                seed + "'" + (date.empty() ? "" : " " + date),
                                            &output);
    EXPECT_EQ(status, 0) << output;
    std::map<std::string, std::string> codes;
    for (const QString& line : QString::fromStdString(output).split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split('\t');
        if (parts.size() == 2) codes[parts[0].toStdString()] = parts[1].trimmed().toStdString();
    }
    return codes;
}

QByteArray mac(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

}  // namespace

TEST(StationPinCrc, IsCrc16CcittFalse) {
    EXPECT_EQ(stationpincode::crc16citt("123456789"), 0x29B1);
    EXPECT_EQ(stationpincode::crc16citt(QByteArray()), 0xFFFF);
    EXPECT_EQ(StationPinCodes::kCodeModulus, 10000);
}

TEST_F(StationPin, CodesOfASeedOnNewYearsEve) {
    const QByteArray key = "TestSeed";
    EXPECT_EQ(stationpincode::crc16citt(mac(key, "31122024")), 0xC486);
    EXPECT_EQ(stationpincode::crc16citt(mac(key, "012025")), 0x6549);
    EXPECT_EQ(stationpincode::crc16citt(mac(key, key)), 0x2D47);

    StationPinCodes codes;
    codes.generateCodes("TestSeed");
    EXPECT_EQ(codes.dayCode, "0310") << "leading zeros are kept";
    EXPECT_EQ(codes.weekCode, "5929");
    EXPECT_EQ(codes.fixedCode, "1591");
    for (const char* code : {"0310", "5929", "1591"}) EXPECT_TRUE(codes.verifyCode("Studio", code)) << code;
    for (const char* code : {"310", "0311", "", "05929"}) EXPECT_FALSE(codes.verifyCode("Studio", code)) << code;

    // The permanent code holds on any date; the day code only on its day.
    SetPinClock(QDateTime(QDate(2031, 7, 4), QTime(3, 0), Qt::UTC));
    codes.generateCodes("TestSeed");
    EXPECT_TRUE(codes.verifyCode("Studio", "1591"));
    EXPECT_NE(codes.dayCode, "0310");
}

TEST_F(StationPin, APythonGeneratorAgreesWithTodaysCodes) {
    SetPinClock(QDateTime());  // the real clock
    const std::string seed = "Operator seed 7";
    std::map<std::string, std::string> today;
    StationPinCodes codes;
    // Retried when UTC midnight passes between the two computations.
    for (int attempt = 0; attempt < 3; ++attempt) {
        today = generatorCodes(seed);
        codes.generateCodes(QString::fromStdString(seed));
        if (today["date"] == PinClockNow().date().toString("ddMMyyyy").toStdString()) break;
    }
    ASSERT_EQ(today.size(), 4u);
    for (const char* kind : {"day", "week", "permanent"}) {
        EXPECT_TRUE(codes.verifyCode("Remote", QString::fromStdString(today[kind]))) << kind;
    }

    const QDate yesterday = PinClockNow().date().addDays(-1);
    const std::string before = generatorCodes(seed, yesterday.toString("yyyy-MM-dd").toStdString())["day"];
    ASSERT_EQ(before.size(), 4u);
    if (before != today["day"] && before != today["week"] && before != today["permanent"]) {
        EXPECT_FALSE(codes.verifyCode("Remote", QString::fromStdString(before)));
    }

    // The generator and the program agree on the fixed date as well.
    const auto eve = generatorCodes("TestSeed", "2024-12-31");
    EXPECT_EQ(eve.at("day"), "0310");
    EXPECT_EQ(eve.at("week"), "5929");
    EXPECT_EQ(eve.at("permanent"), "1591");
}

TEST_F(StationPin, AnAcceptedWeekCodeIsRememberedEncipheredForThatWeek) {
    stationpincode dialog;
    dialog.generateCodes("TestSeed");
    ASSERT_TRUE(dialog.verifyCode("Studio", "5929"));
    const QString stored = inisettings->value("LastAccessEn/Studio").toString();
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_NE(stored, "5929") << "stored enciphered";
    EXPECT_EQ(remembered("Studio"), "5929");

    // Later that week (Sunday 5 January 2025 ends ISO week 1).
    SetPinClock(QDateTime(QDate(2025, 1, 5), QTime(23, 0), Qt::UTC));
    bool shown = false;
    EXPECT_TRUE(whileShown(dialog, [&] { return dialog.checkPinCode("Studio", "TestSeed", "", true); }, [] {}, &shown));
    EXPECT_FALSE(shown) << "a remembered code of this week needs no dialog";
    EXPECT_FALSE(dialog.checkPinCode("Other", "TestSeed", "", false)) << "codes are remembered per station";

    // The next week the remembered code is outdated: the dialog asks.
    SetPinClock(QDateTime(QDate(2025, 1, 6), QTime(0, 1), Qt::UTC));
    EXPECT_FALSE(dialog.checkPinCode("Studio", "TestSeed", "", false));
    EXPECT_FALSE(whileShown(dialog, [&] { return dialog.checkPinCode("Studio", "TestSeed", "", true); },
                            [&] { QTest::mouseClick(PinForm(dialog).cancel, Qt::LeftButton); }, &shown));
    EXPECT_TRUE(shown);
    EXPECT_EQ(remembered("Studio"), "5929") << "an outdated code stays until a valid one replaces it";

    StationPinCodes next;
    next.generateCodes("TestSeed");
    EXPECT_TRUE(whileShown(dialog, [&] { return dialog.checkPinCode("Studio", "TestSeed", "", true); },
                           [&] { PinForm(dialog).enter(next.weekCode); }, &shown));
    EXPECT_EQ(remembered("Studio"), next.weekCode);
}

TEST_F(StationPin, AFixedPinIsTheOnlyCode) {
    stationpincode dialog;
    // An HMAC-locked station checked first leaves no codes behind.
    dialog.generateCodes("TestSeed");
    dialog.generateCodes("pincode_4711");
    for (const char* code : {"0310", "5929", "1591", "pincode_4711", "1234", ""})
        EXPECT_FALSE(dialog.verifyCode("Desk", code)) << code;
    EXPECT_TRUE(dialog.verifyCode("Desk", "4711"));

    EXPECT_FALSE(dialog.checkPinCode("Fresh", "pincode_4711", "", false)) << "nothing remembered, no dialog";

    bool shown = false;
    bool stayed = false;
    QString cleared = "?";
    const bool accepted = whileShown(
        dialog, [&] { return dialog.checkPinCode("Fresh", "pincode_4711", "", true); },
        [&] {
            const PinForm form(dialog);
            EXPECT_EQ(form.station->text(), "Fresh");
            EXPECT_EQ(form.code->text(), "") << "the field opens empty";
            form.enter("1234");
            cleared = form.code->text();
            stayed = dialog.isVisible();
            EXPECT_EQ(dialog.focusWidget(), form.code);
            form.enter("4711");
        },
        &shown);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(stayed) << "a wrong code keeps the dialog open";
    EXPECT_EQ(cleared, "") << "and clears the field";
    EXPECT_TRUE(accepted);
    EXPECT_EQ(remembered("Fresh"), "4711");
    EXPECT_TRUE(dialog.checkPinCode("Fresh", "pincode_4711", "", false));
}

TEST_F(StationPin, ABarePincodeSeedOpensWithNothing) {
    stationpincode dialog;
    dialog.generateCodes("pincode_");
    EXPECT_FALSE(dialog.verifyCode("Bare", ""));
    bool shown = false;
    EXPECT_FALSE(whileShown(dialog, [&] { return dialog.checkPinCode("Bare", "pincode_", "", true); },
                            [&] { PinForm(dialog).enter(""); }, &shown));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(inisettings->value("LastAccessEn/Bare").toString().isEmpty());
}

TEST_F(StationPin, FromTheFourthWrongCodeOkWaitsLongerEachTime) {
    stationpincode dialog;
    bool shown = false;
    qint64 firstWait = 0;
    qint64 secondWait = 0;
    bool blockedWhileWaiting = false;
    const bool accepted = whileShown(
        dialog, [&] { return dialog.checkPinCode("Guarded", "pincode_2468", "", true); },
        [&] {
            const PinForm form(dialog);
            for (int i = 1; i <= 3; ++i) {
                form.enter("0000");
                EXPECT_TRUE(form.ok->isEnabled()) << "wrong code " << i << " costs nothing";
            }
            QElapsedTimer timer;
            timer.start();
            form.enter("0000");
            EXPECT_EQ(dialog.wrongTries(), 4);
            EXPECT_FALSE(form.ok->isEnabled()) << "the fourth wrong code waits";
            // Even the right code is not taken while OK waits.
            form.code->setText("2468");
            dialog.on_Ok_clicked();
            blockedWhileWaiting = dialog.isVisible();
            EXPECT_TRUE(waitFor([&] { return form.ok->isEnabled(); }));
            firstWait = timer.elapsed();

            timer.restart();
            form.enter("1111");
            EXPECT_FALSE(form.ok->isEnabled());
            EXPECT_TRUE(waitFor([&] { return form.ok->isEnabled(); }));
            secondWait = timer.elapsed();

            form.enter("2468");
        },
        &shown);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(blockedWhileWaiting);
    EXPECT_GE(firstWait, 1000 - 20);
    EXPECT_GE(secondWait, 2000 - 20);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(dialog.wrongTries(), 0) << "a right code resets the count";
}

TEST_F(StationPin, TheOlderRememberedCodeIsEncipheredAndOpensOneStationOnce) {
    inisettings->setValue("Stations/LastPinUsed", "1591");
    stationpincode dialog;
    EXPECT_FALSE(inisettings->contains("Stations/LastPinUsed"));
    const QString stored = inisettings->value("Stations/LastPinUsedEn").toString();
    EXPECT_NE(stored, "1591");
    EXPECT_EQ(Options::decrypt(stored), "1591");

    EXPECT_TRUE(dialog.checkPinCode("First", "TestSeed", "", false));
    EXPECT_FALSE(inisettings->contains("Stations/LastPinUsedEn"));
    EXPECT_EQ(remembered("First"), "1591");
    EXPECT_FALSE(dialog.checkPinCode("Second", "TestSeed", "", false));

    // Any verification drops it, also one that fails.
    inisettings->setValue("Stations/LastPinUsed", "9999");
    stationpincode again;
    EXPECT_TRUE(inisettings->contains("Stations/LastPinUsedEn"));
    EXPECT_FALSE(again.checkPinCode("Third", "TestSeed", "", false));
    EXPECT_FALSE(inisettings->contains("Stations/LastPinUsedEn"));
}

// The day code is that of the UTC date, whatever the machine's time zone:
// the program's own driver runs under zones 14 hours east and 12 hours west
// of UTC (written as POSIX rules, which need no zone database). At any time
// at least one of them has another date than UTC, whose day code is refused.
TEST_F(StationPin, TheDayCodeFollowsUtcInAnyTimeZone) {
    const std::string seed = "Far zone seed";
    const std::string driver = vexatest::binaryDir() + "/bin/vexa-phonebook";
    struct Zone {
        const char* rule;
        int offsetHours;
    };
    const Zone zones[] = {{"<+14>-14", 14}, {"<-12>12", -12}};
    int otherDates = 0;
    int station = 0;
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.rule);
        // Retried when UTC midnight passes meanwhile.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QDate utc = QDateTime::currentDateTimeUtc().date();
            const QDate local = QDateTime::currentDateTimeUtc().addSecs(zone.offsetHours * 3600).date();
            const auto today = generatorCodes(seed, utc.toString("yyyy-MM-dd").toStdString());
            const auto there = generatorCodes(seed, local.toString("yyyy-MM-dd").toStdString());
            const auto check = [&](const std::string& code) {
                std::string output;
                vexatest::runCommand("TZ='" + std::string(zone.rule) + "' '" + driver + "' --check-pin Far" +
                                         std::to_string(++station) + " '" + seed + "' " + code,
                                     &output);
                return output;
            };
            const std::string utcAnswer = check(today.at("day"));
            const bool localDiffers = local != utc && there.at("day") != today.at("day") &&
                                      there.at("day") != today.at("week") && there.at("day") != today.at("permanent");
            const std::string localAnswer = localDiffers ? check(there.at("day")) : std::string();
            if (QDateTime::currentDateTimeUtc().date() != utc) continue;
            EXPECT_NE(utcAnswer.find("pin\taccepted"), std::string::npos) << utcAnswer;
            if (localDiffers) {
                ++otherDates;
                EXPECT_NE(localAnswer.find("pin\trefused"), std::string::npos) << "the zone's own date: " << localAnswer;
            }
            break;
        }
    }
    EXPECT_GE(otherDates, 1);
}
