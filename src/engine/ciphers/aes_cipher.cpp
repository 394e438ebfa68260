// AES in counter mode, encryption direction only (counter mode needs no
// other). Where the processor has the AES instructions whole blocks go
// through them (aes_ni.cpp); elsewhere a compact cipher over the S-box alone
// serves. The S-box is computed on first use into zero-filled memory, so it
// costs the image no bytes. Round keys are kept in the byte order of the
// standard, which is also how the AES instructions take them.
#include "engine/ciphers/aes_crypto.h"
#include "engine/unzip_state.h"
#include "launch/text_util.h"

static unsigned char aesSbox[256];

// Multiplication by x in GF(2^8) with the AES polynomial.
static inline unsigned Times2(unsigned x) { return ((x << 1) ^ ((x >> 7) * 0x11B)) & 0xFF; }

void BuildAesTables() {
    if (aesSbox[0] != 0) return;
    // p runs through the multiplicative group by powers of 3, q through the
    // inverses by powers of 1/3; the S-box is the affine map of the inverse.
    unsigned p = 1, q = 1;
    do {
        p ^= Times2(p);
        q ^= q << 1;
        q ^= q << 2;
        q ^= q << 4;
        q &= 0xFF;
        if (q & 0x80) q ^= 0x09;
        unsigned x = q ^ (q << 1) ^ (q << 2) ^ (q << 3) ^ (q << 4);
        aesSbox[p] = (unsigned char)((x ^ (x >> 8)) ^ 0x63);
    } while (p != 1);
    aesSbox[0] = 0x63;
}

static inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

static uint32_t SubWord(uint32_t w) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) out |= (uint32_t)aesSbox[(w >> shift) & 0xFF] << shift;
    return out;
}

// Words hold four bytes of the standard's order little-endian (the first in
// the low byte), as x86 loads them.
void ExpandAesKey(const unsigned char* key, unsigned keyWords) {
    AesEntryState& aes = unzipState.aes;
    uint32_t* w = aes.roundKeys;
    aes.rounds = (uint8_t)(keyWords + 6);
    unsigned total = 4 * (keyWords + 7);
    MemCopy(w, key, 4 * keyWords);
    unsigned rcon = 1;
    for (unsigned i = keyWords; i < total; ++i) {
        uint32_t t = w[i - 1];
        unsigned phase = i % keyWords;
        if (phase == 0 || (keyWords > 6 && phase == 4)) t = SubWord(t);
        if (phase == 0) {
            t = Rotr(t, 8) ^ rcon;
            rcon = Times2(rcon);
        }
        w[i] = w[i - keyWords] ^ t;
    }
    aes.counter = 0;
    aes.streamUsed = AES_BLOCK_SIZE;
}

// One block in place, a column to a word.
static void EncryptBlock(uint32_t* state) {
    const AesEntryState& aes = unzipState.aes;
    const uint32_t* key = aes.roundKeys;
    for (unsigned round = 0;; ++round, key += 4) {
        for (int c = 0; c < 4; ++c) state[c] ^= key[c];
        if (round == aes.rounds) return;
        // SubBytes and ShiftRows: row r of a column comes from the column r
        // places on.
        uint32_t t[4];
        for (int c = 0; c < 4; ++c) {
            t[c] = 0;
            for (int r = 0; r < 4; ++r) t[c] |= (uint32_t)aesSbox[(state[(c + r) & 3] >> (8 * r)) & 0xFF] << (8 * r);
        }
        // MixColumns, but in the last round: each byte becomes 2a ^ 3b ^ c ^ d
        // of itself and the three below it, doubled four bytes at once.
        for (int c = 0; c < 4; ++c) {
            uint32_t w = t[c], next = Rotr(w, 8), pair = w ^ next;
            uint32_t doubled = ((pair & 0x7F7F7F7F) << 1) ^ (((pair >> 7) & 0x01010101) * 0x1B);
            state[c] = round + 1 == aes.rounds ? w : doubled ^ next ^ Rotr(w, 16) ^ Rotr(w, 24);
        }
    }
}

// The next block of key stream into `stream`.
static void NextKeyStreamBlock() {
    AesEntryState& aes = unzipState.aes;
    MemFill(aes.stream, 0, AES_BLOCK_SIZE);
    if (aesByInstructions) {
        AesCtrBlocksByInstructions((unsigned char*)aes.stream, 1);
    } else {
        aes.stream[0] = ++aes.counter;
        EncryptBlock(aes.stream);
    }
    aes.streamUsed = 0;
}

void AesCtrRun(unsigned char* data, uint32_t count) {
    AesEntryState& aes = unzipState.aes;
    const unsigned char* stream = (const unsigned char*)aes.stream;
    for (;;) {
        while (count != 0 && aes.streamUsed < AES_BLOCK_SIZE) {
            *data++ ^= stream[aes.streamUsed++];
            --count;
        }
        if (count == 0) return;
        uint32_t blocks = count / AES_BLOCK_SIZE;
        if (aesByInstructions && blocks != 0) {
            // Whole blocks straight through the instructions.
            AesCtrBlocksByInstructions(data, blocks);
            data += blocks * AES_BLOCK_SIZE;
            count -= blocks * AES_BLOCK_SIZE;
        } else {
            // Block by block, and the block a run ends inside is kept for the next.
            NextKeyStreamBlock();
        }
    }
}
