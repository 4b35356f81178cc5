// The upload dialog against real servers on 127.0.0.1: vsftpd plain and
// with explicit TLS (test CA), sshd with the test login; results checked
// with ffprobe and byte by byte.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CodecId.h"
#include "FileServerPeers.h"
#include "IsolatedHome.h"
#include "PeerProcess.h"
#include "TestApplication.h"
#include "Upload.h"
#include "UploadSettingsKeys.h"
#include "WaveFiles.h"
#include "inipath.h"
#include "inisettings.h"
#include "playlist.h"

namespace {

constexpr int kRate = 48000;
constexpr int kSendWaitMs = 120000;
const std::string kLoginHome = std::string("/home/") + vexatest::kTestLogin + "/";

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// "codec_name=mp2\nsample_rate=48000\n..." of the first audio stream.
std::string probe(const std::string& path) {
    std::string out;
    vexatest::runCommand("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,bit_rate "
                         "-of default=nw=1 '" + path + "' 2>&1",
                         &out);
    return out;
}

double durationOf(const std::string& path) {
    std::string out;
    vexatest::runCommand("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + path + "' 2>&1",
                         &out);
    return std::atof(out.c_str());
}

bool exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

class UploadDialog : public ::testing::Test {
protected:
    void SetUp() override {
        vexatest::testApplication();
        ASSERT_TRUE(vexatest::ensureTestLogin());
        home_ = std::make_unique<vexatest::IsolatedHome>("vexa-upload");
        tmp_ = home_->path() + "/tmp";
        QDir().mkpath(QString::fromStdString(tmp_));
        const char* oldTmp = std::getenv("TMPDIR");
        hadTmp_ = oldTmp != nullptr;
        if (oldTmp) oldTmp_ = oldTmp;
        setenv("TMPDIR", tmp_.c_str(), 1);
        settings_ = std::make_unique<QSettings>(QString::fromStdString(home_->path() + "/upload.ini"),
                                                QSettings::IniFormat);
        inisettings = settings_.get();
        inipath = QString::fromStdString(home_->dataHome()) + "/com.quorvan.v4all/";
        QDir().mkpath(inipath);
        src_ = home_->path() + "/src";
        QDir().mkpath(QString::fromStdString(src_));
        folder_ = vexatest::makeLoginFolder("vexa-upload");
        ASSERT_FALSE(folder_.empty());
        relative_ = folder_.substr(kLoginHome.size());
        vexatest::runCommand("mkdir -p '" + folder_ + "/in' && chown " + vexatest::kTestLogin + " '" + folder_ +
                             "/in'");
        serverDir_ = vexatest::makeTempDir("vexa-upload-peer");
        vexatest::runCommand("chmod 755 '" + serverDir_ + "'");
    }

    void TearDown() override {
        inisettings = nullptr;
        settings_.reset();
        if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
        else unsetenv("TMPDIR");
        unsetenv("SSL_CERT_FILE");
        vexatest::runCommand("rm -rf '" + folder_ + "' '" + serverDir_ + "'");
    }

    // A stereo sine of the given length in the source folder.
    std::string source(const std::string& name, double seconds) {
        const std::string path = src_ + "/" + name;
        EXPECT_TRUE(vexatest::SoxSine(path, kRate, 2, 16, false, seconds, 440.0));
        return path;
    }

    std::unique_ptr<Upload> dialog(const QString& url, const QString& directory, int codec, int bitrate,
                                   bool bwf = false, const QString& password = vexatest::kTestLoginPassword) {
        settings_->setValue(uploadkeys::kUrl, url);
        settings_->setValue(uploadkeys::kDirectory, directory);
        settings_->setValue(uploadkeys::kCodec, codec);
        settings_->setValue(uploadkeys::kBitrate, bitrate);
        settings_->setValue(uploadkeys::kBwf, bwf);
        auto d = std::make_unique<Upload>();
        QObject::connect(
            d.get(), &Upload::GetUploadCredentials, d.get(),
            [password](QString* user, QString* pass) {
                *user = vexatest::kTestLogin;
                *pass = password;
            },
            Qt::DirectConnection);
        QObject::connect(d.get(), &Upload::statusChanged, d.get(), [this](const QString& text) { statuses_ << text; });
        return d;
    }

