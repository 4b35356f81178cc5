// The archive upload dialog against a logging Python HTTPS archive service
// on 127.0.0.1 with a test-CA certificate: log-in, definitions chain,
// chunked upload, registration, Stop, certificate failures and the
// replicator target rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "CodecId.h"
#include "FileServerPeers.h"
#include "IsolatedHome.h"
#include "TestApplication.h"
#include "MachineId.h"
#include "NginxArchivePeer.h"
#include "PeerProcess.h"
#include "UserAgents.h"
#include "WaitUntil.h"
#include "WaveFiles.h"
#include "WztSettingsKeys.h"
#include "inipath.h"
#include "inisettings.h"
#include "uploadWZT.h"

namespace {

constexpr int kRate = 48000;
const char kDeviceId[] = "AAECAwQFBgcICQoLDA0ODw__";
const char kLoginId[] = "L7";
const char kTransaction[] = "T9";

struct Request {
    QString method, path, agent, authorization, offset, mode, filename;
    qint64 length = -1;
    int client = 0;
};

class ArchiveUpload : public ::testing::Test {
protected:
    void SetUp() override {
        vexatest::testApplication();
        home_ = std::make_unique<vexatest::IsolatedHome>("vexa-archive");
        tmp_ = home_->path() + "/tmp";
        QDir().mkpath(QString::fromStdString(tmp_));
        setenv("TMPDIR", tmp_.c_str(), 1);
        setenv("VEXA_MACHINE_ID", "000102030405060708090a0b0c0d0e0f", 1);
        ASSERT_TRUE(LoadMachineId());
        MakeUserAgents();
        settings_ = std::make_unique<QSettings>(QString::fromStdString(home_->path() + "/vexa.ini"), QSettings::IniFormat);
        inisettings = settings_.get();
        root_ = home_->path() + "/service";
        QDir().mkpath(QString::fromStdString(root_));
        std::string out;
        ASSERT_TRUE(vexatest::makeTestCertificates(home_->path(), "archiveca", "archive", &out)) << out;
        setenv("SSL_CERT_FILE", (home_->path() + "/archiveca.pem").c_str(), 1);
        config_ = defaultConfig();
        writeConfig();
    }

    void TearDown() override {
        if (server_) server_->stop();
        inisettings = nullptr;
        settings_.reset();
        unsetenv("SSL_CERT_FILE");
        unsetenv("TMPDIR");
        unsetenv("VEXA_MACHINE_ID");
    }

    static QJsonObject defaultConfig() {
        QJsonObject definitions{{"Table", QJsonArray{"T-A", "YRW-ALLE", "YRW-BILATERAL", "T-B"}},
                                {"Type", QJsonArray{"Bericht", "Interview"}},
                                {"Theme", QJsonArray{"Politik"}},
                                {"Priority", QJsonArray{"1", "2"}},
                                {"Language", QJsonArray{"de", "en"}},
                                {"Department", QJsonArray{"News"}},
                                {"Replicator", QJsonArray{"R1", "Pool-1"}},
                                {"ReplicationTargets", QJsonArray{"yrw", "Pool-1", "Berlin"}}};
        return QJsonObject{{"login", QJsonObject{{"id", kLoginId}, {"valid", validIn(3 * 3600)}}},
                           {"definitions", definitions},
                           {"transaction", kTransaction},
                           {"info", "Stored"}};
    }

    static QString validIn(qint64 seconds) {
        return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(Qt::ISODate);
    }

    void writeConfig() {
        QFile f(QString::fromStdString(root_ + "/config.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(config_).toJson());
    }

    // Starts the service with the given certificate (default: the test CA's).
    void startServer(const std::string& certificate = "", const std::string& key = "") {
        port_ = vexatest::freePort(vexatest::Proto::Tcp);
        server_ = std::make_unique<vexatest::PeerProcess>();
        const std::string script = vexatest::sourceDir() + "/tests/upload/archive_server.py";
        ASSERT_TRUE(server_->start({"python3", script, "--port", std::to_string(port_), "--cert",
                                    certificate.empty() ? home_->path() + "/archive.pem" : certificate, "--key",
                                    key.empty() ? home_->path() + "/archive.key" : key, "--root", root_, "--log",
                                    logPath()},
                                   home_->path() + "/server.out"));
        ASSERT_TRUE(vexatest::waitForPort(port_, vexatest::Proto::Tcp, vexatest::kPeerWaitMs)) << server_->log();
    }

    std::string logPath() const { return root_ + "/requests.log"; }
    QString base(const char* host = "127.0.0.1") const {
        return QStringLiteral("https://%1:%2/svc/").arg(QLatin1String(host)).arg(port_);
    }

    std::vector<Request> requests() const {
        std::vector<Request> list;
        QFile f(QString::fromStdString(logPath()));
        if (!f.open(QIODevice::ReadOnly)) return list;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.trimmed().isEmpty()) continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            Request r;
            r.method = o["method"].toString();
            r.path = o["path"].toString();
            r.agent = o["agent"].toString();
            r.authorization = o["authorization"].toString();
            r.offset = o["offset"].toString();
            r.mode = o["mode"].toString();
            r.filename = o["filename"].toString();
            r.client = o["client"].toInt();
            r.length = o["length"].isNull() ? -1 : o["length"].toInteger();
            list.push_back(r);
        }
        return list;
    }

