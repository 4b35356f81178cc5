// Credential encryption of the settings: key-store form, machine-key form,
// the re-save flag and the phone-book credentials, in a home of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "AesCloak.h"
#include "DataFolder.h"
#include "IsolatedHome.h"
#include "TestApplication.h"
#include "MachineId.h"
#include "Options.h"
#include "OptionsForm.h"
#include "PeerProcess.h"
#include "PortableMode.h"
#include "inisettings.h"
#include "keystore.h"

namespace {

// Thirty-two hex digits stand for 16 bytes, and kMachineKey holds the same 16 bytes as Base64. The
// two have to change together, and the fixed Base64 value that the tests open depends on them as
// well.
const char kTestMachineId[] = "000102030405060708090a0b0c0d0e0f";
const char kMachineKey[] = "AAECAwQFBgcICQoLDA0ODw==";  // Base64 of the id bytes

// Called first in SetUp, because the settings dialog opened by one of the tests is made of
// widgets, and Qt needs a QApplication before the first widget.
QApplication& app() { return vexatest::testApplication(); }

// The scrambler model in Python opens a machine-key value.
std::string openWithModel(const QByteArray& base64Value, const char* key = kMachineKey) {
    std::string out;
    // Key and value go to the shell in single quotes. Base64 has no quote character, so neither
    // can end the quoting early.
    int rc = vexatest::runCommand("python3 '" + vexatest::sourceDir() + "/tests/settings/scrambler_model.py' open '" +
                                      key + "' '" + base64Value.toStdString() + "'",
                                  &out);
    // A refusal gives a text of its own instead of an empty string, so a test can tell "could not
    // be opened" from "opened and found empty".
    return rc == 0 ? out : "<model refused>";
}

// Gives each test its own home, settings file and known machine id. Members are destroyed in
// reverse order, so settings, which writes pending changes in its destructor, goes while home
// still exists.
struct Credentials : testing::Test {
    vexatest::IsolatedHome home;
    std::unique_ptr<QSettings> settings;

    void SetUp() override {
        app();
        // The variable has to be set before LoadMachineId runs. The last argument replaces an id
        // that the surrounding environment may already hold.
        setenv("VEXA_MACHINE_ID", kTestMachineId, 1);
        ASSERT_TRUE(LoadMachineId());
        settings = std::make_unique<QSettings>(QString::fromStdString(home.configHome()) + "/v4all.conf",
                                               QSettings::IniFormat);
        // inisettings is a borrowed pointer and the fixture keeps ownership. TearDown clears it
        // before the store is destroyed, so it does not dangle between tests.
        inisettings = settings.get();
        // These two flags are global and outlive a test. Each test starts in normal mode with no
        // re-save asked, and switches to portable mode itself where it needs it.
        USBdrive = false;
        Options::resaveIniSettings = false;
        initAesCloak();
    }
    void TearDown() override {
        inisettings = nullptr;
        USBdrive = false;
        Options::resaveIniSettings = false;
        // Without the second load, later tests in the same process would go on with the id of this
        // fixture.
        unsetenv("VEXA_MACHINE_ID");
        LoadMachineId();
    }
    bool keyMade() const { return QFileInfo::exists(keystore::keyFilePath()); }
};

}  // namespace

// Works in both directions: a fixed value must open here, and a value made here must open in the
// model. A round trip alone would miss a change made in the same way to both encrypt and decrypt.
TEST_F(Credentials, MachineKeyFormOpensAndIsOpenedByTheModel) {
    USBdrive = true;
    EXPECT_EQ(Options::decrypt(QByteArray("ARpGH4OAc5EpJX=="), true), "secret");
    EXPECT_EQ(Options::decrypt(QString("ARpGH4OAc5EpJX==")), "secret");

    QByteArray value = Options::encrypt(QByteArray("secret"), true);
    QByteArray raw = QByteArray::fromBase64(value);
    // Six bytes of text become ten, so the form adds four of its own. Ten bytes leave one over
    // after three groups of three, which is why the Base64 text ends in padding.
    ASSERT_EQ(raw.size(), 10);
    EXPECT_EQ(raw.at(0), 1);
    EXPECT_TRUE(value.endsWith("=")) << "Base64 with padding";
    EXPECT_EQ(openWithModel(value), "secret");
    EXPECT_EQ(Options::decrypt(value, true), "secret");

    // With false as second argument the value is the ten raw bytes instead of Base64 text, and
    // decrypt has to be given the same flag.
    QByteArray rawForm = Options::encrypt(QByteArray("secret"), false);
    EXPECT_EQ(rawForm.size(), 10);
    EXPECT_EQ(Options::decrypt(rawForm, false), "secret");
    EXPECT_FALSE(keyMade()) << "portable mode never touches the key store";
    EXPECT_FALSE(Options::resaveIniSettings);
}

