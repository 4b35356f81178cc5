#include "addstation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSize>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "CodecId.h"
#include "EncoderBitrates.h"
#include "PhonebookKeys.h"
#include "PhonebookMessage.h"
#include "StationProtocol.h"
#include "StationText.h"
#include "WindowPosition.h"
#include "inisettings.h"

namespace {

// Encoder values from here on name no catalogue codec.
constexpr int kFirstNoCodec = 128;
constexpr int kDefaultJitterMs = 100;
constexpr int kDefaultBitrate = 64000;
constexpr int kDefaultSampleRate = 48000;
constexpr int kMp2StereoFrom = 32000;
constexpr int kMaxJitterMs = 9999;
constexpr int kJitterShift = 16;
constexpr int kAddVideoBitrate = 2000;
constexpr int kAddVideoFFInterval = 500;
// Codec frames per second, and packet header bits per packet.
constexpr int kMp2FrameSamples = 1152;
constexpr int kAacFrameSamples = 1024;
constexpr int kHeFrameSamples = 2048;
constexpr int kOtherFramesPerSecond = 10;
constexpr int kHeaderBitsPerPacket = 384;
constexpr int kFrameChoices = 4;
const char kSurroundSuffix[] = "-SURR";
const char kWaitForCall[] = "waitforcall";

bool isWaitForCall(const QString& server) {
    return server.compare(QLatin1String(kWaitForCall), Qt::CaseInsensitive) == 0;
}

QString cleaned(QString text) {
    for (QChar c : {QChar(','), QChar('\r'), QChar('\n'), QChar('"'), QChar('`'), QChar('\'')}) text.remove(c);
    return text;
}

QString cleanedPassword(QString text) {
    for (QChar c : {QChar(','), QChar('\r'), QChar('\n')}) text.remove(c);
    return text;
}

bool fits(const QString& text) { return text.toUtf8().size() < addstation::kFieldBytes; }

// Stores the text when it fits, else an empty field.
void store(char* field, size_t size, const QString& text) {
    std::memset(field, 0, size);
    if (fits(text)) SetStationText(field, size, text);
}

int number(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

void showAll(std::initializer_list<QWidget*> widgets, bool shown) {
    for (QWidget* w : widgets) w->setVisible(shown);
}

const EncoderCapabilities* caps(int encoder) {
    return GetEncoderCapabilities(static_cast<uint8_t>(encoder), addstation::kCodecSet);
}

std::vector<int> bitrates(int codec, int channelCount, int rate) {
    int out[BITRATE_LIST_ROOM] = {};
    const int n = GetEncoderBitrates(out, codec, channelCount, rate);
    return std::vector<int>(out, out + std::max(0, std::min(n, static_cast<int>(BITRATE_LIST_MAX))));
}

// The video lists' rule: item i when the value lies below the mean of its
// and the next item's value; else the last item.
void selectNearest(QComboBox* list, int value, bool skip, int (*valueOf)(const QVariant&)) {
    if (list->count() == 0) return;
    int chosen = list->count() - 1;
    if (!skip) {
        for (int i = 0; i + 1 < list->count(); ++i) {
            if (value < (valueOf(list->itemData(i)) + valueOf(list->itemData(i + 1))) / 2) {
                chosen = i;
                break;
            }
        }
    }
    list->setCurrentIndex(chosen);
}

int plainValue(const QVariant& v) { return v.toInt(); }
int widthValue(const QVariant& v) { return v.toSize().width(); }

}  // namespace

addstation::addstation(QWidget* parent) : QDialog(parent) {
    buildForm();
    storedGeometry = geometry();
    if (inisettings) storedGeometry = inisettings->value(ChooserKeys::kEditorGeometry, storedGeometry).toRect();

    std::memset(&station, 0, sizeof station);
    SetStationText(station.name, sizeof station.name, QStringLiteral("Untitled"));
    station.protocol = PROTOCOL_RTP;
    station.channels = 1;
    station.jitterBuffer = kDefaultJitterMs;
    station.bitrate = kDefaultBitrate;
    station.sampleRate = kDefaultSampleRate;

    Password->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    AnswerFormat->addItems({tr("Force format"), tr("Follow caller")});
    AnswerFormat->setCurrentIndex(0);

    ResetFormats();
    ResetChannels();
    ResetSamplerates();
    ResetBitrates();

    showAll({autorecord, checkVideoOn, labelVideoResolution, labelFramerate, labelVideoBitrate, labelFullFrame,
             videoResolution, videoFramerate, videoBitrate, videoFullframe, Redial, checkUseDialPad},
            false);
    ClearMode->hide();
    grabGesture(Qt::TapAndHoldGesture);
}

addstation::~addstation() = default;

void addstation::buildForm() {
    setObjectName(QStringLiteral("addstation"));
    setWindowTitle(tr("Edit station"));
    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    auto combo = [this](const char* name) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        // The codec lists change with the codec: each list is as wide as its
        // widest choice now, not as the one it first showed, and a narrow
        // window never squeezes it below that (its choice would be cut).
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        c->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        return c;
    };
    auto check = [this](const char* name, const QString& text) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };

    label_10 = label("label_10", tr("name"));
    label_protocol = label("label_protocol", tr("protocol"));
    labelServer = label("labelServer", tr("destination"));
    label_stun = label("label_stun", tr("stun"));
    label_title = label("label_title", tr("title"));
    label_user = label("label_user", tr("user"));
    label_password = label("label_password", tr("password"));
    label_mount = label("label_mount", tr("mount"));
    label_answerformat = label("label_answerformat", tr("answer format"));
    label_description = label("label_description", tr("description"));
    label_format = label("label_format", tr("format"));
    label_samplerate = label("label_samplerate", tr("sample rate"));
    label_bitrate = label("label_bitrate", tr("bitrate"));
    label_frames = label("label_frames", tr("frames"));
    label_jitterbuffer = label("label_jitterbuffer", tr("jitter\nbuffer(ms)"));
    label_dynjitterbuffer = label("label_dynjitterbuffer", tr("dynamic jitter\nbuffer(ms)"));
    labelVideoResolution = label("labelVideoResolution", tr("resolution"));
    labelFramerate = label("labelFramerate", tr("framerate"));
    labelVideoBitrate = label("labelVideoBitrate", tr("bitrate"));
    labelFullFrame = label("labelFullFrame", tr("full frame\ninterval"));

    Name = edit("Name");
    Protocol = combo("Protocol");
    // The SIP station that waits for calls instead of calling.
    checkUseDialPad = check("checkUseDialPad", tr("Wait for call"));
    Redial = check("Redial", tr("Redial On"));
    Server = edit("Server");
    Stun = edit("Stun");
    Title = edit("Title");
    User = edit("User");
    UseDefaultUser = check("UseDefaultUser", tr("Default"));
    Password = edit("Password");
    Mount = edit("Mount");
    AnswerFormat = combo("AnswerFormat");
    Description = edit("Description");
    Format = combo("Format");
    channels = combo("channels");
    ClearMode = check("ClearMode", tr("Clear Mode"));
    Samplerate = combo("Samplerate");
    Bitrate = combo("Bitrate");
    frames = combo("frames");
    Jitterbuffer = edit("Jitterbuffer");
    dynjitterbuffer = edit("dynjitterbuffer");
    pushtotalk = check("pushtotalk", tr("Talk Back mode ( Push to Talk )"));
    autorecord = check("autorecord", tr("Auto Record on"));
    checkVideoOn = check("checkVideoOn", tr("VIDEO"));
    videoResolution = combo("videoResolution");
    videoFramerate = combo("videoFramerate");
    videoBitrate = combo("videoBitrate");
    videoFullframe = combo("videoFullframe");
    OK = new QPushButton(tr("Ok"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setAutoDefault(false);
    pushTestPort = new QPushButton(tr("Port Reachability Test"), this);
    pushTestPort->setObjectName(QStringLiteral("pushTestPort"));
    Cancel = new QPushButton(tr("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setAutoDefault(false);

    // Accessible names follow the labels, with a few of their own.
    const std::pair<QWidget*, QLabel*> named[] = {
        {Name, label_10},          {Protocol, label_protocol},     {Stun, label_stun},
        {Title, label_title},      {User, label_user},             {Password, label_password},
        {Mount, label_mount},      {AnswerFormat, label_answerformat}, {Description, label_description},
        {Format, label_format},    {Samplerate, label_samplerate}, {Bitrate, label_bitrate},
        {frames, label_frames},    {videoResolution, labelVideoResolution},
        {videoFramerate, labelFramerate}, {videoBitrate, labelVideoBitrate}};
    for (const auto& [widget, text] : named) widget->setAccessibleName(text->text());
    Server->setAccessibleName(tr("destination"));
    channels->setAccessibleName(tr("Channels"));
    Jitterbuffer->setAccessibleName(tr("jitter buffer"));
    dynjitterbuffer->setAccessibleName(tr("dynamic jitter"));
    videoFullframe->setAccessibleName(tr("full frame\ninterval"));

    auto* grid = new QGridLayout;
    auto pair = [](std::initializer_list<QWidget*> widgets) {
        auto* row = new QHBoxLayout;
        for (QWidget* w : widgets) row->addWidget(w);
        return row;
    };
    int r = 0;
    auto addRow = [&](QLabel* l, QWidget* w) {
        if (l) grid->addWidget(l, r, 0);
        grid->addWidget(w, r++, 1);
    };
    auto addRowLayout = [&](QLabel* l, QLayout* layout) {
        if (l) grid->addWidget(l, r, 0);
        grid->addLayout(layout, r++, 1);
    };
    addRow(label_10, Name);
    addRowLayout(label_protocol, pair({Protocol, checkUseDialPad, Redial}));
    addRow(labelServer, Server);
    addRow(label_stun, Stun);
    addRow(label_title, Title);
    addRowLayout(label_user, pair({User, UseDefaultUser}));
    addRow(label_password, Password);
    addRow(label_mount, Mount);
    addRow(label_answerformat, AnswerFormat);
    addRow(label_description, Description);
    addRowLayout(label_format, pair({Format, channels, ClearMode}));
    addRow(label_samplerate, Samplerate);
    addRowLayout(label_bitrate, pair({Bitrate, label_frames, frames}));
    addRowLayout(label_jitterbuffer, pair({Jitterbuffer, label_dynjitterbuffer, dynjitterbuffer}));
    addRowLayout(nullptr, pair({pushtotalk, autorecord}));
    addRow(nullptr, checkVideoOn);
    addRowLayout(labelVideoResolution, pair({videoResolution, labelFramerate, videoFramerate}));
    addRowLayout(labelVideoBitrate, pair({videoBitrate, labelFullFrame, videoFullframe}));
    grid->setColumnStretch(1, 1);
    Format->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OK);
    buttons->addWidget(pushTestPort);
    buttons->addWidget(Cancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addStretch();
    all->addLayout(buttons);

    QWidget* order[] = {Name,      Protocol,        checkUseDialPad, Redial,      Server,          Stun,
                        Title,     User,            UseDefaultUser,  Password,    Mount,           AnswerFormat,
                        Description, Format,        channels,        ClearMode,   Samplerate,      Bitrate,
                        frames,    Jitterbuffer,    dynjitterbuffer, pushtotalk,  autorecord,      checkVideoOn,
                        videoResolution, videoFramerate, videoBitrate, videoFullframe, Cancel,     pushTestPort,
                        OK};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    connect(Protocol, &QComboBox::currentTextChanged, this, &addstation::on_Protocol_currentTextChanged);
    connect(Format, &QComboBox::currentTextChanged, this, &addstation::on_Format_currentTextChanged);
    connect(OK, &QPushButton::clicked, this, &addstation::on_OK_clicked);
    connect(Cancel, &QPushButton::clicked, this, &addstation::on_Cancel_clicked);
    connect(Name, &QLineEdit::textChanged, this, &addstation::on_Name_textChanged);
    connect(Server, &QLineEdit::textChanged, this, &addstation::on_Server_textChanged);
    connect(Bitrate, &QComboBox::currentTextChanged, this, &addstation::on_Bitrate_currentTextChanged);
    connect(Samplerate, &QComboBox::currentTextChanged, this, &addstation::on_Samplerate_currentTextChanged);
    connect(UseDefaultUser, &QCheckBox::stateChanged, this, &addstation::on_UseDefaultUser_stateChanged);
    connect(AnswerFormat, &QComboBox::textActivated, this, &addstation::on_AnswerFormat_activated);
    connect(frames, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &addstation::on_frames_currentIndexChanged);
    connect(checkVideoOn, &QCheckBox::stateChanged, this, &addstation::on_checkVideoOn_stateChanged);
    connect(channels, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &addstation::on_channels_currentIndexChanged);
    connect(pushTestPort, &QPushButton::clicked, this, &addstation::on_pushTestPort_clicked);
    connect(checkUseDialPad, &QCheckBox::toggled, this, &addstation::on_checkUseDialPad_toggled);
}

QWidget* addstation::field(const char* objectName) const {
    return findChild<QWidget*>(QString::fromLatin1(objectName));
}

void addstation::ShowActionIsAdd(StationProfile* templateStation) {
    setWindowTitle(tr("Add a station"));
    editFlag = 0;
    row = -1;
    book = 0;
    if (templateStation) station = *templateStation;
    std::memset(station.name, 0, sizeof station.name);
    std::memset(station.folder, 0, sizeof station.folder);
    std::memset(station.secureSeed, 0, sizeof station.secureSeed);
    station.locked = 0;
    station.videoWidth = 0;
    station.videoHeight = 0;
    station.videoBitrate = kAddVideoBitrate;
    station.videoFFInterval = kAddVideoFFInterval;
    station.videoFramerate = 0;
    Name->setFocus();
}

void addstation::ShowActionIsEdit(StationProfile* edited, int bookIndex, int rowIndex) {
    setWindowTitle(tr("Edit station"));
    editFlag = 1;
    row = rowIndex;
    book = bookIndex;
    if (edited) station = *edited;
}

void addstation::showEvent(QShowEvent* event) {
    OK->setEnabled(!Name->text().isEmpty() && !Server->text().isEmpty());
    update(true);
    AdjustWindowPosition(this, &storedGeometry);
    // The stored height may be that of another kind of station.
    fitHeight();
    raise();
    QDialog::showEvent(event);
}

void addstation::fitHeight() {
    layout()->activate();
    resize(width(), qMax(minimumSizeHint().height(), sizeHint().height()));
    storedGeometry = geometry();
    AdjustWindowPosition(this, &storedGeometry);
}

void addstation::hideEvent(QHideEvent* event) {
    storedGeometry = getWindowPosition(this);
    if (inisettings) inisettings->setValue(ChooserKeys::kEditorGeometry, storedGeometry);
    QDialog::hideEvent(event);
}

void addstation::fillProtocols() {
    const QSignalBlocker quiet(Protocol);
    Protocol->clear();
    int current = -1;
    for (const ProtocolEntry* p = GetProtocols(kProtocolSet); p && p->protocol != PROTOCOL_LIST_END; ++p) {
        const bool listed = p->protocol != PROTOCOL_AV_SIP && p->protocol != PROTOCOL_AV_RTP &&
                            p->protocol != PROTOCOL_SC_AV_RTP;
        // A station of an unlisted kind shows its own kind at its place in
        // the list until the user picks another.
        if (!listed && p->protocol != station.protocol) continue;
        Protocol->addItem(QString::fromUtf8(p->name), p->protocol);
        if (p->protocol == station.protocol) current = Protocol->count() - 1;
    }
    if (current < 0 && (station.protocol == PROTOCOL_AV_SIP || station.protocol == PROTOCOL_AV_RTP ||
                        station.protocol == PROTOCOL_SC_AV_RTP)) {
        Protocol->addItem(QString::fromLatin1(StationProtocolKeyword(station.protocol)), station.protocol);
        current = Protocol->count() - 1;
    }
    if (current >= 0) Protocol->setCurrentIndex(current);
}

void addstation::update(bool full) {
    if (full) {
        if (static_cast<uint8_t>(station.encoder) >= kFirstNoCodec) {
            station.encoder = CODEC_G722;
            station.channels = 1;
            station.sampleRate = kDefaultSampleRate;
            station.bitrate = kDefaultBitrate;
        }
        ResetFormats();
        const EncoderCapabilities* c = caps(station.encoder);
        checkFollow(c);
        if (c) {
            const QString shown = QString::fromUtf8(c->displayname);
            on_Format_currentTextChanged(shown);
            const int at = Format->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (at >= 0) Format->setCurrentIndex(at);
        }
        {
            // Filling the texts must not move the record's Server.
            Name->setText(StationText(station.name, sizeof station.name));
            Server->setText(StationText(station.server, sizeof station.server));
            Stun->setText(StationText(station.stunServer, sizeof station.stunServer));
            Title->setText(StationText(station.streamTitle, sizeof station.streamTitle));
            Description->setText(StationText(station.description, sizeof station.description));
            Mount->setText(StationText(station.mount, sizeof station.mount));
            Password->setText(StationText(station.password, sizeof station.password));
            User->setText(StationText(station.user, sizeof station.user));
        }
        AnswerFormat->setCurrentIndex(station.answerMode == STATION_ANSWER_FORCE_FORMAT ? 0 : 1);
        defaultUser = StationUsesDefaultUser(station);
        {
            const QSignalBlocker quiet(UseDefaultUser);
            UseDefaultUser->setChecked(defaultUser);
        }
        Jitterbuffer->setText(QString::number(station.jitterBuffer & 0xffffu));
        dynjitterbuffer->setText(QString::number(static_cast<int16_t>(station.jitterBuffer >> kJitterShift)));
        fillProtocols();
        pushtotalk->setChecked(station.pushToTalk != 0);
    }
    updateframes();
    EnableDisableProtocolFields();
    showFrames();
    autorecord->setChecked(station.autoRecord != 0);
}

void addstation::showFrames() {
    const QSignalBlocker quiet(frames);
    frames->setCurrentIndex(station.frames > 0 ? station.frames - 1 : 0);
}

void addstation::codecRestore() {
    if (station.encoder != CODEC_NO_ENCODING) return;
    station.encoder = CODEC_AAC_LC;
    station.bitrate = kDefaultBitrate;
    station.sampleRate = kDefaultSampleRate;
    showAll({label_samplerate, Samplerate, label_bitrate, Bitrate, channels, label_frames, frames}, true);
}

void addstation::EnableDisableProtocolFields() {
    User->setEnabled(true);
    checkVideoOn->hide();
    ClearMode->hide();

    const std::initializer_list<QWidget*> codecGroup = {label_samplerate, Samplerate, label_bitrate, Bitrate,
                                                        channels,         label_frames, frames};
    const std::initializer_list<QWidget*> formatPair = {label_format, Format};
    const std::initializer_list<QWidget*> jitterGroup = {label_jitterbuffer, Jitterbuffer, label_dynjitterbuffer,
                                                         dynjitterbuffer};
    const std::initializer_list<QWidget*> accountGroup = {label_title,    Title, label_stun, Stun,          label_password,
                                                          Password,       label_user, User, UseDefaultUser};
    const std::initializer_list<QWidget*> streamingGroup = {label_mount,        Mount,       label_description,
                                                            Description,        label_answerformat, AnswerFormat};

    switch (station.protocol) {
    case PROTOCOL_ICECAST:
    case PROTOCOL_SHOUTCAST:
        codecRestore();
        showAll(jitterGroup, true);
        showAll(formatPair, true);
        channels->show();
        showAll({label_title, Title, label_password, Password, label_mount, Mount, label_description, Description},
                true);
        showAll({label_user, User, UseDefaultUser}, station.protocol == PROTOCOL_ICECAST);
        showAll({label_stun, Stun, label_answerformat, AnswerFormat}, false);
        break;
    case PROTOCOL_RTP:
    case PROTOCOL_SC_RTP:
    case PROTOCOL_AV_RTP:
    case PROTOCOL_SC_AV_RTP:
    case PROTOCOL_WEB_TCP:
    case PROTOCOL_WEB_CLIENT:
        codecRestore();
        showAll(jitterGroup, true);
        showAll(formatPair, true);
        channels->show();
        showAll(accountGroup, false);
        showAll(streamingGroup, false);
        break;
    case PROTOCOL_SIP:
    case PROTOCOL_AV_SIP:
    case PROTOCOL_SC_SIP:
        codecRestore();
        showAll(jitterGroup, true);
        showAll(formatPair, true);
        channels->show();
        showAll({label_stun, Stun, label_password, Password, label_user, User, UseDefaultUser}, true);
        showAll({label_title, Title}, false);
        showAll(streamingGroup, false);
        break;
    case PROTOCOL_MULTICAST_RECEIVER:
        station.encoder = CODEC_NO_ENCODING;
        showAll(jitterGroup, true);
        showAll(codecGroup, false);
        showAll(formatPair, false);
        showAll(accountGroup, false);
        showAll(streamingGroup, false);
        break;
    case PROTOCOL_MULTICAST_SOURCE:
    case PROTOCOL_SRT_TX:
    case PROTOCOL_SRT_RX:
        codecRestore();
        showAll(formatPair, true);
        channels->show();
        showAll(jitterGroup, false);
        showAll(accountGroup, false);
        showAll(streamingGroup, false);
        break;
    default:
        break;
    }

    if (!User->isHidden() && defaultUser) {
        User->setEnabled(false);
        showAll({label_password, Password}, false);
    }
    checkUseDialPad->setVisible(StationProtocolIsSip(station.protocol));
    const bool talkBack = station.protocol == PROTOCOL_RTP || station.protocol == PROTOCOL_SIP ||
                          station.protocol == PROTOCOL_SC_RTP || station.protocol == PROTOCOL_SC_SIP;
    pushtotalk->setVisible(talkBack);
    const bool source = station.protocol == PROTOCOL_MULTICAST_RECEIVER || station.protocol == PROTOCOL_SRT_RX;
    labelServer->setText(source ? tr("source") : tr("destination"));
}

QString addstation::overlongField() const {
    const std::pair<QLineEdit*, QLabel*> texts[] = {{Name, label_10},       {Server, labelServer},
                                                    {Stun, label_stun},     {Title, label_title},
                                                    {Description, label_description}, {Mount, label_mount},
                                                    {User, label_user}};
    for (const auto& [edit, label] : texts) {
        if (edit->isHidden() && edit != Name && edit != Server && edit != Stun) continue;
        if (!fits(cleaned(edit->text()))) return label->text();
    }
    if (!User->isHidden() && !defaultUser && !fits(cleanedPassword(Password->text()))) return label_password->text();
    return QString();
}

void addstation::getFieldsData() {
    if (StationProtocolIsSip(station.protocol) && Server->text().startsWith(QLatin1Char(':'))) {
        Server->setText(Server->text().remove(QLatin1Char(':')));
    }
    store(station.name, sizeof station.name, cleaned(Name->text()));
    store(station.server, sizeof station.server, cleaned(Server->text()));
    store(station.stunServer, sizeof station.stunServer, cleaned(Stun->text()));
    store(station.streamTitle, sizeof station.streamTitle, Title->isHidden() ? QString() : cleaned(Title->text()));
    store(station.description, sizeof station.description,
          Description->isHidden() ? QString() : cleaned(Description->text()));
    store(station.mount, sizeof station.mount, Mount->isHidden() ? QString() : cleaned(Mount->text()));

    if (User->isHidden()) {
        store(station.user, sizeof station.user, QString());
        store(station.password, sizeof station.password, QString());
    } else if (defaultUser) {
        store(station.user, sizeof station.user, QString::fromLatin1(kDefaultUserName));
        store(station.password, sizeof station.password, QString());
    } else {
        store(station.user, sizeof station.user, cleaned(User->text()));
        store(station.password, sizeof station.password, cleanedPassword(Password->text()));
    }

    // A text that is no number counts as 0.
    const int jitter = number(Jitterbuffer->text());
    if (jitter >= 0 && jitter <= kMaxJitterMs) station.jitterBuffer = static_cast<uint32_t>(jitter);
    const int dynamic = number(dynjitterbuffer->text());
    if (dynamic >= 0 && dynamic <= kMaxJitterMs) station.jitterBuffer |= static_cast<uint32_t>(dynamic) << kJitterShift;

    station.bitrate = number(Bitrate->currentText());
    station.sampleRate = number(Samplerate->currentText());
    station.answerMode = (AnswerFormat->isHidden() || AnswerFormat->currentIndex() == 1) ? STATION_ANSWER_SYMMETRIC
                                                                                          : STATION_ANSWER_FORCE_FORMAT;
    station.autoRecord = autorecord->isChecked() ? 1 : 0;
    station.frames = static_cast<uint8_t>(frames->currentIndex() + 1);
    if (pushtotalk->isHidden() || !pushtotalk->isChecked()) station.pushToTalk = 0;
    else if (station.pushToTalk == 0) station.pushToTalk = 1;
    // A checked box keeps the kind of talk back the station had.
}

void addstation::on_OK_clicked() {
    label_protocol->setFocus();
    if (!Name->text().isEmpty() && !Server->text().isEmpty()) {
        const QString tooLong = overlongField();
        if (!tooLong.isEmpty()) {
            QString shown = tooLong;
            shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
            ShowPhonebookMessage(QMessageBox::Warning, windowTitle(),
                                 tr("The %1 is too long: at most %2 bytes fit.").arg(shown).arg(kFieldBytes - 1));
            return;
        }
        getFieldsData();
        emit AddLocalStation(station, book, editFlag ? row : -1);
    }
    emit hideme();
}

void addstation::on_Cancel_clicked() { emit hideme(); }

void addstation::on_Name_textChanged(const QString& text) {
    OK->setEnabled(!text.isEmpty() && !Server->text().isEmpty());
}

void addstation::on_Server_textChanged(const QString& text) {
    OK->setEnabled(!text.isEmpty() && !Name->text().isEmpty());
    pushTestPort->hide();
    const QSignalBlocker quiet(checkUseDialPad);
    checkUseDialPad->setChecked(isWaitForCall(text));
}

void addstation::testIsServer() { pushTestPort->hide(); }

void addstation::on_pushTestPort_clicked() {}

void addstation::on_Protocol_currentTextChanged(const QString&) {
    station.protocol = Protocol->currentData().toInt();
    EnableDisableProtocolFields();
    ResetFormats();
    ResetChannels();
    ResetSamplerates();
    ResetBitrates();
    updateframes();
    EnableDisableProtocolFields();
    showFrames();
    autorecord->setChecked(station.autoRecord != 0);
    // Another kind shows other fields: the window takes the height they
    // need, and one that grew past its screen's edge comes back onto it
    // (its Ok button included).
    if (isVisible()) fitHeight();
    raise();
}

void addstation::on_UseDefaultUser_stateChanged(int state) {
    const QString defaultText = UseDefaultUser->text() + QLatin1Char(' ') + label_user->text();
    if (state == Qt::Checked) {
        User->setText(defaultText);
        defaultUser = true;
    } else {
        defaultUser = false;
        if (User->text() == defaultText) User->clear();
        setFocus();
    }
    EnableDisableProtocolFields();
}

void addstation::on_checkUseDialPad_toggled(bool checked) {
    // Unchecked, the destination the station had comes back (none when it
    // was waiting for calls already).
    QString destination = StationText(station.server, sizeof station.server);
    if (isWaitForCall(destination)) destination.clear();
    Server->setText(checked ? QString::fromLatin1(kWaitForCall) : destination);
    EnableDisableProtocolFields();
}

void addstation::on_AnswerFormat_activated(const QString&) { raise(); }

// The codec choices.

void addstation::ResetFormats() {
    Format->setEnabled(false);
    Format->clear();
    QStringList names;
    int firstCarried = CODEC_NONE;
    for (int codec = 0; codec < CODEC_COUNT; ++codec) {
        const EncoderCapabilities* c = GetEncoderCapabilities(codec, kCodecSet);
        if (!c || c->channels[0] == 0 || !StationProtocolCarriesCodec(station.protocol, codec)) continue;
        names << QString::fromUtf8(c->displayname);
        if (firstCarried == CODEC_NONE) firstCarried = codec;
    }
    // A streaming station whose codec its server's feed cannot carry (from
    // a station list, a link or another protocol picked here) gets the
    // first codec the feed carries; channels, rates and bitrates follow it.
    if (!StationProtocolCarriesCodec(station.protocol, static_cast<uint8_t>(station.encoder)) &&
        firstCarried != CODEC_NONE)
        station.encoder = static_cast<int8_t>(firstCarried);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    Format->addItems(names);
    // The list shows the record's codec.
    if (const EncoderCapabilities* c = caps(station.encoder)) {
        const int at = Format->findText(QString::fromUtf8(c->displayname), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at >= 0) Format->setCurrentIndex(at);
    }
    Format->setEnabled(true);
}

void addstation::checkFollow(const EncoderCapabilities* c) {
    if (!c) return;
    showAll({label_samplerate, label_bitrate, channels, Bitrate, Samplerate, frames, label_frames}, c->channels[0] >= 0);
}

void addstation::ResetChannels() {
    channels->setEnabled(false);
    channels->clear();
    const EncoderCapabilities* c = caps(station.encoder);
    checkFollow(c);
    if (c) {
        const bool surround = QString::fromUtf8(c->name).endsWith(QLatin1String(kSurroundSuffix));
        for (int k = 0; k < CATALOGUE_LIST_ENTRIES && c->channels[k] != 0; ++k) {
            const int n = c->channels[k];
            if (bitrates(station.encoder, n, station.sampleRate).empty()) continue;
            QString text;
            if (surround) {
                if (n == 8) text = tr("7.1");
                else if (n == 6) text = tr("5.1");
            } else {
                switch (n) {
                case 1: text = tr("Mono"); break;
                case 2: text = tr("Stereo"); break;
                case 4: text = tr("4-Channel"); break;
                case 6: text = tr("6-Channel"); break;
                case 8: text = tr("8-Channel"); break;
                default: break;
                }
            }
            if (!text.isEmpty()) channels->addItem(text, n);
        }
    }
    const int at = channels->findData(static_cast<int>(station.channels));
    if (at >= 0) channels->setCurrentIndex(at);
    channels->setEnabled(true);
    if (at < 0) {
        station.channels = static_cast<int8_t>(channels->count() > 0 ? channels->itemData(0).toInt() : 0);
        channels->setCurrentIndex(channels->count() > 0 ? 0 : -1);
    }
}

void addstation::ResetSamplerates() {
    Samplerate->setEnabled(false);
    Samplerate->clear();
    const EncoderCapabilities* c = caps(station.encoder);
    checkFollow(c);
    int at = -1;
    if (c) {
        for (int k = 0; k < CATALOGUE_LIST_ENTRIES && c->samplerates[k] != 0; ++k) {
            const int r = c->samplerates[k];
            if (bitrates(station.encoder, station.channels, r).empty()) continue;
            Samplerate->addItem(QString::number(r));
            if (r == station.sampleRate) at = Samplerate->count() - 1;
        }
    }
    if (at >= 0) Samplerate->setCurrentIndex(at);
    Samplerate->setEnabled(true);
    if (at < 0) {
        Samplerate->setCurrentIndex(Samplerate->findText(QString::number(kDefaultSampleRate), Qt::MatchExactly));
        station.sampleRate = kDefaultSampleRate;
    }
}

void addstation::ResetBitrates() {
    // The record's bitrate is what the new list should show, whatever the
    // refill passes through.
    const int wanted = station.bitrate;
    {
        const QSignalBlocker quiet(Bitrate);
        Bitrate->clear();
    }
    station.sampleRate = number(Samplerate->currentText());
    const std::vector<int> offered = bitrates(station.encoder, station.channels, station.sampleRate);
    if (offered.empty()) return;
    {
        const QSignalBlocker quiet(Bitrate);
        for (int b : offered) Bitrate->addItem(QString::number(b));
        const int at = Bitrate->findText(QString::number(wanted), Qt::MatchExactly);
        Bitrate->setCurrentIndex(at >= 0 ? at : Bitrate->count() / 2);
    }
    on_Bitrate_currentTextChanged(Bitrate->currentText());
}

void addstation::updateframes() {
    const int b = number(Bitrate->currentText());
    int e = kOtherFramesPerSecond;
    bool shown = true;
    switch (station.encoder) {
    case CODEC_MP2: e = station.sampleRate / kMp2FrameSamples; break;
    case CODEC_AAC_LD_OLD:
    case CODEC_AAC_OLD: e = station.sampleRate / kAacFrameSamples; break;
    case CODEC_AAC_HE:
    case CODEC_AAC_HEV2:
    case CODEC_HQ_SBR: e = station.sampleRate / kHeFrameSamples; break;
    default: shown = false; break;
    }
    frames->setVisible(shown);
    label_frames->setVisible(shown);
    const uint8_t saved = station.frames;
    {
        const QSignalBlocker quiet(frames);
        frames->clear();
        for (int n = 1; n <= kFrameChoices; ++n)
            frames->addItem(QStringLiteral("%1 Rb=%2 p/s=%3").arg(n).arg(b + kHeaderBitsPerPacket * e / n).arg(e / n));
    }
    station.frames = saved;
    // The list keeps showing the record's choice.
    showFrames();
}

void addstation::on_Format_currentTextChanged(const QString& text) {
    if (!Format->isEnabled()) return;
    for (int codec = 0; codec < CODEC_COUNT; ++codec) {
        const EncoderCapabilities* c = GetEncoderCapabilities(codec, kCodecSet);
        if (c && QString::fromUtf8(c->displayname) == text) {
            station.encoder = static_cast<int8_t>(codec);
            ResetChannels();
            ResetSamplerates();
            ResetBitrates();
            break;
        }
    }
    updateframes();
    EnableDisableProtocolFields();
    raise();
}

void addstation::on_channels_currentIndexChanged(int index) {
    if (!channels->isEnabled() || index < 0) return;
    station.channels = static_cast<int8_t>(channels->itemData(index).toInt());
    ResetSamplerates();
    ResetBitrates();
}

void addstation::on_Samplerate_currentTextChanged(const QString& text) {
    if (!Samplerate->isEnabled()) return;
    station.sampleRate = number(text);
    if (station.encoder == CODEC_MP2 && station.sampleRate < kMp2StereoFrom) {
        {
            const QSignalBlocker quiet(channels);
            if (channels->count() > 0) channels->setCurrentIndex(0);
        }
        station.channels = 1;
    }
    ResetChannels();
    ResetBitrates();
    updateframes();
    EnableDisableProtocolFields();
    raise();
}

void addstation::on_Bitrate_currentTextChanged(const QString& text) {
    station.bitrate = number(text);
    updateframes();
    EnableDisableProtocolFields();
    raise();
}

void addstation::on_frames_currentIndexChanged(int index) {
    station.frames = static_cast<uint8_t>(index + 1);
    raise();
}

// The video choices.

void addstation::on_checkVideoOn_stateChanged(int state) {
    if (state != 0 && station.videoWidth == 0 && station.videoHeight == 0) {
        station.videoWidth = 1;
        station.videoHeight = 1;
        ResetVideoResolutions();
    }
    showAll({labelVideoResolution, labelFramerate, labelVideoBitrate, labelFullFrame, videoResolution, videoFramerate,
             videoBitrate, videoFullframe},
            state != 0);
}

void addstation::ResetVideoResolutions() {
    {
        const QSignalBlocker quiet(checkVideoOn);
        checkVideoOn->setChecked(station.videoWidth != 0);
    }
    videoResolution->clear();
    const QSize input =
        inisettings ? inisettings->value(ChooserKeys::kVideoInputResolution, QSize(640, 480)).toSize() : QSize(640, 480);
    videoResolution->addItem(input.width() < 0 || input.height() < 0
                                 ? tr("Default")
                                 : tr("Default (%1x%2)").arg(input.width()).arg(input.height()),
                             QSize(1, 1));
    const std::pair<const char*, QSize> sizes[] = {
        {" 320 x 240   4:3", {320, 240}},   {" 640 x 480   4:3", {640, 480}},   {" 720 x 480   3:2", {720, 480}},
        {" 800 x 600   4:3", {800, 600}},   {" 960 x 720   4:3", {960, 720}},   {"1024 x 576  16:9", {1024, 576}},
        {"1280 x 720  16:9", {1280, 720}}, {"1920 x 1080 16:9", {1920, 1080}}};
    for (const auto& [text, size] : sizes) videoResolution->addItem(tr(text), size);
    selectNearest(videoResolution, station.videoWidth, station.videoWidth == 0, widthValue);
}

void addstation::ResetVideoBitrates() {
    videoBitrate->clear();
    for (int kb : {256, 512, 1000, 2000, 4000}) videoBitrate->addItem(tr("%1 Kb").arg(kb, 4), kb);
    selectNearest(videoBitrate, station.videoBitrate, false, plainValue);
}

void addstation::ResetVideoFramerates() {
    videoFramerate->clear();
    const int input = inisettings ? inisettings->value(ChooserKeys::kVideoInputFramerate, 15000).toInt() : 15000;
    videoFramerate->addItem(input != 0 ? tr("Default (%1)").arg((input + 0.0005) / 1000, 0, 'g', 6) : tr("Default"), 0);
    for (int fps : {15, 20, 24, 30}) videoFramerate->addItem(tr("%1 fps").arg(fps), fps * 1000);
    selectNearest(videoFramerate, station.videoFramerate, false, plainValue);
}

void addstation::ResetFullFrameInterval() {
    videoFullframe->clear();
    videoFullframe->addItem(tr("Default"), 0);
    for (int ms = 100; ms <= 1000; ms += 100) videoFullframe->addItem(tr("%1 ms").arg(ms, 4), ms);
    selectNearest(videoFullframe, station.videoFFInterval, false, plainValue);
}