    std::vector<Request> posts(const QString& prefix) const {
        std::vector<Request> list;
        for (const Request& r : requests())
            if (r.method == QLatin1String("POST") && r.path.startsWith(prefix)) list.push_back(r);
        return list;
    }

    std::unique_ptr<uploadWZT> dialog(const QString& baseUrl) {
        settings_->setValue(wztkeys::kBaseUrl, baseUrl);
        auto d = std::make_unique<uploadWZT>();
        QObject::connect(
            d.get(), &uploadWZT::GetUploadCredentials, d.get(),
            [](QString* user, QString* password) {
                *user = QStringLiteral("u");
                *password = QStringLiteral("p");
            },
            Qt::DirectConnection);
        QObject::connect(d.get(), &uploadWZT::statusChanged, d.get(), [this](const QString& t) { statuses_ << t; });
        return d;
    }

    bool waitStatus(const QString& text, int timeoutMs = vexatest::kPeerWaitMs) {
        return vexatest::waitUntil(
            [&] {
                QApplication::processEvents(QEventLoop::AllEvents, 50);
                return statuses_.contains(text);
            },
            timeoutMs, 0);
    }

    // Shows the dialog and waits until the definitions chain has filled the
    // replicators list.
    std::unique_ptr<uploadWZT> loggedIn() {
        auto d = dialog(base());
        d->show();
        auto* list = d->findChild<QTreeWidget*>(QStringLiteral("replicators"));
        EXPECT_TRUE(vexatest::waitUntil(
            [&] {
                QApplication::processEvents(QEventLoop::AllEvents, 50);
                return list->topLevelItemCount() > 0;
            },
            vexatest::kPeerWaitMs, 0));
        return d;
    }

    bool waitIdle(uploadWZT& d) {
        return vexatest::waitUntil(
            [&] {
                QApplication::processEvents(QEventLoop::AllEvents, 50);
                return d.state() == WZT_IDLE;
            },
            60000, 0);
    }

