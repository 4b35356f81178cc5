// The engine controller: the one object between the user interface and the
// audio engine. It owns the engine record and the engine object, the UDP
// sockets with the receive ticker "workerPending" and its ring, the audio
// device switch and the entries through which the device callbacks reach
// the engine, and turns the engine's state into signals.
// Threads: created, driven and destroyed on the GUI thread. SendUDP runs on
// the engine's send threads, readPendingDatagrams on the ticker thread under
// the ticker's recursive mutex (the socket lock), the audio entries on the
// device threads. Lifetime: one instance, a child of the main window,
// published in ControlZuzeLib.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QNetworkInterface>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUdpSocket>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "CallUpdateCodes.h"
#include "ConnectionDefaults.h"
#include "PlatformCalls.h"
#include "EngineGate.h"
#include "PeerHold.h"
#include "ProcessingTypes.h"
#include "ReceiveLatch.h"
#include "SocketEntries.h"
#include "StationProfile.h"
#include "StationProtocol.h"
#include "TestToneGenerator.h"
#include "TimerThread.h"
#include "VexaAudioDevice.h"
#include "initlive.h"
#include "initpublish.h"
#include "ConnectionQuality.h"
#include "MeterLevels.h"
#include "recordfile.h"

class livelib;
struct SIPMessage;
struct presence;

// The test generator that may replace the input audio.
typedef int GENERATORTYPE;
enum : GENERATORTYPE {
    GENERATOR_OFF = 0,
    GENERATOR_100HZ = 1,
    GENERATOR_1KHZ = 2,
};

// Results of CZuzeLib::AudioOn.
enum : int {
    AUDIO_ON_OK = 0,
    AUDIO_ON_INPUT_FAILED = 5,
    AUDIO_ON_OUTPUT_FAILED = 6,
};

// The controller's call states.
typedef int CallState;
enum : CallState {
    CALL_IDLE = 0,
    CALL_SETTING_UP = 1,
    CALL_SIP_REGISTERING = 2,
    CALL_SIP_FREE = 3,
    CALL_INCOMING_RINGING = 4,
    CALL_OUTGOING_RINGING = 5,
    CALL_WAITING_FOR_PEER = 9,
    CALL_CONNECTED = 10,
};
// The controller's call state in which audio is sent.
constexpr int kCallStateConnected = CALL_CONNECTED;

// Call control: the code Mic(true) gives for a call button pressed while a
// SIP call is already ringing or up.
constexpr int kCallButtonBusyCode = -1;

// The text of CONNECT_SILENT: the console releases its button without a
// message box (a caller who gave up, a station that only waits for calls).
constexpr char kSilentOffText[] = "SilentOff";

// Engine results turned into texts by GetLibConnectError.
enum : int {
    CONNECT_ANONYMOUS_UNSUPPORTED = -23,
    CONNECT_SILENT = -22,
    CONNECT_NO_CODEC = -21,
    CONNECT_SELF = -20,
    CONNECT_UNSUPPORTED = -19,
    CONNECT_METADATA = -16,
    CONNECT_NO_MEMORY = -15,
    CONNECT_LOGON_B = -14,
    CONNECT_LOGON_A = -13,
    CONNECT_NO_FREE_PORT = -12,
    CONNECT_BAD_PARAMETER = -11,
    CONNECT_BUSY = -8,
    CONNECT_REFUSED = -7,
    CONNECT_NO_RESPONSE = -6,
    CONNECT_REGISTER_FAILED = -5,
    CONNECT_NO_ANSWER = -4,
};

// A peer address as resolved from a server text; port -1 = nothing resolved.
struct RTPDestinationAddress {
    QHostAddress address;
    QHostAddress address6;
    int port = -1;
};

// One configured local RTP port, optionally tied to an interface or address.
struct LocalRtpPort {
    int port;
    QString local;
};

// A local source address with the name of its interface.
struct SourceAddress {
    QHostAddress address;
    QString interfaceName;
};

class CZuzeLib : public QObject {
    Q_OBJECT
public:
    explicit CZuzeLib(QObject* parent = nullptr);
    ~CZuzeLib() override;