TEST_F(Credentials, AnotherMachineIdOpensNothing) {
    USBdrive = true;
    QByteArray value = Options::encrypt(QByteArray("secret"), true);
    setenv("VEXA_MACHINE_ID", "0f0e0d0c0b0a09080706050403020100", 1);
    // The value was made under the first id. The new id takes effect with this load, and the wrong
    // key must then give an empty result, not garbled text.
    ASSERT_TRUE(LoadMachineId());
    EXPECT_TRUE(Options::decrypt(value, true).isEmpty());
    EXPECT_TRUE(Options::decrypt(QString("ARpGH4OAc5EpJX==")).isEmpty());
}

TEST_F(Credentials, MachineKeyFormRepeatsWithinASecondAndIsCutAtNul) {
    USBdrive = true;
    QByteArray first, second;
    // Equal results are due only when both calls fall into one second. If the clock moves from 100
    // to 101 meanwhile, the pair is made again, at most five times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::time_t before = std::time(nullptr);
        first = Options::encrypt(QByteArray("same"), true);
        second = Options::encrypt(QByteArray("same"), true);
        if (std::time(nullptr) == before) break;
    }
    EXPECT_EQ(first, second) << "the generator is seeded with the time in seconds";
    // The explicit length 5 carries the NUL and "cd" into the array; without it the constructor
    // itself would stop at the NUL. That "ab" comes back shows the cut happens in the encryption.
    EXPECT_EQ(Options::decrypt(Options::encrypt(QByteArray("ab\0cd", 5), true), true), "ab");
}

TEST_F(Credentials, EmptyStaysEmptyAndMakesNoKey) {
    for (bool portable : {false, true}) {
        USBdrive = portable;
        EXPECT_TRUE(Options::encrypt(QByteArray(), true).isEmpty());
        EXPECT_TRUE(Options::decrypt(QByteArray(), true).isEmpty());
        EXPECT_TRUE(Options::encrypt(QString()).isEmpty());
        EXPECT_TRUE(Options::decrypt(QString()).isEmpty());
    }
    // Stricter than keyMade(): the data folder itself must still be missing, so empty input has to
    // be answered before anything is written there, in normal mode too.
    EXPECT_FALSE(QFileInfo::exists(StandardDataFolder()));
}

TEST_F(Credentials, KeyStoreFormWhileTheKeyStoreWorks) {
    // The umlauts show that text outside ASCII survives the way to bytes and back.
    QString value = Options::encrypt(QString("pässwört"));
    ASSERT_FALSE(value.isEmpty());
    EXPECT_FALSE(value.contains('='));
    // The text is ten bytes in UTF-8, and the machine-key form adds four, so a size above 256
    // cannot come from that form. Missing padding alone would prove less: five bytes of text would
    // make nine, which need no padding.
    EXPECT_GT(QByteArray::fromBase64(value.toLatin1()).size(), 256) << "not the machine-key form";
    EXPECT_TRUE(keyMade());
    EXPECT_EQ(Options::decrypt(value), "pässwört");
    EXPECT_FALSE(Options::resaveIniSettings);
    EXPECT_EQ(openWithModel(value.toLatin1()), "<model refused>");

    // The key file still exists at this point; the mode alone must keep decrypt from using it.
    USBdrive = true;
    EXPECT_TRUE(Options::decrypt(value).isEmpty()) << "portable mode cannot open key-store values";
}

