// Table-driven AES. State columns are little-endian 32-bit words (byte 0 of a column in the low
// byte), which keeps the byte order of the standard test vectors while letting every inner round
// be four table lookups per column.

#include <Orvalith/AES.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Multiplies by x in AES's GF(2^8): a shift, then a reduction by 0x1b when the top bit falls out.
// 0x57 gives 0xae, while 0x80 gives 0x1b.
constexpr uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00)); }

// Shift-and-add multiplication: a is doubled once per bit of b and added (XOR) where that bit is
// set. gmul(0x57, 3) is 0x57 ^ 0xae = 0xf9; b = 0 skips the loop and gives 0.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }

struct SBoxes {
    uint8_t fwd[256];
    uint8_t inv[256];
};

// Walks the multiplicative group with generator 3 while a second walker runs through the inverses
// (3^-1 = 0xf6), so every inverse comes for free; constant evaluation stays short this way.
constexpr SBoxes makeSBoxes() {
    SBoxes s{};
    // p and q stay inverse to each other throughout, since each pass multiplies p by 3 and q by
    // 3^-1. The first pass has p = 3 and q = 0xf6 and stores fwd[3] = 0x7b.
    uint8_t p = 1, q = 1;
    do {
        p = uint8_t(p ^ xtime(p));
        q = gmul(q, 0xf6);
        s.fwd[p] = uint8_t(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
    } while (p != 1);
    // Zero has no inverse and the walk does not reach it, so its entry is set by hand to the bare
    // constant of the affine step.
    s.fwd[0] = 0x63;
    // This fills all of inv because fwd is a permutation of the 256 byte values.
    for (int i = 0; i < 256; ++i) s.inv[s.fwd[i]] = uint8_t(i);
    return s;
}

constexpr SBoxes kBox = makeSBoxes();

// Quarter 0 needs its own branch, as shifting a 32-bit word by 32 is undefined.
// rotlWord(0xa56363c6, 1) is 0x6363c6a5.
constexpr uint32_t rotlWord(uint32_t w, int quarter) {
    return quarter ? (w << (8 * quarter)) | (w >> (32 - 8 * quarter)) : w;
}

// The bytes are widened to unsigned before the shift, so a b3 of 0x80 or more does not run into
// int's sign bit. bytes4(1, 2, 3, 4) is 0x04030201.
constexpr uint32_t bytes4(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
}

// Entry i of a 4 x 256 table: quarter i / 256, byte i % 256.
constexpr uint32_t fnWord(int i) {
    // One entry joins SubBytes with that byte's share of MixColumns. For i = 0, s is 0x63, doubled
    // 0xc6 and tripled 0xa5, so the word is 0xa56363c6; i = 256 is the same word rotated by one
    // byte, for row 1.
    uint8_t s = kBox.fwd[i & 255];
    return rotlWord(bytes4(gmul(s, 2), s, s, gmul(s, 3)), i >> 8);
}
// The last round has no MixColumns, so the S-box byte stands alone in its row's position:
// flWord(256) is 0x00006300.
constexpr uint32_t flWord(int i) { return rotlWord(kBox.fwd[i & 255], i >> 8); }
// The decryption counterpart of fnWord: the inverse S-box followed by the InvMixColumns factors
// 14, 9, 13 and 11. For i = 0, s is 0x52 and the word is 0x50a7f451.
constexpr uint32_t inWord(int i) {
    uint8_t s = kBox.inv[i & 255];
    return rotlWord(bytes4(gmul(s, 14), gmul(s, 9), gmul(s, 13), gmul(s, 11)), i >> 8);
}
constexpr uint32_t ilWord(int i) { return rotlWord(kBox.inv[i & 255], i >> 8); }
// InvMixColumns without any S-box: the index byte itself is multiplied. Round keys need this form,
// as they must be mixed but not substituted.
constexpr uint32_t imWord(int i) {
    uint8_t x = uint8_t(i & 255);
    return rotlWord(bytes4(gmul(x, 14), gmul(x, 9), gmul(x, 13), gmul(x, 11)), i >> 8);
}

}  // namespace

