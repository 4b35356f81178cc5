#include "uploadWZT.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <utility>

#include "RenderStamp.h"
#include "RenderTarget.h"
#include "CenterBox.h"
#include "CodecId.h"
#include "EncoderBitrates.h"
#include "MachineId.h"
#include "ThemedText.h"
#include "TlsTrust.h"
#include "UploadAddress.h"
#include "UserAgents.h"
#include "WindowPosition.h"
#include "WztSettingsKeys.h"
#include "filepublish.h"
#include "inisettings.h"
#include "playlist.h"
#include "publish.h"

namespace {

constexpr int kFormWidth = 780;
constexpr int kFormHeight = 480;
constexpr int kOutputRate = 48000;
constexpr int kSettleMs = 40;
constexpr qint64 kValidityMarginSeconds = 7200;
constexpr int kListMarginPixels = 20;
constexpr int kTargetRows = 5;
constexpr int kHistoryColumns = 4;
constexpr int kBytesPerKiB = 1024;
constexpr qint64 kProgressRefreshMs = 100;
const char kPlaylistSuffix[] = ".lpl";
const char kXmlType[] = "application/xml";
const char kOctetType[] = "application/octet-stream";
const char kHttpsScheme[] = "https";
const char kRecordingDateFormat[] = "yyyy-MM-dd HH:mm.ss";
constexpr int kFirstSuccessStatus = 200;
constexpr int kLastSuccessStatus = 299;

// Replicator groups and the target tables they lead to.
const char kReplicatorAll[] = "YRW";
const char kGroupMobile[] = "mobil";
const char kGroupPool[] = "pool";
const char kTableAll[] = "YRW-ALLE";
const char kTableBilateral[] = "YRW-BILATERAL";

enum CodecIndex : int { CODEC_INDEX_AAC = 0, CODEC_INDEX_MP2 = 1, CODEC_INDEX_WAVE = 2 };
enum TabIndex : int { TAB_SEND = 0, TAB_HISTORY = 1 };
enum HistoryColumn : int { HISTORY_TITLE = 0, HISTORY_DATE = 1, HISTORY_TIME = 2, HISTORY_STATUS = 3 };

void settle() {
    QThread::msleep(kSettleMs);
    QApplication::processEvents();
}

QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// The HTTP status of a finished reply; 0 when no answer arrived.
int httpStatus(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

// The service answered as asked: no transport error and a success status.
// A redirect or any other answer is a failure (redirects are never followed:
// the requests carry the log-in).
bool answered(QNetworkReply* reply) {
    const int status = httpStatus(reply);
    return reply->error() == QNetworkReply::NoError && status >= kFirstSuccessStatus && status <= kLastSuccessStatus;
}

// A failure text, followed by the HTTP status when the service answered one.
QString withStatus(const QString& text, QNetworkReply* reply) {
    const int status = httpStatus(reply);
    return status == 0 ? text : text + QStringLiteral(", status:%1").arg(status);
}

QString setting(const char* key, const QVariant& fallback) {
    return inisettings ? inisettings->value(QLatin1String(key), fallback).toString() : fallback.toString();
}

void store(const char* key, const QVariant& value) {
    if (inisettings) inisettings->setValue(QLatin1String(key), value);
}

}  // namespace

uploadWZT::uploadWZT(QWidget* parent) : QDialog(parent), m_xmlDevice(&m_xmlBody) {
    buildForm();
    m_temporaryFolder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    m_geometry = geometry();
    if (inisettings) m_geometry = inisettings->value(QLatin1String(wztkeys::kGeometry), m_geometry).toRect();
    m_baseUrl = setting(wztkeys::kBaseUrl, QString());
    m_namespace = setting(wztkeys::kNamespace, QString::fromLatin1(wztkeys::kDefaultNamespace));
    m_fileName = setting(wztkeys::kFileName, QString());
    m_table = setting(wztkeys::kTable, QString::fromLatin1(wztkeys::kDefaultTable));
    m_type = setting(wztkeys::kType, QString());
    m_theme = setting(wztkeys::kTheme, QString());
    m_source = setting(wztkeys::kSource, QString());
    m_city = setting(wztkeys::kCity, QString());
    m_informat = setting(wztkeys::kInformat, QString());
    m_language = setting(wztkeys::kLanguage, QString());
    m_priority = setting(wztkeys::kPriority, QString());
    m_department = setting(wztkeys::kDepartment, QString());
    m_editor = setting(wztkeys::kEditor, QString());
    m_owner = setting(wztkeys::kOwner, QString());
    m_description = setting(wztkeys::kDescription, QString());
    m_bwf = inisettings ? inisettings->value(QLatin1String(wztkeys::kBwf), false).toBool() : false;
    m_codec = inisettings ? inisettings->value(QLatin1String(wztkeys::kCodec), int(CODEC_AAC_HE)).toInt() : CODEC_AAC_HE;
    m_bitrate = inisettings ? inisettings->value(QLatin1String(wztkeys::kBitrate), wztkeys::kDefaultBitrate).toInt()
                            : wztkeys::kDefaultBitrate;
    m_title = setting(wztkeys::kTitle, QString());
    m_vsat = inisettings ? inisettings->value(QLatin1String(wztkeys::kVsat), false).toBool() : false;
    m_replicatorTargets = setting(wztkeys::kReplicatorTargets, QString());
    m_targetTable = setting(wztkeys::kTargetTable, QString());

    progressBar->reset();
    m_manager = std::make_unique<QNetworkAccessManager>();
    codec->addItems({QStringLiteral("AAC-HE"), QStringLiteral("MP2"), QStringLiteral("WAVE")});
    vsat->setChecked(m_vsat);
    description->setVisible(m_bwf);
    description_label->setVisible(m_bwf);
    connect(m_manager.get(), &QNetworkAccessManager::finished, this, &uploadWZT::replyFinished);
    connect(m_manager.get(), &QNetworkAccessManager::sslErrors, this, &uploadWZT::sslErrors);

    EnsureMachineIdLoaded();
    QByteArray id = QByteArray(reinterpret_cast<const char*>(UUIDbuf), MACHINE_ID_BYTES).toBase64();
    id.replace('+', '_').replace('/', '_').replace('=', '_');
    m_deviceId = QString::fromLatin1(id);

    tabWidgetWZT->setCurrentIndex(TAB_SEND);
    Stop->setEnabled(false);
    insending_ui(false);
    grabGesture(Qt::TapAndHoldGesture);
    CheckSendEnable();
}

uploadWZT::~uploadWZT() {
    // Disconnected first: the aborted replies are not handled any more.
    m_manager->disconnect(this);
    for (QNetworkReply* reply : {m_loginReply, m_historyReply, m_definitionsReply, m_transactionReply, m_chunkReply,
                                 m_registrationReply}) {
        if (reply) reply->abort();
    }
    m_manager.reset();
    if (m_state != WZT_IDLE) removeTemporaryFile();
    releaseSources();
}

void uploadWZT::buildForm() {
    setObjectName(QStringLiteral("uploadWZT"));
    resize(kFormWidth, kFormHeight);
    setSizeGripEnabled(true);
    auto* outer = new QGridLayout(this);
    tabWidgetWZT = new QTabWidget(this);
    tabWidgetWZT->setObjectName(QStringLiteral("tabWidgetWZT"));
    outer->addWidget(tabWidgetWZT, 0, 0);
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("tab"));
    auto* tabHistory = new QWidget;
    tabHistory->setObjectName(QStringLiteral("tab_history"));
    tabWidgetWZT->addTab(tab, QString());
    tabWidgetWZT->addTab(tabHistory, QString());
    auto* grid = new QGridLayout(tab);

