// The command-line driver runs the phone-book set on the program's own
// settings and data folder (those of the test's home).
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PeerProcess.h"
#include "PhonebookFixture.h"

using pbtest::csvOf;
using pbtest::station;

namespace {

// The fixture's settings file is where the program's native store lies in
// the test's home, so the driver and the test share it.
struct PhonebookDriver : pbtest::PhonebookHome {
    int run(const std::string& arguments, std::string* output) const {
        return vexatest::runCommand("'" + vexatest::binaryDir() + "/bin/vexa-phonebook' " + arguments, output);
    }

    // Lines of the output that start with the given word.
    static QStringList linesOf(const std::string& output, const QString& word) {
        QStringList found;
        for (const QString& line : QString::fromStdString(output).split('\n'))
            if (line.startsWith(word + '\t')) found << line;
        return found;
    }
};

}  // namespace

TEST_F(PhonebookDriver, ListsBooksStationsAndTheCurrentStation) {
    StationProfile guarded = station("Guarded", "sip.test", 34);
    std::strcpy(guarded.password, "hunter2");
    writeBook("local.csv", csvOf({station("Studio A"), guarded}));

    std::string output;
    ASSERT_EQ(run("--list", &output), 0) << output;
    EXPECT_EQ(linesOf(output, "book"),
              (QStringList{"book\t0\tlocal.csv\tlocal\tlocal.csv", "book\t1\tURI.csv\tWeb links\tURI.csv"}));
    const QStringList columns = linesOf(output, "columns");
    ASSERT_EQ(columns.size(), 1);
    EXPECT_TRUE(columns[0].startsWith("columns\tprofile,Server,User,Password,"));
    EXPECT_TRUE(columns[0].contains("StreamIcon,RecName,Hidden,StartTime,Duration,Hostcode,"));
    const QStringList stations = linesOf(output, "station");
    ASSERT_EQ(stations.size(), 2);
    EXPECT_TRUE(stations[0].startsWith("station\t0:0\t\"Studio A\",192.0.2.1:5004,")) << stations[0].toStdString();
    EXPECT_TRUE(stations[0].endsWith("\t0\t-2")) << "last used and presence";
    EXPECT_FALSE(QString::fromStdString(output).contains("hunter2")) << "passwords are not shown";
    EXPECT_TRUE(stations[1].contains(",********,"));
    EXPECT_EQ(linesOf(output, "current"), QStringList{"current\t0:0\tStudio A"});
}

TEST_F(PhonebookDriver, ASelectedStationIsCurrentAtTheNextStart) {
    writeBook("local.csv", csvOf({station("one"), station("two"), station("three")}));
    std::string output;
    ASSERT_EQ(run("--select 0:2", &output), 0) << output;
    EXPECT_EQ(linesOf(output, "current"), QStringList{"current\t0:2\tthree"});
    ASSERT_EQ(run("--list", &output), 0) << output;
    EXPECT_EQ(linesOf(output, "current"), QStringList{"current\t0:2\tthree"});

    EXPECT_EQ(run("--select 9:0", &output), 1);
    EXPECT_EQ(run("--select two", &output), 2);
    EXPECT_EQ(run("--backup /tmp/x", &output), 2);
    EXPECT_EQ(run("", &output), 2);
}