// These macros spell out a table's 1024 initialisers, each level passing four shifted start
// indexes to the one below. ORV_AES_V256(f, 256) thus runs from f(256) to f(511), which is the
// second row of the table.
#define ORV_AES_V4(f, i) f(i), f(i + 1), f(i + 2), f(i + 3)
#define ORV_AES_V16(f, i) ORV_AES_V4(f, i), ORV_AES_V4(f, i + 4), ORV_AES_V4(f, i + 8), ORV_AES_V4(f, i + 12)
#define ORV_AES_V64(f, i) ORV_AES_V16(f, i), ORV_AES_V16(f, i + 16), ORV_AES_V16(f, i + 32), ORV_AES_V16(f, i + 48)
#define ORV_AES_V256(f, i) \
    ORV_AES_V64(f, i), ORV_AES_V64(f, i + 64), ORV_AES_V64(f, i + 128), ORV_AES_V64(f, i + 192)
#define ORV_AES_TABLE(f) \
    { {ORV_AES_V256(f, 0)}, {ORV_AES_V256(f, 256)}, {ORV_AES_V256(f, 512)}, {ORV_AES_V256(f, 768)} }

extern "C" {
// The initialisers are constant expressions, so the tables are ready before any dynamic
// initialisation and aes_init has nothing to build.
const uint32_t t_fn[4][256] = ORV_AES_TABLE(fnWord);
const uint32_t t_fl[4][256] = ORV_AES_TABLE(flWord);
const uint32_t t_in[4][256] = ORV_AES_TABLE(inWord);
const uint32_t t_il[4][256] = ORV_AES_TABLE(ilWord);
const uint32_t t_im[4][256] = ORV_AES_TABLE(imWord);
// Successive doublings in GF(2^8), hence 0x1b after 0x80. A 128-bit key uses all ten, a 192-bit
// key the first eight and a 256-bit key the first seven.
const uint32_t t_rc[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};
}

#undef ORV_AES_TABLE
#undef ORV_AES_V256
#undef ORV_AES_V64
#undef ORV_AES_V16
#undef ORV_AES_V4

