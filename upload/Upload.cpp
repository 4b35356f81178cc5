#include "Upload.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

#include "RenderStamp.h"
#include "RenderTarget.h"
#include "CodecId.h"
#include "EncoderBitrates.h"
#include "Options.h"
#include "TransferTask.h"
#include "UploadAddress.h"
#include "UploadSettingsKeys.h"
#include "WindowPosition.h"
#include "filepublish.h"
#include "inisettings.h"
#include "playlist.h"
#include "publish.h"

namespace {

constexpr int kFormWidth = 382;
constexpr int kFormHeight = 562;
constexpr int kOutputRate = 48000;
constexpr int kSettleMs = 40;
const char kPlaylistSuffix[] = ".lpl";
// Between the fields of a stored server entry.
const QChar kServerFieldSeparator = QLatin1Char(',');
const char kDefaultServerName[] = "Default";

// Codec box entries.
enum CodecIndex : int { CODEC_INDEX_AAC = 0, CODEC_INDEX_MP2 = 1, CODEC_INDEX_WAVE = 2 };
// Fields of a server entry.
enum ServerField : int { SERVER_NAME = 0, SERVER_URL = 1, SERVER_DIRECTORY = 2, SERVER_USER = 3, SERVER_PASSWORD = 4 };

int codecOfIndex(int index) {
    if (index == CODEC_INDEX_AAC) return CODEC_AAC_HE;
    if (index == CODEC_INDEX_MP2) return CODEC_MP2;
    return CODEC_L16;
}

int indexOfCodec(int codec) {
    if (codec == CODEC_AAC_HE) return CODEC_INDEX_AAC;
    if (codec == CODEC_MP2) return CODEC_INDEX_MP2;
    return CODEC_INDEX_WAVE;
}

QString serverField(const QStringList& fields, int index) { return index < fields.size() ? fields[index] : QString(); }

// The fields of the server box's current entry. Each entry keeps its fields
// apart (the item's data is the list), so that any character of an address,
// folder, user or password survives.
QStringList currentServer(const QComboBox* box) { return box->currentData().toStringList(); }

void settle() {
    QThread::msleep(kSettleMs);
    QApplication::processEvents();
}

}  // namespace

Upload::Upload(QWidget* parent) : QDialog(parent) {
    buildForm();
    Stop->setEnabled(false);
    setWindowTitle(QStringLiteral("FTP"));
    m_temporaryFolder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    m_geometry = geometry();
    if (inisettings) {
        m_geometry = inisettings->value(QLatin1String(uploadkeys::kGeometry), m_geometry).toRect();
        m_fileName = inisettings->value(QLatin1String(uploadkeys::kFileName), QString()).toString();
        m_serverUrl = inisettings->value(QLatin1String(uploadkeys::kUrl), QString()).toString();
        m_description = inisettings->value(QLatin1String(uploadkeys::kDescription), QString()).toString();
        m_bwf = inisettings->value(QLatin1String(uploadkeys::kBwf), false).toBool();
        m_codec = inisettings->value(QLatin1String(uploadkeys::kCodec), int(CODEC_AAC_HE)).toInt();
        m_bitrate = inisettings->value(QLatin1String(uploadkeys::kBitrate), uploadkeys::kDefaultBitrate).toInt();
    } else {
        m_codec = CODEC_AAC_HE;
        m_bitrate = uploadkeys::kDefaultBitrate;
    }
    progressBar->reset();
    codec->addItems({QStringLiteral("AAC-HE"), QStringLiteral("MP2"), QStringLiteral("WAVE")});
    for (QWidget* w : std::initializer_list<QWidget*>{reporter, reporter_label, country, country_label, organisation,
                                                      organisation_label, department, department_label})
        w->hide();
    description->setVisible(m_bwf);
    description_label->setVisible(m_bwf);
    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &Upload::ckupdate);
}

Upload::~Upload() {
    // Cancels a running transfer and joins its worker before anything it
    // reports to is gone.
    m_pollTimer->stop();
    m_task.reset();
    if (m_temporaryFile.exists() && m_state != UPLOAD_IDLE) m_temporaryFile.remove();
    releaseSources();
}

