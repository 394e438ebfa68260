// The LZMA decoder's record, shared by its set-up and its decoding loop.
// Internal to the LZMA decoder.
#pragma once
#include <stdint.h>

enum LzmaModel {
    LZMA_STATE_COUNT = 12,
    // States 0 to 6 follow a literal; 7 and up follow a match, after which a
    // literal is coded against the byte at the last distance.
    LZMA_LITERAL_STATES = 7,
    LZMA_POS_STATES_MAX = 16,     // pb <= 4
    LZMA_LENGTH_LOW_BITS = 3,
    LZMA_LENGTH_MID_BITS = 3,
    LZMA_LENGTH_HIGH_BITS = 8,
    LZMA_LENGTH_STATES = 4,       // distance slots are coded per length 2, 3, 4, 5+
    LZMA_SLOT_BITS = 6,
    // Slots below this code their low distance bits with probabilities, those
    // above as direct bits and the last 4 with the align coder.
    LZMA_END_POS_MODEL = 14,
    LZMA_FULL_DISTANCES = 128,    // the distance of slot 14
    LZMA_ALIGN_BITS = 4,
    LZMA_LITERAL_CODER = 0x300,   // probabilities of one literal context
};

// The probabilities of one length coder: choice, then 8 lengths per
// position state, 8 more, and 256 for the long ones.
struct LzmaLengthProbs {
    uint16_t choice;
    uint16_t choice2;
    uint16_t low[LZMA_POS_STATES_MAX][1 << LZMA_LENGTH_LOW_BITS];
    uint16_t mid[LZMA_POS_STATES_MAX][1 << LZMA_LENGTH_MID_BITS];
    uint16_t high[1 << LZMA_LENGTH_HIGH_BITS];
};

// Every probability of the model but the literal coders, whose number
// depends on lc and lp. Bit trees use indices from 1; index 0 stays unused.
struct LzmaProbs {
    uint16_t isMatch[LZMA_STATE_COUNT * LZMA_POS_STATES_MAX];
    uint16_t isRep[LZMA_STATE_COUNT];
    uint16_t isRepG0[LZMA_STATE_COUNT];
    uint16_t isRepG1[LZMA_STATE_COUNT];
    uint16_t isRepG2[LZMA_STATE_COUNT];
    uint16_t isRep0Long[LZMA_STATE_COUNT * LZMA_POS_STATES_MAX];
    uint16_t slot[LZMA_LENGTH_STATES][1 << LZMA_SLOT_BITS];
    // Reverse trees of slots 4 to 13, each at its base distance minus its
    // slot: the largest, slot 13 (5 bits from 96), ends at index 114.
    uint16_t special[1 + LZMA_FULL_DISTANCES - LZMA_END_POS_MODEL];
    uint16_t align[1 << LZMA_ALIGN_BITS];
    LzmaLengthProbs matchLength;
    LzmaLengthProbs repLength;
};

// One block holds the record, the literal coders (LZMA_LITERAL_CODER
// probabilities for each of the 2^(lc+lp) contexts) and the window.
struct LzmaDecoder {
    LzmaProbs probs;
    uint16_t* literal;
    unsigned char* window;
    // The dictionary size as declared (at least 4 KiB): no distance reaches
    // further back. The window may be larger (whole output pieces) or
    // smaller (all the entry's output fits).
    uint32_t dictSize;
    uint32_t windowSize;
    uint8_t lc;
    uint8_t lpMask;
    uint8_t pbMask;
};
