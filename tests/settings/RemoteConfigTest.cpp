// Remote configuration of the settings model: documents fetched from an
// HTTPS server of our own (a test CA trusted through SSL_CERT_FILE), the
// rules of each document key, global data documents and SIP credential
// links.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <memory>
#include <set>
#include <string>

#include "AesCloak.h"
#include "ConfigFetcher.h"
#include "IsolatedHome.h"
#include "TestApplication.h"
#include "MachineId.h"
#include "Options.h"
#include "OptionsForm.h"
#include "PeerProcess.h"
#include "PortableMode.h"
#include "SettingsKeys.h"
#include "WaitUntil.h"
#include "inisettings.h"

namespace {

// SetUp places this id in VEXA_MACHINE_ID before LoadMachineId, so tests start from the same
// machine id whatever host they run on.
const char kTestMachineId[] = "000102030405060708090a0b0c0d0e0f";
// "s3cret" enciphered with the model's configuration cipher.
const char kSecretHex[] = "B56D0C8870A7824DACEF4178991DEA51";
// HttpsServer writes and requests the document under this one name. Two rows of the failed fetch
// table spell the name out in their addresses, so a new name has to go there as well.
const char kDocumentName[] = "config.json";
// Compared with the whole label text, markup included, so any change of wording or colour in the
// model has to be made here too.
const char kLoadError[] =
    "<span style=\"color:#ff2222;\">Error: Please contact your support. Your config could not be loaded.</span>";
// The keys steps 4 to 11 of a document write (the recording folder only for
// a non-empty "opt_rec_location").
const char* const kDocumentKeys[] = {
    "Options/eDefaultUser", "Options/eDefaultPassword", "Options/DefaultSipServer", "Options/RTPPort",
    "Options/AutoAnswer", "Options/SipRingtone", "Options/pbURL", "Options/epbUser", "Options/epbPassword",
    "Options/pbFixedURL", "Options/pbFixedUser", "Options/pbFixedPassword", "Options/pbFixedAutoLoad",
    "Options/ShowConnectionQuality", "Options/ReturnStreamRecording", "Options/RecordNrBits",
    "Options/ButtonGuard", "Options/AutoLoadRecording", "Upload/FTP/On", "Upload/FTP/URL",
    "Upload/FTP/Directory", "Upload/FTP/Password", "Upload/FTP/User", "Upload/FTP/Organisation",
    "Upload/FTP/Country", "Upload/FTP/Reporter"};

QApplication& app() { return vexatest::testApplication(); }

// Text that does not parse, or whose top level is not an object, gives an empty object. A slip in
// a test's literal therefore shows up as missing keys and not as a parse error.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

// Collects key names only. Two such sets reveal keys added or removed between them, but not a
// changed value under an existing key, so tests check values separately.
std::set<std::string> keysOf(QSettings& s) {
    std::set<std::string> keys;
    for (const QString& k : s.allKeys()) keys.insert(k.toStdString());
    return keys;
}

// The parentheses make the redirection cover a whole && chain, so that the error text of an early
// step also reaches the failure message. The ASSERT leaves only this function: the test is marked
// failed, but the caller carries on with its next line.
void run(const std::string& command) {
    std::string output;
    ASSERT_EQ(vexatest::runCommand("(" + command + ") 2>&1", &output), 0) << output;
}

// The test CA, a server certificate for 127.0.0.1 and one of the same CA
// for another host name only, made with openssl in dir.
void makeCertificates(const std::string& dir) {
    // Put in front of each openssl command because the key and certificate names are relative and
    // must land in dir.
    const std::string cd = "cd '" + dir + "' && ";
    run(cd + "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=configca -keyout ca.key -out ca.pem");
    for (const auto& [name, san] : {std::pair<std::string, std::string>{"server", "IP:127.0.0.1"},
                                    std::pair<std::string, std::string>{"other", "DNS:config.other.test"}}) {
        // Three steps joined by &&: key and signing request, extension file, signature by the CA.
        // The name goes through the extension file at signing time; for "server" that file holds
        // subjectAltName=IP:127.0.0.1.
        run(cd + "openssl req -newkey rsa:2048 -nodes -subj /CN=" + name + " -keyout " + name + ".key -out " + name +
            ".csr && printf 'subjectAltName=" + san + "\\n' > " + name + ".san && openssl x509 -req -in " + name +
            ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile " + name + ".san -out " + name + ".pem");
    }
}

// The update-check tests' HTTPS server, serving config.json from a folder.
struct HttpsServer {
    vexatest::PeerProcess process;
    // Stays 0 until start picks a port; url is of use only after that.
    int port = 0;
    // Named after the certificate, so two servers started in the same dir serve separate
    // documents.
    std::string root;

    // Makes the document folder, then tries up to three times to bring the server up on a newly
    // picked port. It returns early on success; otherwise the test suite is marked as failed.
    void start(const std::string& dir, const std::string& certificate) {
        ASSERT_TRUE(vexatest::haveProgram("python3"));
        root = dir + "/root-" + certificate;
        run("mkdir -p '" + root + "'");
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Another process can take the port between this pick and the moment the server binds
            // it, which is why each attempt picks again instead of reusing the number.
            port = vexatest::freePort(vexatest::Proto::Tcp);
            ASSERT_TRUE(process.start({"python3", vexatest::sourceDir() + "/tests/dialogs/update_server.py", "--port",
                                       std::to_string(port), "--cert", dir + "/" + certificate + ".pem", "--key",
                                       dir + "/" + certificate + ".key", "--root", root, "--log",
                                       dir + "/" + certificate + ".log"},
                                      dir + "/" + certificate + ".out"));
            // Waiting until this very process holds the port keeps the first fetch from racing the
            // server's start.
            if (process.waitUntilHolding(port, vexatest::Proto::Tcp, 20000)) return;
            process.stop();
        }
        FAIL() << "the HTTPS server did not start";
    }
    QString url() const { return QString("https://127.0.0.1:%1/%2").arg(port).arg(kDocumentName); }
    // Needs start to have run, since root is empty before that and the path would then begin at
    // the file system root. The document stays in place for later fetches until another call
    // replaces it.
    void serve(const std::string& body) const { ASSERT_TRUE(vexatest::writeFile(root + "/" + kDocumentName, body)); }
};

// Certificates and both servers are made once for the suite, as they are slow to set up, while the
// home folder and the settings file are new for each test. A test therefore finds no stored keys
// of an earlier one, but may find its document still on the server.
class RemoteConfig : public testing::Test {
protected:
    // The order matters: the certificates need dir, the servers need the certificates, and
    // SSL_CERT_FILE has to be set before the first fetch so that the client's TLS side finds the
    // test CA.
    static void SetUpTestSuite() {
        app();
        dir = new std::string(vexatest::makeTempDir("vexa-remoteconfig"));
        makeCertificates(*dir);
        setenv("SSL_CERT_FILE", (*dir + "/ca.pem").c_str(), 1);
        server = new HttpsServer;
        server->start(*dir, "server");
        other = new HttpsServer;
        other->start(*dir, "other");
    }
    static void TearDownTestSuite() {
        // Both servers go before their folder is removed, and dir is freed last because the rm
        // command still reads it.
        delete server;
        delete other;
        unsetenv("SSL_CERT_FILE");
        vexatest::runCommand("rm -rf '" + *dir + "'");
        delete dir;
    }