TEST_F(Credentials, MachineKeyValueOpenedWithAWorkingKeyStoreAsksForResave) {
    // Portable mode is the simple way to get a machine-key value while the key store works. The
    // same value is then opened in both modes.
    USBdrive = true;
    QString value = Options::encrypt(QString("old secret"));
    Options::decrypt(value);
    EXPECT_FALSE(Options::resaveIniSettings) << "portable: the key store is not there to move to";

    USBdrive = false;
    // In normal mode the value still opens with the machine key, and the flag tells that it can
    // now be saved in the key-store form.
    EXPECT_EQ(Options::decrypt(value), "old secret");
    EXPECT_TRUE(Options::resaveIniSettings);

    // The flag stays set until someone resets it, so it is cleared here to see whether the next
    // call sets it.
    Options::resaveIniSettings = false;
    EXPECT_TRUE(Options::decrypt(QString("not a value")).isEmpty());
    EXPECT_FALSE(Options::resaveIniSettings) << "nothing opened, nothing to re-save";
}

// A key store that cannot work here (its folder cannot be made) leaves the
// machine key.
TEST_F(Credentials, AKeyStoreThatCannotWorkFallsBackToTheMachineKey) {
    QFile blocker(keystore::keyFolder());
    // The parent folders have to exist before the blocker can be created. The plain file then
    // takes the name of the key folder, so that folder cannot be made.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(keystore::keyFolder()).path()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString value = Options::encrypt(QString("secret"));
    EXPECT_EQ(openWithModel(value.toLatin1()), "secret");
    EXPECT_EQ(Options::decrypt(value), "secret");
    // The mode is normal and the value is in machine-key form, yet no re-save is asked: saving
    // again would give the same form.
    EXPECT_FALSE(Options::resaveIniSettings) << "the probe fails as well";
}

// A key file the key store refuses is never replaced by the weaker form:
// the user hears once what is wrong and how to mend it; nothing is stored
// over the credentials it holds.
TEST_F(Credentials, ARefusedKeyFileIsToldOnceAndNothingIsStoredWeaker) {
    QStringList told;
    // The handler is set for the whole Options class and refers to the local list told, so it is
    // taken away again at the end of the test.
    Options::setKeyFileNotice([&](const QString& title, const QString& text) { told << title + "|" + text; });
    const QString stored = Options::encrypt(QString("typed before"));
    ASSERT_FALSE(stored.isEmpty());
    settings->setValue("Options/eDefaultPassword", stored);
    const QByteArray file = QFile::encodeName(keystore::keyFilePath());
    // The mode is changed and the content is not. That is why setting 0600 further down is enough
    // to open the old value again.
    ASSERT_EQ(chmod(file.constData(), 0644), 0);

    EXPECT_TRUE(Options::encrypt(QString("typed now")).isEmpty()) << "no machine-key form";
    EXPECT_TRUE(Options::encrypt(QByteArray("typed now"), true).isEmpty());
    EXPECT_TRUE(Options::decrypt(stored).isEmpty());
    // Three refused calls came before this line, two to encrypt and one to decrypt, and together
    // they may give one notice.
    ASSERT_EQ(told.size(), 1) << "once";
    EXPECT_TRUE(told[0].startsWith("Stored passwords are locked|")) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(keystore::keyFilePath())) << "which file";
    EXPECT_TRUE(told[0].contains("Other users may read or change it.")) << "what is wrong";
    EXPECT_TRUE(told[0].contains("chmod 600 \"" + keystore::keyFilePath() + "\"")) << "how to mend it";

    EXPECT_FALSE(Options::storeCredential(*settings, "Options/eDefaultPassword", "typed now"));
    EXPECT_EQ(settings->value("Options/eDefaultPassword").toString(), stored) << "left as it was";
    // An empty credential needs no key, so storing it succeeds even while the key file is refused.
    EXPECT_TRUE(Options::storeCredential(*settings, "Options/eDefaultUser", ""));

    // The password typed into the settings dialog does not replace it.
    {
        Options options;
        options.show();
        options.form()->Password->setText("typed now");
        // QLineEdit::setText clears the modified mark, so the mark has to be set afterwards for
        // the text to count as typed by the user.
        options.form()->Password->setModified(true);
        QTest::mouseClick(options.form()->OK, Qt::LeftButton);
        // The dialog keeps the new password in memory while the store keeps the old value. The
        // block ends before the store is checked, so the destructor of Options is covered too.
        EXPECT_EQ(options.DefaultPassword, "typed now") << "usable in this run";
    }
    EXPECT_EQ(settings->value("Options/eDefaultPassword").toString(), stored);
    EXPECT_EQ(told.size(), 1);

    // Mended: the key store takes over again.
    ASSERT_EQ(chmod(file.constData(), 0600), 0);
    EXPECT_EQ(Options::decrypt(stored), "typed before");
    const QString again = Options::encrypt(QString("typed now"));
    // The machine-key form of these nine bytes would have 13 bytes and end in padding, so the
    // ending tells the two forms apart here.
    EXPECT_FALSE(again.endsWith("=")) << "key-store form";
    EXPECT_EQ(Options::decrypt(again), "typed now");

    // Portable mode never used the key store: the machine key as before.
    ASSERT_EQ(chmod(file.constData(), 0644), 0);
    USBdrive = true;
    EXPECT_EQ(openWithModel(Options::encrypt(QByteArray("portable"), true)), "portable");
    // Removes the handler before told, which it refers to, goes out of scope.
    Options::setKeyFileNotice({});
}

