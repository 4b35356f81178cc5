// The encoder's memory bit stream, the frame header and the checksums.
#pragma once

#include "Mp2EncState.h"

namespace mp2enc {

constexpr int kMaxPutBits = 32;

// Allocates a stream buffer of size bytes; false when memory is short.
bool alloc_buffer(bit_stream* bs, int size);
void desalloc_buffer(bit_stream* bs);
// Opens for writing: buffer of size bytes, empty, bits handed to owner's callback.
bool jopen_bit_stream_w(bit_stream* bs, int size, MP2Encoder* owner);
// Closes: 7 zero bits, hands out every complete byte, frees the buffer.
void jclose_bit_stream_w(bit_stream* bs);
// Appends the n low bits of value, most significant first (n <= 32).
void putbits(bit_stream* bs, uint32_t value, int n);
void put1bit(bit_stream* bs, int bit);
// Pads with zero bits to a byte boundary, then putbits.
void byte_ali_putbits(bit_stream* bs, uint32_t value, int n);
int64_t sstell(const bit_stream* bs);
int end_bs(const bit_stream* bs);
// Hands out all complete bytes but the last `keep`.
void empty_buffer(bit_stream* bs, int keep);
// Moves the write position back by n bits (not past bytes already handed out).
void back_track_buffer(bit_stream* bs, int n);

// Gathers short codes (up to 16 bits each) most significant first and
// appends them to the stream 32 bits at a time; flush() appends the rest.
// The stream receives the same bits as from one putbits per code.
class BitGatherer {
public:
    explicit BitGatherer(bit_stream* stream) : bs(stream) {}
    void put(uint32_t value, int n) {
        pending = (pending << n) | value;
        held += n;
        if (held >= kMaxPutBits) {
            held -= kMaxPutBits;
            putbits(bs, static_cast<uint32_t>(pending >> held), kMaxPutBits);
            pending &= (uint64_t{1} << held) - 1;
        }
    }
    void flush() {
        if (held > 0) putbits(bs, static_cast<uint32_t>(pending), held);
        held = 0;
        pending = 0;
    }

private:
    bit_stream* bs;
    uint64_t pending = 0;
    int held = 0;
};

void write_header(const frame_info* frame, bit_stream* bs);

// CRC-16 of the header's last 16 bits, the allocation fields and the
// selection information (polynomial 0x8005, start 0xFFFF).
uint32_t CRC_calc(const frame_info* frame, const uint32_t bit_alloc[kChannels][kSubbands],
                  const uint32_t scfsi[kChannels][kSubbands]);
void update_CRC(uint32_t data, int length, uint32_t* crc);

}  // namespace mp2enc