    // Runs after the fixture's members are built, so home already has its folder when the settings
    // path is put together. The machine id is loaded before any test creates an Options.
    void SetUp() override {
        setenv("VEXA_MACHINE_ID", kTestMachineId, 1);
        ASSERT_TRUE(LoadMachineId());
        settings = std::make_unique<QSettings>(QString::fromStdString(home.configHome()) + "/Quorvan/v4all.conf",
                                               QSettings::IniFormat);
        // The program's global pointer only borrows the object; the fixture's unique_ptr owns it.
        // Tests thus read through settings what the model wrote through inisettings.
        inisettings = settings.get();
        // This flag and the next are static state that outlives a test, so they are put back here
        // for each one.
        USBdrive = false;
        Options::resaveIniSettings = false;
        initAesCloak();
    }
    // The global pointer is cleared while the settings object still exists, because the fixture
    // destroys that object right after this. The machine id is loaded again once the variable is
    // gone, so the test id does not linger.
    void TearDown() override {
        inisettings = nullptr;
        unsetenv("VEXA_MACHINE_ID");
        LoadMachineId();
    }

    // For keys stored encrypted, such as Options/eDefaultUser or Upload/FTP/User. Plain keys such
    // as Options/DefaultSipServer are read directly. Tests expect a key that was not written to
    // come back as empty text.
    QString open(const char* key) { return Options::decrypt(settings->value(key).toString()); }
    QString label(Options& o) { return o.form()->config_lastloaded->text(); }

