#include "livelib.h"

#include "TraceL.h"
#include "srcconv.h"
#include "zuze2lib.h"

livelib::livelib() {
    TraceL(TRACE_INFO, "Start livelib");
    ConvertSRCTables();
    engine = new zuze2lib();
}

livelib::~livelib() {
    Exit();
    delete engine;
    TraceL(TRACE_INFO, "End livelib");
}

int livelib::Init(initlive* record) { return engine->Init(record); }
int livelib::ReInit() { return engine->ReInit(); }
int livelib::RestartEncoder() { return engine->RestartEncoder(); }
void livelib::RestartDecoder() { engine->RestartDecoder(); }
int livelib::Exit() { return engine->Exit(); }

const char* livelib::version() { return __DATE__ " " __TIME__; }

void livelib::setOption(LibOption option, int value) { engine->setOption(option, value); }
int livelib::GetCurrentJitterBuffer() { return engine->GetCurrentJitterBuffer(); }
bool livelib::TakesPayloadType(int payloadType) { return engine->TakesPayloadType(payloadType); }

RecordBlock* livelib::ASIOAudioIn(int32_t* block, int frames, bool send) {
    return engine->ASIOAudioIn(block, frames, send);
}
void livelib::ASIOAuxAudioIn(int16_t* block, int frames) { engine->ASIOAuxAudioIn(block, frames); }
int32_t* livelib::ASIOAudioOut(int32_t* block, int frames) { return engine->ASIOAudioOut(block, frames); }
int livelib::ReceiveUDP(uint8_t* datagram, int length) { return engine->ReceiveUDP(datagram, length); }
int livelib::ReceiveUDPV(uint8_t* datagram, int length) { return engine->ReceiveUDPV(datagram, length); }
int livelib::readDatagram(uint8_t*, int*, char*) { return 0; }

int livelib::Connect() { return engine->ConnectOn(); }
int livelib::ConnectOff() { return engine->ConnectOff(); }
int livelib::Register() { return engine->Register(); }
void livelib::CallOff() { engine->CallOff(); }
void livelib::CallDecline() { engine->CallDecline(); }
int livelib::GetStatus(char* displayName, size_t displayNameSize, char* eventText, size_t eventTextSize,
                       char* remoteUser, size_t remoteUserSize) {
    return engine->GetStatus(displayName, displayNameSize, eventText, eventTextSize, remoteUser, remoteUserSize);
}
int livelib::TakeCall() { return engine->TakeCall(); }
void livelib::SetSubscriptionNames(const char* const* names, int count) {
    engine->SetSubscriptionNames(names, count);
}
int livelib::getPresence(presence** table) { return engine->getPresence(table); }
SIPMessage* livelib::GetSIPMesssage() { return engine->GetSIPMesssage(); }
int livelib::SipCallableAddress(char* host, size_t size) { return engine->SipCallableAddress(host, size); }
int livelib::SendSIPMesssage(SIPMessage* message) { return engine->SendSIPMesssage(message); }
void livelib::setPresence(int) {}
int livelib::StreamStatus() { return engine->StreamStatus(); }
int livelib::WatchStream() { return engine->WatchStream(); }

void livelib::PlayInit(initplay request) { engine->PlayInit(request); }
initplay* livelib::PlayStatus() { return engine->PlayStatus(); }
void livelib::PlayRun(bool run) { engine->PlayRun(run); }
void livelib::PlayAddBuf(WavBuf* buffer) { engine->PlayAddBuf(buffer); }
int livelib::PlayCheck(bool force) { return engine->PlayCheck(force); }

int livelib::ReceiveAudio(int32_t* samples, int frames) { return engine->ReceiveAudio(samples, frames); }

void livelib::SetInputGain(double left, double right) { engine->SetInputGain(left, right); }
void livelib::SetProcessing(InputEQ eq, double left, double right, OutputProcessing p) {
    engine->InitProcessing(eq, left, right, p);
}
void livelib::SetInputRouting(const int32_t* table) { engine->SetInputRouting(table); }
void livelib::SetPFLs(const int32_t* list, double dB) { engine->SetPFLs(list, dB); }
void livelib::SetCUELevel(double dB) { engine->SetCUELevel(dB); }
void livelib::SetHPLevel(double left, double right) { engine->SetHPLevel(left, right); }
void livelib::SetRecordLevel(double left, double right) { engine->SetRecordLevel(left, right); }
void livelib::SetPlayLevel(double left, double right, PLAYFILE_HPMODE mode) {
    engine->SetPlayLevel(left, right, mode);
}
void livelib::SetTalkback(int talkback) { engine->SetTalkback(talkback); }
void livelib::StartDTMFTone(int key, int ms) { engine->StartDTMFTone(key, ms); }

void livelib::GetNetOutLevel(int32_t* peaks, int32_t* levels) {
    if (engine) engine->GetExtNetOutLevel(peaks, levels);
}
void livelib::GetMicLevel(int32_t* peaks, int32_t* levels) {
    if (engine) engine->GetExtMicLevel(peaks, levels);
}
void livelib::GetAuxLevel(int32_t* peaks, int32_t* levels) {
    if (engine) engine->GetExtAuxLevel(peaks, levels);
}
void livelib::GetNetLevel(int32_t* peaks, int32_t* levels) {
    if (engine) engine->GetExtUDPLevel(peaks, levels);
}
void livelib::GetConnectionQuality(ConnectionQuality* remote, ConnectionQuality* local) {
    engine->GetConnectionQuality(remote, local);
}
