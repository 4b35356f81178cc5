/* AAC encoder and decoder over fdk-aac: AAC-LC, HE-AAC, HE-AAC v2, AAC-LD,
 * AAC-ELD and ELD v2, framed as ADTS, LOAS/LATM or raw access units.
 *
 * Every call works on the instance its user owns (send path, receive path,
 * file render), so one never disturbs another. A zero-initialised instance
 * ({}) holds no encoder or decoder. */
#ifndef VEXA_AACWRAPPER_H
#define VEXA_AACWRAPPER_H

#include <stdint.h>

#include <fdk-aac/aacdecoder_lib.h>
#include <fdk-aac/aacenc_lib.h>

/* Encoder kinds (second argument of FdkAACEncLibInit). */
enum {
    AAC_KIND_LC = 0,       /* MPEG-2 AAC low complexity, ADTS */
    AAC_KIND_LD = 1,       /* AAC low delay, LOAS */
    AAC_KIND_HE = 2,       /* HE-AAC (SBR), ADTS */
    AAC_KIND_HEV2 = 3,     /* HE-AAC v2 (SBR and parametric stereo), ADTS */
    AAC_KIND_ELD = 4,      /* AAC enhanced low delay, LOAS */
    AAC_KIND_ELDV2 = 5,    /* ELD with stereo coded as parametric data, LOAS */
    AAC_KIND_COUNT = 6,
};

/* Transport selector (last argument of FdkAACEncLibInit); others keep the
 * kind's default. */
enum {
    AAC_SELECT_RAW = 1,
    AAC_SELECT_LOAS = 2,
    AAC_SELECT_LATM = 3,   /* LATM without in-band configuration */
    AAC_SELECT_ADTS = 4,
};

/* Decoder types (first argument of FdkAACDecLibInit). */
enum {
    AAC_DEC_TYPE_ADTS = 0,
    AAC_DEC_TYPE_LOAS = 1,
    AAC_DEC_TYPE_RAW = 2,
};

/* Decode types (last argument of FdkAACDecLibDec). */
enum {
    AAC_DECODE_NORMAL = 0,
    AAC_DECODE_CLEAR_HISTORY = 1,
    AAC_DECODE_CONCEAL = 2,
};

enum {
    AAC_MAX_CONFIG_BYTES = 32,        /* AudioSpecificConfig given as hex text */
    AAC_DEC_MAX_CHANNELS = 8,
    AAC_DEC_MAX_FRAME = 2048,         /* samples per channel: HE-AAC doubles 1024 */
    /* room the decoder's caller provides: a frame of eight channels */
    AAC_DEC_OUTPUT_SAMPLES = AAC_DEC_MAX_CHANNELS * AAC_DEC_MAX_FRAME,
    AAC_INFO_FLAG_MPS = 0x40000,      /* FdkAACDecGetInfo flags: MPEG Surround */
    AAC_INFO_FLAG_PS = 0x8000,        /* parametric stereo */
};

typedef struct AacEncInst {
    HANDLE_AACENCODER fdk_enc_handle;   /* null when none is open */
    AACENC_InfoStruct fdk_enc_info;     /* includes the AudioSpecificConfig */
} AacEncInst;

typedef struct AacDecInst {
    HANDLE_AACDECODER fdk_dec_handle;   /* null when none is open */
    CStreamInfo* fdk_dec_info;          /* the decoder's stream information */
    int32_t aac_dec_err;                /* last error the decoder reported */
} AacDecInst;

#ifdef __cplusplus
extern "C" {
#endif

/* Opens and configures the encoder (an open one is closed first). Returns 0,
 * or 1 for a refused argument or a failed library call (then none is open). */
int FdkAACEncLibInit(AacEncInst* inst, int sampleRate, int kind, int channels, int bitrate,
                     int frameLength, int transport);
/* Encodes sampleCount interleaved samples (all channels); returns the bytes
 * of the access unit written to output (which has room for sampleCount
 * bytes), 0 when none is ready, on error or without an encoder. */
int FdkAACEncLibEnc(AacEncInst* inst, short* input, int sampleCount, unsigned char* output);
/* Points *asc at the AudioSpecificConfig and returns its byte count; 0
 * without an encoder or when the library cannot tell. */
int FdkAACEncGetASC(AacEncInst* inst, unsigned char** asc);
int FdkAACEncLibExit(AacEncInst* inst);

/* Opens the decoder (an open one is closed first): type 0 ADTS, 1 LOAS, 2 raw
 * access units configured from hexConfig (up to 64 hex digits). Returns 0, 1
 * on failure or a refused configuration; another type is returned unchanged
 * and nothing is opened. */
int FdkAACDecLibInit(AacDecInst* inst, int type, const char* hexConfig);
/* Decodes into output (room for AAC_DEC_OUTPUT_SAMPLES 32-bit samples);
 * returns the samples per channel of the last frame, 0 when nothing was
 * decoded, -1 when the input could not be handed over, -2 when it held no
 * whole frame, -3 for other errors the decoder did not conceal. */
int FdkAACDecLibDec(AacDecInst* inst, int* output, const unsigned char* input, int length, int decodeType);
/* Copies the stream information (flags may be null) and returns the last
 * error; returns 0 and writes nothing without a decoder. */
int FdkAACDecGetInfo(AacDecInst* inst, int* channels, int* sampleRate, int* aot, int* flags, int* bitrate);
void FdkAACDecLibExit(AacDecInst* inst);

/* Reads hexadecimal text into at most maxBytes bytes, two digits a byte (a
 * last odd digit alone); returns the byte count, -1 for a character that is
 * not a digit or a text that does not fit. */
int AacHexToBytes(const char* text, unsigned char* out, int maxBytes);

#ifdef __cplusplus
}
#endif

#endif