    auto named = [](QWidget* w, const char* name, bool accessible = false, const char* accessibleName = nullptr) {
        w->setObjectName(QLatin1String(name));
        if (accessible) {
            w->setAccessibleName(QLatin1String(accessibleName ? accessibleName : name));
            w->setAccessibleDescription(QLatin1String(accessibleName ? accessibleName : name));
        }
        return w;
    };
    auto panel = [&](const char* name) {
        auto* f = new QFrame(tab);
        named(f, name);
        f->setFrameShape(QFrame::StyledPanel);
        f->setFrameShadow(QFrame::Raised);
        f->setMidLineWidth(1);
        return f;
    };

    frame_1 = panel("frame_1");
    auto* g1 = new QGridLayout(frame_1);
    named(label_filename = new QLabel(frame_1), "label_filename");
    named(filename = new QPushButton(frame_1), "filename");
    named(label_table = new QLabel(frame_1), "label_table");
    named(tables = new QComboBox(frame_1), "tables");
    g1->addWidget(label_filename, 0, 0);
    g1->addWidget(filename, 0, 1);
    g1->addWidget(label_table, 1, 0, 1, 2);
    g1->addWidget(tables, 2, 0, 1, 2);
    grid->addWidget(frame_1, 0, 0);

    frame_4 = panel("frame_4");
    auto* v4 = new QVBoxLayout(frame_4);
    auto tree = [&](const char* name) {
        auto* t = new QTreeWidget(frame_4);
        named(t, name, true);
        t->setHeaderHidden(true);
        t->setColumnCount(1);
        t->setIndentation(4);
        t->setMaximumWidth(75);
        return t;
    };
    named(label = new QLabel(frame_4), "label");
    replicators = tree("replicators");
    replicators->setSelectionMode(QAbstractItemView::MultiSelection);
    named(ClearTable = new QPushButton(frame_4), "ClearTable");
    named(label_zt = new QLabel(frame_4), "label_zt");
    Zieltabelle = tree("Zieltabelle");
    Zieltabelle->setSelectionMode(QAbstractItemView::SingleSelection);
    for (QWidget* w : std::initializer_list<QWidget*>{label, replicators, ClearTable, label_zt, Zieltabelle})
        v4->addWidget(w);
    grid->addWidget(frame_4, 0, 1, 5, 1);

    frame_3 = panel("frame_3");
    auto* g3 = new QGridLayout(frame_3);
    auto edit = [&](const char* name, const char* accessibleName) {
        auto* e = new QLineEdit(frame_3);
        named(e, name, true, accessibleName);
        e->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhUrlCharactersOnly);
        return e;
    };
    auto box = [&](const char* name) { return static_cast<QComboBox*>(named(new QComboBox(frame_3), name)); };
    auto lab = [&](const char* name) { return static_cast<QLabel*>(named(new QLabel(frame_3), name)); };
    g3->addWidget(label_title = lab("label_title"), 0, 0);
    g3->addWidget(title = edit("title", "title"), 0, 1);
    g3->addWidget(label_source = lab("label_source"), 0, 2);
    g3->addWidget(source = edit("source", "quelle"), 0, 3);
    g3->addWidget(label_city = lab("label_city"), 1, 0);
    g3->addWidget(city = edit("city", "aufnahme ort"), 1, 1);
    g3->addWidget(label_type = lab("label_type"), 1, 2);
    g3->addWidget(types = box("types"), 1, 3);
    g3->addWidget(label_theme = lab("label_theme"), 2, 0);
    g3->addWidget(themes = box("themes"), 2, 1);
    g3->addWidget(label_language = lab("label_language"), 2, 2);
    g3->addWidget(language = box("language"), 2, 3);
    g3->addWidget(label_informat = lab("label_informat"), 3, 0);
    g3->addWidget(informat = edit("informat", "informat"), 3, 1);
    informat->setMaxLength(8);
    g3->addWidget(label_department = lab("label_department"), 3, 2);
    g3->addWidget(department = box("department"), 3, 3);
    g3->addWidget(label_owner = lab("label_owner"), 4, 0);
    g3->addWidget(owner = edit("owner", "rechteinhaber"), 4, 1);
    g3->addWidget(label_editor = lab("label_editor"), 4, 2);
    g3->addWidget(editor = edit("editor", "bearbeiter"), 4, 3);
    g3->addWidget(label_priority = lab("label_priority"), 5, 2);
    g3->addWidget(priority = box("priority"), 5, 3);
    g3->addWidget(vsat = static_cast<QCheckBox*>(named(new QCheckBox(frame_3), "vsat")), 6, 1);
    g3->addWidget(codec_label = lab("codec_label"), 6, 2);
    g3->addWidget(codec = box("codec"), 6, 3);
    g3->addWidget(bwf = static_cast<QCheckBox*>(named(new QCheckBox(frame_3), "bwf")), 7, 1);
    g3->addWidget(bitrate_label = lab("bitrate_label"), 7, 2);
    g3->addWidget(bitrate = box("bitrate"), 7, 3);
    g3->addWidget(description_label = lab("description_label"), 10, 0);
    description = new QPlainTextEdit(frame_3);
    named(description, "description", true, "kommentar");
    description->setTabChangesFocus(true);
    description->setInputMethodHints(Qt::ImhNoPredictiveText);
    g3->addWidget(description, 10, 1, 1, 3);
    grid->addWidget(frame_3, 1, 0);

    statustext = new QLabel(tab);
    named(statustext, "statustext");
    statustext->setWordWrap(true);
    // Drawn in the window-text colour of the theme (a fixed black could
    // not be read on the dark one).
    statustext->setStyleSheet(QStringLiteral("QLabel{font-family: inherit;}"));
    grid->addWidget(statustext, 2, 0);
    auto* row = new QHBoxLayout;
    named(Exit = new QPushButton(tab), "Exit");
    Exit->setAutoDefault(false);
    named(progressBar = new QProgressBar(tab), "progressBar");
    named(Stop = new QPushButton(tab), "Stop");
    named(Send = new QPushButton(tab), "Send");
    row->addWidget(Exit, 1);
    row->addWidget(progressBar, 3);
    row->addWidget(Stop, 1);
    row->addWidget(Send, 1);
    grid->addLayout(row, 4, 0);

    auto* gh = new QGridLayout(tabHistory);
    History = new QTreeWidget(tabHistory);
    named(History, "History", true);
    History->setColumnCount(kHistoryColumns);
    History->header()->setDefaultSectionSize(100);
    History->setEditTriggers(QAbstractItemView::NoEditTriggers);
    History->setDropIndicatorShown(false);
    gh->addWidget(History, 0, 0);

    setTabOrder(tables, replicators);
    setTabOrder(replicators, title);
    setTabOrder(title, owner);
    setTabOrder(owner, source);
    setTabOrder(source, editor);
    setTabOrder(editor, city);
    setTabOrder(city, types);
    setTabOrder(types, themes);
    setTabOrder(themes, informat);
    setTabOrder(informat, description);
    setTabOrder(description, Exit);
    setTabOrder(Exit, Stop);
    setTabOrder(Stop, History);
    setTabOrder(History, tabWidgetWZT);
    retranslate();
    QMetaObject::connectSlotsByName(this);
}

