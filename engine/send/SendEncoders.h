// The encoder instances of one send path and the per-codec encoding of one
// network block in place. Every instance belongs to this send path, so a
// file render or another stream never disturbs it.
#pragma once

#include <cstdint>

#include "AacWrapper.h"
#include "Mp2Enc.h"
#include "OpusWrapper.h"
#include "SendCodecPlan.h"
#include "SendSampleFormat.h"
#include "Vuzu.h"
#include "initlive.h"
#include "srcG.h"

enum : int {
    SEND_VUZU_SLOTS = 21,
    SEND_VUZU_CHANNEL_SLOT = 5,     // slots 5.. hold one VUZU-24 encoder per channel
    SEND_VUZU_MAX_CHANNELS = SEND_VUZU_SLOTS - SEND_VUZU_CHANNEL_SLOT,
    SEND_BLOCK_BYTES = 16384,       // room of every block handed to the encoders
    SEND_BLOCK_SAMPLES = 16384,     // room of the send path's own sample buffers
    SEND_SURROUND_GROUPS_MAX = 5,
};

// The encoded bytes of one block and the block's timestamp measure.
struct EncodedBlock {
    int bytes;
    uint32_t measure;
};

class SendEncoders {
public:
    SendEncoders();
    ~SendEncoders();
    SendEncoders(const SendEncoders&) = delete;
    SendEncoders& operator=(const SendEncoders&) = delete;

    // Opens the encoder of the plan for the record's format. For the SIP
    // configuration text (plan.aacConfigText) the AudioSpecificConfig is
    // written as upper-case hex into configText (configRoom bytes).
    void Open(const SendCodecPlan& plan, const initlive& record, char* configText, int configRoom);
    // Closes whatever is open.
    void Close();

    // Encodes one block of blockFrames x channels samples in place (the
    // block holds SEND_BLOCK_BYTES); keep-alive is not handled here.
    EncodedBlock Encode(int32_t* block);

    SendEncoderKind kind() const { return plan.kind; }

private:
    int encodeMp2(int32_t* block);
    int encodeAac(int32_t* block);
    uint32_t aacFramesPerUnit() const;
    int encodeMonoG7xx(int32_t* block);
    int encodeVuzu(int32_t* block);
    int encodeVuzu24(int32_t* block);
    int encodeSurround(int32_t* block);
    int encodeSpeech(int32_t* block);
    void gatherChannel(const int32_t* block, int channel, int32_t* out) const;
    int gatherGroup(const int32_t* block, int first, int count, int32_t* out) const;

    SendCodecPlan plan;
    int channels = 1;
    int blockFrames = 0;
    int protocol = 0;
    bool sip = false;
    ulccencoder* vuzu[SEND_VUZU_SLOTS] = {};
    srcG* g7xx = nullptr;
    OpusEncInst* opus = nullptr;
    AacEncInst aac{};
    MP2Encoder* mp2 = nullptr;
    DitherSource dither;
    int16_t* pcm16 = nullptr;
    int32_t* channelBuffer = nullptr;
    uint8_t* work = nullptr;
};