void Upload::buildForm() {
    resize(kFormWidth, kFormHeight);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(frame);
    auto addRow = [&](int row, QLabel*& label, const char* labelName, QWidget* field, const char* fieldName) {
        label = new QLabel(frame);
        label->setObjectName(QLatin1String(labelName));
        field->setObjectName(QLatin1String(fieldName));
        field->setAccessibleName(QLatin1String(fieldName));
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
    };
    addRow(0, label_2, "label_2", filename = new QLineEdit(frame), "filename");
    addRow(1, server_label, "server_label", server = new QComboBox(frame), "server");
    addRow(2, label_11, "label_11", codec = new QComboBox(frame), "codec");
    addRow(3, label_12, "label_12", bitrate = new QComboBox(frame), "bitrate");
    bwf = new QCheckBox(frame);
    bwf->setObjectName(QStringLiteral("bwf"));
    grid->addWidget(bwf, 4, 0, 1, 2);
    addRow(5, reporter_label, "reporter_label", reporter = new QLineEdit(frame), "reporter");
    addRow(6, description_label, "description_label", description = new QPlainTextEdit(frame), "description");
    addRow(7, country_label, "country_label", country = new QLineEdit(frame), "country");
    addRow(8, organisation_label, "organisation_label", organisation = new QLineEdit(frame), "organisation");
    addRow(9, department_label, "department_label", department = new QComboBox(frame), "department");
    layout->addWidget(frame);

    statustext = new QLabel(this);
    statustext->setObjectName(QStringLiteral("statustext"));
    statustext->setWordWrap(true);
    // Drawn in the window-text colour of the theme (a fixed black could
    // not be read on the dark one).
    statustext->setStyleSheet(QStringLiteral("QLabel{font-family: inherit;}"));
    layout->addWidget(statustext);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    layout->addWidget(progressBar);
    auto* buttons = new QHBoxLayout;
    Exit = new QPushButton(this);
    Exit->setObjectName(QStringLiteral("Exit"));
    Exit->setAutoDefault(false);
    Stop = new QPushButton(this);
    Stop->setObjectName(QStringLiteral("Stop"));
    Send = new QPushButton(this);
    Send->setObjectName(QStringLiteral("Send"));
    buttons->addWidget(Exit, 1);
    buttons->addStretch(3);
    buttons->addWidget(Stop, 1);
    buttons->addWidget(Send, 1);
    layout->addLayout(buttons);
    setTabOrder(filename, server);
    setTabOrder(server, codec);
    setTabOrder(codec, bitrate);
    setTabOrder(bitrate, bwf);
    setTabOrder(bwf, reporter);
    setTabOrder(reporter, description);
    setTabOrder(description, country);
    setTabOrder(country, organisation);
    setTabOrder(organisation, department);
    setTabOrder(department, Exit);
    setTabOrder(Exit, Stop);
    setTabOrder(Stop, Send);
    retranslate();
    QMetaObject::connectSlotsByName(this);
}

void Upload::retranslate() {
    setWindowTitle(QStringLiteral("FTP"));
    label_2->setText(tr("file name"));
    server_label->setText(tr("server"));
    label_11->setText(tr("codec"));
    label_12->setText(tr("bitrate"));
    bwf->setText(tr("BWF file"));
    reporter_label->setText(tr("reporter"));
    description_label->setText(tr("description"));
    country_label->setText(tr("country"));
    organisation_label->setText(tr("organisation"));
    department_label->setText(tr("department"));
    Exit->setText(m_state == UPLOAD_SENDING ? tr("Hide") : tr("Done"));
    Stop->setText(tr("Stop"));
    Send->setText(tr("Send"));
}

void Upload::setStatus(const QString& text) {
    statustext->setText(text);
    emit statusChanged(text);
}

QString Upload::displayUrl() const { return m_uploadUrl.toString(QUrl::RemoveUserInfo); }