void uploadWZT::retranslate() {
    setWindowTitle(tr("Dialog"));
    label_filename->setText(RequiredCaption(tr("File name")));
    if (m_fileName.isEmpty() && filename->text().isEmpty()) filename->setText(QStringLiteral("..."));
    label_table->setText(tr("RA-Zieltabelle"));
    label->setText(tr("Verteiler"));
    ClearTable->setText(tr("Clear"));
    label_zt->setText(tr("Zieltabelle"));
    label_title->setText(RequiredCaption(tr("Titel")));
    label_source->setText(RequiredCaption(tr("Quelle")));
    label_city->setText(RequiredCaption(tr("Aufnahmeort")));
    label_type->setText(RequiredCaption(tr("Beitragstyp")));
    label_theme->setText(RequiredCaption(tr("Themenkennung")));
    label_language->setText(tr("Sprache"));
    label_informat->setText(tr("Informat"));
    label_department->setText(tr("Ressort"));
    label_owner->setText(tr("Rechteinhaber"));
    label_editor->setText(tr("Bearbeiter"));
    label_priority->setText(tr("Priority"));
    vsat->setText(tr("VSat"));
    codec_label->setText(tr("Audiocodec"));
    bwf->setText(tr("BWF file"));
    bitrate_label->setText(tr("Bitrate"));
    description_label->setText(tr("Kommentar"));
    Exit->setText(tr("Done"));
    Stop->setText(tr("Stop"));
    Send->setText(tr("Send"));
    tabWidgetWZT->setTabText(TAB_SEND, tr("Send"));
    tabWidgetWZT->setTabText(TAB_HISTORY, tr("History"));
    statustext->clear();
}

void uploadWZT::setStatus(const QString& text) {
    statustext->setText(text);
    emit statusChanged(text);
}

// ---- form ------------------------------------------------------------------

void uploadWZT::CheckSendEnable() {
    // Without a source record there is nothing to render.
    Send->setEnabled(!Stop->isEnabled() && !m_files.empty());
}

void uploadWZT::insending_ui(bool sending) {
    Stop->setEnabled(sending);
    frame_1->setEnabled(!sending);
    frame_3->setEnabled(!sending);
    frame_4->setEnabled(!sending);
}

void uploadWZT::sendingForm() {
    insending_ui(true);
    CheckSendEnable();
}

void uploadWZT::idleForm() {
    insending_ui(false);
    CheckSendEnable();
}

void uploadWZT::showEvent(QShowEvent* event) {
    if (event) QDialog::showEvent(event);
    History->setHeaderLabels({tr("Title"), tr("Date"), tr("Time"), tr("Status")});
    for (int i = 0; i < kHistoryColumns; ++i) History->resizeColumnToContents(i);
    if (m_geometry.width() >= 0) AdjustWindowPosition(this, &m_geometry);
    if (m_state == WZT_IDLE) {
        filename->setText(m_fileName);
        description->setPlainText(m_description);
        bwf->setChecked(m_bwf);
        informat->setText(m_informat);
        city->setText(m_city);
        source->setText(m_source);
        title->setText(m_title);
        editor->setText(m_editor);
        owner->setText(m_owner);
        codec->setCurrentIndex(m_codec == CODEC_MP2 ? CODEC_INDEX_MP2
                                                    : m_codec == CODEC_AAC_HE ? CODEC_INDEX_AAC : CODEC_INDEX_WAVE);
        on_codec_activated(-1);
    }
    if (!m_loginValidUntil.isEmpty()) {
        const QDateTime valid = QDateTime::fromString(m_loginValidUntil, Qt::ISODate).toUTC();
        if (valid.isValid() && valid > QDateTime::currentDateTimeUtc().addSecs(kValidityMarginSeconds)) return;
    }
    login();
}

void uploadWZT::hideEvent(QHideEvent* event) {
    getFields();
    m_geometry = getWindowPosition(this);
    store(wztkeys::kGeometry, m_geometry);
    QDialog::hideEvent(event);
}