    // Presses Send and processes events until the send has ended; the last status.
    QString send(Upload& d) {
        auto* button = d.findChild<QPushButton*>("Send");
        EXPECT_TRUE(button && button->isEnabled());
        if (!button || !button->isEnabled()) return {};
        QTimer::singleShot(0, &d, &Upload::on_Send_clicked);
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        while ((d.state() != UPLOAD_IDLE || statuses_.isEmpty()) && timer.elapsed() < kSendWaitMs)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        while (d.state() != UPLOAD_IDLE && timer.elapsed() < kSendWaitMs)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return statuses_.isEmpty() ? QString() : statuses_.last();
    }

    // No rendered file is left in the temporary folder.
    bool temporaryFolderEmpty() const {
        const QStringList left = QDir(QString::fromStdString(tmp_))
                                     .entryList({"*.mp2", "*.aac", "*.wav", "*.bwf"}, QDir::Files | QDir::Hidden);
        return left.isEmpty();
    }

    std::string ftpUrl(int port, const std::string& scheme, const std::string& path) const {
        return scheme + "127.0.0.1:" + std::to_string(port) + "/" + path;
    }

    std::unique_ptr<vexatest::IsolatedHome> home_;
    std::unique_ptr<QSettings> settings_;
    std::string tmp_, oldTmp_, src_, folder_, relative_, serverDir_;
    bool hadTmp_ = false;
    QStringList statuses_;
};

TEST_F(UploadDialog, PlainFtpStoresAnMp2OfTheChosenRate) {
    vexatest::VsftpdPeer ftp;
    ASSERT_TRUE(ftp.start(serverDir_, "", "", {false, 0})) << vexatest::readFile(serverDir_ + "/vsftpd.out");
    // Typed without a scheme: plain FTP on the typed port.
    auto d = dialog(QString::fromStdString(ftpUrl(ftp.port(), "", relative_ + "/in")), "", CODEC_MP2, 128000);
    d->show();
    d->init(QString::fromStdString(source("take1.wav", 3.0)));
    EXPECT_EQ(send(*d), "Upload ready: take1.mp2") << statuses_.join(" | ").toStdString() << ftp.log();
    const std::string stored = folder_ + "/in/take1.mp2";
    const std::string info = probe(stored);
    EXPECT_NE(info.find("codec_name=mp2"), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=48000"), std::string::npos) << info;
    EXPECT_NE(info.find("bit_rate=128000"), std::string::npos) << info;
    auto* bar = d->findChild<QProgressBar*>("progressBar");
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_TRUE(temporaryFolderEmpty());
    // The password of the address is never shown.
    EXPECT_FALSE(d->displayUrl().contains(vexatest::kTestLoginPassword));
    EXPECT_EQ(d->findChild<QPushButton*>("Exit")->text(), "Done");
}

TEST_F(UploadDialog, ASourceInTheTemporaryFolderSurvivesItsRender) {
    vexatest::VsftpdPeer ftp;
    ASSERT_TRUE(ftp.start(serverDir_, "", "", {false, 0})) << vexatest::readFile(serverDir_ + "/vsftpd.out");
    // A broadcast wave in the temporary folder under the very name its
    // render gets there.
    const std::string wave = tmp_ + "/inplace.wav";
    const std::string inPlace = tmp_ + "/inplace.bwf";
    ASSERT_TRUE(vexatest::SoxSine(wave, kRate, 2, 16, false, 2.0, 440.0));
    ASSERT_TRUE(QFile::rename(QString::fromStdString(wave), QString::fromStdString(inPlace)));
    auto readAll = [](const std::string& path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    auto d = dialog(QString::fromStdString(ftpUrl(ftp.port(), "", relative_ + "/in")), "", CODEC_MP2, 128000, true);
    d->show();
    d->init(QString::fromStdString(inPlace));  // reading the source may add its part list to it
    const QByteArray original = readAll(inPlace);
    ASSERT_GT(original.size(), kRate * 4);
    EXPECT_EQ(send(*d), "Upload ready: inplace.bwf") << statuses_.join(" | ").toStdString() << ftp.log();
    EXPECT_EQ(readAll(inPlace), original);
    const QByteArray stored = readAll(folder_ + "/in/inplace.bwf");
    EXPECT_TRUE(stored.contains("bext"));
    EXPECT_NE(stored, original);
    // The render went under a numbered name and is gone; the source stays.
    EXPECT_EQ(QDir(QString::fromStdString(tmp_)).entryList(QDir::Files | QDir::Hidden), QStringList{"inplace.bwf"});
}

TEST_F(UploadDialog, AFailedRenderRemovesNothingOfAnEarlierSend) {
    vexatest::VsftpdPeer ftp;
    ASSERT_TRUE(ftp.start(serverDir_, "", "", {false, 0})) << vexatest::readFile(serverDir_ + "/vsftpd.out");
    auto d = dialog(QString::fromStdString(ftpUrl(ftp.port(), "", relative_ + "/in")), "", CODEC_MP2, 128000);
    d->show();
    d->init(QString::fromStdString(source("take1.wav", 1.0)));
    ASSERT_EQ(send(*d), "Upload ready: take1.mp2") << statuses_.join(" | ").toStdString() << ftp.log();
    // A file of the user's now lies where that render was; it cannot be
    // rendered, and stays.
    const std::string kept = tmp_ + "/take1.mp2";
    ASSERT_TRUE(vexatest::writeFile(kept, "this is not audio"));
    statuses_.clear();
    d->init(QString::fromStdString(kept));
    EXPECT_EQ(send(*d), "No valid sample rate") << statuses_.join(" | ").toStdString();
    EXPECT_EQ(vexatest::readFile(kept), "this is not audio");
}

TEST_F(UploadDialog, FtpFailuresNameTheirStep) {
    vexatest::VsftpdPeer ftp;
    ASSERT_TRUE(ftp.start(serverDir_, "", "", {false, 0})) << vexatest::readFile(serverDir_ + "/vsftpd.out");
    const std::string wave = source("take1.wav", 1.0);
    const vexatest::ClosedTcpPort closed;
    const int closedPort = closed.port();
    const struct {
        std::string url;
        const char* password;
        const char* status;
    } cases[] = {
        {ftpUrl(ftp.port(), "ftp://", "missing"), vexatest::kTestLoginPassword, "Can not change to directory missing"},
        {ftpUrl(ftp.port(), "ftp://", relative_ + "/in"), "wrong", "Can not connect"},
        {ftpUrl(closedPort, "ftp://", "in"), vexatest::kTestLoginPassword, "Can not connect"},
    };
    for (const auto& c : cases) {
        statuses_.clear();
        auto d = dialog(QString::fromStdString(c.url), "", CODEC_MP2, 128000, false, c.password);
        d->show();
        d->init(QString::fromStdString(wave));
        EXPECT_EQ(send(*d), c.status) << c.url << ": " << statuses_.join(" | ").toStdString();
        EXPECT_TRUE(temporaryFolderEmpty());
        EXPECT_FALSE(exists(folder_ + "/in/take1.mp2"));
        EXPECT_TRUE(d->findChild<QPushButton*>("Send")->isEnabled());
    }
}

TEST_F(UploadDialog, FtpesStoresOverAuthTlsAndRefusesACertificateForAnotherName) {
    std::string output;
    ASSERT_TRUE(vexatest::makeTestCertificates(serverDir_, "testca", "server", &output)) << output;
    // A certificate of the same authority for a name that is not 127.0.0.1.
    ASSERT_EQ(vexatest::runCommand(
                  "cd '" + serverDir_ +
                      "' && openssl req -newkey rsa:2048 -nodes -subj /CN=other.example -keyout other.key -out other.csr"
                      " && printf 'subjectAltName=DNS:other.example\\n' > other.san && openssl x509 -req -in other.csr"
                      " -CA testca.pem -CAkey testca.key -CAcreateserial -days 2 -extfile other.san -out other.pem 2>&1",
                  &output),
              0)
        << output;
    setenv("SSL_CERT_FILE", (serverDir_ + "/testca.pem").c_str(), 1);
    const std::string wave = source("take1.wav", 2.0);
    {
        vexatest::VsftpdPeer ftp;
        ASSERT_TRUE(ftp.start(serverDir_, serverDir_ + "/server.pem", serverDir_ + "/server.key"));
        auto d = dialog(QString::fromStdString(ftpUrl(ftp.port(), "ftpes://", relative_ + "/in")), "", CODEC_AAC_HE,
                        48000);
        d->show();
        d->init(QString::fromStdString(wave));
        EXPECT_EQ(send(*d), "Upload ready: take1.aac") << statuses_.join(" | ").toStdString() << ftp.log();
        EXPECT_NE(probe(folder_ + "/in/take1.aac").find("codec_name=aac"), std::string::npos);
        EXPECT_NE(ftp.log().find("AUTH TLS"), std::string::npos);
        EXPECT_TRUE(temporaryFolderEmpty());
    }
    vexatest::runCommand("rm -f '" + folder_ + "/in/take1.aac'");
    // Refused certificates are named, not hidden behind "Can not connect".
    const struct {
        const char* what;
        const char* certificate;  // and key, in serverDir_
        bool trustTheCa;
        const char* scheme;
        const char* named;  // a word the reason holds
    } refused[] = {
        {"a certificate for another name", "other", true, "ftps://", "127.0.0.1"},
        {"an authority the system does not trust", "server", false, "ftpes://", "certificate"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        if (c.trustTheCa) setenv("SSL_CERT_FILE", (serverDir_ + "/testca.pem").c_str(), 1);
        else unsetenv("SSL_CERT_FILE");
        const std::string dir = serverDir_ + "/" + c.certificate + "-peer";
        vexatest::runCommand("mkdir -p '" + dir + "' && chmod 755 '" + dir + "'");
        vexatest::VsftpdPeer ftp;
        const std::string pem = serverDir_ + "/" + c.certificate;
        ASSERT_TRUE(ftp.start(dir, pem + ".pem", pem + ".key"));
        statuses_.clear();
        auto d = dialog(QString::fromStdString(ftpUrl(ftp.port(), c.scheme, relative_ + "/in")), "", CODEC_AAC_HE,
                        48000);
        d->show();
        d->init(QString::fromStdString(wave));
        const QString status = send(*d);
        EXPECT_TRUE(status.startsWith("SSL certificate error:\n")) << status.toStdString();
        EXPECT_TRUE(status.contains(c.named, Qt::CaseInsensitive)) << status.toStdString();
        if (const char* shots = std::getenv("VEXA_SCREENSHOT_DIR"))
            d->grab().save(QString("%1/upload-certificate-%2.png").arg(shots).arg(c.certificate));
        EXPECT_FALSE(exists(folder_ + "/in/take1.aac"));
        EXPECT_EQ(ftp.log().find("STOR"), std::string::npos);
    }
}

// Commas in the address, the folder and the password reach the server as
// typed: the fields of a server entry are kept apart.
TEST_F(UploadDialog, CommasInTheServerFieldsSurvive) {
    vexatest::VsftpdPeer ftp;
    ASSERT_TRUE(ftp.start(serverDir_, "", "", {false, 0})) << vexatest::readFile(serverDir_ + "/vsftpd.out");
    vexatest::runCommand("mkdir -p '" + folder_ + "/a,b/c,d' && chown -R " + vexatest::kTestLogin + " '" + folder_ +
                         "/a,b'");
    auto d = dialog(QString::fromStdString(ftpUrl(ftp.port(), "ftp://", relative_ + "/a,b")), "c,d", CODEC_MP2, 128000);
    d->show();
    d->init(QString::fromStdString(source("take1.wav", 1.0)));
    EXPECT_EQ(send(*d), "Upload ready: take1.mp2") << statuses_.join(" | ").toStdString() << ftp.log();
    EXPECT_TRUE(exists(folder_ + "/a,b/c,d/take1.mp2"));

    const vexatest::ClosedTcpPort closed;
    statuses_.clear();
    auto other = dialog(QString::fromStdString(ftpUrl(closed.port(), "ftp://", "in")), "", CODEC_MP2, 128000, false,
                        "pa,ss,word");
    other->show();
    other->init(QString::fromStdString(src_ + "/take1.wav"));
    EXPECT_EQ(send(*other), "Can not connect");
    EXPECT_EQ(other->uploadUrl().password(), "pa,ss,word");
    EXPECT_EQ(other->uploadUrl().userName(), vexatest::kTestLogin);
}

// Two SSH servers on two ports of one host: each is trusted on first use
// and remembered under its port.
TEST_F(UploadDialog, SftpServersOnTwoPortsAreKnownApart) {
    vexatest::runCommand("mkdir -p '" + serverDir_ + "/a' '" + serverDir_ + "/b'");
    ASSERT_TRUE(vexatest::makeHostKey(serverDir_ + "/a/hostkey"));
    ASSERT_TRUE(vexatest::makeHostKey(serverDir_ + "/b/hostkey"));
    vexatest::SshdPeer first, second;
    ASSERT_TRUE(first.start(serverDir_ + "/a", serverDir_ + "/a/hostkey")) << first.log();
    ASSERT_TRUE(second.start(serverDir_ + "/b", serverDir_ + "/b/hostkey")) << second.log();
    const std::string wave = source("take1.wav", 1.0);
    for (const vexatest::SshdPeer* peer : {&first, &second}) {
        statuses_.clear();
        auto d = dialog(QString("sftp://127.0.0.1:%1/%2/in").arg(peer->port()).arg(QString::fromStdString(relative_)),
                        "", CODEC_MP2, 128000);
        d->show();
        d->init(QString::fromStdString(wave));
        EXPECT_EQ(send(*d), "Upload ready: take1.mp2") << statuses_.join(" | ").toStdString() << peer->log();
        vexatest::runCommand("rm -f '" + folder_ + "/in/take1.mp2'");
    }
    const std::string known = vexatest::readFile(inipath.toStdString() + "known_hosts");
    for (const vexatest::SshdPeer* peer : {&first, &second})
        EXPECT_NE(known.find("[127.0.0.1]:" + std::to_string(peer->port()) + " ssh-ed25519 "), std::string::npos)
            << known;
}

TEST_F(UploadDialog, SftpSendsTheRenderedBroadcastWaveWithItsMetadata) {
    ASSERT_TRUE(vexatest::makeHostKey(serverDir_ + "/hostkey"));
    vexatest::SshdPeer sshd;
    ASSERT_TRUE(sshd.start(serverDir_, serverDir_ + "/hostkey")) << sshd.log();
    settings_->setValue(uploadkeys::kReporter, "Jane Reporter");
    settings_->setValue(uploadkeys::kDescription, "Evening news take");
    auto d = dialog(QString("sftp://127.0.0.1:%1/%2").arg(sshd.port()).arg(QString::fromStdString(relative_)), "in",
                    CODEC_MP2, 128000, true);
    QByteArray rendered;
    QObject::connect(d.get(), &Upload::statusChanged, d.get(), [&](const QString& text) {
        if (text.startsWith("Uploading: ")) {
            QFile file(d->temporaryPath());
            if (file.open(QIODevice::ReadOnly)) rendered = file.readAll();
        }
    });
    d->show();
    d->init(QString::fromStdString(source("take1.wav", 2.0)));
    EXPECT_EQ(send(*d), "Upload ready: take1.bwf") << statuses_.join(" | ").toStdString() << sshd.log();
    QFile stored(QString::fromStdString(folder_ + "/in/take1.bwf"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    EXPECT_FALSE(rendered.isEmpty());
    EXPECT_EQ(bytes, rendered);
    EXPECT_TRUE(bytes.contains("bext"));
    EXPECT_TRUE(bytes.contains("Jane Reporter"));
    EXPECT_TRUE(bytes.contains("Evening news take"));
    EXPECT_TRUE(temporaryFolderEmpty());
    // The host was remembered on first use.
    EXPECT_TRUE(QFile::exists(inipath + "known_hosts"));

    // A second send with the wrong password.
    statuses_.clear();
    auto wrong = dialog(QString("sftp://127.0.0.1:%1/%2").arg(sshd.port()).arg(QString::fromStdString(relative_)),
                        "in", CODEC_MP2, 128000, false, "wrong");
    wrong->show();
    wrong->init(QString::fromStdString(src_ + "/take1.wav"));
    EXPECT_EQ(send(*wrong), "Can not log in") << statuses_.join(" | ").toStdString();
    EXPECT_FALSE(exists(folder_ + "/in/take1.mp2"));
}

// The host is known by an ed25519 key; the server shows another ed25519
// key, or a key of another type: refused before the login, with the text
// that says where the stored key is and how to mend it.
TEST_F(UploadDialog, SftpRefusesAChangedHostKeyOfAnyType) {
    ASSERT_TRUE(vexatest::makeHostKey(serverDir_ + "/storedkey"));
    std::string storedKey = trimmed(vexatest::readFile(serverDir_ + "/storedkey.pub"));
    storedKey = storedKey.substr(0, storedKey.rfind(' '));
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        const std::string keyDir = serverDir_ + "/" + type;
        vexatest::runCommand("mkdir -p '" + keyDir + "'");
        ASSERT_TRUE(vexatest::makeHostKey(keyDir + "/hostkey", type)) << type;
        vexatest::SshdPeer sshd;
        ASSERT_TRUE(sshd.start(keyDir, keyDir + "/hostkey")) << sshd.log();
        const std::string knownHosts = inipath.toStdString() + "known_hosts";
        const std::string line = "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + storedKey + "\n";
        ASSERT_TRUE(vexatest::writeFile(knownHosts, line));
        statuses_.clear();
        auto d = dialog(QString("sftp://127.0.0.1:%1/%2/in").arg(sshd.port()).arg(QString::fromStdString(relative_)),
                        "", CODEC_MP2, 128000);
        d->show();
        d->init(QString::fromStdString(source("take1.wav", 1.0)));
        EXPECT_EQ(send(*d).toStdString(),
                  QString("Host key changed: the server 127.0.0.1, port %1, does not show the host key stored for it "
                          "in %2, so it may be an impostor; nothing was sent to it. If its key was changed on "
                          "purpose, delete the line for [127.0.0.1]:%1 from that file and try again.")
                      .arg(sshd.port())
                      .arg(QString::fromStdString(knownHosts))
                      .toStdString())
            << type << ": " << statuses_.join(" | ").toStdString();
        EXPECT_EQ(vexatest::readFile(knownHosts), line) << type;
        EXPECT_EQ(sshd.log().find("password"), std::string::npos) << type << ": " << sshd.log();
        EXPECT_FALSE(exists(folder_ + "/in/take1.mp2")) << type;
        EXPECT_TRUE(temporaryFolderEmpty()) << type;
    }
}

TEST_F(UploadDialog, StopDuringATransferCancelsItQuickly) {
    vexatest::VsftpdPeer ftp;
    ASSERT_TRUE(ftp.start(serverDir_, "", "", {false, 200000})) << vexatest::readFile(serverDir_ + "/vsftpd.out");
    auto d = dialog(QString::fromStdString(ftpUrl(ftp.port(), "ftp://", relative_ + "/in")), "", CODEC_L16, 0);
    d->show();
    d->init(QString::fromStdString(source("take1.wav", 30.0)));
    QElapsedTimer stopped;
    QObject::connect(d.get(), &Upload::statusChanged, d.get(), [&](const QString& text) {
        if (text.startsWith("Uploading: "))
            QTimer::singleShot(500, d.get(), [&] {
                stopped.start();
                d->on_Stop_clicked();
            });
    });
    EXPECT_EQ(send(*d), "FTP cancelled") << statuses_.join(" | ").toStdString();
    ASSERT_TRUE(stopped.isValid());
    EXPECT_LT(stopped.elapsed(), 1500);
    EXPECT_TRUE(temporaryFolderEmpty());
}

TEST_F(UploadDialog, DestroyingTheDialogCancelsTheTransfer) {
    vexatest::VsftpdPeer ftp;
    ASSERT_TRUE(ftp.start(serverDir_, "", "", {false, 200000}));
    auto d = dialog(QString::fromStdString(ftpUrl(ftp.port(), "ftp://", relative_ + "/in")), "", CODEC_L16, 0);
    d->show();
    d->init(QString::fromStdString(source("take1.wav", 30.0)));
    QTimer::singleShot(0, d.get(), &Upload::on_Send_clicked);
    QElapsedTimer timer;
    timer.start();
    while (!statuses_.join("|").contains("Uploading: ") && timer.elapsed() < kSendWaitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(d->state(), UPLOAD_SENDING);
    timer.restart();
    d.reset();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(temporaryFolderEmpty());
}

TEST_F(UploadDialog, StopWhileTranscodingLeavesNothing) {
    auto d = dialog("ftp://127.0.0.1:1/in", "", CODEC_AAC_HE, 48000);
    d->show();
    d->init(QString::fromStdString(source("take1.wav", 60.0)));
    QObject::connect(d.get(), &Upload::statusChanged, d.get(), [&](const QString& text) {
        if (text.startsWith("Creating the file: ")) QTimer::singleShot(0, d.get(), &Upload::on_Stop_clicked);
    });
    EXPECT_EQ(send(*d), "Stopped") << statuses_.join(" | ").toStdString();
    EXPECT_TRUE(temporaryFolderEmpty());
    EXPECT_EQ(d->findChild<QProgressBar*>("progressBar")->value(), 0);
}

TEST_F(UploadDialog, APlaylistBecomesOneFileOfAllItsParts) {
    vexatest::VsftpdPeer ftp;
    ASSERT_TRUE(ftp.start(serverDir_, "", "", {false, 0}));
    FileToPublish entries[2];
    std::memset(entries, 0, sizeof entries);
    const std::string sources[] = {source("part1.wav", 1.0), source("part2.wav", 2.0)};
    PublishPart parts[2] = {{0, kRate}, {kRate / 2, 2 * kRate}};  // 1 s and 1.5 s
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(SetPublishPath(entries[i], QString::fromStdString(sources[i])));
        SetPublishDisplayName(entries[i], QString("part%1").arg(i + 1));
        entries[i].totalFrames = (i + 1) * kRate;
        entries[i].partCount = 1;
        entries[i].parts = &parts[i];
    }
    const QString list = QString::fromStdString(src_ + "/show.LPL");
    {
        playlist writer;
        ASSERT_TRUE(writer.NewFile(list, 2, entries));
    }
    auto d = dialog(QString::fromStdString(ftpUrl(ftp.port(), "ftp://", relative_)), "in", CODEC_L16, 0);
    d->show();
    d->init(list);
    EXPECT_EQ(d->sourceCount(), 2);
    EXPECT_EQ(d->findChild<QLineEdit*>("filename")->text(), "show");
    EXPECT_EQ(send(*d), "Upload ready: show.wav") << statuses_.join(" | ").toStdString();
    EXPECT_NEAR(durationOf(folder_ + "/in/show.wav"), 2.5, 0.05);
}

TEST_F(UploadDialog, BadSourcesAndNamesAreRefusedBeforeSending) {
    auto d = dialog("ftp://127.0.0.1:1/in", "", CODEC_MP2, 128000);
    d->show();
    d->init(QString::fromStdString(source("take1.wav", 1.0)));
    d->findChild<QLineEdit*>("filename")->setText("../escape");
    EXPECT_EQ(send(*d), "Invalid file name");
    EXPECT_TRUE(temporaryFolderEmpty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(home_->path() + "/escape.mp2")));

    statuses_.clear();
    const std::string junk = src_ + "/junk.wav";
    ASSERT_TRUE(vexatest::writeFile(junk, "this is not audio"));
    d->init(QString::fromStdString(junk));
    EXPECT_EQ(send(*d), "No valid sample rate") << statuses_.join(" | ").toStdString();
    EXPECT_TRUE(temporaryFolderEmpty());
}

TEST_F(UploadDialog, CodecChoiceSetsBwfAndBitrates) {
    settings_->setValue(uploadkeys::kBitrate, 96000);
    settings_->setValue(uploadkeys::kCodec, int(CODEC_MP2));
    Upload d;
    d.show();
    auto* codec = d.findChild<QComboBox*>("codec");
    auto* bitrate = d.findChild<QComboBox*>("bitrate");
    auto* bwf = d.findChild<QCheckBox*>("bwf");
    EXPECT_EQ(codec->currentIndex(), 1);
    EXPECT_TRUE(bwf->isEnabled());
    EXPECT_EQ(bitrate->currentText(), "96000");
    bwf->setChecked(true);
    d.on_codec_activated(0);  // AAC-HE
    EXPECT_FALSE(bwf->isEnabled());
    EXPECT_FALSE(bwf->isChecked());
    EXPECT_EQ(bitrate->count(), 11);
    EXPECT_EQ(bitrate->currentText(), "96000");
    d.on_codec_activated(1);  // MP2 offers no 12000: the first
    EXPECT_TRUE(bwf->isEnabled());
    EXPECT_EQ(bitrate->itemText(0), "48000");
    // With "Upload/FTP/NrServers" 0 the server row stays hidden.
    EXPECT_FALSE(d.findChild<QComboBox*>("server")->isVisible());
}

}  // namespace

namespace {

TEST_F(UploadDialog, CommandLineDriverSendsAndReportsTheTransferTime) {
    vexatest::VsftpdPeer ftp;
    ASSERT_TRUE(ftp.start(serverDir_, "", "", {false, 0}));
    const std::string passwordFile = home_->path() + "/password";
    ASSERT_TRUE(vexatest::writeFile(passwordFile, std::string(vexatest::kTestLoginPassword) + "\n"));
    const std::string wave = source("take1.wav", 2.0);
    const std::string tool = vexatest::binaryDir() + "/bin/vexa-upload";
    const struct {
        const char* password;
        int exitCode;
        const char* expected;
    } cases[] = {{vexatest::kTestLoginPassword, 0, "Upload ready: take1.wav"}, {"wrong", 1, "Can not connect"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(vexatest::writeFile(passwordFile, std::string(c.password) + "\n"));
        std::string out;
        const int rc = vexatest::runCommand("'" + tool + "' --file '" + wave + "' --url " +
                                                ftpUrl(ftp.port(), "ftp://", relative_) + " --dir in --user " +
                                                vexatest::kTestLogin + " --password-file '" + passwordFile +
                                                "' --codec wave 2>&1",
                                            &out);
        EXPECT_EQ(rc, c.exitCode) << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        EXPECT_EQ(out.find(vexatest::kTestLoginPassword), std::string::npos) << out;
        if (c.exitCode == 0) {
            EXPECT_NE(out.find("Transfer time: "), std::string::npos) << out;
        }
    }
    EXPECT_NEAR(durationOf(folder_ + "/in/take1.wav"), 2.0, 0.05);
}

}  // namespace

namespace {

// The driver makes its data folder, so the SFTP host it met is known at the
// next run and a changed key is refused.
TEST_F(UploadDialog, CommandLineDriverRemembersSftpHosts) {
    ASSERT_TRUE(vexatest::makeHostKey(serverDir_ + "/hostkey"));
    ASSERT_TRUE(vexatest::makeHostKey(serverDir_ + "/otherkey"));
    vexatest::SshdPeer sshd;
    ASSERT_TRUE(sshd.start(serverDir_, serverDir_ + "/hostkey")) << sshd.log();
    ASSERT_TRUE(QDir(inipath).removeRecursively());
    const std::string passwordFile = home_->path() + "/password";
    ASSERT_TRUE(vexatest::writeFile(passwordFile, std::string(vexatest::kTestLoginPassword) + "\n"));
    const std::string wave = source("take1.wav", 1.0);
    const std::string command = "'" + vexatest::binaryDir() + "/bin/vexa-upload' --file '" + wave +
                                "' --url sftp://127.0.0.1:" + std::to_string(sshd.port()) + "/" + relative_ +
                                "/in --user " + vexatest::kTestLogin + " --password-file '" + passwordFile +
                                "' --codec wave 2>&1";
    std::string out;
    EXPECT_EQ(vexatest::runCommand(command, &out), 0) << out;
    const std::string knownHosts = inipath.toStdString() + "known_hosts";
    const std::string known = vexatest::readFile(knownHosts);
    const std::string name = "[127.0.0.1]:" + std::to_string(sshd.port()) + " ";
    ASSERT_EQ(known.rfind(name, 0), 0u) << known;
    EXPECT_EQ(vexatest::runCommand(command, &out), 0) << out;
    EXPECT_EQ(vexatest::readFile(knownHosts), known);

    // The same port known with another key.
    std::string otherKey = trimmed(vexatest::readFile(serverDir_ + "/otherkey.pub"));
    otherKey = otherKey.substr(0, otherKey.rfind(' '));
    ASSERT_TRUE(vexatest::writeFile(knownHosts, name + otherKey + "\n"));
    EXPECT_EQ(vexatest::runCommand(command, &out), 1) << out;
    EXPECT_NE(out.find("Host key changed: the server 127.0.0.1, port " + std::to_string(sshd.port()) + ", "),
              std::string::npos)
        << out;
}

TEST_F(UploadDialog, ExtraServerEntriesAreOfferedAndShortEntriesReadAsEmpty) {
    vexatest::VsftpdPeer ftp;
    ASSERT_TRUE(ftp.start(serverDir_, "", "", {false, 0}));
    settings_->setValue(uploadkeys::kServerCount, 2);
    // Stored as plain text (older entries): used as they are.
    settings_->setValue(QString(uploadkeys::kServerEntry).arg(0),
                        QString("Studio,%1,in,%2,%3")
                            .arg(QString::fromStdString(ftpUrl(ftp.port(), "ftp://", relative_)), vexatest::kTestLogin,
                                 vexatest::kTestLoginPassword));
    settings_->setValue(QString(uploadkeys::kServerEntry).arg(1), "Short");
    auto d = dialog("", "", CODEC_MP2, 128000);
    d->show();
    d->init(QString::fromStdString(source("take1.wav", 1.0)));
    auto* server = d->findChild<QComboBox*>("server");
    ASSERT_EQ(server->count(), 3);
    EXPECT_TRUE(server->isVisible());
    EXPECT_EQ(server->itemText(1), "Studio");
    // The default entry has no URL: nothing to send to.
    EXPECT_FALSE(d->findChild<QPushButton*>("Send")->isEnabled());
    server->setCurrentIndex(2);
    d->on_server_activated(2);
    EXPECT_FALSE(d->findChild<QPushButton*>("Send")->isEnabled());
    server->setCurrentIndex(1);
    d->on_server_activated(1);
    EXPECT_EQ(send(*d), "Upload ready: take1.mp2") << statuses_.join(" | ").toStdString();
    EXPECT_TRUE(exists(folder_ + "/in/take1.mp2"));
}

}  // namespace