TEST_F(Credentials, ARestoreWhileTheKeyFileIsRefusedChangesNothing) {
    Options::setKeyFileNotice([](const QString&, const QString&) {});
    const QString stored = Options::encrypt(QString("secret"));
    ASSERT_FALSE(stored.isEmpty());
    settings->setValue("Options/eDefaultPassword", stored);
    // A plain setting next to the credential: 24 goes into the backup and 16 is in the store
    // later, so the number shows whether anything at all was restored.
    settings->setValue("Options/RecordNrBits", 24);
    const QString archive = QString::fromStdString(home.configHome()) + "/settings-backup.ini";
    Options options;
    // The backup is made while the key file is still accepted, since the stored password has to be
    // opened before it can be written under the archive password.
    ASSERT_TRUE(options.BackupSettings(settings.get(), archive, "pw"));
    settings->setValue("Options/RecordNrBits", 16);

    const QByteArray file = QFile::encodeName(keystore::keyFilePath());
    ASSERT_EQ(chmod(file.constData(), 0644), 0);
    EXPECT_FALSE(options.RestoreSettings(archive, settings.get(), "pw")) << "a credential would be stored empty";
    EXPECT_EQ(settings->value("Options/eDefaultPassword").toString(), stored) << "left as it was";
    EXPECT_EQ(settings->value("Options/RecordNrBits").toInt(), 16) << "nothing restored";

    ASSERT_EQ(chmod(file.constData(), 0600), 0);
    // The same archive and password now work, so the mode of the key file was the sole reason for
    // the refusal.
    EXPECT_TRUE(options.RestoreSettings(archive, settings.get(), "pw"));
    EXPECT_EQ(Options::decrypt(settings->value("Options/eDefaultPassword").toString()), "secret");
    EXPECT_EQ(settings->value("Options/RecordNrBits").toInt(), 24);
    Options::setKeyFileNotice({});
}

TEST_F(Credentials, PhonebookCredentials) {
    const QString builtinURL = "https://pb.example.org/book.csv";
    // Built-in values are cloaked, while the user's own go through Options::encrypt. The cloaked
    // form is hex text, so fromLatin1 loses nothing.
    settings->setValue("Builtin/PhonebookURL", QString::fromLatin1(cloak(builtinURL.toUtf8())));
    settings->setValue("Builtin/PhonebookUser", QString::fromLatin1(cloak("bob")));
    settings->setValue("Builtin/PhonebookPassword", QString::fromLatin1(cloak("b0b-pw")));
    settings->setValue("Options/pbURL", Options::encrypt(QString("https://mine.example.org/pb.csv")));
    settings->setValue("Options/epbUser", Options::encrypt(QString("me")));
    settings->setValue("Options/epbPassword", Options::encrypt(QString("my-pw")));
    settings->setValue("Options/pbFixedURL", Options::encrypt(QString("sftp://fixed.example.org/pb.csv")));
    settings->setValue("Options/pbFixedUser", Options::encrypt(QString("fix")));
    settings->setValue("Options/pbFixedPassword", Options::encrypt(QString("fix-pw")));
    // Made after the values are stored, because the constructor reads them into members such as
    // pbURL.
    Options options;
    EXPECT_EQ(options.pbURL, "https://mine.example.org/pb.csv");
    EXPECT_EQ(options.pbFixedPassword, "fix-pw");

    struct Row {
        QString url, user, password;
    };
    // Expected results by address: the built-in one, an empty one (the user's own credentials),
    // the user's own and the fixed one. "keep" means both outputs stay untouched. Addresses must
    // match exactly, so a different case or one added slash is enough for no match.
    const Row rows[] = {
        {builtinURL, "bob", "b0b-pw"},
        {"", "me", "my-pw"},
        {"https://mine.example.org/pb.csv", "me", "my-pw"},
        {"sftp://fixed.example.org/pb.csv", "fix", "fix-pw"},
        {"https://other.example.org/pb.csv", "keep", "keep"},
        {"HTTPS://mine.example.org/pb.csv", "keep", "keep"},
        {builtinURL + "/", "keep", "keep"},
    };
    for (const Row& row : rows) {
        QString url = row.url, user = "keep", password = "keep";
        options.GetPhonebookCredentials(url, &user, &password);
        EXPECT_EQ(user, row.user) << row.url.toStdString();
        EXPECT_EQ(password, row.password) << row.url.toStdString();
    }
    QString url = builtinURL, user = "keep";
    // With one of the two pointers null, the other output is left alone too, even though this
    // address has credentials.
    options.GetPhonebookCredentials(url, &user, nullptr);
    EXPECT_EQ(user, "keep");
    QString password = "keep";
    options.GetPhonebookCredentials(url, nullptr, &password);
    EXPECT_EQ(password, "keep");
}