TEST_F(PhonebookDriver, BackupAndRestoreThroughTheDriver) {
    writeBook("local.csv", csvOf({station("kept")}));
    const std::string dir = home.path() + "/backup";
    std::string output;
    ASSERT_EQ(run("--backup '" + dir + "' --password pw", &output), 0) << output;
    ASSERT_TRUE(QFile::exists(QString::fromStdString(dir) + "/Phonebooks/local.csv"));

    writeBook("local.csv", csvOf({station("changed")}));
    EXPECT_EQ(run("--restore '" + dir + "' --password nope", &output), 1);
    EXPECT_TRUE(plainBook("local.csv").contains("changed"));
    ASSERT_EQ(run("--restore '" + dir + "' --password pw", &output), 0) << output;
    EXPECT_TRUE(plainBook("local.csv").contains("\"kept\""));
    EXPECT_EQ(run("--backup '" + dir + "' --password ''", &output), 1);
    EXPECT_EQ(run("--restore '" + dir + "' --password ''", &output), 1) << "scrambled copies need their password";
    EXPECT_TRUE(plainBook("local.csv").contains("\"kept\""));

    // An older backup with its books unscrambled: no password.
    const std::string older = home.path() + "/older";
    ASSERT_EQ(vexatest::runCommand("mkdir -p '" + older + "/Phonebooks'"), 0);
    QFile copy(QString::fromStdString(older) + "/Phonebooks/local.csv");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(csvOf({station("from older")}));
    copy.close();
    ASSERT_EQ(run("--restore '" + older + "' --password ''", &output), 0) << output;
    EXPECT_TRUE(plainBook("local.csv").contains("\"from older\""));
}

// A restore folder handed in by anyone: a link named like a book brings in
// nothing (not the file it points at), a pipe is not read, and a copy
// larger than a downloaded book may be restores nothing.
TEST_F(PhonebookDriver, ARestoreTakesPlainFilesOnlyAndNoneTooLarge) {
    writeBook("local.csv", csvOf({station("mine")}));
    const std::string dir = home.path() + "/hostile";
    ASSERT_EQ(vexatest::runCommand("mkdir -p '" + dir + "/Phonebooks' && ln -s /etc/passwd '" + dir +
                                   "/Phonebooks/passwd.csv' && ln -s /etc '" + dir + "/Phonebooks/etc.csv' && mkfifo '" +
                                   dir + "/Phonebooks/pipe.csv'"),
              0);
    QFile copy(QString::fromStdString(dir) + "/Phonebooks/radio.csv");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(csvOf({station("restored")}));
    copy.close();
    std::string output;
    ASSERT_EQ(run("--restore '" + dir + "' --password ''", &output), 0) << output;
    EXPECT_EQ(QDir(bookDir()).entryList(QDir::Files | QDir::System), QStringList{"radio.csv"});
    EXPECT_TRUE(plainBook("radio.csv").contains("\"restored\""));
    EXPECT_NE(output.find("passwd.csv is not a plain file and is left out"), std::string::npos) << output;
    EXPECT_NE(output.find("pipe.csv is not a plain file and is left out"), std::string::npos) << output;

    // Only links: nothing to restore, nothing changes.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir) + "/Phonebooks/radio.csv"));
    EXPECT_EQ(run("--restore '" + dir + "' --password ''", &output), 1) << output;
    EXPECT_TRUE(plainBook("radio.csv").contains("\"restored\""));

    // One copy past 4 MiB: nothing is restored, and it is not read whole.
    const std::string big = dir + "/Phonebooks/big.csv";
    QByteArray text = csvOf({station("big")});
    text += QByteArray(4 * 1024 * 1024, '\n');
    ASSERT_TRUE(vexatest::writeFile(big, text.toStdString()));
    EXPECT_EQ(run("--restore '" + dir + "' --password ''", &output), 1) << output;
    EXPECT_NE(output.find("big.csv is larger than 4 MiB; nothing is restored"), std::string::npos) << output;
    EXPECT_FALSE(QFile::exists(bookPath("big.csv")));
    EXPECT_TRUE(plainBook("radio.csv").contains("\"restored\""));
}