namespace {

constexpr uint8_t kPosition = 2;  // info byte holding the mode position

// memcpy permits any alignment of p, and the swap on big-endian machines keeps byte 0 in the low
// byte, where the tables and b0 to b3 expect it.
inline uint32_t load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline void store32(unsigned char* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// Byte r of a column word is row r of the state. The results stay within 0 to 255, so they can
// index a table row without a further check.
inline unsigned b0(uint32_t w) { return w & 255; }
inline unsigned b1(uint32_t w) { return (w >> 8) & 255; }
inline unsigned b2(uint32_t w) { return (w >> 16) & 255; }
inline unsigned b3(uint32_t w) { return w >> 24; }

// info[0] holds 16 times the round count: 160, 192 and 224 stand for 10, 12 and 14 rounds. The
// public functions test it before running a block, because cryptBlocks would treat any other value
// as 10 rounds.
inline bool validRounds(const uint8_t* info) { return info[0] == 160 || info[0] == 192 || info[0] == 224; }

// Output column c takes row r from input column c + r (ShiftRows folded into the lookups).
inline void fwdRound(uint32_t* o, const uint32_t* i, const uint32_t* k) {
    // Each output word reads one byte from all four input words, so o and i must be different
    // arrays; cryptBlocks alternates between two for this reason.
    o[0] = t_fn[0][b0(i[0])] ^ t_fn[1][b1(i[1])] ^ t_fn[2][b2(i[2])] ^ t_fn[3][b3(i[3])] ^ k[0];
    o[1] = t_fn[0][b0(i[1])] ^ t_fn[1][b1(i[2])] ^ t_fn[2][b2(i[3])] ^ t_fn[3][b3(i[0])] ^ k[1];
    o[2] = t_fn[0][b0(i[2])] ^ t_fn[1][b1(i[3])] ^ t_fn[2][b2(i[0])] ^ t_fn[3][b3(i[1])] ^ k[2];
    o[3] = t_fn[0][b0(i[3])] ^ t_fn[1][b1(i[0])] ^ t_fn[2][b2(i[1])] ^ t_fn[3][b3(i[2])] ^ k[3];
}

// Same row shifts as fwdRound, but with the tables that leave out MixColumns, as AES requires of
// its final round.
inline void fwdLast(uint32_t* o, const uint32_t* i, const uint32_t* k) {
    o[0] = t_fl[0][b0(i[0])] ^ t_fl[1][b1(i[1])] ^ t_fl[2][b2(i[2])] ^ t_fl[3][b3(i[3])] ^ k[0];
    o[1] = t_fl[0][b0(i[1])] ^ t_fl[1][b1(i[2])] ^ t_fl[2][b2(i[3])] ^ t_fl[3][b3(i[0])] ^ k[1];
    o[2] = t_fl[0][b0(i[2])] ^ t_fl[1][b1(i[3])] ^ t_fl[2][b2(i[0])] ^ t_fl[3][b3(i[1])] ^ k[2];
    o[3] = t_fl[0][b0(i[3])] ^ t_fl[1][b1(i[0])] ^ t_fl[2][b2(i[1])] ^ t_fl[3][b3(i[2])] ^ k[3];
}

// Output column c takes row r from input column c - r (InvShiftRows).
inline void invRound(uint32_t* o, const uint32_t* i, const uint32_t* k) {
    o[0] = t_in[0][b0(i[0])] ^ t_in[1][b1(i[3])] ^ t_in[2][b2(i[2])] ^ t_in[3][b3(i[1])] ^ k[0];
    o[1] = t_in[0][b0(i[1])] ^ t_in[1][b1(i[0])] ^ t_in[2][b2(i[3])] ^ t_in[3][b3(i[2])] ^ k[1];
    o[2] = t_in[0][b0(i[2])] ^ t_in[1][b1(i[1])] ^ t_in[2][b2(i[0])] ^ t_in[3][b3(i[3])] ^ k[2];
    o[3] = t_in[0][b0(i[3])] ^ t_in[1][b1(i[2])] ^ t_in[2][b2(i[1])] ^ t_in[3][b3(i[0])] ^ k[3];
}

// Closes decryption with the shifts of invRound and the bare inverse S-box; its key must therefore
// be one that decryptKey left unmixed.
inline void invLast(uint32_t* o, const uint32_t* i, const uint32_t* k) {
    o[0] = t_il[0][b0(i[0])] ^ t_il[1][b1(i[3])] ^ t_il[2][b2(i[2])] ^ t_il[3][b3(i[1])] ^ k[0];
    o[1] = t_il[0][b0(i[1])] ^ t_il[1][b1(i[0])] ^ t_il[2][b2(i[3])] ^ t_il[3][b3(i[2])] ^ k[1];
    o[2] = t_il[0][b0(i[2])] ^ t_il[1][b1(i[1])] ^ t_il[2][b2(i[0])] ^ t_il[3][b3(i[3])] ^ k[2];
    o[3] = t_il[0][b0(i[3])] ^ t_il[1][b1(i[2])] ^ t_il[2][b2(i[1])] ^ t_il[3][b3(i[0])] ^ k[3];
}

// Substitutes each byte in its own place by borrowing the last-round tables, whose row r entries
// already sit at byte r.
inline uint32_t subWord(uint32_t w) {
    return t_fl[0][b0(w)] ^ t_fl[1][b1(w)] ^ t_fl[2][b2(w)] ^ t_fl[3][b3(w)];
}

inline uint32_t invMixColumn(uint32_t w) {
    return t_im[0][b0(w)] ^ t_im[1][b1(w)] ^ t_im[2][b2(w)] ^ t_im[3][b3(w)];
}

// Key expansion into 4 * (rounds + 1) words; the words past them stay zero.
void expandKey(const unsigned char* key, int nk, uint32_t* w) {
    // nk is the key length in 32-bit words: 4, 6 or 8 give 10, 12 or 14 rounds and 44, 52 or 60
    // words of round keys.
    const int rounds = nk + 6;
    const int total = 4 * (rounds + 1);
    // Clears 60 words whatever the key size, so w must have room for the largest schedule even
    // with a 128-bit key.
    std::memset(w, 0, 60 * sizeof(uint32_t));
    for (int i = 0; i < nk; ++i) w[i] = load32(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        // Every nk-th word is rotated, substituted and given a round constant. With little-endian
        // words, the standard's one-byte left rotation is the right rotation by 8 seen here.
        // 256-bit keys have one more substitution halfway through each group of eight, without
        // rotation or constant.
        if (i % nk == 0)
            t = subWord((t >> 8) | (t << 24)) ^ t_rc[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            t = subWord(t);
        w[i] = w[i - nk] ^ t;
    }
}

int encryptKey(const unsigned char* key, int nk, aes_encrypt_schedule* s) {
    expandKey(key, nk, s->ks);
    // The largest value, 16 * 14 = 224, still fits the byte.
    s->info[0] = uint8_t(16 * (nk + 6));
    s->info[1] = 0;
    s->info[kPosition] = 1;
    s->info[3] = 0;
    return 0;
}

// The decryption schedule holds the round keys in the order decryption applies them (last
// encryption round key first), the inner ones passed through InvMixColumns, so aes_decrypt can walk
// it forward exactly like aes_encrypt walks the encryption schedule.
int decryptKey(const unsigned char* key, int nk, aes_decrypt_schedule* s) {
    // Sized for the longest schedule because expandKey clears all 60 words.
    uint32_t ek[60];
    expandKey(key, nk, ek);
    const int rounds = nk + 6;
    std::memset(s->ks, 0, sizeof(s->ks));
    for (int r = 0; r <= rounds; ++r) {
        // With a 128-bit key, r = 0 copies words 40 to 43 and r = 10 copies words 0 to 3.
        const uint32_t* src = ek + 4 * (rounds - r);
        uint32_t* dst = s->ks + 4 * r;
        // invRound applies InvMixColumns before it adds the key, whereas the plain inverse cipher
        // adds the key first. InvMixColumns is linear, so mixing the key beforehand gives the same
        // result. The first and last keys are added where no mixing follows, and stay as they are.
        for (int c = 0; c < 4; ++c) dst[c] = (r == 0 || r == rounds) ? src[c] : invMixColumn(src[c]);
    }
    s->info[0] = uint8_t(16 * rounds);
    s->info[1] = 0;
    s->info[kPosition] = 0;
    s->info[3] = 0;
    return 0;
}

using RoundFn = void (*)(uint32_t*, const uint32_t*, const uint32_t*);

// N blocks side by side: their rounds are independent, so the lookups of one block fill the wait
// on another's. The round sequences are unrolled per key size; Round and Last are the forward or
// the inverse rounds.
template <int N, RoundFn Round, RoundFn Last>
inline void cryptBlocks(const unsigned char* in, unsigned char* out, const uint32_t* k, unsigned char keyInfo) {
    // All N blocks are loaded before any is stored, so in and out may be the same buffer.
    uint32_t a[N][4], b[N][4];
    for (int n = 0; n < N; ++n)
        for (int c = 0; c < 4; ++c) a[n][c] = load32(in + 16 * n + 4 * c) ^ k[c];
    // Two rounds take the state from a to b and back, so a holds it again whenever another pair
    // starts.
    auto two = [&](const uint32_t* k1) {
        for (int n = 0; n < N; ++n) Round(b[n], a[n], k1);
        for (int n = 0; n < N; ++n) Round(a[n], b[n], k1 + 4);
    };
    // Longer keys run their extra pairs first and move k on by 8 words each time, so the common
    // tail fits every size. For 224, k has advanced 16 words and the final key at k + 40 is words
    // 56 to 59 of the schedule.
    switch (keyInfo) {
        case 224:
            two(k + 4);
            k += 8;
            [[fallthrough]];
        case 192:
            two(k + 4);
            k += 8;
            [[fallthrough]];
        default:
            two(k + 4);
            two(k + 12);
            two(k + 20);
            two(k + 28);
            // Round nine leaves the state in b, and the last round brings it back to a, from which
            // the output is stored.
            for (int n = 0; n < N; ++n) Round(b[n], a[n], k + 36);
            for (int n = 0; n < N; ++n) Last(a[n], b[n], k + 40);
    }
    for (int n = 0; n < N; ++n)
        for (int c = 0; c < 4; ++c) store32(out + 16 * n + 4 * c, a[n][c]);
}

// Does no check of its own: callers must have passed the schedule through validRounds.
// decryptBlocks relies on the same.
template <int N>
inline void encryptBlocks(const unsigned char* in, unsigned char* out, const aes_encrypt_schedule* s) {
    cryptBlocks<N, fwdRound, fwdLast>(in, out, s->ks, s->info[0]);
}

template <int N>
inline void decryptBlocks(const unsigned char* in, unsigned char* out, const aes_decrypt_schedule* s) {
    cryptBlocks<N, invRound, invLast>(in, out, s->ks, s->info[0]);
}

// Blocks per interleaved step of the multi-block modes: two keep both states in registers, while
// four spill them to the stack and ran slower.
constexpr int kLanes = 2;

// Address rounding with the mask n - 1 (n a power of two); the self-test below checks it.
inline uintptr_t alignDown(uintptr_t a, uintptr_t n) { return a & ~(n - 1); }
// Adding n - 1 first carries any unaligned address past the next multiple, while an aligned one
// stays: with n = 4, 13 becomes 16 and 16 remains 16.
inline uintptr_t alignUp(uintptr_t a, uintptr_t n) { return (a + n - 1) & ~(n - 1); }

inline bool aligned4(const void* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return alignDown(a, 4) == a;
}

// out = a ^ b over 16 bytes; word-wise when every buffer is 4-byte aligned.
inline void xor16(unsigned char* out, const unsigned char* a, const unsigned char* b) {
    // Both branches give the same bytes. Each step reads its inputs before it writes, so out may
    // be the same buffer as a or b, which the chaining modes use.
    if (aligned4(out) && aligned4(a) && aligned4(b)) {
        for (int i = 0; i < 16; i += 4) {
            uint32_t x, y;
            std::memcpy(&x, a + i, 4);
            std::memcpy(&y, b + i, 4);
            x ^= y;
            std::memcpy(out + i, &x, 4);
        }
    } else {
        for (int i = 0; i < 16; ++i) out[i] = uint8_t(a[i] ^ b[i]);
    }
}

inline void copy16(unsigned char* out, const unsigned char* in) {
    if (aligned4(out) && aligned4(in)) {
        for (int i = 0; i < 16; i += 4) {
            uint32_t x;
            std::memcpy(&x, in + i, 4);
            std::memcpy(out + i, &x, 4);
        }
    } else {
        for (int i = 0; i < 16; ++i) out[i] = in[i];
    }
}

// The stored position; anything past 16 (a damaged schedule) counts as a used-up block.
inline unsigned position(const aes_encrypt_schedule* s) {
    unsigned p = s->info[kPosition];
    return p > 16 ? 16 : p;
}

}  // namespace

extern "C" {

int aes_init(void) { return 0; }

int aes_encrypt_key128(const unsigned char* key, aes_encrypt_schedule* s) { return encryptKey(key, 4, s); }
int aes_encrypt_key192(const unsigned char* key, aes_encrypt_schedule* s) { return encryptKey(key, 6, s); }
int aes_encrypt_key256(const unsigned char* key, aes_encrypt_schedule* s) { return encryptKey(key, 8, s); }
int aes_decrypt_key128(const unsigned char* key, aes_decrypt_schedule* s) { return decryptKey(key, 4, s); }
int aes_decrypt_key192(const unsigned char* key, aes_decrypt_schedule* s) { return decryptKey(key, 6, s); }
int aes_decrypt_key256(const unsigned char* key, aes_decrypt_schedule* s) { return decryptKey(key, 8, s); }

// The length may be given in bytes or in bits, as the two ranges do not overlap. Any other length
// returns 1 and leaves the schedule untouched.
int aes_encrypt_key(const unsigned char* key, int keyLen, aes_encrypt_schedule* s) {
    switch (keyLen) {
        case 16: case 128: return aes_encrypt_key128(key, s);
        case 24: case 192: return aes_encrypt_key192(key, s);
        case 32: case 256: return aes_encrypt_key256(key, s);
        default: return 1;
    }
}

int aes_decrypt_key(const unsigned char* key, int keyLen, aes_decrypt_schedule* s) {
    switch (keyLen) {
        case 16: case 128: return aes_decrypt_key128(key, s);
        case 24: case 192: return aes_decrypt_key192(key, s);
        case 32: case 256: return aes_decrypt_key256(key, s);
        default: return 1;
    }
}

// Returns 1 without writing to out when the schedule's round mark is not valid; in and out may be
// the same block.
int aes_encrypt(const unsigned char* in, unsigned char* out, const aes_encrypt_schedule* s) {
    if (!validRounds(s->info)) return 1;
    encryptBlocks<1>(in, out, s);
    return 0;
}

int aes_decrypt(const unsigned char* in, unsigned char* out, const aes_decrypt_schedule* s) {
    if (!validRounds(s->info)) return 1;
    decryptBlocks<1>(in, out, s);
    return 0;
}

int aes_ecb_encrypt(const unsigned char* in, unsigned char* out, int len, const aes_encrypt_schedule* s) {
    // ECB has no padding here: a length that is negative or not a multiple of 16 is refused before
    // anything is written. Zero length succeeds without looking at the schedule.
    if (len < 0 || len % 16) return 1;
    if (len == 0) return 0;
    if (!validRounds(s->info)) return 1;
    // Pairs first, then a single block if one is left: 48 bytes run as one pair and one single.
    for (; len >= 16 * kLanes; len -= 16 * kLanes, in += 16 * kLanes, out += 16 * kLanes)
        encryptBlocks<kLanes>(in, out, s);
    for (; len > 0; len -= 16, in += 16, out += 16) encryptBlocks<1>(in, out, s);
    return 0;
}

int aes_ecb_decrypt(const unsigned char* in, unsigned char* out, int len, const aes_decrypt_schedule* s) {
    if (len < 0 || len % 16) return 1;
    if (len == 0) return 0;
    if (!validRounds(s->info)) return 1;
    for (; len >= 16 * kLanes; len -= 16 * kLanes, in += 16 * kLanes, out += 16 * kLanes)
        decryptBlocks<kLanes>(in, out, s);
    for (; len > 0; len -= 16, in += 16, out += 16) decryptBlocks<1>(in, out, s);
    return 0;
}

int aes_cbc_encrypt(const unsigned char* in, unsigned char* out, int len, unsigned char* iv,
                    const aes_encrypt_schedule* s) {
    if (len < 0 || len % 16) return 1;
    for (; len > 0; len -= 16, in += 16, out += 16) {
        // Each block needs the ciphertext before it, so encryption cannot use the interleaved
        // lanes. iv ends as the last ciphertext block, which lets the next call continue the same
        // message.
        xor16(iv, iv, in);
        if (aes_encrypt(iv, iv, s)) return 1;
        copy16(out, iv);
    }
    return 0;
}

int aes_cbc_decrypt(const unsigned char* in, unsigned char* out, int len, unsigned char* iv,
                    const aes_decrypt_schedule* s) {
    if (len < 0 || len % 16) return 1;
    alignas(4) unsigned char kept[16];
    for (; len > 0; len -= 16, in += 16, out += 16) {
        // The ciphertext must be saved before decrypting, since it becomes the next iv and
        // in-place use overwrites it.
        copy16(kept, in);
        if (aes_decrypt(in, out, s)) return 1;
        xor16(out, out, iv);
        copy16(iv, kept);
    }
    return 0;
}

int aes_cfb_encrypt(const unsigned char* in, unsigned char* out, int len, unsigned char* iv,
                    aes_encrypt_schedule* s) {
    if (len < 0 || !validRounds(s->info)) return 1;
    // p counts the bytes of iv already used, so a message can be cut at any length. From p = 0, 20
    // bytes take one whole block and 4 bytes of the next; the following call resumes at iv[4].
    unsigned p = position(s);
    if (p) {
        while (p < 16 && len > 0) {
            // The XOR turns the keystream byte in iv into the ciphertext byte, which is the
            // feedback for the next block.
            iv[p] ^= *in++;
            *out++ = iv[p++];
            --len;
        }
        if (p == 16) p = 0;
    }
    // p is still non-zero here if the data ran out inside the old block; no new block may be
    // started then.
    if (len > 0 && p == 0) {
        for (; len >= 16; len -= 16, in += 16, out += 16) {
            if (aes_encrypt(iv, iv, s)) return 1;
            xor16(iv, iv, in);
            copy16(out, iv);
        }
        if (len > 0) {
            if (aes_encrypt(iv, iv, s)) return 1;
            for (; len > 0; --len, ++p) {
                iv[p] ^= *in++;
                *out++ = iv[p];
            }
        }
    }
    s->info[kPosition] = uint8_t(p);
    return 0;
}

int aes_cfb_decrypt(const unsigned char* in, unsigned char* out, int len, unsigned char* iv,
                    aes_encrypt_schedule* s) {
    // CFB decryption also runs the cipher forwards to make its keystream, hence the encryption
    // schedule.
    if (len < 0 || !validRounds(s->info)) return 1;
    unsigned p = position(s);
    if (p) {
        while (p < 16 && len > 0) {
            // The ciphertext byte is held in c because writing out may overwrite it, and iv needs
            // it as feedback.
            unsigned char c = *in++;
            *out++ = uint8_t(iv[p] ^ c);
            iv[p++] = c;
            --len;
        }
        if (p == 16) p = 0;
    }
    if (len > 0 && p == 0) {
        alignas(4) unsigned char c[16];
        for (; len >= 16; len -= 16, in += 16, out += 16) {
            if (aes_encrypt(iv, iv, s)) return 1;
            // Copied for the same reason as the single bytes above: with in equal to out, the XOR
            // would destroy the feedback.
            copy16(c, in);
            xor16(out, iv, c);
            copy16(iv, c);
        }
        if (len > 0) {
            if (aes_encrypt(iv, iv, s)) return 1;
            for (; len > 0; --len, ++p) {
                unsigned char x = *in++;
                *out++ = uint8_t(iv[p] ^ x);
                iv[p] = x;
            }
        }
    }
    s->info[kPosition] = uint8_t(p);
    return 0;
}

int aes_ofb_crypt(const unsigned char* in, unsigned char* out, int len, unsigned char* iv,
                  aes_encrypt_schedule* s) {
    // iv holds pure keystream and no data is fed back into it, so the same call both encrypts and
    // decrypts.
    if (len < 0 || !validRounds(s->info)) return 1;
    unsigned p = position(s);
    if (p) {
        while (p < 16 && len > 0) {
            *out++ = uint8_t(*in++ ^ iv[p++]);
            --len;
        }
        if (p == 16) p = 0;
    }
    if (len > 0 && p == 0) {
        for (; len >= 16; len -= 16, in += 16, out += 16) {
            if (aes_encrypt(iv, iv, s)) return 1;
            xor16(out, in, iv);
        }
        if (len > 0) {
            if (aes_encrypt(iv, iv, s)) return 1;
            for (; len > 0; --len, ++p) *out++ = uint8_t(*in++ ^ iv[p]);
        }
    }
    s->info[kPosition] = uint8_t(p);
    return 0;
}

int aes_ctr_crypt(const unsigned char* in, unsigned char* out, int len, unsigned char* counter,
                  aes_ctr_increment_fn inc, aes_encrypt_schedule* s) {
    if (len < 0 || !inc || !validRounds(s->info)) return 1;
    unsigned p = position(s);
    alignas(16) unsigned char buf[128];
    if (p && len > 0) {
        // Unlike CFB and OFB, the caller's buffer keeps the counter and not the keystream, so a
        // block left unfinished is encrypted again to recover its remaining bytes.
        if (aes_encrypt(counter, buf, s)) return 1;
        while (p < 16 && len > 0) {
            *out++ = uint8_t(*in++ ^ buf[p++]);
            --len;
        }
        // Ending exactly on the block's last byte keeps p at 16: the next call finishes the block
        // (and steps the counter) before it starts a new one.
        if (len > 0) {
            inc(counter);
            p = 0;
        }
    }
    while (len > 0) {
        // buf holds eight blocks of keystream, so longer input goes through in chunks of 128
        // bytes.
        const int chunk = len < 128 ? len : 128;
        const int whole = chunk / 16;
        const int part = chunk % 16;
        for (int b = 0; b < whole; ++b) {
            std::memcpy(buf + 16 * b, counter, 16);
            inc(counter);
        }
        // The counter is not stepped for a partial block, because the next call must be able to
        // rebuild it. A chunk with a part has at most seven whole blocks, so buf has room.
        if (part) std::memcpy(buf + 16 * whole, counter, 16);
        if (aes_ecb_encrypt(buf, buf, 16 * (whole + (part ? 1 : 0)), s)) return 1;
        int i = 0;
        // Eight bytes at a time, through memcpy as in and out may have any alignment; the tail
        // below takes what is left.
        for (; i + 8 <= chunk; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, in + i, 8);
            std::memcpy(&y, buf + i, 8);
            x ^= y;
            std::memcpy(out + i, &x, 8);
        }
        for (; i < chunk; ++i) out[i] = uint8_t(in[i] ^ buf[i]);
        // Just the final chunk can have a part, as 128 is a multiple of 16. 150 bytes run as 128
        // and then 22, which is one whole block and p = 6.
        if (part) p = unsigned(part);
        in += chunk;
        out += chunk;
        len -= chunk;
    }
    s->info[kPosition] = uint8_t(p);
    return 0;
}

// Makes the next CFB, OFB or CTR call begin with a fresh block. The round keys stay valid, and the
// iv or counter remains the caller's to set.
int aes_mode_reset(aes_encrypt_schedule* s) {
    s->info[kPosition] = 0;
    return 0;
}

int aes_test_alignment_detection(unsigned int n) {
    if (n < 4 || n > 16) return 1;
    alignas(16) unsigned char buf[16];
    int selfAligned = 0;
    // Among n consecutive addresses exactly one is a multiple of n, and for the others the two
    // roundings lie n apart. An n that is not a power of two fails: with 6, the second address
    // rounds to values 2 apart. The contents of buf are not read.
    for (unsigned i = 0; i < n; ++i) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(buf + i);
        const uintptr_t lo = alignDown(a, n);
        const uintptr_t hi = alignUp(a, n);
        if (lo == a && hi == a)
            ++selfAligned;
        else if (hi - lo != n)
            return 1;
    }
    return selfAligned == 1 ? 0 : 1;
}

}  // extern "C"