    // Engine start and stop. With no engine, any mode starts one; a running
    // engine is started anew as a whole (ENGINE_START), or only on its
    // receive side (ENGINE_RESTART_RECEIVE: a new stream from the peer) or
    // its send side (ENGINE_RESTART_SEND: another send codec).
    enum EngineStart : int { ENGINE_START = 0, ENGINE_RESTART_RECEIVE = 1, ENGINE_RESTART_SEND = 2 };
    int Startlivelib(int mode);
    void Stoplivelib();
    void updateCue();
    void UpdatePresence();
    int CodecPack() const { return 0; }
    int ProtocolPack() const { return 11; }

    // Connection set-up and tear-down.
    QString Connect(bool on);
    RTPDestinationAddress GetIPAndPort(QString server);
    RTPDestinationAddress GetHuntingIPAndPort(QString server);
    // Binds the audio (and video) sockets; false when no port up to 65535
    // could be bound, with no socket left.
    bool BindforRTP(RTPDestinationAddress dest);
    // Opens the SIP call's media sockets (true) or closes every socket
    // (false). Empty, or the error when a media port could not be bound
    // (no socket is then left).
    QString createRtpSockets(bool on, int = 0);
    void StartSendingUDP(int = 0);
    bool setAVOn(QString& error, int a, int b);
    void setAVlivelibOff();
    void ensureSIPServer(bool on);
    void SetSIPDefaults(QString rtpPorts, QString defaultSipServer, int enableIPv6, int sipDscp, int sessionTimer,
                        int transport, QList<QByteArray> extraIdentities, int retries, int answerTimeoutSeconds,
                        bool userAsCallerName);
    QString GetLibConnectError(int code, QString name);

    // Datagram send and receive.
    // Sends one datagram of the engine to the call's destinations; true when
    // it went to at least one.
    bool SendUDP(uchar* buf, int len);
    void SendStop(QHostAddress address, int port);
    void clearSockets();
    void SetQOS(QUdpSocket* socket, QHostAddress destination);
    void StopQOS();
    // The socket lock: the receive ticker's recursive mutex (null while no
    // ticker exists).
    QRecursiveMutex* socketLock() const;

    // Network interfaces and source addresses.
    void SetNIC(int index, bool);
    void UpdateInterfaces();
    // UpdateInterfaces with the networking kit's answer given.
    void UpdateInterfacesWith(const QString& kitAddress);
    void FillSourceIPs(bool followCall);

    // Audio devices.
    QList<VexaAudioDevice> availableDevices(int direction, QString driver, QString name);
    void setAndTestAudioFormat();
    // Opens and starts both directions: AUDIO_ON_OK (also when already on),
    // AUDIO_ON_INPUT_FAILED or AUDIO_ON_OUTPUT_FAILED with nothing left open.
    int AudioOn(int = 0, int = 0);
    int AudioOff();
    void InitAudioFirstTime();
    void DeInitAudio();
    void MidiOpen(bool);
    // With true, resets the connection LED to 1.
    void TestUDPError(bool reset);
    // Whether a receive time-out is reported (and so ends the call at the
    // console): the station's Redial flag asks for it, or the RTP time-out
    // option is set and the connection should be receiving. Never while the
    // SIP call's peer holds it or says it sends nothing.
    bool receiveTimeoutEnds() const;
    // Both device rates become the current station's rate, 48000 for a
    // station below 44100; without a station they stay as they are.
    void TakeStationDeviceRates();
    static int CheckChannels(struct FileToPublish* list, int count);  // 0 cancelled, else the channels to render