    // The reload button with the fetcher wired as the main window wires it;
    // returns once the label no longer says "Loading...".
    void reload(Options& o, ConfigFetcher& fetcher) {
        // Queued, so the fetch starts only when events are processed; the click handler has
        // returned by then and the label can be checked for "Loading...". Each call connects anew,
        // so a second call with the same pair would fetch twice per click.
        QObject::connect(&o, &Options::reloadConfig, &fetcher, &ConfigFetcher::fetch, Qt::QueuedConnection);
        QObject::connect(&fetcher, &ConfigFetcher::updateWithJSON, &o, &Options::updateWithJSON,
                         Qt::DirectConnection);
        // Created after the connection to Options on purpose: slots run in the order they were
        // connected, so once the spy counts an answer, updateWithJSON has already applied it.
        QSignalSpy answers(&fetcher, &ConfigFetcher::updateWithJSON);
        o.on_update_config_clicked();
        EXPECT_EQ(label(o), "Loading...");
        // Failed fetches are expected to emit the signal as well, so this wait serves the error
        // cases too. It wants exactly one answer; a timeout ends only this helper, and the test's
        // own checks still run.
        ASSERT_TRUE(vexatest::waitUntil([&] {
            QCoreApplication::processEvents();
            return answers.count() == 1;
        }, 60000));
    }