TEST_F(PhonebookDriver, LinksRunInOrderAndPrintTheirQuestionAndResult) {
    StationProfile studio = station("Studio", "127.0.0.1:5062", 34);
    std::strcpy(studio.secureSeed, "seedsecret");
    writeBook("known.csv", csvOf({studio}));
    const std::string link = "'vexa://alice:sekrit@127.0.0.1:5062?Protocol=34&Name=T&Connect=1'";

    std::string output;
    ASSERT_EQ(run("--load known.csv --link " + link + " --link " + link + " --link 'vexa://192.0.2.5?Protocol=34' --list",
                  &output),
              0)
        << output;
    EXPECT_EQ(linesOf(output, "load"), QStringList{"load\tknown.csv\t1"});
    EXPECT_EQ(linesOf(output, "asktocall"), QStringList{"asktocall\tT\t"}) << "asked once, for the new station";
    EXPECT_EQ(linesOf(output, "link"), (QStringList{"link\tfalse", "link\ttrue", "link\tfalse"}));
    const QStringList stations = linesOf(output, "station");
    ASSERT_EQ(stations.size(), 3) << output;  // the echo station, T and the known station
    EXPECT_TRUE(stations[1].startsWith("station\t1:0\t\"T\",127.0.0.1:5062,")) << stations[1].toStdString();
    EXPECT_EQ(linesOf(output, "current"), QStringList{"current\t1:0\tT"});
    EXPECT_TRUE(QString::fromStdString(output).contains(",alice@127.0.0.1,"));
    EXPECT_FALSE(QString::fromStdString(output).contains("sekrit")) << "no password in the output or the log";
    EXPECT_FALSE(QString::fromStdString(output).contains("seedsecret")) << "no seed either";

    // Without the known book the next start refuses the same server.
    ASSERT_EQ(run("--link 'vexa://127.0.0.1:5062?Protocol=34&Name=U'", &output), 0) << output;
    EXPECT_EQ(linesOf(output, "link"), QStringList{"link\tfalse"});
    EXPECT_TRUE(linesOf(output, "asktocall").isEmpty());

    EXPECT_EQ(run("--load missing.csv --list", &output), 1);
    EXPECT_TRUE(linesOf(output, "book").isEmpty()) << "the run ends at the failed action";
    EXPECT_EQ(run("--link", &output), 2);
    EXPECT_EQ(run("--list --check-pin a b", &output), 2);
}

TEST_F(PhonebookDriver, PinChecksWithoutTheDialogRememberAcceptedCodes) {
    // A remembered code of an older installation opens the first station
    // checked, once.
    settings->setValue("Stations/LastPinUsed", "4711");
    settings->sync();
    std::string output;
    ASSERT_EQ(run("--check-pin Desk pincode_4711 0000 --check-pin Desk2 pincode_4711 0000", &output), 0) << output;
    EXPECT_EQ(linesOf(output, "pin"), (QStringList{"pin\taccepted", "pin\trefused"}));

    ASSERT_EQ(run("--check-pin Desk2 pincode_4711 4711 --check-pin Desk2 pincode_4711 0000 "
                  "--check-pin Bare pincode_ ''",
                  &output),
              0)
        << output;
    EXPECT_EQ(linesOf(output, "pin"), (QStringList{"pin\taccepted", "pin\taccepted", "pin\trefused"}));

    settings->sync();
    EXPECT_FALSE(settings->contains("Stations/LastPinUsed"));
    EXPECT_FALSE(settings->contains("Stations/LastPinUsedEn"));
    const QString stored = settings->value("LastAccessEn/Desk2").toString();
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_NE(stored, "4711") << "remembered codes are enciphered";
}