void Upload::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_geometry.width() >= 0) AdjustWindowPosition(this, &m_geometry);
    if (m_state != UPLOAD_IDLE) return;
    filename->setText(m_fileName);
    description->setPlainText(m_description);
    bwf->setChecked(m_bwf);
    codec->setCurrentIndex(indexOfCodec(m_codec));
    if (inisettings) {
        m_country = inisettings->value(QLatin1String(uploadkeys::kCountry), QString()).toString();
        m_reporter = inisettings->value(QLatin1String(uploadkeys::kReporter), QString()).toString();
        m_organisation = inisettings->value(QLatin1String(uploadkeys::kOrganisation), QString()).toString();
    }
    country->setText(m_country);
    reporter->setText(m_reporter);
    organisation->setText(m_organisation);

    const int remembered = server->currentIndex();
    server->clear();
    QString user, password;
    emit GetUploadCredentials(&user, &password);
    const QString url = inisettings ? inisettings->value(QLatin1String(uploadkeys::kUrl), QString()).toString() : QString();
    const QString directory =
        inisettings ? inisettings->value(QLatin1String(uploadkeys::kDirectory), QString()).toString() : QString();
    server->addItem(QLatin1String(kDefaultServerName),
                    QStringList{QLatin1String(kDefaultServerName), url, directory, user, password});
    const int extra = inisettings ? inisettings->value(QLatin1String(uploadkeys::kServerCount), 0).toInt() : 0;
    for (int i = 0; i < extra; ++i) {
        const QString stored = inisettings->value(QString::fromLatin1(uploadkeys::kServerEntry).arg(i), QString()).toString();
        const QString opened = Options::decrypt(stored);
        const QStringList fields = (opened.isEmpty() ? stored : opened).split(kServerFieldSeparator);
        server->addItem(serverField(fields, SERVER_NAME), fields);
    }
    server->setVisible(extra != 0);
    server_label->setVisible(extra != 0);
    server->setCurrentIndex(remembered >= 1 && remembered < server->count() ? remembered : 0);
    on_server_activated(-1);
    on_codec_activated(-1);
}

void Upload::hideEvent(QHideEvent* event) {
    getFields();
    m_geometry = getWindowPosition(this);
    if (inisettings) inisettings->setValue(QLatin1String(uploadkeys::kGeometry), m_geometry);
    QDialog::hideEvent(event);
}

void Upload::on_server_activated(int) {
    if (server->count() > 0) m_serverUrl = serverField(currentServer(server), SERVER_URL);
    updateSendEnabled();
}

void Upload::updateSendEnabled() {
    if (m_state != UPLOAD_IDLE) return;
    Send->setEnabled(!m_serverUrl.isEmpty() && !filename->text().isEmpty() && !m_files.empty());
}

void Upload::on_codec_activated(int index) {
    if (index == CODEC_INDEX_MP2) {
        m_codec = CODEC_MP2;
    } else if (index >= 0) {
        m_codec = codecOfIndex(index);
    }
    if (m_codec == CODEC_MP2) {
        bwf->setEnabled(true);
    } else {
        bwf->setChecked(false);
        bwf->setEnabled(false);
    }
    bitrate->clear();
    int rates[BITRATE_LIST_ROOM] = {};
    const int channels = m_files.empty() ? 1 : m_setup.channels;
    const int count = GetEncoderBitrates(rates, m_codec, channels, kOutputRate);
    int selected = 0;
    for (int i = 0; i < count; ++i) {
        bitrate->addItem(QString::asprintf("%d", rates[i]));
        if (rates[i] == m_bitrate) selected = i;
    }
    if (count > 0) bitrate->setCurrentIndex(selected);
    setFocus();
    raise();
}

void Upload::on_bwf_toggled(bool checked) {
    m_bwf = checked;
    description->setVisible(checked);
    description_label->setVisible(checked);
}

void Upload::getFields() {
    m_fileName = filename->text();
    m_description = description->toPlainText();
    m_bwf = bwf->isChecked();
    m_codec = codecOfIndex(codec->currentIndex());
    m_bitrate = bitrate->currentText().toInt();
    m_country = country->text();
    m_reporter = reporter->text();
    m_organisation = organisation->text();
    m_department = department->currentText();
    if (!inisettings) return;
    inisettings->setValue(QLatin1String(uploadkeys::kFileName), m_fileName);
    inisettings->setValue(QLatin1String(uploadkeys::kDescription), m_description);
    inisettings->setValue(QLatin1String(uploadkeys::kBwf), m_bwf);
    inisettings->setValue(QLatin1String(uploadkeys::kCodec), m_codec);
    inisettings->setValue(QLatin1String(uploadkeys::kBitrate), m_bitrate);
    inisettings->setValue(QLatin1String(uploadkeys::kCountry), m_country);
    inisettings->setValue(QLatin1String(uploadkeys::kReporter), m_reporter);
    inisettings->setValue(QLatin1String(uploadkeys::kOrganisation), m_organisation);
    inisettings->setValue(QLatin1String(uploadkeys::kDepartment), m_department);
}

void Upload::releaseSources() {
    for (FileToPublish& file : m_files) ReleaseFileToPublish(&file);
    m_files.clear();
    std::memset(&m_setup, 0, sizeof m_setup);
}

