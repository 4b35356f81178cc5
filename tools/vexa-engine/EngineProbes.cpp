#include "EngineProbes.h"

#include "livelib.h"
#include "liveudp.h"
#include "shoutlib.h"
#include "zuze2lib.h"

bool ReceivedFormat(livelib& engine, int* codec, int* channels) {
    const liveudp* receiver = engine.body()->receivePath();
    if (!receiver || receiver->streamCodec() < 0) return false;
    *codec = receiver->streamCodec();
    *channels = receiver->streamChannels();
    return true;
}

ZEZOZ* SipAgentOf(livelib& engine) { return engine.body()->sipAgent(); }

int EncoderDroppedBlocks(livelib& engine) { return engine.body()->encoderWorker().droppedBlocks(); }

int EncoderWaitingBlocks(livelib& engine) { return engine.body()->encoderWorker().waitingBlocks(); }

int StreamLoginStatus(livelib& engine) {
    const shoutlib* client = engine.body()->streamClient();
    return client ? client->LoginStatus() : 0;
}

bool ReadReceiveProbe(livelib& engine, ReceiveProbe* probe) {
    const liveudp* receiver = engine.body()->receivePath();
    if (!receiver) return false;
    const ReceiveStatistics& st = receiver->statistics();
    probe->codec = receiver->streamCodec();
    probe->rate = receiver->streamRate();
    probe->channels = receiver->streamChannels();
    probe->lostPackets = st.lostPackets;
    probe->seqErrors = st.seqErrors;
    probe->latencyMs = st.latencyMs;
    probe->latencyPackets = st.latencyPackets;
    probe->packetRate = st.packetRate;
    probe->duplicates = st.dupLastWindow;
    return true;
}

bool ReceiveBacklog(livelib& engine, int* held, int* target) {
    const liveudp* receiver = engine.body()->receivePath();
    if (!receiver || receiver->isPrebuffering()) return false;
    *held = receiver->occupiedSlots();
    *target = receiver->latencyPacketCount();
    return true;
}