    QString writeBytes(const QString& name, qint64 size) {
        const QString path = QString::fromStdString(tmp_) + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QByteArray bytes(size, '\0');
        for (qint64 i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
        f.write(bytes);
        return path;
    }

    QByteArray readAll(const std::string& path) const {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<vexatest::IsolatedHome> home_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<vexatest::PeerProcess> server_;
    std::string tmp_, root_;
    int port_ = 0;
    QJsonObject config_;
    QStringList statuses_;
};

TEST_F(ArchiveUpload, LogInSendsDeviceIdAndBasicCredentialsThenTheDefinitionsChain) {
    startServer();
    auto d = loggedIn();
    EXPECT_TRUE(waitStatus(QStringLiteral("Logged in")));
    EXPECT_EQ(d->deviceId(), QLatin1String(kDeviceId));
    ASSERT_TRUE(vexatest::waitUntil([&] { QApplication::processEvents(); return requests().size() >= 9; }));
    const std::vector<Request> log = requests();
    EXPECT_EQ(log[0].path, QStringLiteral("/svc/") + kDeviceId);
    EXPECT_EQ(log[0].authorization, QStringLiteral("Basic ") + QByteArray("u:p").toBase64());
    const QString id = QLatin1String(kLoginId);
    const QStringList expected{"/svc/Definitions/" + id + "/?field=Table",
                               "/svc/Definitions/" + id + "/?field=Type",
                               "/svc/Definitions/" + id + "/?field=Theme",
                               "/svc/Definitions/" + id + "/?field=Priority",
                               "/svc/Definitions/" + id + "/?field=Language",
                               "/svc/Definitions/" + id + "/?field=Department",
                               "/svc/Definitions/" + id + "/?field=Replicator",
                               "/svc/Definitions/" + id + "/?field=ReplicationTargets&selektor=Pool-1"};
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log[i + 1].path, expected[i]);
        EXPECT_TRUE(log[i + 1].authorization.isEmpty());
    }
    for (const Request& r : log) EXPECT_EQ(r.agent, QString::fromUtf8(WebUserAgent));
    EXPECT_FALSE(WebUserAgent.isEmpty());
    auto* tables = d->findChild<QComboBox*>(QStringLiteral("tables"));
    EXPECT_EQ(tables->count(), 4);
    EXPECT_EQ(tables->currentText(), QStringLiteral("T-A"));  // stored "default" is not offered
}

TEST_F(ArchiveUpload, ChunksCarryOffsetModeAndLengthAndJoinToTheFile) {
    startServer();
    auto d = loggedIn();
    struct Case {
        qint64 size;
        std::vector<qint64> offsets;
        std::vector<qint64> lengths;
    };
    const Case cases[] = {{0, {0}, {0}}, {16384, {0}, {16384}}, {16385, {0, 16384}, {16384, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QFile::remove(QString::fromStdString(root_ + "/chunks.bin"));
        QFile::remove(QString::fromStdString(logPath()));
        statuses_.clear();
        const QString path = writeBytes(QStringLiteral("piece.bin"), c.size);
        const QByteArray original = readAll(path.toStdString());
        d->sendRenderedFile(path, QStringLiteral("piece.wav"));
        ASSERT_TRUE(waitIdle(*d));
        EXPECT_TRUE(statuses_.contains(QStringLiteral("Ready !"))) << statuses_.join('|').toStdString();
        const std::vector<Request> chunks = posts(QStringLiteral("/svc/Upload/"));
        ASSERT_EQ(chunks.size(), c.offsets.size());
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].path, QStringLiteral("/svc/Upload/%1/%2").arg(kLoginId, kTransaction));
            EXPECT_EQ(chunks[i].offset, QString::number(c.offsets[i]));
            EXPECT_EQ(chunks[i].mode, i == 0 ? QStringLiteral("0") : QStringLiteral("1"));
            EXPECT_EQ(chunks[i].length, c.lengths[i]);
            EXPECT_EQ(chunks[i].filename, QStringLiteral("piece.wav"));
            EXPECT_EQ(chunks[i].client, chunks[0].client);  // one connection for all chunks
        }
        EXPECT_EQ(readAll(root_ + "/chunks.bin"), original);
        EXPECT_FALSE(QFile::exists(path));
        auto* bar = d->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        EXPECT_EQ(bar->value(), bar->maximum()) << "the bar ends full";
    }
}

TEST_F(ArchiveUpload, RegistrationIsOneWellFormedLineWithEscapedMetadata) {
    startServer();
    auto d = loggedIn();
    auto* title = d->findChild<QLineEdit*>(QStringLiteral("title"));
    auto* replicators = d->findChild<QTreeWidget*>(QStringLiteral("replicators"));
    // Only "Berlin" selected: offers "YRW-BILATERAL", no message box.
    replicators->clearSelection();
    title->setText(QStringLiteral("<b>&x"));
    d->hide();  // reads the form
    d->show();
    for (bool withReplicator : {false, true}) {
        SCOPED_TRACE(withReplicator);
        replicators->clearSelection();
        if (withReplicator) replicators->topLevelItem(2)->setSelected(true);
        statuses_.clear();
        d->sendRenderedFile(writeBytes(QStringLiteral("r.bin"), 10), QStringLiteral("r.mp2"));
        ASSERT_TRUE(waitIdle(*d));
        EXPECT_TRUE(statuses_.contains(QStringLiteral("Stored")));
        EXPECT_EQ(statuses_.last(), QStringLiteral("Ready !"));
        const QByteArray xml = readAll(root_ + "/registration.xml");
        EXPECT_FALSE(xml.contains('\n'));
        std::string out;
        EXPECT_EQ(vexatest::runCommand("xmllint --noout '" + root_ + "/registration.xml' 2>&1", &out), 0) << out;
        EXPECT_EQ(xml.count("<MetadataItem>"), withReplicator ? 22 : 21);
        EXPECT_TRUE(xml.startsWith("<UploadData xmlns=\"urn:vexa:archive-upload\"><TransactionId>T9</TransactionId>"));
        EXPECT_TRUE(xml.contains("<Name>Title</Name><Value>&lt;b&gt;&amp;x</Value>")) << xml.toStdString();
        EXPECT_TRUE(xml.contains("<Name>Replicator</Name><Value>Pool-1</Value>"));
        EXPECT_EQ(xml.contains("<Name>ReplicationTargets</Name><Value>Berlin;</Value>"), withReplicator);
    }
}