void Upload::addSourceRecord(const QString& path) {
    FileToPublish record;
    std::memset(&record, 0, sizeof record);
    const QByteArray local = path.toLocal8Bit();
    if (local.size() < PUBLISH_PATH_CHARS) std::memcpy(record.path, local.constData(), static_cast<size_t>(local.size()));
    const QString name = QFileInfo(path).fileName();
    const QList<uint> wide = name.toUcs4();
    for (int i = 0; i < wide.size() && i < PUBLISH_NAME_CHARS - 1; ++i) record.displayName[i] = static_cast<int32_t>(wide[i]);
    m_files.push_back(record);
}

// Reads every source file: parts, level overview, frames, rate, channels.
void Upload::parseSources() {
    m_setup.kind = PUBLISH_KIND_PARSE_ONLY;
    m_setup.fileIndex = -1;
    m_setup.startMs = -1;
    m_setup.fileCount = static_cast<int32_t>(m_files.size());
    m_setup.files = m_files.empty() ? nullptr : m_files.data();
    if (!m_files.empty()) filepublish parse(&m_setup);
    m_setup.channels = 0;  // follow the input
}

void Upload::init(QString path) {
    if (m_state != UPLOAD_IDLE) return;
    releaseSources();
    if (path.isEmpty()) {
        filename->clear();
        Send->setEnabled(false);
        return;
    }
    if (path.endsWith(QLatin1String(kPlaylistSuffix), Qt::CaseInsensitive)) {
        // One source per entry, with a copy of its parts; the playlist goes.
        auto list = std::make_unique<playlist>();
        const int count = list->LoadFile(path, false);
        for (int i = 0; i < count; ++i) {
            const FileToPublish& entry = list->entries()[i];
            FileToPublish record;
            std::memset(&record, 0, sizeof record);
            CopyFileToPublishSource(&record, entry);
            record.totalFrames = entry.totalFrames;
            m_files.push_back(record);
        }
    } else {
        addSourceRecord(path);
    }
    parseSources();
    m_fileName = QFileInfo(path).baseName();
    filename->setText(m_fileName);
    on_codec_activated(-1);
    updateSendEnabled();
}

void Upload::on_Exit_clicked() { emit hideme(); }

void Upload::on_Stop_clicked() {
    if (m_state == UPLOAD_CONVERTING) m_state = UPLOAD_IDLE;
    if (m_task) m_task->cancel();
}

void Upload::on_Send_clicked() {
    if (m_state != UPLOAD_IDLE) return;
    const QStringList fields = currentServer(server);
    const QString url = server->count() > 0 ? serverField(fields, SERVER_URL) : m_serverUrl;
    const QString directory = serverField(fields, SERVER_DIRECTORY);
    const QString user = serverField(fields, SERVER_USER);
    const QString password = serverField(fields, SERVER_PASSWORD);

    Send->setEnabled(false);
    Stop->setEnabled(true);
    Send->repaint();
    settle();
    getFields();
    // The file name becomes a path in the temporary folder: it must stay there.
    if (!uploadaddress::isSafeFileName(m_fileName)) {
        setStatus(tr("Invalid file name"));
        Send->setEnabled(true);
        Stop->setEnabled(false);
        return;
    }
    if (!convertAudioFile(m_codec)) {
        Send->setEnabled(true);
        Stop->setEnabled(false);
        if (!m_temporaryFile.fileName().isEmpty()) m_temporaryFile.remove();
        return;
    }
    if (m_state == UPLOAD_IDLE) {
        setStatus(tr("Stopped"));
        progressBar->setValue(0);
        Send->setEnabled(true);
        Stop->setEnabled(false);
        m_temporaryFile.remove();
        return;
    }
    if (!m_temporaryFile.exists()) {
        Send->setEnabled(true);
        Stop->setEnabled(false);
        m_state = UPLOAD_IDLE;
        setStatus(tr("no such file"));
        return;
    }
    m_state = UPLOAD_SENDING;
    settle();
    setStatus(tr("Connecting..."));
    progressBar->setValue(0);

    m_serverUrl = uploadaddress::completeServerUrl(url);
    m_uploadUrl = QUrl(m_serverUrl, QUrl::TolerantMode);
    const QString remote = uploadaddress::remotePath(m_uploadUrl, directory, m_remoteFileName);
    m_uploadUrl.setPath(remote, QUrl::DecodedMode);
    m_uploadUrl.setUserName(user, QUrl::DecodedMode);
    m_uploadUrl.setPassword(password, QUrl::DecodedMode);
    connectAndSend();
}