void uploadWZT::on_codec_activated(int index) {
    if (index == -1) index = m_codec == CODEC_AAC_HE ? CODEC_INDEX_AAC : m_codec == CODEC_MP2 ? CODEC_INDEX_MP2
                                                                                               : CODEC_INDEX_WAVE;
    if (index == CODEC_INDEX_AAC) {
        m_codec = CODEC_AAC_HE;
        m_bwf = false;
        bwf->setChecked(false);
        bwf->hide();
        description->hide();
        description_label->hide();
    } else {
        m_codec = index == CODEC_INDEX_WAVE ? CODEC_L16 : CODEC_MP2;
        bwf->show();
    }
    bitrate->clear();
    int rates[BITRATE_LIST_ROOM] = {};
    const int count = GetEncoderBitrates(rates, m_codec, m_setup.channels, kOutputRate);
    int selected = 0;
    for (int i = 0; i < count; ++i) {
        bitrate->addItem(QString::asprintf("%d", rates[i]));
        if (rates[i] == m_bitrate) selected = i;
    }
    if (count > 0) bitrate->setCurrentIndex(selected);
}

void uploadWZT::on_bwf_toggled(bool on) {
    if (on == m_bwf) return;
    m_bwf = on;
    description->setVisible(on);
    description_label->setVisible(on);
}

void uploadWZT::getFields() {
    m_fileName = filename->text();
    m_description = description->toPlainText();
    m_bwf = bwf->isChecked();
    const QString codecText = codec->currentText();
    m_codec = codecText == QLatin1String("AAC-HE") ? CODEC_AAC_HE
              : codecText == QLatin1String("MP2") ? CODEC_MP2 : CODEC_L16;
    m_bitrate = bitrate->currentText().toInt();
    m_table = tables->currentText();
    m_type = types->currentText();
    m_theme = themes->currentText();
    m_title = title->text();
    m_city = city->text();
    m_source = source->text();
    m_informat = informat->text();
    m_vsat = vsat->isChecked();
    m_language = language->currentText();
    m_priority = priority->currentText();
    m_department = department->currentText();
    m_editor = editor->text();
    m_owner = owner->text();
    m_replicatorTargets.clear();
    for (QTreeWidgetItem* item : replicators->selectedItems()) m_replicatorTargets += item->text(0) + QLatin1Char(';');
    store(wztkeys::kReplicatorTargets, m_replicatorTargets);
    const QList<QTreeWidgetItem*> target = Zieltabelle->selectedItems();
    m_targetTable = target.isEmpty() ? QString() : target.first()->text(0);
    store(wztkeys::kTargetTable, m_targetTable);
    store(wztkeys::kLanguage, m_language);
    store(wztkeys::kPriority, m_priority);
    store(wztkeys::kDepartment, m_department);
    store(wztkeys::kEditor, m_editor);
    store(wztkeys::kOwner, m_owner);
    store(wztkeys::kFileName, m_fileName);
    store(wztkeys::kTable, m_table);
    store(wztkeys::kType, m_type);
    store(wztkeys::kTheme, m_theme);
    store(wztkeys::kCity, m_city);
    store(wztkeys::kSource, m_source);
    store(wztkeys::kInformat, m_informat);
    store(wztkeys::kDescription, m_description);
    store(wztkeys::kBwf, m_bwf);
    store(wztkeys::kCodec, m_codec);
    store(wztkeys::kBitrate, m_bitrate);
    store(wztkeys::kTitle, m_title);
    store(wztkeys::kVsat, m_vsat);
}

void uploadWZT::releaseSources() {
    for (FileToPublish& file : m_files) ReleaseFileToPublish(&file);
    m_files.clear();
    std::memset(&m_setup, 0, sizeof m_setup);
}

void uploadWZT::init(QString path) {
    if (m_state != WZT_IDLE) return;
    if (path.isEmpty()) {
        filename->setText(QString());
        return;
    }
    releaseSources();
    if (path.endsWith(QLatin1String(kPlaylistSuffix), Qt::CaseInsensitive)) {
        auto list = std::make_unique<playlist>();
        const int count = list->LoadFile(path, false);
        for (int i = 0; i < count; ++i) {
            const FileToPublish& entry = list->entries()[i];
            FileToPublish record;
            std::memset(&record, 0, sizeof record);
            CopyFileToPublishSource(&record, entry);
            m_files.push_back(record);
        }
    } else {
        FileToPublish record;
        std::memset(&record, 0, sizeof record);
        const QByteArray local = path.toLocal8Bit();
        if (local.size() < PUBLISH_PATH_CHARS)
            std::memcpy(record.path, local.constData(), static_cast<size_t>(local.size()));
        m_files.push_back(record);
    }
    m_setup.kind = PUBLISH_KIND_PARSE_ONLY;
    m_setup.startMs = -1;
    m_setup.fileIndex = -1;
    m_setup.fileCount = static_cast<int32_t>(m_files.size());
    m_setup.files = m_files.empty() ? nullptr : m_files.data();
    if (!m_files.empty()) filepublish parse(&m_setup);
    m_fileName = QFileInfo(path).baseName();
    filename->setText(m_fileName);
    CheckSendEnable();
    // Not every Linux file system keeps a birth time; the last change stands in.
    QDateTime made = QFileInfo(path).fileTime(QFileDevice::FileBirthTime);
    if (!made.isValid()) made = QFileInfo(path).lastModified();
    m_dateOfRecording = made.toString(QLatin1String(kRecordingDateFormat));
    const int rate = m_files.empty() ? 0 : m_files[0].sampleRate;
    const qint64 ms = rate > 0 ? static_cast<qint64>(m_setup.totalSamples) * 1000 / rate : 0;
    m_duration = QString::asprintf("%d", static_cast<int>(ms));
    on_codec_activated(-1);
    setStatus(tr("File loaded"));
    progressBar->reset();
}

void uploadWZT::on_Exit_clicked() { emit hideme(); }
void uploadWZT::on_filename_clicked() { emit ChooseNewFile(); }
void uploadWZT::on_title_editingFinished() { CheckSendEnable(); }
void uploadWZT::on_source_editingFinished() { CheckSendEnable(); }
void uploadWZT::on_city_editingFinished() { CheckSendEnable(); }
void uploadWZT::on_informat_editingFinished() { CheckSendEnable(); }