TEST_F(ArchiveUpload, RenderedRecordingArrivesWhole) {
    startServer();
    const std::string wav = tmp_ + "/take.wav";
    ASSERT_TRUE(vexatest::SoxSine(wav, kRate, 2, 16, false, 1.5, 440.0));
    settings_->setValue(wztkeys::kCodec, int(CODEC_L16));
    auto d = loggedIn();
    d->init(QString::fromStdString(wav));
    EXPECT_EQ(d->duration(), QStringLiteral("1500"));
    QByteArray rendered;
    QObject::connect(d.get(), &uploadWZT::statusChanged, d.get(), [&](const QString& t) {
        if (t == QLatin1String("Uploading")) rendered = readAll(d->temporaryPath().toStdString());
    });
    auto* send = d->findChild<QPushButton*>(QStringLiteral("Send"));
    ASSERT_TRUE(send->isEnabled());
    QTimer::singleShot(0, d.get(), &uploadWZT::on_Send_clicked);
    QApplication::processEvents();
    ASSERT_TRUE(waitStatus(QStringLiteral("Ready !"), 60000)) << statuses_.join('|').toStdString();
    EXPECT_GT(rendered.size(), 1.5 * kRate * 4);
    EXPECT_EQ(readAll(root_ + "/chunks.bin"), rendered);
    EXPECT_FALSE(QFile::exists(d->temporaryPath()));
    EXPECT_TRUE(readAll(root_ + "/registration.xml").contains("<Name>Filename</Name><Value>take.wav</Value>"));
}

TEST_F(ArchiveUpload, ASourceInTheTemporaryFolderSurvivesItsRender) {
    startServer();
    const std::string wav = tmp_ + "/inplace.wav";
    ASSERT_TRUE(vexatest::SoxSine(wav, kRate, 2, 16, false, 1.0, 440.0));
    settings_->setValue(wztkeys::kCodec, int(CODEC_L16));
    auto d = loggedIn();
    d->init(QString::fromStdString(wav));  // reading the source may add its part list to it
    const QByteArray original = readAll(wav);
    ASSERT_GT(original.size(), kRate * 4);
    QTimer::singleShot(0, d.get(), &uploadWZT::on_Send_clicked);
    QApplication::processEvents();
    ASSERT_TRUE(waitStatus(QStringLiteral("Ready !"), 60000)) << statuses_.join('|').toStdString();
    EXPECT_EQ(readAll(wav), original);
    EXPECT_TRUE(readAll(root_ + "/registration.xml").contains("<Name>Filename</Name><Value>inplace.wav</Value>"));
    EXPECT_GE(readAll(root_ + "/chunks.bin").size(), kRate * 4);
}

// A service that answers anything but success (here 302 Found, which is no
// transport error) fails the step with the status in the text; nothing
// after it is sent, "Ready !" never shows.
TEST_F(ArchiveUpload, AnswersOtherThanSuccessFailTheirStepWithTheStatus) {
    startServer();
    const struct {
        const char* redirected;
        const char* status;
        const char* notSent;  // "METHOD /path-prefix" of a request that must not follow
    } cases[] = {
        {"login", "Can not log in, status:302", "GET /svc/Definitions/"},
        {"transaction", "Can not get transaction ID, status:302", "POST /svc/Upload/"},
        {"chunk", "Error at upload:0, status:302", "POST /svc/Transaction/"},
        {"registration", "Error at registering upload, status:302", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.redirected);
        config_ = defaultConfig();
        writeConfig();
        QFile::remove(QString::fromStdString(logPath()));
        statuses_.clear();
        const bool atLogIn = std::string(c.redirected) == "login";
        if (atLogIn) {
            config_["redirect"] = QJsonArray{c.redirected};
            writeConfig();
        }
        auto d = atLogIn ? dialog(base()) : loggedIn();
        if (atLogIn) {
            d->show();
            ASSERT_TRUE(waitStatus(QString::fromLatin1(c.status))) << statuses_.join('|').toStdString();
            EXPECT_TRUE(d->loginId().isEmpty());
        } else {
            config_["redirect"] = QJsonArray{c.redirected};
            writeConfig();
            const QString path = writeBytes(QStringLiteral("moved.bin"), 20000);
            d->sendRenderedFile(path, QStringLiteral("moved.wav"));
            ASSERT_TRUE(waitIdle(*d));
            EXPECT_EQ(statuses_.last(), QString::fromLatin1(c.status)) << statuses_.join('|').toStdString();
            if (const char* shots = std::getenv("VEXA_SCREENSHOT_DIR"))
                d->grab().save(QStringLiteral("%1/archive-%2.png").arg(shots, c.redirected));
            EXPECT_FALSE(QFile::exists(path));
            EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("Stop"))->isEnabled());
        }
        EXPECT_FALSE(statuses_.contains(QStringLiteral("Ready !")));
        EXPECT_FALSE(statuses_.contains(QStringLiteral("Stored")));
        if (c.notSent) {
            for (const Request& r : requests())
                EXPECT_FALSE((r.method + ' ' + r.path).startsWith(QLatin1String(c.notSent))) << r.path.toStdString();
        }
        if (std::string(c.redirected) == "chunk") {
            EXPECT_EQ(posts(QStringLiteral("/svc/Upload/")).size(), 1u);
        }
    }
}