    // Called on the receive thread with every datagram handed to the engine
    // and the engine's result (for diagnostics and tests); none by default.
    // Set under the socket lock, so a running pass never sees it change.
    using ReceiveObserver = std::function<void(const uint8_t* data, int size, int result)>;
    void setReceiveObserver(ReceiveObserver observer);
    // Called at the start of each receive pass, on the thread that runs it
    // and while the engine may be used: the most datagrams the pass may take
    // from the sockets (the rest wait there); none set: as many as arrived.
    // For tools that play out faster than real time and take datagrams only
    // as they play them. Set under the socket lock, as the observer.
    using ReceiveBudget = std::function<int(livelib& engine)>;
    void setReceiveBudget(ReceiveBudget budget);
    // Datagrams from senders other than the latched source that were dropped.
    long long foreignDatagrams() const { return m_latch.dropped(); }
    // The smallest receive buffer the kernel granted the media sockets
    // (bytes); -1 without sockets.
    int receiveBufferBytes() const;
    // Called on the engine's send threads with every datagram handed to a
    // socket (for diagnostics and tools); none by default. Set it only
    // while no call is up.
    using SendObserver = std::function<void(const uint8_t* data, int size)>;
    void setSendObserver(SendObserver observer) { m_sendObserver = std::move(observer); }
    // Called on the output device's thread with every block the play-out
    // entry returned (before the mono-output mapping and the sample width
    // change) and the receive status the block was played with (for
    // diagnostics and tools); none by default. Set it only while the audio
    // is off.
    using PlayOutObserver = std::function<void(const int32_t* played, int frames, int channels, int receiveStatus)>;
    void setPlayOutObserver(PlayOutObserver observer) { m_playOutObserver = std::move(observer); }
    // Called on the input device's thread with the engine and the frames of
    // every block the capture entry hands to the engine, just before it does
    // (for tools that act on the engine at an exact input frame, as a DTMF
    // key due at a given time); none by default. Set it only while the audio
    // is off.
    using CaptureObserver = std::function<void(livelib& engine, int frames)>;
    void setCaptureObserver(CaptureObserver observer) { m_captureObserver = std::move(observer); }
    // The local IPv4 address taken for SIP and media instead of the one the
    // routing table gives (tools on one machine use 127.0.0.1); empty, the
    // default, asks the system at each engine start.
    void setLocalAddress(const QString& address) { m_fixedLocalAddress = address; }

    // The audio selection, written by the selection dialog and NewAudioIO.
    QString driver;
    VexaAudioDevice Input;
    VexaAudioDevice Output;
    std::atomic<int> MonoInput{0};   // 0 default, 1 left, 2 right, 3 both as a mono input
    std::atomic<int> MonoOutput{0};  // 0 both, 1 left, 2 right for mono audio
    int wlatency = -1;               // driver latency in ms, negative for the default
    std::atomic<GENERATORTYPE> generatorType{GENERATOR_OFF};

    // The engine (null while none runs) and its input processing.
    livelib* m_engine = nullptr;
    OutputProcessing m_processing{};
    InputEQ m_xtalk = XTALK_OFF;

    // Sockets: the audio list (sends and receives) and the video list. They
    // change only under the socket lock with the send gate closed.
    std::vector<UdpSocketEntry> m_audioSockets;
    std::vector<UdpSocketEntry> m_videoSockets;
    QHostAddress m_remoteAddress;
    QMutex m_connectLock;
    // The receive ticker: it wakes when an audio socket holds a datagram
    // (at most once per interval), or periodically while an SRT connection
    // is up; without either it sleeps.
    std::unique_ptr<TimerThread> m_workerPending;
    // Keeps the audio threads out of the engine while it is rebuilt.
    EngineGate m_busy;
    bool m_redialOnTimeout = false;
    QList<UdpDestination> m_destinations;
    int m_huntIndex = 0;
    std::unique_ptr<char[]> m_receiveBuffers[2];
    std::unique_ptr<ReceiveSlot[]> m_ring;
    int m_ringIndex = 0;