    static std::string* dir;
    static HttpsServer* server;
    static HttpsServer* other;
    // Declared before settings and so destroyed after it: QSettings writes pending changes when it
    // is destroyed, and the folder has to exist until then.
    vexatest::IsolatedHome home;
    std::unique_ptr<QSettings> settings;
};

std::string* RemoteConfig::dir = nullptr;
HttpsServer* RemoteConfig::server = nullptr;
HttpsServer* RemoteConfig::other = nullptr;

TEST_F(RemoteConfig, FetchedDocumentSetsTheAccountAndWritesEveryKey) {
    // Only three keys are given, yet the test expects the rest of kDocumentKeys to be written too.
    // The port is a JSON number here and is read back as the text 5006.
    server->serve(R"({"remote_on":1, "sip_pw":"B5B632F20B37FF83594C9D3D9F760DAE", "sip_rtp_port":5006})");
    settings->setValue(SettingsKeys::kConfigURL, server->url());
    Options o;
    QSignalSpy newOptions(&o, &Options::NewOptions);
    ConfigFetcher fetcher;
    reload(o, fetcher);

    // The password arrives as cipher hex, is held as plain text in the member and lies encrypted
    // in the settings.
    EXPECT_EQ(open("Options/eDefaultPassword"), "s3cret");
    EXPECT_EQ(o.DefaultPassword, "s3cret");
    EXPECT_EQ(settings->value("Options/RTPPort").toString(), "5006");
    EXPECT_TRUE(settings->value("Options/ConfigOn").toBool());
    for (const char* key : kDocumentKeys) EXPECT_TRUE(settings->contains(key)) << key;
    EXPECT_FALSE(settings->contains("Options/DefaultRecordingFolder"));
    EXPECT_FALSE(settings->value("Options/ConfigLoaded").toString().isEmpty());
    EXPECT_EQ(label(o), "Last loaded: " + settings->value("Options/ConfigLoaded").toString());
    // One signal for the whole document, not one per key.
    EXPECT_EQ(newOptions.count(), 1);
}

TEST_F(RemoteConfig, BooleanRemoteOnSwitchesUpdatesOffAndAppliesNothing) {
    // The boolean true is not the number 1 that switches remote configuration on, and here it has
    // the opposite effect.
    server->serve(R"({"remote_on":true, "sip_srv":"x"})");
    settings->setValue(SettingsKeys::kConfigURL, server->url());
    Options o;
    // Starts switched on, so the false checked below must come from the document and not from a
    // default.
    o.ConfigOn = true;
    // Taken after Options is built, so that keys its constructor may write do not count as written
    // by the document.
    const auto before = keysOf(*settings);
    QSignalSpy newOptions(&o, &Options::NewOptions);
    ConfigFetcher fetcher;
    reload(o, fetcher);

    auto after = keysOf(*settings);
    // What remains are the newly added names. The result must be ConfigOn alone, which also shows
    // that sip_srv wrote nothing.
    for (const auto& k : before) after.erase(k);
    EXPECT_EQ(after, std::set<std::string>{"Options/ConfigOn"});
    EXPECT_FALSE(settings->value("Options/ConfigOn").toBool());
    EXPECT_NE(o.DefaultSipServer, "x");
    EXPECT_EQ(newOptions.count(), 0);
}

TEST_F(RemoteConfig, MessageIsShownInRedAndNothingStored) {
    // The document also carries remote_on 1 and a server, so the test shows that a message wins
    // over settings that would otherwise apply.
    server->serve(R"({"msg":"Hello", "remote_on":1, "sip_srv":"x"})");
    settings->setValue(SettingsKeys::kConfigURL, server->url());
    Options o;
    const auto before = keysOf(*settings);
    QSignalSpy newOptions(&o, &Options::NewOptions);
    ConfigFetcher fetcher;
    reload(o, fetcher);

    EXPECT_EQ(label(o), "<span style=\"color:#ff2222;\">Hello</span>");
    EXPECT_EQ(keysOf(*settings), before);
    EXPECT_EQ(newOptions.count(), 0);
}

TEST_F(RemoteConfig, FailedFetchesShowTheLoadError) {
    // Nothing listens on this port, so the "no server" case fails at the connection.
    const int closedPort = vexatest::freePort(vexatest::Proto::Tcp);
    // Each row pairs a document with the address asked. Rows with a usable document must fail
    // because of the address alone, and rows with the right address because of the document.
    const struct {
        const char* name;
        std::string body;
        QString url;
    } cases[] = {
        {"empty object", "{}", server->url()},
        {"no JSON object", "[1,2]", server->url()},
        {"not JSON", "remote_on=1", server->url()},
        {"no server", "", QString("https://127.0.0.1:%1/config.json").arg(closedPort)},
        // The right CA, but a certificate for another host.
        {"certificate of another host", R"({"remote_on":1,"sip_srv":"x"})", other->url()},
        {"plain http", R"({"remote_on":1,"sip_srv":"x"})",
         QString("http://127.0.0.1:%1/config.json").arg(server->port)},
        {"no address", "", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty body leaves the former document in place, as those rows do not reach a server.
        // Otherwise both servers get the text, so the one with the foreign certificate does have a
        // good document to offer and only the certificate check can refuse it.
        if (!c.body.empty()) {
            server->serve(c.body);
            other->serve(c.body);
        }
        settings->setValue(SettingsKeys::kConfigURL, c.url);
        // A new Options per row, so that neither label nor account carries over from the row
        // before.
        Options o;
        const auto before = keysOf(*settings);
        QSignalSpy newOptions(&o, &Options::NewOptions);
        ConfigFetcher fetcher;
        reload(o, fetcher);
        EXPECT_EQ(label(o), kLoadError);
        EXPECT_EQ(keysOf(*settings), before);
        EXPECT_EQ(o.DefaultSipServer, QString());
        EXPECT_EQ(newOptions.count(), 0);
    }
}

TEST_F(RemoteConfig, ValueTypesFollowTheirKeys) {
    Options o;
    // Applied directly, without a fetch. Several values have the wrong JSON type for their key:
    // the number 1 for a switch that wants a boolean, a fraction, a number for the server name and
    // text that is not hex.
    o.updateWithJSON(json(R"({"remote_on":1, "pb_fixed_autoload":1, "sip_autoanswer":true,
        "sip_ringtone":0, "opt_disp_jitter":1.5, "opt_rec_nrbits":24, "sip_rtp_port":"5010-5020",
        "sip_srv":17, "ftp_server":"ftp.example.test", "pb_pw":"not hex"})"));
    // The number 1 does not count as true for this key, whereas the real boolean of sip_autoanswer
    // does.
    EXPECT_FALSE(o.pbFixedAutoLoad);
    EXPECT_FALSE(settings->value("Options/pbFixedAutoLoad").toBool());
    EXPECT_TRUE(o.AutoAnswer);
    EXPECT_FALSE(o.SipRingtone);
    EXPECT_FALSE(o.ShowConnectionQuality);  // a fractional number reads as 0
    EXPECT_EQ(o.RecordNrBits, 24);
    // A range is kept as written; the same key also takes a plain number, as the first test shows
    // with 5006.
    EXPECT_EQ(settings->value("Options/RTPPort").toString(), "5010-5020");
    EXPECT_EQ(o.DefaultSipServer, QString());  // a number where text belongs
    // The document has no key of its own for the upload switch; naming an upload server turns it
    // on.
    EXPECT_TRUE(o.FTPOn);
    EXPECT_TRUE(settings->value("Upload/FTP/On").toBool());
    EXPECT_EQ(o.pbPassword, QString());
}

TEST_F(RemoteConfig, WithoutRemoteOnNothingIsApplied) {
    Options o;
    o.updateWithJSON(json(R"({"sip_srv":"x"})"));
    EXPECT_EQ(o.DefaultSipServer, QString());
    EXPECT_FALSE(settings->contains("Options/DefaultSipServer"));
    // Once switched on, later documents apply until showTab switches off.
    o.updateWithJSON(json(R"({"remote_on":1})"));
    // No remote_on in this document: the same Options object remembers that the one before
    // switched it on.
    o.updateWithJSON(json(R"({"sip_srv":"y"})"));
    EXPECT_EQ(o.DefaultSipServer, "y");
    o.showTab(-1, QString());
    o.updateWithJSON(json(R"({"sip_srv":"z"})"));
    EXPECT_EQ(o.DefaultSipServer, "y");
}

TEST_F(RemoteConfig, RecordingFolderRules) {
    // This local hides the fixture member of the same name, so below it is the path text and not
    // the IsolatedHome object.
    const QString home = QDir::homePath();
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // A leading ~/ stands for the home folder, and other relative text goes below the music
    // folder. The refused rows contain "..": ~/rec/../../escape would climb to a sibling of the
    // home folder, and /tmp/../etc/x would end in /etc/x.
    const struct {
        const char* text;
        QString folder;  // empty: refused, the folder stays
    } cases[] = {
        {"~/rec/a", home + "/rec/a"},
        {"rec/b", music + "/rec/b"},
        {"../a", QString()},
        {"~/rec/../../escape", QString()},
        {"/tmp/../etc/x", QString()},
    };
    // Outside the home folder nothing is made (what stood there before stays as it was).
    const QString outsideA = QFileInfo(home + "/../a").absoluteFilePath();
    const QString outsideEscape = QFileInfo(home + "/../escape").absoluteFilePath();
    const bool hadA = QFileInfo::exists(outsideA);
    const bool hadEscape = QFileInfo::exists(outsideEscape);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Options o;
        // A marker value that no row could produce, so an unchanged member proves the refusal.
        o.DefaultRecordingFolder = "/kept";
        // The settings outlive each pass, and an accepted row stores this key. Without the removal
        // the next refused row would find the old entry and fail.
        settings->remove("Options/DefaultRecordingFolder");
        QJsonObject doc{{"remote_on", 1}, {"opt_rec_location", c.text}};
        o.updateWithJSON(doc);
        if (c.folder.isEmpty()) {
            EXPECT_EQ(o.DefaultRecordingFolder, "/kept");
            EXPECT_FALSE(settings->contains("Options/DefaultRecordingFolder"));
        } else {
            EXPECT_EQ(o.DefaultRecordingFolder, c.folder);
            EXPECT_TRUE(QFileInfo(c.folder).isDir());
            EXPECT_EQ(settings->value("Options/DefaultRecordingFolder").toString(), c.folder);
            EXPECT_EQ(o.form()->recordinglocation->text(), c.folder);
        }
    }
    EXPECT_EQ(QFileInfo::exists(outsideA), hadA);
    EXPECT_EQ(QFileInfo::exists(outsideEscape), hadEscape);
    // A folder that cannot be made (a file stands in its way) is refused.
    ASSERT_TRUE(vexatest::writeFile(home.toStdString() + "/afile", "x"));
    Options o;
    o.DefaultRecordingFolder = "/kept";
    o.updateWithJSON(json(R"({"remote_on":1, "opt_rec_location":"~/afile/sub"})"));
    EXPECT_EQ(o.DefaultRecordingFolder, "/kept");
}

TEST_F(RemoteConfig, FixedPhonebookChangeAsksForAReload) {
    {
        Options o;
        o.updateWithJSON(json(R"({"remote_on":1, "pb_fixed_autoload":true})"));
        // Without a stored address the reload request is the fixed word loadpb; with one, as in
        // the next block, it is the address itself.
        EXPECT_EQ(o.PendingPhonebookReload, "loadpb");
    }
    // Stored encrypted, as the model keeps it. Autoload is set back to false because the block
    // above stored true, and the document's true has to be a change again.
    settings->setValue("Options/pbFixedURL", Options::encrypt(QString("https://pb.example.test/a.csv")));
    settings->setValue("Options/pbFixedAutoLoad", false);
    {
        Options o;
        o.updateWithJSON(json(R"({"remote_on":1, "pb_fixed_autoload":true})"));
        EXPECT_EQ(o.PendingPhonebookReload, "https://pb.example.test/a.csv");
    }
    {
        // Autoload is already true from the block above, so nothing differs and no reload is asked
        // for. The address survives although the document does not mention it.
        Options o;  // the same values again
        o.updateWithJSON(json(R"({"remote_on":1, "pb_fixed_autoload":true})"));
        EXPECT_EQ(o.PendingPhonebookReload, QString());
        EXPECT_EQ(open("Options/pbFixedURL"), "https://pb.example.test/a.csv");
    }
}

TEST_F(RemoteConfig, GlobalDataSetsAccountAndUploadTarget) {
    Options o;
    // Values the document will not mention; they must be kept and also reach the settings.
    o.FTPUser = "keep";
    o.FTPDirectory = "/keep";
    QSignalSpy newOptions(&o, &Options::NewOptions);
    // An empty document is ignored and sends no signal.
    o.updateWithJSON_GlobalData(QJsonObject());
    EXPECT_EQ(newOptions.count(), 0);
    // No remote_on is needed for this kind of document. With two FTP entries the last one wins, so
    // two.test is expected.
    o.updateWithJSON_GlobalData(json(R"({"SIP":{"Server":"sip.example.test","User":"alice"},
        "FTP":[{"Server":"one.test"},{"Server":"two.test"}]})"));
    EXPECT_EQ(o.DefaultSipServer, "sip.example.test");
    EXPECT_EQ(open("Options/eDefaultUser"), "alice");
    EXPECT_EQ(o.FTPURL, "two.test");
    EXPECT_EQ(settings->value("Upload/FTP/URL").toString(), "two.test");
    EXPECT_EQ(open("Upload/FTP/User"), "keep");
    EXPECT_EQ(settings->value("Upload/FTP/Directory").toString(), "/keep");
    // The document gave no recordLength, so 20 is written as the default; the 45 given below
    // replaces it.
    EXPECT_EQ(settings->value("Options/recordLength").toInt(), 20);
    EXPECT_EQ(newOptions.count(), 1);
    o.updateWithJSON_GlobalData(json(R"({"recordLength":45})"));
    EXPECT_EQ(settings->value("Options/recordLength").toInt(), 45);
}

// Messages of the program while a test runs.
QStringList* capturedMessages = nullptr;
// Qt takes a plain function as message handler, with no room for an object, hence the global list.
// Messages caught here are not passed on to the console.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (capturedMessages) capturedMessages->append(text);
}

