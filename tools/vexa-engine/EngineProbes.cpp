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