TEST_F(ArchiveUpload, CommandLineDriverFailsWhenTheServiceRedirects) {
    config_["redirect"] = QJsonArray{"chunk", "registration"};
    writeConfig();
    startServer();
    const std::string wav = tmp_ + "/moved.wav";
    ASSERT_TRUE(vexatest::SoxSine(wav, kRate, 2, 16, false, 1.0, 440.0));
    const std::string passwordFile = home_->path() + "/password";
    ASSERT_TRUE(vexatest::writeFile(passwordFile, "p\n"));
    std::string out;
    const int rc = vexatest::runCommand("'" + vexatest::binaryDir() + "/bin/vexa-upload' --file '" + wav +
                                            "' --archive " + base().toStdString() + " --user u --password-file '" +
                                            passwordFile + "' --codec wave 2>&1",
                                        &out);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("Error at upload:0, status:302"), std::string::npos) << out;
    EXPECT_EQ(out.find("Ready !"), std::string::npos) << out;
}

// nginx offers HTTP/2; the dialog speaks HTTP/1.1 all the same, and every
// chunk travels on one kept-alive connection.
TEST_F(ArchiveUpload, OverNginxWithHttp2TheRequestsTakeHttp11OnOneConnection) {
    ASSERT_TRUE(vexatest::haveProgram("nginx"));
    const std::string dir = home_->path() + "/nginx";
    QDir().mkpath(QString::fromStdString(dir));
    vexatest::NginxArchivePeer nginx;
    ASSERT_TRUE(nginx.start(dir, home_->path() + "/archive.pem", home_->path() + "/archive.key"))
        << vexatest::readFile(dir + "/nginx.out") << nginx.errorLog();
    // The peer does offer HTTP/2.
    std::string out;
    ASSERT_EQ(vexatest::runCommand("curl -sS --http2 -o /dev/null --cacert '" + home_->path() + "/archiveca.pem' '" +
                                       nginx.base() + "History/x' 2>&1",
                                   &out),
              0)
        << out;
    // nginx logs a request once it has answered it: the line may come after
    // the answer.
    ASSERT_TRUE(vexatest::waitUntil([&] { return !nginx.requests().empty(); }));
    EXPECT_EQ(nginx.requests().back().protocol, "HTTP/2.0");
    nginx.clearLog();

    auto d = dialog(QString::fromStdString(nginx.base()));
    d->show();
    ASSERT_TRUE(waitStatus(QStringLiteral("Logged in"))) << statuses_.join('|').toStdString();
    // The definitions chain ends with its eighth request.
    ASSERT_TRUE(vexatest::waitUntil([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        int definitions = 0;
        for (const auto& r : nginx.requests()) definitions += r.path.rfind("/svc/Definitions/", 0) == 0;
        return definitions == 8;
    }));
    const qint64 size = 40 * uploadWZT::kChunkBytes + 123;
    const QString path = writeBytes(QStringLiteral("h2.bin"), size);
    d->sendRenderedFile(path, QStringLiteral("h2.wav"));
    ASSERT_TRUE(waitIdle(*d));
    EXPECT_EQ(statuses_.last(), QStringLiteral("Ready !")) << statuses_.join('|').toStdString();
    constexpr int kChunks = 41;
    auto chunksLogged = [&] {
        int n = 0;
        for (const auto& r : nginx.requests()) n += r.method == "POST" && r.path.rfind("/svc/Upload/", 0) == 0;
        return n;
    };
    vexatest::waitUntil([&] { return chunksLogged() >= kChunks; });
    qint64 sent = 0;
    int chunks = 0;
    long long connection = -1;
    for (const auto& r : nginx.requests()) {
        EXPECT_EQ(r.protocol, "HTTP/1.1") << r.path;
        EXPECT_EQ(r.status, 200) << r.path;
        if (r.method != "POST" || r.path.rfind("/svc/Upload/", 0) != 0) continue;
        ++chunks;
        sent += r.length;
        if (connection < 0) connection = r.connection;
        EXPECT_EQ(r.connection, connection) << "chunk " << chunks;
    }
    EXPECT_EQ(chunks, kChunks);
    EXPECT_EQ(sent, size);
    if (::testing::Test::HasFailure()) std::cerr << vexatest::readFile(dir + "/access.log");
}

