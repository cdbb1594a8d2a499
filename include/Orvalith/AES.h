#pragma once
// The AES block cipher (128-, 192- and 256-bit keys) with the modes ECB, CBC, CFB-128, OFB and CTR.
// Plain C functions with unadorned aes_ names: no state outside the arguments, no allocation, no
// logging. Every function returns 0 on success and 1 on failure.
//
// Thread-safety: re-entrant; the tables are read-only. A schedule used by a stream mode (CFB, OFB,
// CTR) carries the mode position and must not be shared by two calls at the same time; copy it
// for each stream instead.

#include <Orvalith/Export.h>

#include <stdint.h>

extern "C" {

// 60 round-key words and 4 info bytes, a plain value that may be copied and stored.
//   info[0]: 16 x rounds (160, 192 or 224); any other value makes every cipher call fail.
//   info[1], info[3]: 0.
//   info[2]: the mode position, the number of bytes of the current keystream block already used by
//            CFB, OFB and CTR. The encryption key functions leave it at 1, so a stream started on
//            a fresh encryption schedule begins at byte 1 of its first keystream block (peers of the
//            network layer rely on this); call aes_mode_reset() first for standard streams.
typedef struct aes_encrypt_schedule {
    uint32_t ks[60];
    uint8_t info[4];
} aes_encrypt_schedule;

// Same layout; the round keys are those of the equivalent inverse cipher and info[2] starts at 0.
typedef struct aes_decrypt_schedule {
    uint32_t ks[60];
    uint8_t info[4];
} aes_decrypt_schedule;

// Advances the 16-byte counter block in place; the caller of aes_ctr_crypt chooses the layout.
typedef void (*aes_ctr_increment_fn)(unsigned char* counter);

// Lookup tables, each 4 quarters of 256 words; quarter k is quarter 0 rotated left by 8k bits.
ORV_API extern const uint32_t t_fn[4][256];  // forward round: bytes 2S(x), S(x), S(x), 3S(x)
ORV_API extern const uint32_t t_fl[4][256];  // forward last round: S(x)
ORV_API extern const uint32_t t_in[4][256];  // inverse round: 14, 9, 13, 11 times InvS(x)
ORV_API extern const uint32_t t_il[4][256];  // inverse last round: InvS(x)
ORV_API extern const uint32_t t_im[4][256];  // InvMixColumns of one byte: 14x, 9x, 13x, 11x
ORV_API extern const uint32_t t_rc[10];      // round constants

// Does nothing: the tables are constant data. Returns 0.
ORV_API int aes_init(void);

// Build a schedule from 16, 24 or 32 key bytes; return 0.
ORV_API int aes_encrypt_key128(const unsigned char* key, aes_encrypt_schedule* s);
ORV_API int aes_encrypt_key192(const unsigned char* key, aes_encrypt_schedule* s);
ORV_API int aes_encrypt_key256(const unsigned char* key, aes_encrypt_schedule* s);
ORV_API int aes_decrypt_key128(const unsigned char* key, aes_decrypt_schedule* s);
ORV_API int aes_decrypt_key192(const unsigned char* key, aes_decrypt_schedule* s);
ORV_API int aes_decrypt_key256(const unsigned char* key, aes_decrypt_schedule* s);
// keyLen in bytes (16, 24, 32) or bits (128, 192, 256); 1 for any other length, schedule untouched.
ORV_API int aes_encrypt_key(const unsigned char* key, int keyLen, aes_encrypt_schedule* s);
ORV_API int aes_decrypt_key(const unsigned char* key, int keyLen, aes_decrypt_schedule* s);

// One 16-byte block; 1 when the schedule is invalid.
ORV_API int aes_encrypt(const unsigned char* in, unsigned char* out, const aes_encrypt_schedule* s);
ORV_API int aes_decrypt(const unsigned char* in, unsigned char* out, const aes_decrypt_schedule* s);

// In every mode in and out may be the same buffer. A negative length returns 1 with nothing done.
// ECB and CBC: 1 when len is not a multiple of 16, before anything is processed.
ORV_API int aes_ecb_encrypt(const unsigned char* in, unsigned char* out, int len, const aes_encrypt_schedule* s);
ORV_API int aes_ecb_decrypt(const unsigned char* in, unsigned char* out, int len, const aes_decrypt_schedule* s);
// iv (in/out) ends holding the last ciphertext block.
ORV_API int aes_cbc_encrypt(const unsigned char* in, unsigned char* out, int len, unsigned char* iv,
                            const aes_encrypt_schedule* s);
ORV_API int aes_cbc_decrypt(const unsigned char* in, unsigned char* out, int len, unsigned char* iv,
                            const aes_decrypt_schedule* s);
// Stream modes of any length; they continue at the schedule's mode position, so one stream may be
// fed in pieces of any sizes. OFB and CTR are their own inverse.
ORV_API int aes_cfb_encrypt(const unsigned char* in, unsigned char* out, int len, unsigned char* iv,
                            aes_encrypt_schedule* s);
ORV_API int aes_cfb_decrypt(const unsigned char* in, unsigned char* out, int len, unsigned char* iv,
                            aes_encrypt_schedule* s);
ORV_API int aes_ofb_crypt(const unsigned char* in, unsigned char* out, int len, unsigned char* iv,
                          aes_encrypt_schedule* s);
// 1 as well when inc is null.
ORV_API int aes_ctr_crypt(const unsigned char* in, unsigned char* out, int len, unsigned char* counter,
                          aes_ctr_increment_fn inc, aes_encrypt_schedule* s);

// Sets the mode position to 0 (a keystream block boundary). Returns 0.
ORV_API int aes_mode_reset(aes_encrypt_schedule* s);

// Self-test of the address rounding behind the aligned fast paths: 0 for n = 4, 8 or 16, 1 otherwise.
ORV_API int aes_test_alignment_detection(unsigned int n);

}  // extern "C"
