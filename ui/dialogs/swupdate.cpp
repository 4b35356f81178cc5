#include "swupdate.h"

#include <QDate>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QStringList>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "AesCloak.h"
#include "DialogSettingsKeys.h"
#include "NetworkProxy.h"
#include "ProgramVersion.h"
#include "TlsTrust.h"
#include "UserAgents.h"
#include "inisettings.h"

using namespace DialogSettingsKeys;

namespace {

// The name servers publish the version file under; it stays as it is.
const char kVersionFileName[] = "VEXAATLAS_MAC_versions-vexaatlas.txt";
const char kHttpsScheme[] = "https";

const char kVersionKey[] = "version";
const char kDownloadKey[] = "download";
const char kInstructionsKey[] = "instructions";
const char kHistoryPrefix[] = "history_";
constexpr QChar kAssign = QLatin1Char('=');
constexpr QChar kQuote = QLatin1Char('"');
constexpr QChar kVersionSeparator = QLatin1Char('.');

// An answer later than this after its request is stored but not shown.
constexpr qint64 kShowAnswerWithinMs = 999;
// At start a request is due when the last one is this many days back or
// more, or lies in the future.
constexpr qint64 kDaysBetweenRequests = 2;

constexpr int kWidth = 502;
constexpr int kHeight = 395;
constexpr int kButtonMinHeight = 31;
constexpr int kDownloadMaxWidth = 100;
constexpr int kSkipMaxWidth = 160;
constexpr int kCancelMaxWidth = 100;

// The quoted value of the first "key=" in text: the opening quote must
// follow the "=" directly, and the value runs to the next quote. False when
// the key is missing or its value is not quoted and closed.
bool quotedValue(const QString& text, const QString& key, QString* value) {
    const int at = text.indexOf(key + kAssign);
    if (at < 0) return false;
    const int open = at + key.size() + 1;
    if (open >= text.size() || text.at(open) != kQuote) return false;
    const int close = text.indexOf(kQuote, open + 1);
    if (close < 0) return false;
    *value = text.mid(open + 1, close - open - 1);
    return true;
}

int versionPart(const QStringList& parts, int index) {
    if (index >= parts.size()) return 0;
    bool ok = false;
    const int number = parts.at(index).toInt(&ok);
    return ok ? number : 0;
}

QPushButton* makeButton(QWidget* parent, const char* name, int maxWidth) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setMaximumWidth(maxWidth);
    button->setMinimumHeight(kButtonMinHeight);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QString storedText(const char* key) { return inisettings ? inisettings->value(key).toString() : QString(); }

void store(const char* key, const QVariant& value) {
    if (inisettings) inisettings->setValue(key, value);
}

}  // namespace

swupdate::swupdate(QWidget* parent, bool autoCheck) : QDialog(parent) {
    buildForm();
    network = new QNetworkAccessManager(this);
    AddNetWorkProxy(network);
    connect(network, &QNetworkAccessManager::finished, this, &swupdate::replyFinished);
    connect(network, &QNetworkAccessManager::sslErrors, this, &swupdate::sslErrors);

    latestVersion = storedText(kUpdateLastVersion);
    downloadAddress = storedText(kUpdateLastDownload);
    history = storedText(kUpdateLastHistory);
    instructions = storedText(kUpdateLastInstructions);
    skippedVersion = storedText(kUpdateSkipVersion);
    const QDate today = QDate::currentDate();
    QDate last = inisettings ? inisettings->value(kUpdateLast).toDate() : QDate();
    if (!last.isValid()) {
        last = today;
        store(kUpdateLast, today);
    }
    const qint64 days = last.daysTo(today);
    runningVersion = version;

    if (!autoCheck) return;
    TestAndShow();
    if (days >= kDaysBetweenRequests || days < 0) CheckForUpdates();
}

swupdate::~swupdate() {
    if (!pendingReply) return;
    // The manager deletes the reply with itself; its end is of no interest now.
    disconnect(network, nullptr, this, nullptr);
    pendingReply->abort();
}

void swupdate::buildForm() {
    setObjectName("swupdate");
    setWindowModality(Qt::ApplicationModal);
    setModal(true);
    resize(kWidth, kHeight);
    setSizeGripEnabled(true);

    label = new QLabel(this);
    label->setObjectName("label");
    // The message carries its own line breaks.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    historyText = new QTextEdit(this);
    historyText->setObjectName("historyText");
    historyText->setReadOnly(true);
    historyText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    historyText->setAccessibleName("history list");
    Download = makeButton(this, "Download", kDownloadMaxWidth);
    Skip = makeButton(this, "Skip", kSkipMaxWidth);
    Cancel = makeButton(this, "Cancel", kCancelMaxWidth);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Download);
    buttons->addStretch();
    buttons->addWidget(Skip);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(historyText);
    layout->addLayout(buttons);

    connect(Download, &QPushButton::clicked, this, &swupdate::on_Download_clicked);
    connect(Skip, &QPushButton::clicked, this, &swupdate::on_Skip_clicked);
    connect(Cancel, &QPushButton::clicked, this, &swupdate::on_Cancel_clicked);
    retranslate();
}