// The account a link carries and what storing it writes; the password is
// never logged.
TEST_F(RemoteConfig, SipCredentialLinkSetsTheAccountItCarries) {
    // The scheme may be followed by two slashes, one or none. A link is refused when the user has
    // no host part or a second @, when the password is empty, or when sip_creds is in capitals.
    const struct {
        const char* link;
        bool carries;
    } cases[] = {
        {"vexa://sip_creds?user=bob@sip.example.test&pw=Pa55word", true},
        {"vexa:sip_creds?user=bob@sip.example.test&pw=Pa55word", true},
        {"vexa:/sip_creds?user=bob@sip.example.test&pw=Pa55word", true},
        {"vexa://sip_creds?user=bob&pw=Pa55word", false},
        {"vexa://sip_creds?user=bob@a@b&pw=Pa55word", false},
        {"vexa://sip_creds?user=bob@sip.example.test&pw=", false},
        {"vexa://SIP_CREDS?user=bob@sip.example.test&pw=Pa55word", false},
    };
    QStringList messages;
    capturedMessages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Clears what an accepted row stored; otherwise a refused row would still find bob and his
        // password.
        settings->clear();
        Options o;
        QSignalSpy newOptions(&o, &Options::NewOptions);
        EXPECT_EQ(Options::sipLinkAccount(c.link), c.carries ? "bob@sip.example.test" : "");
        o.setDefaultSIPfromURI(c.link);
        EXPECT_EQ(newOptions.count(), c.carries ? 1 : 0);
        EXPECT_EQ(open("Options/eDefaultPassword"), c.carries ? "Pa55word" : "");
        EXPECT_EQ(open("Options/eDefaultUser"), c.carries ? "bob" : "");
        EXPECT_EQ(settings->value("Options/DefaultSipServer").toString(), c.carries ? "sip.example.test" : "");
    }
    // The old handler returns before the pointer is cleared and before the local list goes out of
    // scope, so no later message can reach a list that is gone.
    qInstallMessageHandler(previous);
    capturedMessages = nullptr;
    // Covers refused links as well, since a complaint about a bad link could quote its password.
    for (const QString& m : messages) EXPECT_FALSE(m.contains("Pa55word")) << m.toStdString();
}