void uploadWZT::on_tabWidgetWZT_currentChanged(int index) {
    if (index != TAB_HISTORY) return;
    setCursor(Qt::WaitCursor);
    getUploadHistory();
}

void uploadWZT::on_ClearTable_clicked() {
    m_replicatorTargets.clear();
    getDefiniton(QStringLiteral("Replicator"), QString());
}

void uploadWZT::updateWithJSON(const QJsonObject& config) {
    if (config.isEmpty()) return;
    auto take = [&](const char* key, QString* member) {
        const QJsonValue value = config.value(QLatin1String(key));
        if (!value.isUndefined()) *member = value.isString() ? value.toString() : QString();
    };
    take("wzt_dst_tab", &m_targetTable);
    take("wzt_informat", &m_informat);
    take("wzt_lang", &m_language);
    take("wzt_src", &m_source);
    take("wzt_dst_rpl", &m_replicatorTargets);
    take("wzt_recordplace", &m_city);
    informat->setText(m_informat);
    source->setText(m_source);
    language->setCurrentIndex(std::max(0, language->findText(m_language, Qt::MatchExactly | Qt::MatchCaseSensitive)));
    city->setText(m_city);
    store(wztkeys::kLanguage, m_language);
    store(wztkeys::kTargetTable, m_targetTable);
    store(wztkeys::kSource, m_source);
    store(wztkeys::kCity, m_city);
    store(wztkeys::kInformat, m_informat);
    store(wztkeys::kReplicatorTargets, m_replicatorTargets);
    CheckSendEnable();
    reLogIn();
}

void uploadWZT::on_replicators_itemSelectionChanged() {
    if (m_guard) return;
    const QList<QTreeWidgetItem*> selected = replicators->selectedItems();
    QStringList tableNames;
    for (int i = 0; i < tables->count(); ++i) tableNames << tables->itemText(i);
    if (selected.isEmpty()) {
        Zieltabelle->clear();
        replicators->setSelectionMode(QAbstractItemView::ExtendedSelection);
        return;
    }
    auto addTarget = [this](const QString& name, bool select) {
        auto* item = new QTreeWidgetItem(Zieltabelle, QStringList{name});
        item->setSelected(select);
    };
    bool groupShown = false;
    for (QTreeWidgetItem* item : selected) {
        const QString t = item->text(0);
        if (t.compare(QLatin1String(kReplicatorAll), Qt::CaseInsensitive) == 0) {
            Zieltabelle->clear();
            if (tableNames.contains(QLatin1String(kTableAll))) {
                addTarget(QLatin1String(kTableAll), true);
                replicators->setSelectionMode(QAbstractItemView::SingleSelection);
                m_guard = true;
                for (QTreeWidgetItem* other : replicators->selectedItems())
                    if (other != item) other->setSelected(false);
                m_guard = false;
            }
            break;
        }
        replicators->setSelectionMode(QAbstractItemView::ExtendedSelection);
        if (t.contains(QLatin1String(kGroupMobile), Qt::CaseInsensitive) ||
            t.contains(QLatin1String(kGroupPool), Qt::CaseInsensitive)) {
            Zieltabelle->clear();
            const QStringList wanted = m_targetTable.split(QLatin1Char(';'));
            for (const QString& name : tableNames)
                if (name != QLatin1String(kTableAll)) addTarget(name, wanted.contains(name) || wanted.size() == 1);
            groupShown = true;
        } else if (!groupShown) {
            Zieltabelle->clear();
            if (tableNames.contains(QLatin1String(kTableBilateral))) addTarget(QLatin1String(kTableBilateral), true);
        }
    }
    if (Zieltabelle->topLevelItemCount() > 0) {
        const QRect first = Zieltabelle->visualItemRect(Zieltabelle->topLevelItem(0));
        Zieltabelle->setFixedHeight(kTargetRows * (first.bottom() - first.top()) + 5);
    } else {
        QMessageBox box(QMessageBox::Warning, QString(), tr("No permission for this table.<br>Please contact support."));
        CenterBox(&box);
        box.exec();
    }
}

// ---- send ------------------------------------------------------------------

void uploadWZT::removeTemporaryFile() {
    m_temporaryFile.close();
    if (!m_temporaryFile.fileName().isEmpty()) m_temporaryFile.remove();
}

void uploadWZT::on_Send_clicked() {
    if (m_state != WZT_IDLE || m_files.empty()) return;
    m_state = WZT_CONVERTING;
    progressBar->setValue(0);
    sendingForm();
    settle();
    getFields();
    // The file name becomes a path in the temporary folder: it must stay there.
    if (!uploadaddress::isSafeFileName(m_fileName)) {
        setStatus(tr("Can not create the file to transfer"));
        m_state = WZT_IDLE;
        idleForm();
        return;
    }
    const QByteArray reference = m_reference.toUtf8();
    const QByteArray descriptionText = m_description.toUtf8();
    const QByteArray id = m_id.toUtf8();
    const QByteArray originator = m_author.toUtf8();
    const QDateTime now = QDateTime::currentDateTime();
    m_setup.countryCode = reference.constData();
    m_setup.description = descriptionText.constData();
    m_setup.organisationCode = id.constData();
    m_setup.originator = originator.constData();
    StampRenderSetup(m_setup, now);
    m_setup.sourceRate = m_files[0].sampleRate;
    m_setup.outputRate = kOutputRate;
    m_setup.channels = 0;
    m_setup.totalSamples = 0;
    m_setup.codec = m_codec;
    m_setup.bitrate = m_bitrate;
    m_setup.kind = m_bwf ? PUBLISH_KIND_MPEG_BWF : PUBLISH_KIND_BY_CODEC;
    m_setup.startMs = -1;
    m_setup.fileIndex = -1;
    m_setup.fileCount = static_cast<int32_t>(m_files.size());
    m_setup.files = m_files.data();

    auto job = std::make_unique<filepublish>(&m_setup);
    int length = 0;
    char extension[PUBLISH_EXTENSION_CHARS] = {};
    const uint8_t* header = job->GetHeaderForFiles(&length, extension, false);
    const QString path = RenderTargetPath(m_temporaryFolder, m_fileName, QString::fromLatin1(extension), m_files);
    m_uploadName = m_fileName + QString::fromLatin1(extension);
    setStatus(tr("Creating the file: ") + m_uploadName);
    QFile out(path);
    auto clearTexts = [this] {
        m_setup.originator = m_setup.description = m_setup.countryCode = m_setup.organisationCode = nullptr;
    };
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        setStatus(tr("Can not create the file to transfer"));
        job.reset();
        clearTexts();
        idleForm();
        m_state = WZT_IDLE;
        return;
    }
    bool failed = header && length > 0 && out.write(reinterpret_cast<const char*>(header), length) != length;
    const initpublish* status = job->GetStatus();
    progressBar->setRange(0, std::max(1, status ? status->partLength : 1));
    int bytes = 0;
    while (!failed) {
        WavBuf* block = job->GetDataForFiles(0, &bytes);
        if (!block || bytes == 0 || m_state != WZT_CONVERTING) break;
        if (out.write(reinterpret_cast<const char*>(block->data), bytes) != bytes) failed = true;
        status = job->GetStatus();
        if (status) progressBar->setValue(std::min(status->samplesDone, progressBar->maximum()));
        QApplication::processEvents();
    }
    if (!out.flush()) failed = true;
    out.close();
    job.reset();
    clearTexts();
    if (m_state == WZT_IDLE) {
        setStatus(tr("Stopped"));
        progressBar->setValue(0);
        idleForm();
        QFile::remove(path);
        return;
    }
    if (failed) {
        setStatus(tr("Can not create the file to transfer"));
        m_state = WZT_IDLE;
        idleForm();
        QFile::remove(path);
        return;
    }
    m_temporaryFile.setFileName(path);
    requestTransactionId();
}