void swupdate::retranslate() {
    setWindowTitle(tr("Update"));
    Download->setText(tr("Download"));
    Skip->setText(tr("Skip this version"));
    Cancel->setText(tr("Cancel"));
}

QString swupdate::defaultInstructions() {
    return tr("After downloading, just install the new version over the old one.");
}

int swupdate::compareversion(const QString& a, const QString& b) {
    const QStringList partsA = a.split(kVersionSeparator);
    const QStringList partsB = b.split(kVersionSeparator);
    const int count = qMax(partsA.size(), partsB.size());
    for (int i = 0; i < count; ++i) {
        const int numberA = versionPart(partsA, i);
        const int numberB = versionPart(partsB, i);
        if (numberA != numberB) return numberA > numberB ? 1 : -1;
    }
    return 0;
}

swupdate::VersionFile swupdate::readVersionFile(const QString& text, const QString& running) {
    VersionFile file;
    file.hasVersion = quotedValue(text, QLatin1String(kVersionKey), &file.version);
    file.hasDownload = quotedValue(text, QLatin1String(kDownloadKey), &file.download);
    if (!quotedValue(text, QLatin1String(kInstructionsKey), &file.instructions))
        file.instructions = defaultInstructions();

    const QString prefix = QLatin1String(kHistoryPrefix);
    int position = 0;
    while ((position = text.indexOf(prefix, position)) >= 0) {
        const int versionStart = position + prefix.size();
        const int assign = text.indexOf(kAssign, versionStart);
        if (assign < 0) break;
        const QString itemVersion = text.mid(versionStart, assign - versionStart);
        position = assign + 1;
        if (position >= text.size() || text.at(position) != kQuote) continue;
        const int close = text.indexOf(kQuote, position + 1);
        if (close < 0) break;
        const QString itemText = text.mid(position + 1, close - position - 1);
        position = close + 1;
        if (compareversion(itemVersion, running) == 1) file.history += itemVersion + itemText;
    }
    return file;
}

void swupdate::CheckForUpdates() {
    const QUrl base(QString::fromUtf8(BuiltinValue(SettingsKeys::kBuiltinUpdateBase)));
    // Without a provisioned https server there is nothing to ask.
    if (base.isEmpty() || base.scheme() != QLatin1String(kHttpsScheme) || base.host().isEmpty()) return;

    QNetworkRequest request(QUrl(base.toString() + QLatin1String(kVersionFileName)));
    request.setRawHeader("User-Agent", WebUserAgent);
    request.setSslConfiguration(TrustedTlsConfiguration());

    store(kUpdateLast, QDate::currentDate());
    requestTime.start();
    if (pendingReply) {
        QNetworkReply* old = pendingReply;
        pendingReply = nullptr;
        old->abort();
        old->deleteLater();
    }
    pendingReply = network->get(request);
}

void swupdate::myTimer() { CheckForUpdates(); }

void swupdate::sslErrors(QNetworkReply*, const QList<QSslError>&) {
    // Certificate errors are never ignored: the reply ends with an error and
    // the check stays silent.
}

void swupdate::replyFinished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != pendingReply) return;  // an aborted earlier request
    pendingReply = nullptr;
    if (reply->error() != QNetworkReply::NoError) return;

    const VersionFile file = readVersionFile(QString::fromUtf8(reply->readAll()), runningVersion);
    if (file.hasVersion) latestVersion = file.version;
    if (file.hasDownload) downloadAddress = file.download;
    instructions = file.instructions;
    history = file.history;
    store(kUpdateLastVersion, latestVersion);
    store(kUpdateLastDownload, downloadAddress);
    store(kUpdateLastHistory, history);
    store(kUpdateLastInstructions, instructions);

    if (requestTime.isValid() && requestTime.elapsed() <= kShowAnswerWithinMs) TestAndShow();
}

bool swupdate::TestAndShow() {
    if (compareversion(latestVersion, skippedVersion) == 0) return false;
    if (compareversion(latestVersion, runningVersion) != 1) return false;
    const QString product = QLatin1String(kProductName);
    QString message;
    if (!instructions.isEmpty()) {
        message = tr("A newer version of %1 is available: %2\n%3\nVersion history since your version %4:")
                      .arg(product, latestVersion, instructions, runningVersion);
    } else {
        message = tr("A newer version of %1 is available: %2\nVersion history since your version %3:")
                      .arg(product, latestVersion, runningVersion);
    }
    label->setText(message);
    historyText->setPlainText(history);
    // Also when the dialog is up already with an earlier answer.
    Download->setVisible(downloadAllowed());
    show();
    return true;
}

void swupdate::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Download->setVisible(downloadAllowed());
}

bool swupdate::downloadAllowed() const {
    if (downloadAddress.isEmpty()) return false;
    const QUrl address(downloadAddress);
    return address.isValid() && address.scheme() == QLatin1String(kHttpsScheme) && !address.host().isEmpty();
}

void swupdate::on_Download_clicked() {
    if (!downloadAllowed()) return;
    QDesktopServices::openUrl(QUrl(downloadAddress));
    emit quitmain();
}

void swupdate::on_Skip_clicked() {
    store(kUpdateSkipVersion, latestVersion);
    emit hideme();
}

void swupdate::on_Cancel_clicked() { emit hideme(); }