TEST_F(ArchiveUpload, ValidityDecidesWhetherTheNextShowLogsIn) {
    startServer();
    struct Case {
        QString valid;
        bool logsInAgain;
    };
    const Case cases[] = {{validIn(3 * 3600), false}, {validIn(3600), true}, {QStringLiteral("soon"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valid.toStdString());
        config_["login"] = QJsonObject{{"id", kLoginId}, {"valid", c.valid}};
        writeConfig();
        QFile::remove(QString::fromStdString(logPath()));
        auto d = loggedIn();
        auto logins = [&] {
            int n = 0;
            for (const Request& r : requests()) n += r.path == QStringLiteral("/svc/") + kDeviceId;
            return n;
        };
        ASSERT_EQ(logins(), 1);
        d->hide();
        d->show();
        if (c.logsInAgain) {
            EXPECT_TRUE(vexatest::waitUntil([&] { QApplication::processEvents(); return logins() == 2; }));
        } else {
            // The chain of the first log-in has ended; a second show sends nothing at all.
            const size_t before = requests().size();
            QApplication::processEvents();
            EXPECT_EQ(requests().size(), before);
            EXPECT_EQ(logins(), 1);
        }
    }
}

TEST_F(ArchiveUpload, StopDuringASlowChunkEndsTheSend) {
    config_["chunkDelay"] = 5;
    writeConfig();
    startServer();
    auto d = loggedIn();
    const QString path = writeBytes(QStringLiteral("slow.bin"), 40000);
    d->sendRenderedFile(path, QStringLiteral("slow.wav"));
    ASSERT_TRUE(vexatest::waitUntil([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        return !posts(QStringLiteral("/svc/Upload/")).empty();
    }));
    d->on_Stop_clicked();
    ASSERT_TRUE(waitIdle(*d));
    EXPECT_EQ(statuses_.last(), QStringLiteral("Error at upload:5, status:0"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("Send"))->isEnabled() ||
                d->sourceCount() == 0);  // idle form (Send needs a source)
    EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("Stop"))->isEnabled());
}

TEST_F(ArchiveUpload, AFileCutShortDuringTheSendIsNeitherSentOnNorRegistered) {
    config_["chunkDelay"] = 2;
    writeConfig();
    startServer();
    auto d = loggedIn();
    const QString path = writeBytes(QStringLiteral("cut.bin"), 3 * 16384);
    d->sendRenderedFile(path, QStringLiteral("cut.wav"));
    // The first chunk has arrived and its answer is held back: cut the file.
    ASSERT_TRUE(vexatest::waitUntil([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        return !posts(QStringLiteral("/svc/Upload/")).empty();
    }));
    ASSERT_TRUE(QFile::resize(path, 20000));
    ASSERT_TRUE(waitIdle(*d));
    EXPECT_EQ(statuses_.last(), QStringLiteral("Can not read the file to upload"));
    EXPECT_EQ(posts(QStringLiteral("/svc/Upload/")).size(), 1u);
    EXPECT_TRUE(posts(QStringLiteral("/svc/Transaction/")).empty());
    EXPECT_FALSE(statuses_.contains(QStringLiteral("Ready !")));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ArchiveUpload, StopWhileTheTransactionIdIsPendingSendsNoChunk) {
    config_["transactionDelay"] = 3;
    writeConfig();
    startServer();
    auto d = loggedIn();
    const QString path = writeBytes(QStringLiteral("early.bin"), 100);
    d->sendRenderedFile(path, QStringLiteral("early.wav"));
    ASSERT_TRUE(vexatest::waitUntil([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        for (const Request& r : requests())
            if (r.path.startsWith(QStringLiteral("/svc/Transaction/"))) return true;
        return false;
    }));
    d->on_Stop_clicked();
    ASSERT_TRUE(waitIdle(*d));
    EXPECT_EQ(statuses_.last(), QStringLiteral("Can not get transaction ID"));
    EXPECT_FALSE(QFile::exists(path));
    // Past the service's delay: still no upload.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 4000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(posts(QStringLiteral("/svc/")).empty());
}

TEST_F(ArchiveUpload, SendWithoutLogInEndsAtOnce) {
    auto d = dialog(QString());  // empty base: the log-in fails
    d->show();
    EXPECT_EQ(statuses_.last(), QStringLiteral("Can not log in"));
    const QString path = writeBytes(QStringLiteral("lone.bin"), 100);
    d->sendRenderedFile(path, QStringLiteral("lone.wav"));
    EXPECT_EQ(d->state(), WZT_IDLE);
    EXPECT_EQ(statuses_.last(), QStringLiteral("Can not get transaction ID"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("Stop"))->isEnabled());
    // No source record: Send stays disabled.
    EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("Send"))->isEnabled());
}