bool Upload::convertAudioFile(int codecId) {
    progressBar->setValue(0);
    // The name of an earlier send's render is forgotten: a send that fails
    // before it has a file of its own must remove nothing.
    m_temporaryFile.close();
    m_temporaryFile.setFileName(QString());
    m_state = UPLOAD_CONVERTING;
    const QByteArray originator = m_reporter.toUtf8();
    const QByteArray descriptionText = m_description.toUtf8();
    const QByteArray countryCode = m_country.toUtf8();
    const QByteArray organisationCode = m_organisation.toUtf8();
    const QDateTime now = QDateTime::currentDateTime();
    m_setup.originator = originator.constData();
    m_setup.description = descriptionText.constData();
    m_setup.countryCode = countryCode.constData();
    m_setup.organisationCode = organisationCode.constData();
    StampRenderSetup(m_setup, now);
    m_setup.sourceRate = m_files.empty() ? 0 : m_files[0].sampleRate;
    m_setup.outputRate = kOutputRate;
    m_setup.channels = 0;
    m_setup.codec = codecId;
    m_setup.bitrate = m_bitrate;
    m_setup.kind = codecId == CODEC_MP2 && m_bwf ? PUBLISH_KIND_MPEG_BWF : PUBLISH_KIND_BY_CODEC;
    m_setup.startMs = -1;
    m_setup.fileIndex = -1;
    m_setup.fileCount = static_cast<int32_t>(m_files.size());
    m_setup.files = m_files.empty() ? nullptr : m_files.data();
    auto clearTexts = [this] {
        m_setup.originator = m_setup.description = m_setup.countryCode = m_setup.organisationCode = nullptr;
    };

    // A source without samples gives neither header nor extension; one
    // recording must have a sample rate.
    const bool singleWithoutRate = m_files.size() == 1 && m_files[0].partCount == 1 && m_files[0].sampleRate == 0;
    auto job = std::make_unique<filepublish>(&m_setup);
    int length = 0;
    char extension[PUBLISH_EXTENSION_CHARS] = {};
    const uint8_t* header = m_files.empty() ? nullptr : job->GetHeaderForFiles(&length, extension, false);
    if (extension[0] == '\0' || singleWithoutRate) {
        setStatus(tr("No valid sample rate"));
        job.reset();
        clearTexts();
        m_state = UPLOAD_IDLE;
        return false;
    }
    m_remoteFileName = m_fileName + QString::fromLatin1(extension);
    m_temporaryFile.close();
    m_temporaryFile.setFileName(
        RenderTargetPath(m_temporaryFolder, m_fileName, QString::fromLatin1(extension), m_files));
    setStatus(tr("Creating the file: ") + m_remoteFileName);
    if (!m_temporaryFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        setStatus(tr("Can not create the file to transfer"));
        job.reset();
        clearTexts();
        m_state = UPLOAD_IDLE;
        return false;
    }
    bool failed = header && length > 0 && m_temporaryFile.write(reinterpret_cast<const char*>(header), length) != length;
    // The bar spans every frame of the job, over all parts and files.
    const initpublish* status = job->GetStatus();
    const int total = status && status->totalSamples > 0 ? status->totalSamples : (status ? status->partLength : 0);
    progressBar->setRange(0, std::max(1, total));
    int bytes = 0;
    while (!failed) {
        WavBuf* block = job->GetDataForFiles(0, &bytes);
        if (!block || bytes == 0 || m_state != UPLOAD_CONVERTING) break;
        if (m_temporaryFile.write(reinterpret_cast<const char*>(block->data), bytes) != bytes) {
            failed = true;
            break;
        }
        status = job->GetStatus();
        if (status) progressBar->setValue(std::min(status->samplesDone, progressBar->maximum()));
        QApplication::processEvents();
    }
    if (!m_temporaryFile.flush()) failed = true;
    m_temporaryFile.close();
    job.reset();
    clearTexts();
    if (failed) {
        setStatus(tr("Can not create the file to transfer"));
        m_temporaryFile.remove();
        m_state = UPLOAD_IDLE;
        return false;
    }
    return true;
}

void Upload::finished() {
    m_state = UPLOAD_IDLE;
    Exit->setText(tr("Done"));
    Stop->setEnabled(false);
    Send->setEnabled(true);
    m_temporaryFile.close();
    m_temporaryFile.remove();
}