void uploadWZT::sendRenderedFile(const QString& path, const QString& uploadName) {
    if (m_state != WZT_IDLE) return;
    m_state = WZT_CONVERTING;
    sendingForm();
    m_uploadName = uploadName;
    m_temporaryFile.setFileName(path);
    requestTransactionId();
}

void uploadWZT::endSendWithFailure(const QString& text) {
    setStatus(text);
    idleForm();
    m_state = WZT_IDLE;
    removeTemporaryFile();
}

void uploadWZT::requestTransactionId() {
    if (m_loginId.isEmpty()) {
        // Nothing to send it with: the send ends here instead of waiting.
        endSendWithFailure(tr("Can not get transaction ID"));
        return;
    }
    m_transactionReply = get(QStringLiteral("Transaction/") + encoded(m_loginId));
    if (!m_transactionReply) endSendWithFailure(tr("Can not get transaction ID"));
}

void uploadWZT::on_Stop_clicked() {
    if (m_state == WZT_CONVERTING) m_state = WZT_IDLE;
    // A pending transaction id would still start the upload.
    if (m_transactionReply) m_transactionReply->abort();
    if (m_chunkReply) m_chunkReply->abort();
    if (m_registrationReply) m_registrationReply->abort();
}

// ---- network ---------------------------------------------------------------

bool uploadWZT::baseUsable() const {
    // Credentials travel in the log-in, so the service is reached over TLS only.
    const QUrl base(m_baseUrl, QUrl::StrictMode);
    return base.isValid() && base.scheme() == QLatin1String(kHttpsScheme) && !base.host().isEmpty();
}