    // What decides whether captured audio is sent and received audio taken.
    std::atomic<bool> m_callButton{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_recording{false};
    // The connection runs without the call button: a multicast or SRT
    // receiver, and a feed to a streaming server (silence while the call
    // button is off).
    std::atomic<bool> m_receiveAlways{false};
    // The engine took a stream from the peer since the last connect.
    std::atomic<bool> m_returnHeard{false};
    bool m_remoteChangeSeen = false;
    // The broken stream of this connection was reported (GUI thread).
    bool m_streamLossReported = false;

    // Levels applied by every engine start.
    int m_hpMute = 0;
    bool m_inputMuted = false;
    bool m_cueOn = false;
    bool m_cueAfterHp = false;
    PLAYFILE_HPMODE m_playRouting = PLAYFILE_REPLACE;
    int m_cueLevel = 0;
    double m_hpLevel = 0.0;
    double m_micGain = 0.0;
    double m_playLevel = 0.0;

    // The current station; m_init.station points at it once chosen.
    StationProfile m_station{};

    int m_localRtpPort = 5004;
    QString m_serverText;
    int m_pollLast[2] = {-2, -2};
    int m_pollInterval = 100;
    int m_countdown = 0;
    int m_answerTimeout = 20000;
    // True: the caller's SIP user is shown instead of the display name
    // (the inverse of the display-name option).
    bool m_userAsCallerName = false;
    QStringList m_calleeParts;
    qint64 m_connectedTime = 0;
    QByteArray m_defaultSipUser, m_defaultSipPassword, m_defaultSipDisplayName;
    QByteArray m_defaultServiceUser, m_defaultServicePassword, m_defaultServiceDisplayName;
    QList<SourceAddress> m_ipv4Addresses;
    QList<SourceAddress> m_ipv6Addresses;
    bool m_autoCallForward = false;
    bool m_autoDnd = false;
    QString m_cfNumber;
    QString m_cfNumberOff;
    QList<LocalRtpPort> m_localRtpPorts;
    QByteArray m_defaultSipServer, m_registrar;
    QList<QByteArray> m_extraIdentities;
    int m_enableIPv6 = 0;
    int m_sipTransport = 0;
    int m_sipDscp = 0;
    int m_sipSessionTimer = 0;
    int m_registerRetries = 3;
    int m_recordMode = 0;
    int m_rtpTimeout = 0;
    int m_rtpTimeoutAlarm = 0;
    int m_retryCounter = 0;
    int m_errorCount = 0;
    int m_lastSipStatus = 0;
    std::atomic<bool> m_serverMode{false};
    bool m_autoAnswer = false;
    QString m_currentParty;
    int m_inputBits = 32;
    int m_outputBits = 32;
    initlive m_init;
    // The codec the send path ran when the last INVITE went out: an answer
    // that chose another of the offered codecs restarts it (CallStatePoll).
    int m_invitedCodec = -1;
    std::atomic<int> m_callState{CALL_IDLE};
    QByteArray m_guestName;
    QByteArray m_accessCode;
    QHostAddress m_anyIPv6, m_anyIPv4;
    QNetworkInterface m_nic;
    QByteArray m_localIPv4Text, m_localIPv6Text;
    int m_nicIndex = -1;
    QString m_lastConnected;

    // --- Media: recording, playback, conversion, levels ---
    // Prepares the next recorders; true on error (folder not writable).
    bool SetRecordFile(QString folder, QString baseName, int counter, QString recordTemplate);
    // Starts (true) or stops (false) a recording: 0 done, 1 not done.
    int Record(bool on);
    QString getRecordRemainTime(QString folder, int channels, int bits, bool starting);
    QString ExpandRecordName();
    void updateRecordFile(QString identity);
    // 0 ready, 1 nothing playable, 33 to be converted first, else the WAVE
    // reader's error code.
    int SetPlayFile(QString name);
    int Play(int startMs, bool noAdvance);
    QString PlayName();
    // The path of the current play file (a sound file or a playlist).
    QString PlayFilePath() const { return m_playFile; }
    void ResetPlayList();
    // Imports an audio file into `folder` (empty: the recording folder):
    // the imported file's path, the path itself for a file that is no
    // audio, empty on failure or when no folder is known.
    QString ConvertFile(QString path, QString folder = QString());
    bool GetLevels(level* sent, level* received);
    void GetConnectionQuality(ConnectionQuality* remote, ConnectionQuality* local);
    bool GetConnectionStatus(bool duplicates);
    void setCueOn(bool on);
    bool isCueOn() const { return m_cueOn; }
    void setPostHPCue(bool on);
    bool isPostHPCue() const { return m_cueAfterHp; }
    void setCueLevel(int dB);
    int cueLevel() const { return m_cueLevel; }
    void setLoCut(bool on);
    void SetPlayLevel(double dB, PLAYFILE_HPMODE mode);
    static QString ProductName() { return QStringLiteral("VEXAAtlas"); }

    QString m_recordFolder, m_recordBaseName, m_recordTemplate;
    int m_recordCounter = 0;
    std::unique_ptr<recordfile> m_outRecorder;
    std::unique_ptr<recordfile> m_inRecorder;
    // Held by the record thread's tick while it writes the recorders, and by
    // the GUI thread while it closes them: the tick's timer is stopped by a
    // queued signal, so a tick may still run when a recording stops.
    QMutex m_recordDiskLock;
    std::atomic<long long> m_recordFrames{0};
    std::atomic<int> m_recordMinutes{0};
    std::atomic<int> m_recordSeconds{0};
    std::atomic<int> m_recordRefused{-1};
    bool m_autoLoadRecording = false;
    bool m_autoRecord = false;
    int m_recordTick = 0;
    bool m_writeFailureReported = false;
    bool m_showQuality = false;
    QStringList m_statusTags;

    QString m_playFile;
    initpublish m_playSetup{};
    std::unique_ptr<FileToPublish[]> m_playEntries;
    std::atomic<int> m_playIndex{0};
    std::atomic<long long> m_playRemaining{0};
    std::atomic<long long> m_playPosition{0};
    long long m_playStart = 0;
    std::atomic<int> m_playMinutes{0};
    std::atomic<int> m_playSeconds{0};
    std::atomic<bool> m_playEnded{false};
    bool m_playNoAdvance = false;
    // Keeps the play ticker's buffer check out of a playback that is being
    // set up (its play-out queue and render job are replaced).
    QMutex m_playCheckLock;
    // --- end media ---
    // Call control: the call-state poll, the call button and the SIP
    // accounts (GUI thread).
    void InitTimer(int ms);
    void ConnectionTimer();
    void ZEZOZTimer();
    // One event of the SIP agent as the poll reads it.
    struct SipPoll {
        int event = 0;
        QString name;  // the caller's name (or user, where the settings say so)
        QString user;
    };
    SipPoll pollSip();
    void handleSipEvent(const SipPoll& poll, int state);
    // Reads one event of the agent and handles it as the poll does; false
    // when none waited.
    bool handleNextSipEvent();
    // Handles the events the agent still holds, as a poll does after its
    // first (handled: how many this poll has handled already).
    void handleQueuedSipEvents(int handled);
    void SRTTimer();
    // Streaming part of the poll (Icecast, Shoutcast): a stream that broke
    // while on air ends as a failed connect does.
    void StreamTimer();
    int SendInvite();
    QString Mic(bool on);
    int TakeCall();
    bool CheckZEZOZ();
    // The current station only waits for calls (its destination is
    // "waitforcall" or "autoanswer"): it is connected, never called.
    bool StationWaitsForCalls() const;
    void ChangeSIPDestination();
    void StopServerReturnStream();
    void InitRedial() {}
    void InitRemoteRTPFlags();
    bool isCurrentStationProfile(StationProfile* station);
    void SetDefaultVexaUser(QString user, QString password, QString displayname);
    void setCallUser(const QString& user, bool temporary);
    void unsetCallUser();
    QString getCurrentRegSipServer();
    QString getLastSIPresponce();
    // Remote call parameters in JSON text (UTF-8).
    QString TextMessageFromRemote(char* text);
    void SetCallParametersFromRemote(char* text);
    // Shows an error the poll found (the call placed after registration, a
    // broken stream). The window sets a modal box (ShowErrorBox), tools and
    // tests their own; without one the error goes to the log.
    using MessageHook = std::function<void(const QString& title, const QString& text)>;
    void setMessageHook(MessageHook hook) { m_messageHook = std::move(hook); }
    // The remote flags taken over from the engine on each poll.
    uint8_t m_remoteFlags[8] = {};

public slots:
    // Call control slots.
    void CallDismiss();
    void RedialTimeout();
    void NewProfile(StationProfile* station);
    void SetDefaultUser(QString user, QString password, QString displayname);
    // The room service's web links for the current station; empty while
    // no room service address is set.
    QString getGuestInviteLink();
    QString getMixingConsoleLink();
    QString getManagerLink();

public slots:
    void onMidiMessage(int devix, uchar* buffer, int size);
    void NewGuestName(QString name);
    void setAccessCode(QString code);
    // The device callbacks' entries (audio threads).
    int AudioOutputBuffer(int32_t* buff, int size);
    int AudioInputBuffer(int32_t* buff, int size, qlonglong timestamp_us = 0);
    void NewAudioIO(QString driver, VexaAudioDevice Input, VexaAudioDevice Output, int MonoInput, int MonoOutput,
                    int wlatency, GENERATORTYPE type = GENERATOR_OFF);
    void VexaAudioInputDevice();
    void VexaAudioOutputDevice();
    void udperror(QAbstractSocket::SocketError);
    void readPendingDatagrams();
    void SetXTalkCompensation(bool on);
    // The return-stream recording mode ("Options/ReturnStreamRecording"): a
    // new value is stored and, while the engine runs, given to it as its
    // record-buffer mode (5, separate files, as 0). The same value again
    // does nothing.
    void SetReturnStreamRecording(int mode);
    void setWorkerPendingThread(bool on);
    QString getLastConnected();
    // --- Media slots ---
    void myrecordTimer();
    // The play ticker (its own thread): keeps the running playback's queue
    // filled; false once its end was reported. Between playbacks, and while
    // the engine is rebuilt, it does nothing and returns true.
    bool myplayTimer();
    void myplayFileEnd();
    void NewPlaylistStart(int index);
    // The editor's show position; it sends -1 as it closes. This program
    // plays no shows alongside the editor, so nothing is done with it.
    void PlayShow(qlonglong showMs);
    // --- end media slots ---

signals:
    void MidiMessage(QByteArray);
    void StartLevelMeter(bool);
    void UpdateStatusLabel(QStringList);
    void UpdateCall(QString text, int code);
    void StopPlay();
    void redrawPlay();
    void redrawRecord();
    void RecordFileIncremented(int);
    void ZuzeActive(bool);
    void StartStopTimer(int type, int ms);
    void DrawLED(int state);
    void newPlayingSample(int);
    void NewPlayName(QString);
    void NewPlayFileEditor(QString, int);
    void getSubscriptionNames(QStringList*);
    void displayPresence(presence*, int);
    void PlayListFileNrUpdated(int);
    void OnAudioError(int in_out);
    void DefaultRecordingFolderError(QString dir);
    void convertProgress(int percent);
    void reloadCurrentStation();
    void sipMessageRecieved(SIPMessage* msg);
    void sipMessageAnswered();
    void SetCallHistory(initlive* il);
    void SendWebRTPMessage(QByteArray);

private:
    bool sendAllowed() const;
    void applyLevels();
    // The input gain of the engine: the microphone gain, or muted while
    // m_inputMuted is set.
    void applyInputGain();
    void deleteEngine();
    void setTickerInterval(int ms);
    // The ticker's period for the codec the engine sends.
    void tickForSendCodec();
    // Tells the receive ticker what wakes it: the audio sockets, or a
    // period while an SRT connection is up. Called where either changes.
    void updateTickerWake();
    // Adds a bound socket to a list; the send gate is closed around the change.
    void appendSocket(std::vector<UdpSocketEntry>& list, std::unique_ptr<QUdpSocket> socket, const UdpDestination& to);
    // Binds a new socket to (local, port), stepping the port by 4 while it
    // is taken; null when no port up to 65535 binds.
    std::unique_ptr<QUdpSocket> bindStepping(const QHostAddress& local, int& port);
    void handleServerMode(int result, const ReceiveSlot& slot);
    // Hands a datagram of the running stream to the engine in server mode,
    // moving the engine's SSRC lock to a stream the receive filter followed.
    int receiveServerStream(livelib& engine, ReceiveSlot& slot);
    // The receive filter's verdict on one datagram of the ring.
    ReceiveLatch::Verdict filterDatagram(livelib& engine, const ReceiveSlot& slot, RtpSourceFields fields,
                                         int64_t nowMs);
    // A call's return stream follows the source just latched on a socket:
    // to a learnt one (symmetric RTP), or back to the call's destinations.
    void returnToLatchedSource(const ReceiveSlot& slot);
    // The receive filter expects the SIP call's media from its destinations
    // (and learns a peer that sends from elsewhere); `moved` when a call on
    // air moved them, so the old source plays until a new place sends.
    void expectSourcesFromDestinations(bool moved = false);
    int latchTimeoutMs() const;
    // The peer holds the call: how long its stream stays silent is
    // measured from now on.
    void watchPeerSilence();
    // The peer's stream stopped while it held the call (a silence of
    // kStreamStoppedMs at least), rather than came on, late at times.
    bool peerStreamStopped();
    QString connectRtp();
    QString connectMulticast(const RTPDestinationAddress& dest);
    QString connectSip();
    // Tells the console where a station waiting without an account is called.
    void announceWaiting();
    // A feed to an Icecast or Shoutcast server (StreamFeed.cpp): the
    // connect, and the call button while the feed runs, which only takes
    // the input on and off air.
    QString connectFeed(const QString& stationName);
    bool feedRuns() const;
    QString switchFeedInput(bool on);

    ConnectionDefaults m_defaults;
    int m_lastLed = 1;
    TestToneGenerator m_tone;
    // Blocks for 16- and 24-bit device samples, one per audio thread.
    std::unique_ptr<int32_t[]> m_captureBlock;
    std::unique_ptr<int32_t[]> m_playBlock;
    // Keeps SendUDP off the socket lists while they change; the sender never waits.
    EngineGate m_sendGate;
    // The one source whose datagrams the receive pass takes.
    ReceiveLatch m_latch;
    // Whether the SIP call's peer takes our media and sends its own.
    PeerHold m_peerHold;
    // Server mode: the engine's SSRC filter is on, locked to this SSRC
    // (receive thread, and the socket teardown, under the socket lock).
    bool m_engineSsrcLocked = false;
    uint32_t m_engineSsrc = 0;
    // True while Connect runs: a nested Connect (from events processed
    // during a lookup) returns "SilentOff".
    bool m_connecting = false;
    ReceiveObserver m_receiveObserver;
    ReceiveBudget m_receiveBudget;
    SendObserver m_sendObserver;
    PlayOutObserver m_playOutObserver;
    CaptureObserver m_captureObserver;
    QString m_fixedLocalAddress;
    // The protocol of the running engine, as the receive thread reads it.
    std::atomic<int> m_receiveProtocol{PROTOCOL_RTP};
    // A hang-up asked for while Connect(true) waited for a lookup.
    bool m_hangUpWhileConnecting = false;
    // Arrays handed to the engine, kept alive while it may read them.
    std::unique_ptr<const char*[]> m_identityPointers;
    QByteArray m_sipUserAgent;
    // Saved station fields of ensureSIPServer.
    int m_savedProtocol = 255;
    QByteArray m_savedUser;
    // --- Media helpers ---
    // Waits until no audio thread is inside an entry (so none still holds a
    // recorder or the play entries just switched off).
    void drainAudioThreads();
    void freePlayEntries();
    long long playEntryLength(int index) const;
    void setPlayTime(long long remaining, int rate);
    void advancePlayback(int frames);
    void recordInput(const RecordBlock* block);
    void recordOutput(const int32_t* block, int frames, int channels);
    QString recordDisplayStation() const;
    // --- end media helpers ---

    // Call control.
    void sipFailureRules(const QString& name);
    void fillDestinationsFromCall();
    // The call's sockets send where the call table now says, when that
    // changed (a re-INVITE moved the media); true when it did.
    bool followCallDestinations();
    // The call follows what the peer's last offer says it does with the
    // media (hold, resume).
    void followPeerDirection();
    // Ends the SIP call and waits for the next: the engine's call, the media
    // sockets and the call notice go; the console is told with text.
    void endSipCall(const QString& text);
    // The station's own send codec, channels, rate and bitrate into the record.
    void takeStationSendFormat();
    // What a call over leaves: no return stream, the station's own send
    // format (the send path restarted when the call had moved it).
    void forgetCallFormat();
    // Ends a SIP call whose media sockets could not be opened, with the error.
    void endCallWithoutMedia(const QString& error);
    QString registrarText();
    void showMessage(const QString& title, const QString& text);
    MessageHook m_messageHook;
    int m_ringCounter = 0;
    // The call ringing in was taken with the call button (its 200 went
    // out): the button's hang-up ends it. One it never took belongs to a
    // caller who came after the button's own call.
    bool m_ringingCallTaken = false;
};

// The one controller, published by its creator.
extern CZuzeLib* ControlZuzeLib;
// True while both audio units are started.
extern std::atomic<bool> AudioIsOn;
// The engine's send callback: forwards to ControlZuzeLib->SendUDP.
bool SSendUDP(uint8_t* data, int len);