TEST_F(ArchiveUpload, CertificateFailuresAndPlainHttpSendNothing) {
    const std::string other = home_->path() + "/other";
    QDir().mkpath(QString::fromStdString(other));
    std::string out;
    ASSERT_TRUE(vexatest::makeTestCertificates(other, "strangerca", "stranger", &out)) << out;
    struct Case {
        const char* name;
        bool strangeCa;
        const char* host;
        const char* scheme;
    };
    const Case cases[] = {{"other host", false, "localhost", "https"},
                          {"unknown CA", true, "127.0.0.1", "https"},
                          {"plain http", false, "127.0.0.1", "http"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (server_) server_->stop();
        QFile::remove(QString::fromStdString(logPath()));
        if (c.strangeCa) startServer(other + "/stranger.pem", other + "/stranger.key");
        else startServer();
        statuses_.clear();
        auto d = dialog(QStringLiteral("%1://%2:%3/svc/").arg(QLatin1String(c.scheme), QLatin1String(c.host)).arg(port_));
        d->show();
        if (QLatin1String(c.scheme) == QLatin1String("http")) {
            EXPECT_EQ(statuses_.last(), QStringLiteral("Can not log in"));
        } else {
            ASSERT_TRUE(vexatest::waitUntil([&] {
                QApplication::processEvents(QEventLoop::AllEvents, 50);
                return statuses_.last().startsWith(QStringLiteral("SSL certificate error:\n"));
            }));
            EXPECT_GT(statuses_.last().size(), QStringLiteral("SSL certificate error:\n").size());
        }
        EXPECT_TRUE(d->loginId().isEmpty());
        EXPECT_TRUE(requests().empty());
    }
}

TEST_F(ArchiveUpload, ReplicatorRulesChooseTheTargetTables) {
    startServer();
    settings_->setValue(wztkeys::kTargetTable, QStringLiteral("T-A;T-B"));
    auto d = loggedIn();
    auto* replicators = d->findChild<QTreeWidget*>(QStringLiteral("replicators"));
    auto* targets = d->findChild<QTreeWidget*>(QStringLiteral("Zieltabelle"));
    auto offered = [&] {
        QStringList names;
        for (int i = 0; i < targets->topLevelItemCount(); ++i)
            names << targets->topLevelItem(i)->text(0) + (targets->topLevelItem(i)->isSelected() ? "*" : "");
        return names;
    };
    auto select = [&](const QStringList& names) {
        replicators->clearSelection();
        for (int i = 0; i < replicators->topLevelItemCount(); ++i)
            if (names.contains(replicators->topLevelItem(i)->text(0))) replicators->topLevelItem(i)->setSelected(true);
    };
    select({"yrw", "Berlin"});
    EXPECT_EQ(offered(), QStringList{"YRW-ALLE*"});
    EXPECT_EQ(replicators->selectedItems().size(), 1);
    EXPECT_EQ(replicators->selectionMode(), QAbstractItemView::SingleSelection);
    select({"Pool-1"});
    EXPECT_EQ(offered(), (QStringList{"T-A*", "YRW-BILATERAL", "T-B*"}));
    select({"Berlin"});
    EXPECT_EQ(offered(), QStringList{"YRW-BILATERAL*"});
    select({});
    EXPECT_TRUE(offered().isEmpty());

    // A single stored name selects every offered table.
    auto* box = d->findChild<QComboBox*>(QStringLiteral("tables"));
    d->updateWithJSON(QJsonObject{{"wzt_dst_tab", "T-A"}});
    EXPECT_EQ(settings_->value(wztkeys::kTargetTable).toString(), QStringLiteral("T-A"));
    ASSERT_TRUE(vexatest::waitUntil([&] { QApplication::processEvents(QEventLoop::AllEvents, 50); return replicators->topLevelItemCount() == 3 && box->count() == 4; }));
    select({"Pool-1"});
    EXPECT_EQ(offered(), (QStringList{"T-A*", "YRW-BILATERAL*", "T-B*"}));

    // Without "YRW-ALLE" among the tables: the permission message.
    box->removeItem(box->findText(QStringLiteral("YRW-ALLE")));
    QString message;
    QTimer::singleShot(0, [&] {
        vexatest::waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMessageBox*>(w); m && m->isVisible()) {
                    message = m->text();
                    m->accept();
                    return true;
                }
            QApplication::processEvents();
            return false;
        });
    });
    select({"yrw"});
    EXPECT_EQ(message, QStringLiteral("No permission for this table.<br>Please contact support."));
    EXPECT_TRUE(offered().isEmpty());
}