TEST_F(RemoteConfig, UnopenableStoredCredentialSurvivesADocumentWithoutIt) {
    // Base64 that neither the key store nor the machine key opens.
    const QString unopenable = "Zm9yZWlnbiBjaXBoZXIgdGV4dA==";
    settings->setValue("Options/eDefaultPassword", unopenable);
    settings->setValue("Upload/FTP/User", unopenable);
    Options o;
    // Carries ftp_user but no sip_pw: the first stored text is replaced, while the other must stay
    // character for character, though the model cannot read it.
    o.updateWithJSON(json(R"({"remote_on":1, "sip_srv":"x", "ftp_user":"uploader"})"));
    EXPECT_EQ(settings->value("Options/eDefaultPassword").toString(), unopenable);
    EXPECT_EQ(open("Upload/FTP/User"), "uploader");
    // Once the key does arrive, the unreadable text gives way to it. Remote configuration is still
    // on from the document before.
    o.updateWithJSON(json(R"({"sip_pw":"B5B632F20B37FF83594C9D3D9F760DAE"})"));
    EXPECT_EQ(open("Options/eDefaultPassword"), "s3cret");
}

TEST_F(RemoteConfig, StartFetchesOnlyWithAnAddress) {
    ConfigFetcher fetcher;
    QSignalSpy answers(&fetcher, &ConfigFetcher::updateWithJSON);
    // Without an address this stays silent, unlike the reload button, where the "no address" case
    // gets an answer and shows the load error.
    fetcher.fetchAtStart();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.count(), 0);
    server->serve(R"({"remote_on":1,"sip_srv":"start.test"})");
    settings->setValue(SettingsKeys::kConfigURL, server->url());
    fetcher.fetchAtStart();
    ASSERT_TRUE(vexatest::waitUntil([&] {
        QCoreApplication::processEvents();
        return answers.count() == 1;
    }, 60000));
    // The first index picks the emission, the second its argument, which is the fetched document.
    EXPECT_EQ(answers.at(0).at(0).value<QJsonObject>().value("sip_srv").toString(), "start.test");
}