TEST_F(Credentials, EmptyBuiltinAddressMatchesNothing) {
    settings->setValue("Builtin/PhonebookUser", QString::fromLatin1(cloak("bob")));
    settings->setValue("Options/epbUser", Options::encrypt(QString("me")));
    settings->setValue("Options/epbPassword", Options::encrypt(QString("my-pw")));
    Options options;
    // Both the requested and the built-in address are empty here. If they counted as equal, user
    // would become "bob" instead of "me".
    QString url, user, password;
    options.GetPhonebookCredentials(url, &user, &password);
    EXPECT_EQ(user, "me");
    EXPECT_EQ(password, "my-pw");
}

TEST_F(Credentials, PlainOldAddressIsKeptUnreadableCredentialsAreEmpty) {
    // An address stored without encryption cannot be opened, so it is taken as it stands.
    // Credentials that cannot be opened become empty instead.
    settings->setValue("Options/pbURL", "https://plain.example.org/pb.csv");
    // One character differs from the value that opens in the first test, and it is still valid
    // Base64. The refusal therefore has to come from the check inside the form.
    settings->setValue("Options/epbUser", "ARsXU3FSc2ZgXg==");  // last byte damaged
    settings->setValue("Options/pbFixedUser", "no value at all");
    Options options;
    EXPECT_EQ(options.pbURL, "https://plain.example.org/pb.csv");
    EXPECT_TRUE(options.pbUser.isEmpty());
    EXPECT_TRUE(options.pbFixedUser.isEmpty());
}

TEST_F(Credentials, CloakedValues) {
    EXPECT_EQ(uncloak("84B371D9EF071679752101560EA3179F"), "hello");
    EXPECT_TRUE(uncloak("").isEmpty());
    EXPECT_TRUE(uncloak("F870F0685B2386B3738A13205EE5A5B6").isEmpty());
    QByteArray a = cloak("https://update.example.org/"), b = cloak("https://update.example.org/");
    // Cloaking the same text twice gives different values, so cloaked values can be compared only
    // after uncloak.
    EXPECT_NE(a, b);
    EXPECT_EQ(uncloak(a), "https://update.example.org/");
    EXPECT_EQ(uncloak(b), "https://update.example.org/");

    EXPECT_TRUE(BuiltinValue("Builtin/UpdateBase").isEmpty()) << "empty by default";
    settings->setValue("Builtin/UpdateBase", QString::fromLatin1(a));
    settings->setValue("Builtin/ProxyQuery", "not hex");
    EXPECT_EQ(BuiltinValue("Builtin/UpdateBase"), "https://update.example.org/");
    EXPECT_TRUE(BuiltinValue("Builtin/ProxyQuery").isEmpty());
    // The store still holds the address, so the empty result comes from the null pointer alone.
    inisettings = nullptr;
    EXPECT_TRUE(BuiltinValue("Builtin/UpdateBase").isEmpty());
}