TEST_F(ArchiveUpload, InitMeasuresTheDurationInMilliseconds) {
    const std::string wav = tmp_ + "/two.wav";
    ASSERT_TRUE(vexatest::SoxSine(wav, kRate, 1, 16, false, 2.0, 440.0));
    auto d = dialog(QString());
    d->init(QString::fromStdString(wav));
    EXPECT_EQ(d->duration(), QStringLiteral("2000"));
    EXPECT_EQ(d->sourceCount(), 1);
    EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("Send"))->isEnabled());
    EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("filename"))->text(), QStringLiteral("two"));
    EXPECT_EQ(statuses_.last(), QStringLiteral("File loaded"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\\.\\d\\d$"))
                    .match(d->dateOfRecording())
                    .hasMatch())
        << d->dateOfRecording().toStdString();
}

TEST_F(ArchiveUpload, HistoryTabListsTheUploads) {
    config_["history"] = QStringLiteral(
        "<ArrayOfUploadHistory><UploadHistory><Title>First</Title><UploadDate>2024-03-01T14:05:09Z</UploadDate>"
        "<Status>Done</Status></UploadHistory><UploadHistory/><UploadHistory><Title>Second</Title>"
        "<Status>Waiting</Status></UploadHistory></ArrayOfUploadHistory>");
    writeConfig();
    startServer();
    auto d = loggedIn();
    auto* list = d->findChild<QTreeWidget*>(QStringLiteral("History"));
    d->findChild<QTabWidget*>(QStringLiteral("tabWidgetWZT"))->setCurrentIndex(1);
    ASSERT_TRUE(vexatest::waitUntil([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        return list->topLevelItemCount() == 2;
    }));
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("First"));
    EXPECT_FALSE(list->topLevelItem(0)->text(1).isEmpty());
    EXPECT_EQ(list->topLevelItem(0)->text(3), QStringLiteral("Done"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("Second"));
    EXPECT_EQ(list->topLevelItem(1)->text(3), QStringLiteral("Waiting"));
}

TEST_F(ArchiveUpload, RemoteConfigurationStoresItsKeysAndLogsInAgain) {
    startServer();
    auto d = loggedIn();
    QFile::remove(QString::fromStdString(logPath()));
    d->updateWithJSON(QJsonObject{{"wzt_src", "Studio 3"}, {"wzt_lang", "en"}, {"wzt_recordplace", 7}});
    EXPECT_EQ(settings_->value(wztkeys::kSource).toString(), QStringLiteral("Studio 3"));
    EXPECT_EQ(settings_->value(wztkeys::kLanguage).toString(), QStringLiteral("en"));
    EXPECT_EQ(settings_->value(wztkeys::kCity).toString(), QString());  // not a text
    EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("source"))->text(), QStringLiteral("Studio 3"));
    ASSERT_TRUE(vexatest::waitUntil([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        const std::vector<Request> log = requests();
        return !log.empty() && log[0].path == QStringLiteral("/svc/") + kDeviceId;
    }));
}

TEST_F(ArchiveUpload, CommandLineDriverSendsToTheArchive) {
    startServer();
    const std::string wav = tmp_ + "/spoken.wav";
    ASSERT_TRUE(vexatest::SoxSine(wav, kRate, 2, 16, false, 1.0, 440.0));
    const std::string passwordFile = home_->path() + "/password";
    ASSERT_TRUE(vexatest::writeFile(passwordFile, "p\n"));
    const std::string tool = vexatest::binaryDir() + "/bin/vexa-upload";
    std::string out;
    const int rc = vexatest::runCommand("'" + tool + "' --file '" + wav + "' --archive " + base().toStdString() +
                                            " --user u --password-file '" + passwordFile +
                                            "' --codec mp2 --title 'A & B' 2>&1",
                                        &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("Ready !"), std::string::npos) << out;
    EXPECT_NE(out.find("Transfer time: "), std::string::npos) << out;
    const std::vector<Request> log = requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].authorization, QStringLiteral("Basic ") + QByteArray("u:p").toBase64());
    EXPECT_TRUE(readAll(root_ + "/registration.xml").contains("<Name>Title</Name><Value>A &amp; B</Value>"));
    std::string probe;
    vexatest::runCommand("ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 '" + root_ +
                             "/chunks.bin' 2>&1",
                         &probe);
    EXPECT_NE(probe.find("mp2"), std::string::npos) << probe;
}

}  // namespace