// The editor of the driver, shown under Xvfb and filled through the keyboard.
TEST_F(PhonebookDriver, TheEditorStoresWhatOkGives) {
    ASSERT_TRUE(vexatest::haveProgram("Xvfb"));
    ASSERT_TRUE(vexatest::haveProgram("xdotool"));
    StationProfile talk = station("Talk", "192.0.2.7:5004");
    talk.pushToTalk = 2;
    writeBook("local.csv", csvOf({station("first"), talk}));
    const std::string display = vexatest::sourceDir() + "/tests/support/xvfb_display.sh";
    const std::string script = vexatest::sourceDir() + "/tests/phonebook/editor_under_xvfb.sh";
    const std::string driver = vexatest::binaryDir() + "/bin/vexa-phonebook";
    const auto underXvfb = [&](const std::string& title, const std::string& text, const std::string& args,
                               std::string* output) {
        return vexatest::runCommand("'" + display + "' '-screen 0 1024x768x24' '" + script + "' '" + driver + "' '" +
                                        title + "' '" + text + "' " + args,
                                    output);
    };

    std::string output;
    ASSERT_EQ(underXvfb("Edit station", "Renamed,Talk", "--edit 0:1", &output), 0) << output;
    QStringList stored = linesOf(output, "stored");
    ASSERT_EQ(stored.size(), 1) << output;
    EXPECT_TRUE(stored[0].startsWith("stored\t0:1\t\"RenamedTalk\",192.0.2.7:5004,")) << stored[0].toStdString();
    ASSERT_EQ(run("--list", &output), 0) << output;
    const QStringList stations = linesOf(output, "station");
    ASSERT_EQ(stations.size(), 2);
    EXPECT_TRUE(stations[1].startsWith("station\t0:1\t\"RenamedTalk\",192.0.2.7:5004,")) << stations[1].toStdString();
    EXPECT_TRUE(plainBook("local.csv").contains("RenamedTalk"));

    ASSERT_EQ(underXvfb("Add a station", "Added", "--add", &output), 0) << output;
    stored = linesOf(output, "stored");
    ASSERT_EQ(stored.size(), 1) << output;
    EXPECT_TRUE(stored[0].startsWith("stored\t0:2\t\"Added\",")) << stored[0].toStdString();

    EXPECT_EQ(run("--edit 0:9", &output), 1);
    EXPECT_EQ(run("--edit nine", &output), 2);
}

// The editor script also runs where the build has no sanitizer and so no
// sanitizer options: a driver that shows no window ends it with status 3.
TEST_F(PhonebookDriver, TheEditorScriptRunsWithoutSanitizerOptions) {
    const std::string script = vexatest::sourceDir() + "/tests/phonebook/editor_under_xvfb.sh";
    for (const char* options : {"", "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 "}) {
        SCOPED_TRACE(options);
        std::string output;
        const int status = vexatest::runCommand(
            std::string("env -u ASAN_OPTIONS ") + options + "bash '" + script + "' /bin/true 'No window' text",
            &output);
        EXPECT_EQ(status, 3) << output;
        EXPECT_EQ(output.find("unbound"), std::string::npos) << output;
    }
}

// A fetched file that gives no station says why and fails; a book over the
// station limit keeps the first 4096 stations and says so.
TEST_F(PhonebookDriver, AFetchSaysWhatItRefusedAndWhy) {
    const QString folder = QString::fromStdString(home.path()) + "/files/";
    QDir().mkpath(folder);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile out(folder + name);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return (folder + name).toStdString();
    };
    QByteArray utf16;
    for (const char c : csvOf({station("Wide")})) utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* said;
    };
    const Case cases[] = {
        {"empty.csv", "", "Download error: empty.csv is empty."},
        {"binary.csv", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         "Download error: binary.csv is not a station list: it is no UTF-8 text (binary, or UTF-16)."},
        {"wide.csv", "\xff\xfe" + utf16,
         "Download error: wide.csv is not a station list: it is no UTF-8 text (binary, or UTF-16)."},
        {"headless.csv", "Studio,192.0.2.1:5004,rtp,G722\n",
         "Download error: headless.csv is not a station list: its first line names no station columns."},
        {"header-only.csv", "profile,Server,Protocol,Encoder,\n", "Download error: header-only.csv holds no stations."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(run("--fetch '" + write(c.name, c.bytes) + "'", &output), 1) << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        EXPECT_FALSE(QFile::exists(bookPath(c.name)));
    }

    std::vector<StationProfile> many;
    for (int i = 0; i < PhoneBook::kMaxStations + 4; ++i) many.push_back(station("S" + std::to_string(i)));
    std::string output;
    ASSERT_EQ(run("--fetch '" + write("many.csv", csvOf(many)) + "'", &output), 0) << output.substr(0, 2000);
    EXPECT_NE(output.find("Download error: many.csv holds 4100 stations; a phone book takes the first 4096, the "
                          "others were left out."),
              std::string::npos)
        << output.substr(0, 2000);
    EXPECT_EQ(linesOf(output, "station").filter(QRegularExpression("^station\\t2:")).size(), 4096);
}