// Every request of the dialog: the base address followed by the path, the
// agent, the trusted authorities, no redirect followed, and HTTP/1.1. Over
// HTTP/2 Qt stalls now and then between one small request and the next and
// may refuse new streams; one kept-alive HTTP/1.1 connection carries the
// chunks one after another.
QNetworkRequest uploadWZT::serviceRequest(const QString& path, const char* contentType) const {
    QNetworkRequest request(QUrl(m_baseUrl + path, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::UserAgentHeader, WebUserAgent);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(contentType));
    request.setSslConfiguration(TrustedTlsConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

QNetworkReply* uploadWZT::get(const QString& path) {
    if (!baseUsable()) return nullptr;
    return m_manager->get(serviceRequest(path, kXmlType));
}

void uploadWZT::login() {
    setStatus(tr("Logging in..."));
    if (!baseUsable()) {
        setStatus(tr("Can not log in"));
        return;
    }
    QString user, password;
    emit GetUploadCredentials(&user, &password);
    QNetworkRequest request = serviceRequest(m_deviceId, kXmlType);
    request.setRawHeader("Authorization", "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());
    // A log-in still pending is replaced; its answer is not read.
    if (QNetworkReply* earlier = std::exchange(m_loginReply, nullptr)) earlier->abort();
    m_loginReply = m_manager->get(request);
    setCursor(Qt::WaitCursor);
}

void uploadWZT::reLogIn() {
    m_loginValidUntil.clear();
    if (isVisible()) showEvent(nullptr);
}

void uploadWZT::getDefiniton(const QString& field, const QString& selector) {
    QString path = QStringLiteral("Definitions/") + encoded(m_loginId) + QStringLiteral("/?field=") + encoded(field);
    if (!selector.isEmpty()) path += QStringLiteral("&selektor=") + encoded(selector);
    m_definitionsField = field;
    m_definitionsReply = get(path);
}

void uploadWZT::getUploadHistory() {
    History->clear();
    new QTreeWidgetItem(History, QStringList{QStringLiteral("Getting history...")});
    History->resizeColumnToContents(0);
    if (!m_loginId.isEmpty()) m_historyReply = get(QStringLiteral("History/") + encoded(m_loginId));
}

bool uploadWZT::startUpload() {
    // Read in whole chunks: a buffer in between would only copy them.
    if (!m_temporaryFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        CheckSendEnable();
        m_state = WZT_IDLE;
        return false;
    }
    m_state = WZT_UPLOADING;
    sendingForm();
    settle();
    if (m_state != WZT_UPLOADING) return false;
    setStatus(tr("Connecting"));
    m_uploadBytes = m_temporaryFile.size();
    // Counted in KiB so that files beyond 2 GiB fit the bar.
    progressBar->setRange(0, static_cast<int>((m_uploadBytes + kBytesPerKiB - 1) / kBytesPerKiB));
    progressBar->setValue(0);
    m_bytesSent = 0;
    m_progressShown.invalidate();
    m_chunkRequest = serviceRequest(
        QStringLiteral("Upload/") + encoded(m_loginId) + QLatin1Char('/') + encoded(m_transactionId), kOctetType);
    m_chunkRequest.setRawHeader("mbFilename", m_uploadName.toUtf8());
    if (postChunk()) setStatus(tr("Uploading"));
    return true;
}

bool uploadWZT::postChunk() {
    const qint64 length = std::min(m_uploadBytes - m_bytesSent, kChunkBytes);
    const QByteArray bytes = m_temporaryFile.read(std::max<qint64>(0, length));
    if (bytes.size() != std::max<qint64>(0, length)) {
        // The file changed under the send: what arrives would not be it.
        endSendWithFailure(tr("Can not read the file to upload"));
        return false;
    }
    QNetworkRequest request(m_chunkRequest);
    request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
    request.setRawHeader("mbOffset", QByteArray::number(m_bytesSent));
    request.setRawHeader("mbMode", m_bytesSent == 0 ? "0" : "1");
    m_bytesSent += bytes.size();
    m_chunkReply = m_manager->post(request, bytes);
    return true;
}

void uploadWZT::addXMLMeta(QString* xml, const QString& name, const QString& value) const {
    *xml += QStringLiteral("<MetadataItem><Name>") + name.toHtmlEscaped() + QStringLiteral("</Name><Value>") +
            value.toHtmlEscaped() + QStringLiteral("</Value></MetadataItem>");
}

QString uploadWZT::registrationDocument() const {
    QString xml = QStringLiteral("<UploadData xmlns=\"") + m_namespace.toHtmlEscaped() + QStringLiteral("\">");
    xml += QStringLiteral("<TransactionId>") + m_transactionId.toHtmlEscaped() + QStringLiteral("</TransactionId><Items>");
    addXMLMeta(&xml, QStringLiteral("Title"), m_title.isEmpty() ? QFileInfo(m_uploadName).baseName() : m_title);
    addXMLMeta(&xml, QStringLiteral("Author"), m_author);
    addXMLMeta(&xml, QStringLiteral("Filename"), m_uploadName);
    addXMLMeta(&xml, QStringLiteral("Theme"), m_theme);
    addXMLMeta(&xml, QStringLiteral("Type"), m_type);
    addXMLMeta(&xml, QStringLiteral("Comment"), m_description);
    addXMLMeta(&xml, QStringLiteral("PlaceOfRecording"), m_city);
    addXMLMeta(&xml, QStringLiteral("Source"), m_source);
    addXMLMeta(&xml, QStringLiteral("Id"), m_id);
    addXMLMeta(&xml, QStringLiteral("Informat"), m_informat);
    addXMLMeta(&xml, QStringLiteral("Priority"), m_priority);
    addXMLMeta(&xml, QStringLiteral("Table"), m_table);
    addXMLMeta(&xml, QStringLiteral("Department"), m_department);
    addXMLMeta(&xml, QStringLiteral("Owner"), m_owner);
    addXMLMeta(&xml, QStringLiteral("Editor"), m_editor);
    addXMLMeta(&xml, QStringLiteral("Language"), m_language);
    addXMLMeta(&xml, QStringLiteral("DateOfRecording"), m_dateOfRecording);
    addXMLMeta(&xml, QStringLiteral("Duration"), m_duration);
    addXMLMeta(&xml, QStringLiteral("VSAT"), m_vsat ? QStringLiteral("1") : QStringLiteral("0"));
    addXMLMeta(&xml, QStringLiteral("Replicator"), m_replicator);
    addXMLMeta(&xml, QStringLiteral("Class"), QStringLiteral("NEWS"));
    const QList<QTreeWidgetItem*> selected = replicators->selectedItems();
    if (!selected.isEmpty()) {
        QString targets;
        for (QTreeWidgetItem* item : selected) targets += item->text(0) + QLatin1Char(';');
        addXMLMeta(&xml, QStringLiteral("ReplicationTargets"), targets);
    }
    xml += QStringLiteral("</Items></UploadData>");
    return xml;
}

void uploadWZT::registerUpload() {
    m_state = WZT_REGISTERING;
    m_xmlBody = registrationDocument().toUtf8();
    m_xmlDevice.close();
    m_xmlDevice.open(QIODevice::ReadOnly);
    QNetworkRequest request = serviceRequest(QStringLiteral("Transaction/") + encoded(m_loginId), kXmlType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, m_xmlBody.size());
    request.setRawHeader("Accept", kXmlType);
    m_registrationReply = m_manager->post(request, &m_xmlDevice);
}

void uploadWZT::sslErrors(QNetworkReply*, const QList<QSslError>& errors) {
    // Never ignored: the log-in carries the user's credentials.
    m_certificateErrors.clear();
    for (const QSslError& error : errors) m_certificateErrors += error.errorString() + QLatin1Char('\n');
}

void uploadWZT::replyFinished(QNetworkReply* reply) {
    bool evaluate = true;
    const bool known = reply == m_registrationReply || reply == m_chunkReply || reply == m_transactionReply ||
                       reply == m_historyReply || reply == m_loginReply || reply == m_definitionsReply;
    if (reply == m_registrationReply) handleRegistration(reply);
    if (reply == m_chunkReply && handleChunk(reply)) evaluate = false;
    if (reply == m_transactionReply) handleTransaction(reply);
    if (reply == m_historyReply) handleHistory(reply);
    if (reply == m_loginReply) handleLogin(reply);
    if (reply == m_definitionsReply && handleDefinitions(reply)) evaluate = false;
    if (!known) reply->deleteLater();  // replaced meanwhile: not read
    if (evaluate) CheckSendEnable();
}

void uploadWZT::handleLogin(QNetworkReply* reply) {
    unsetCursor();
    if (!answered(reply)) {
        setStatus(reply->error() == QNetworkReply::SslHandshakeFailedError
                      ? tr("SSL certificate error:\n") + m_certificateErrors
                      : withStatus(tr("Can not log in"), reply));
    } else {
        QXmlStreamReader xml(reply->readAll());
        while (!xml.atEnd() && !xml.hasError()) {
            if (!xml.readNextStartElement()) continue;
            if (xml.name() == QLatin1String("Id")) {
                m_loginId = xml.readElementText();
                CheckSendEnable();
                getDefiniton(QStringLiteral("Table"), QString());
                setStatus(tr("Logged in"));
            } else if (xml.name() == QLatin1String("ValidUntil")) {
                m_loginValidUntil = xml.readElementText();
            }
        }
    }
    reply->deleteLater();
    m_loginReply = nullptr;
}

bool uploadWZT::handleDefinitions(QNetworkReply* reply) {
    m_definitionsReply = nullptr;
    reply->deleteLater();
    if (!answered(reply)) return false;
    QStringList strings;
    QXmlStreamReader xml(reply->readAll());
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNextStartElement() && xml.name() == QLatin1String("string")) strings << xml.readElementText();
    }
    struct Step {
        const char* field;
        QComboBox* box;
        const QString* stored;
        const char* next;
    };
    const Step steps[] = {{"Table", tables, &m_table, "Type"},
                          {"Type", types, &m_type, "Theme"},
                          {"Theme", themes, &m_theme, "Priority"},
                          {"Priority", priority, &m_priority, "Language"},
                          {"Language", language, &m_language, "Department"},
                          {"Department", department, &m_department, "Replicator"}};
    for (const Step& step : steps) {
        if (m_definitionsField != QLatin1String(step.field)) continue;
        step.box->clear();
        step.box->addItems(strings);
        step.box->setCurrentIndex(std::max(0, step.box->findText(*step.stored, Qt::MatchExactly | Qt::MatchCaseSensitive)));
        getDefiniton(QLatin1String(step.next), QString());
        return true;
    }
    if (m_definitionsField == QLatin1String("Replicator")) {
        if (!strings.isEmpty()) m_replicator = strings.last();
        getDefiniton(QStringLiteral("ReplicationTargets"), m_replicator);
        return true;
    }
    if (m_definitionsField == QLatin1String("ReplicationTargets")) {
        const QStringList wanted = m_replicatorTargets.split(QLatin1Char(';'));
        replicators->clear();
        for (const QString& text : strings) {
            auto* item = new QTreeWidgetItem(replicators, QStringList{text});
            if (wanted.contains(text)) item->setSelected(true);
        }
        replicators->resizeColumnToContents(0);
        const int width = replicators->columnWidth(0) + kListMarginPixels;
        replicators->setFixedWidth(width);
        Zieltabelle->resizeColumnToContents(0);
        Zieltabelle->setFixedWidth(width);
        const QList<QTreeWidgetItem*> selected = replicators->selectedItems();
        if (!selected.isEmpty()) replicators->scrollToItem(selected.first());
    }
    return false;
}

void uploadWZT::handleHistory(QNetworkReply* reply) {
    unsetCursor();
    if (answered(reply)) {
        History->clear();
        QXmlStreamReader xml(reply->readAll());
        QStringList row;
        bool children = false;
        auto flush = [&] {
            if (children) new QTreeWidgetItem(History, row);
            row = QStringList(kHistoryColumns, QString());
            children = false;
        };
        bool inEntry = false;
        while (!xml.atEnd() && !xml.hasError()) {
            if (!xml.readNextStartElement()) continue;
            if (xml.name() == QLatin1String("UploadHistory")) {
                if (inEntry) flush();
                inEntry = true;
                row = QStringList(kHistoryColumns, QString());
                children = false;
                continue;
            }
            if (!inEntry) continue;
            children = true;
            if (xml.name() == QLatin1String("Title")) {
                row[HISTORY_TITLE] = xml.readElementText();
            } else if (xml.name() == QLatin1String("UploadDate")) {
                const QDateTime when = QDateTime::fromString(xml.readElementText(), Qt::ISODate).toLocalTime();
                row[HISTORY_DATE] = QLocale().toString(when.date(), QLocale::ShortFormat);
                row[HISTORY_TIME] = QLocale().toString(when.time(), QLocale::ShortFormat);
            } else if (xml.name() == QLatin1String("Status")) {
                row[HISTORY_STATUS] = xml.readElementText();
            }
        }
        if (inEntry) flush();
        if (History->topLevelItemCount() > 0)
            for (int i = 0; i < kHistoryColumns; ++i) History->resizeColumnToContents(i);
    }
    reply->deleteLater();
    m_historyReply = nullptr;
}

void uploadWZT::handleTransaction(QNetworkReply* reply) {
    m_transactionReply = nullptr;
    bool started = false;
    if (answered(reply)) {
        QXmlStreamReader xml(reply->readAll());
        while (!xml.atEnd() && !xml.hasError()) {
            if (xml.readNextStartElement() && xml.name() == QLatin1String("TransactionId")) {
                m_transactionId = xml.readElementText();
                if (m_state != WZT_CONVERTING) break;  // stopped meanwhile
                started = startUpload();
                break;
            }
        }
    }
    if (!started) endSendWithFailure(withStatus(tr("Can not get transaction ID"), reply));
    reply->deleteLater();
}

bool uploadWZT::handleChunk(QNetworkReply* reply) {
    m_chunkReply = nullptr;
    reply->deleteLater();
    if (!answered(reply)) {
        setStatus(tr("Error at upload:%1, status:%2").arg(static_cast<int>(reply->error())).arg(httpStatus(reply)));
        idleForm();
        m_state = WZT_IDLE;
        removeTemporaryFile();
        return false;
    }
    if (m_bytesSent < m_uploadBytes) {
        // The bar repaints at once when it moves: a few times a second is
        // enough to follow, and costs the chunks nothing.
        if (!m_progressShown.isValid() || m_progressShown.hasExpired(kProgressRefreshMs)) {
            progressBar->setValue(static_cast<int>(m_bytesSent / kBytesPerKiB));
            m_progressShown.start();
        }
        return postChunk();
    }
    progressBar->setValue(progressBar->maximum());
    setStatus(tr("Registering upload"));
    removeTemporaryFile();
    registerUpload();
    return false;
}

void uploadWZT::handleRegistration(QNetworkReply* reply) {
    if (!answered(reply)) {
        setStatus(withStatus(tr("Error at registering upload"), reply));
    } else {
        QXmlStreamReader xml(reply->readAll());
        while (!xml.atEnd() && !xml.hasError()) {
            if (xml.readNextStartElement() && xml.name() == QLatin1String("Info")) setStatus(xml.readElementText());
        }
        setStatus(tr("Ready !"));
    }
    m_state = WZT_IDLE;
    idleForm();
    reply->deleteLater();
    m_registrationReply = nullptr;
    m_xmlDevice.close();
}