// The question asked before a link replaces the account: a box that holds
// nothing (the program runs on meanwhile) naming the account, never the
// password; No changes nothing; the caller hears once that it is over. A
// link without an account asks nothing.
TEST_F(RemoteConfig, SipCredentialLinkIsAskedAboutWithoutHoldingTheProgram) {
    // No comes first, then Yes, each with cleared settings and a new Options, so the password
    // found after Yes can only come from that pass.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        settings->clear();
        Options o;
        QSignalSpy newOptions(&o, &Options::NewOptions);
        int answered = 0;
        o.askSipLink("vexa://sip_creds?user=carol@sip.example.test&pw=Hidden-pw", [&] { ++answered; });
        QMessageBox* box = nullptr;
        // askSipLink does not hand out its box, so it is looked up among the top level windows.
        // Only a visible one counts, which skips a box already answered in an earlier pass.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<QMessageBox*>(top); shown && shown->isVisible()) box = shown;
        ASSERT_NE(box, nullptr) << "asked at once";
        // A modal box would block the program's other windows while it waits for the answer.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing else is held";
        EXPECT_EQ(answered, 0);
        const QString shown = box->text() + box->informativeText() + box->windowTitle();
        EXPECT_TRUE(shown.contains("carol@sip.example.test")) << shown.toStdString();
        EXPECT_FALSE(shown.contains("Hidden-pw"));
        EXPECT_EQ(open("Options/eDefaultPassword"), "") << "nothing before the answer";
        // The click runs its handlers before it returns, so the callback and the stored account
        // can be checked without processing events. The box is not touched after this.
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(newOptions.count(), yes ? 1 : 0);
        EXPECT_EQ(open("Options/eDefaultPassword"), yes ? "Hidden-pw" : "");
        EXPECT_EQ(open("Options/eDefaultUser"), yes ? "carol" : "");
    }
    Options o;
    int answered = 0;
    // The user has no host part, so the link carries no account. The callback still has to run,
    // and does so before the call returns, so a caller waiting for the end is not left hanging.
    o.askSipLink("vexa://sip_creds?user=carol&pw=Hidden-pw", [&] { ++answered; });
    EXPECT_EQ(answered, 1);
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(top) && top->isVisible()) << "nothing to ask";
}

}  // namespace
