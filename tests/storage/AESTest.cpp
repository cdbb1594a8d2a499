// Known-answer tests of the AES cipher and its modes, and of the mode-position rules of the stream
// modes that the network layer depends on.

#include <Orvalith/AES.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Reads two digits for each byte, so "2b7e" gives 0x2b, 0x7e. The loop tests the first digit
// before the second and so never reads past the closing zero; a single digit left at the end is
// dropped. Text that does not start with a hex digit makes stoi throw.
Bytes hex(const char* s) {
    Bytes out;
    for (size_t i = 0; s[i] && s[i + 1]; i += 2) out.push_back((unsigned char)std::stoi(std::string(s + i, 2), nullptr, 16));
    return out;
}

// Big-endian increment of the whole 128-bit block, the counter layout of the published vectors.
int gIncrements = 0;
// Handed to aes_ctr_crypt as the callback that steps the counter. It also counts its calls, so a
// test that checks the number sets gIncrements to 0 first.
void incrementBE(unsigned char* ctr) {
    ++gIncrements;
    // Adds one to the last byte and moves left only while a byte wraps to 0: a block ending in fd
    // fe ff becomes fd ff 00. Sixteen ff bytes wrap round to all zeros.
    for (int i = 15; i >= 0; --i)
        if (++ctr[i]) break;
}

// Four blocks of 16 bytes, shared by the mode vectors and the test of the fresh CTR schedule.
const char* kPlain64 =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* kKey128 = "2b7e151628aed2a6abf7158809cf4f3c";
const char* kKey192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
const char* kKey256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char* kIV = "000102030405060708090a0b0c0d0e0f";
// Ends in ff, so the very first step of the counter already has to carry into the next byte.
const char* kCtr = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
// Kept apart from the table of vectors because the fresh-schedule test also needs it, to work out
// the keystream.
const char* kCtr128Cipher =
    "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
    "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee";

TEST(AES, Fips197VectorsForEachKeySize) {
    struct Case {
        const char* key;
        const char* cipher;
        int bits;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 128},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", 192},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089", 256},
    };
    const Bytes plain = hex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const Bytes key = hex(c.key), expect = hex(c.cipher);
        aes_encrypt_schedule e;
        aes_decrypt_schedule d;
        // The encryption key is given by its length in bits and the decryption key by its length
        // in bytes, so each size goes through both forms.
        ASSERT_EQ(aes_encrypt_key(key.data(), c.bits, &e), 0);
        ASSERT_EQ(aes_decrypt_key(key.data(), (int)key.size(), &d), 0);
        // The first info byte holds 16 times the number of rounds. AES has key words + 6 rounds:
        // 128 bits are 4 words, 10 rounds and 160; 192 bits give 192 and 256 bits give 224. The
        // cipher calls refuse a schedule with other values tried further down.
        EXPECT_EQ(e.info[0], 16 * (c.bits / 32 + 6));
        // The third info byte is the position within the current keystream block. A newly keyed
        // encryption schedule starts at 1 and not at 0; the CTR test further down shows what
        // follows from that.
        EXPECT_EQ(e.info[2], 1);
        EXPECT_EQ(d.info[2], 0);

        Bytes out(16), back(16);
        ASSERT_EQ(aes_encrypt(plain.data(), out.data(), &e), 0);
        EXPECT_EQ(out, expect);
        ASSERT_EQ(aes_decrypt(out.data(), back.data(), &d), 0);
        EXPECT_EQ(back, plain);

        Bytes buf = plain;  // ECB in place, same bytes
        // Source and destination are the same buffer, so a block has to be read in full before its
        // result is written.
        ASSERT_EQ(aes_ecb_encrypt(buf.data(), buf.data(), 16, &e), 0);
        EXPECT_EQ(buf, expect);
        ASSERT_EQ(aes_ecb_decrypt(buf.data(), buf.data(), 16, &d), 0);
        EXPECT_EQ(buf, plain);
    }
}

// ECB runs several blocks side by side; any count of blocks gives what block-by-block gives.
TEST(AES, EcbOverManyBlocksMatchesSingleBlocks) {
    // Long enough for the largest size; the smaller ones use its first 16 or 24 bytes.
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    for (int bits : {128, 192, 256}) {
        aes_encrypt_schedule e;
        aes_decrypt_schedule d;
        aes_encrypt_key(key.data(), bits, &e);
        aes_decrypt_key(key.data(), bits, &d);
        // The counts lie on and around 4 and 8, so that full groups of those sizes are run as well
        // as blocks left over after a group.
        for (int blocks : {1, 3, 4, 5, 7, 8, 9}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(blocks) + " blocks");
            Bytes plain(16 * blocks), one(16 * blocks), many(16 * blocks);
            // The step of 29 makes the blocks differ from one another: a block on, the values have
            // moved by 16 x 29, which is 208 modulo 256, and that comes back to 0 only after 16
            // blocks. Blocks mixed up within a group would therefore show.
            for (size_t i = 0; i < plain.size(); ++i) plain[i] = (unsigned char)(i * 29 + bits);
            // The reference, made one block at a time by the plain block cipher.
            for (int b = 0; b < blocks; ++b) ASSERT_EQ(aes_encrypt(&plain[16 * b], &one[16 * b], &e), 0);
            ASSERT_EQ(aes_ecb_encrypt(plain.data(), many.data(), int(plain.size()), &e), 0);
            EXPECT_EQ(many, one);
            ASSERT_EQ(aes_ecb_decrypt(many.data(), many.data(), int(many.size()), &d), 0);
            EXPECT_EQ(many, plain);
        }
    }
}

TEST(AES, TablesHoldTheirDefiningValues) {
    // Fixed values pin the first table of each family. The loop below ties the other three tables
    // to the first, so these few entries anchor them as well.
    EXPECT_EQ(t_fn[0][0], 0xa56363c6u);
    EXPECT_EQ(t_fl[0][0], 0x63u);
    EXPECT_EQ(t_fl[0][0x53], 0xedu);  // S(0x53) = 0xed
    EXPECT_EQ(t_in[0][0], 0x50a7f451u);
    EXPECT_EQ(t_il[0][0], 0x52u);
    EXPECT_EQ(t_im[0][1], 0x0b0d090eu);
    const uint32_t rc[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};
    EXPECT_EQ(0, std::memcmp(t_rc, rc, sizeof rc));
    // Turns a word left by k bytes: 0xa56363c6 turned by 1 is 0x6363c6a5. The case k = 0 is
    // handled apart, because shifting a 32-bit value by 32 is undefined.
    auto rotl = [](uint32_t w, int k) { return k ? (w << (8 * k)) | (w >> (32 - 8 * k)) : w; };
    // Differences are added up and checked once. A wrong table then gives one failure with a count
    // instead of up to 3840 messages, from 3 rotations, 256 entries and 5 families.
    int mismatches = 0;
    for (int k = 1; k < 4; ++k)
        for (int x = 0; x < 256; ++x) {
            mismatches += t_fn[k][x] != rotl(t_fn[0][x], k);
            mismatches += t_fl[k][x] != rotl(t_fl[0][x], k);
            mismatches += t_in[k][x] != rotl(t_in[0][x], k);
            mismatches += t_il[k][x] != rotl(t_il[0][x], k);
            mismatches += t_im[k][x] != rotl(t_im[0][x], k);
        }
    EXPECT_EQ(mismatches, 0);
    // The inverse S-box undoes the S-box for every byte.
    for (int x = 0; x < 256; ++x) ASSERT_EQ(t_il[0][t_fl[0][x]], (uint32_t)x) << x;
}

TEST(AES, KeyLengthsInBytesOrBitsAndRefusedLengths) {
    const Bytes key = hex(kKey256);
    aes_encrypt_schedule a, b;
    // The two schedules start with different bytes. They can compare equal after keying only if
    // every byte of the struct was written, including the round keys that a 128-bit key does not
    // use.
    std::memset(&a, 0x11, sizeof a);
    std::memset(&b, 0x22, sizeof b);
    ASSERT_EQ(aes_encrypt_key(key.data(), 128, &a), 0);
    ASSERT_EQ(aes_encrypt_key(key.data(), 16, &b), 0);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    ASSERT_EQ(aes_encrypt_key(key.data(), 192, &a), 0);
    ASSERT_EQ(aes_encrypt_key(key.data(), 24, &b), 0);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));

    // None of these is 16, 24 or 32 bytes, nor 128, 192 or 256 bits. 31 and 33 sit right beside a
    // valid length, so a length has to match exactly and is not rounded.
    for (int bad : {0, 20, 31, 33, 64, -16}) {
        aes_encrypt_schedule e;
        aes_decrypt_schedule d;
        std::memset(&e, 0x5a, sizeof e);
        std::memset(&d, 0x5a, sizeof d);
        // Copies of the filled schedules. A refused length must return 1 and leave the schedule as
        // it was, so a caller's earlier key survives a failed attempt.
        const aes_encrypt_schedule e0 = e;
        const aes_decrypt_schedule d0 = d;
        EXPECT_EQ(aes_encrypt_key(key.data(), bad, &e), 1) << bad;
        EXPECT_EQ(aes_decrypt_key(key.data(), bad, &d), 1) << bad;
        EXPECT_EQ(0, std::memcmp(&e, &e0, sizeof e)) << bad;
        EXPECT_EQ(0, std::memcmp(&d, &d0, sizeof d)) << bad;
    }
}

// Published mode vectors, checked after aes_mode_reset, both out of place and in place, then
// decrypted back.
TEST(AES, ModeVectorsAfterReset) {
    // Picks the call in the two switches below; the enum is local to this test.
    enum Mode { ECB, CBC, CFB, OFB, CTR };
    struct Case {
        const char* name;
        Mode mode;
        const char* key;
        // Null for ECB, which takes no initial vector. For CTR this is the starting counter.
        const char* iv;
        const char* cipher;
    } cases[] = {
        {"ECB-128", ECB, kKey128, nullptr,
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
         "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
        {"ECB-192", ECB, kKey192, nullptr,
         "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
         "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
        {"ECB-256", ECB, kKey256, nullptr,
         "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
         "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
        {"CBC-128", CBC, kKey128, kIV,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"CBC-192", CBC, kKey192, kIV,
         "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
         "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
        {"CBC-256", CBC, kKey256, kIV,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
        {"CFB128-128", CFB, kKey128, kIV,
         "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
         "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
        {"CFB128-192", CFB, kKey192, kIV,
         "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
         "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff"},
        {"CFB128-256", CFB, kKey256, kIV,
         "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
         "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
        {"OFB-128", OFB, kKey128, kIV,
         "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
         "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"},
        {"OFB-192", OFB, kKey192, kIV,
         "cdc80d6fddf18cab34c25909c99a4174fcc28b8d4c63837c09e81700c1100401"
         "8d9a9aeac0f6596f559c6d4daf59a5f26d9f200857ca6c3e9cac524bd9acc92a"},
        {"OFB-256", OFB, kKey256, kIV,
         "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"
         "71ab47a086e86eedf39d1c5bba97c4080126141d67f37be8538f5a8be740e484"},
        {"CTR-128", CTR, kKey128, kCtr, kCtr128Cipher},
        {"CTR-192", CTR, kKey192, kCtr,
         "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"
         "1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050"},
        {"CTR-256", CTR, kKey256, kCtr,
         "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
         "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
    };
    const Bytes plain = hex(kPlain64);
    for (const Case& c : cases) {
        // Each vector runs twice, as many callers encrypt a buffer onto itself. For the chained
        // modes this is the harder case, since the ciphertext they feed on overwrites the input.
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inPlace ? " in place" : ""));
            const Bytes key = hex(c.key), expect = hex(c.cipher);
            aes_encrypt_schedule e;
            aes_decrypt_schedule d;
            ASSERT_EQ(aes_encrypt_key(key.data(), (int)key.size(), &e), 0);
            ASSERT_EQ(aes_decrypt_key(key.data(), (int)key.size(), &d), 0);
            // Needed because a new schedule stands at position 1, while the published vectors
            // start with byte 0 of the first keystream block. Without the reset the stream modes
            // would give other bytes.
            ASSERT_EQ(aes_mode_reset(&e), 0);
            // A fresh copy for each run, because the calls write to it. The 16 zero bytes for ECB
            // are never passed on.
            Bytes iv = c.iv ? hex(c.iv) : Bytes(16);
            Bytes in = plain, out(plain.size());
            unsigned char* dst = inPlace ? in.data() : out.data();
            // Starts as a failure, so a mode that the switch does not handle cannot pass by
            // accident.
            int rc = 1;
            switch (c.mode) {
                case ECB: rc = aes_ecb_encrypt(in.data(), dst, 64, &e); break;
                case CBC: rc = aes_cbc_encrypt(in.data(), dst, 64, iv.data(), &e); break;
                case CFB: rc = aes_cfb_encrypt(in.data(), dst, 64, iv.data(), &e); break;
                case OFB: rc = aes_ofb_crypt(in.data(), dst, 64, iv.data(), &e); break;
                case CTR: rc = aes_ctr_crypt(in.data(), dst, 64, iv.data(), incrementBE, &e); break;
            }
            ASSERT_EQ(rc, 0);
            // Copied out of whichever buffer was written, so the rest of the test need not know
            // whether the run was in place.
            const Bytes cipher(dst, dst + 64);
            EXPECT_EQ(cipher, expect);
            if (c.mode == CBC) {
                // CBC leaves its chaining value in the caller's iv, so a following call with the
                // same iv would carry on the chain. This is also why the iv is rebuilt before
                // decrypting.
                EXPECT_EQ(iv, Bytes(expect.end() - 16, expect.end()));  // the last ciphertext block
            }

            // And back.
            iv = c.iv ? hex(c.iv) : Bytes(16);
            // Decryption has to start from the same state as encryption did: the original iv and
            // position 0.
            aes_mode_reset(&e);
            Bytes back = cipher;
            // ECB and CBC need the decryption schedule. CFB, OFB and CTR only XOR with a keystream
            // that the forward cipher makes, so they take the encryption schedule in both
            // directions, and for OFB and CTR the same function undoes itself.
            switch (c.mode) {
                case ECB: rc = aes_ecb_decrypt(back.data(), back.data(), 64, &d); break;
                case CBC: rc = aes_cbc_decrypt(back.data(), back.data(), 64, iv.data(), &d); break;
                case CFB: rc = aes_cfb_decrypt(back.data(), back.data(), 64, iv.data(), &e); break;
                case OFB: rc = aes_ofb_crypt(back.data(), back.data(), 64, iv.data(), &e); break;
                case CTR: rc = aes_ctr_crypt(back.data(), back.data(), 64, iv.data(), incrementBE, &e); break;
            }
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(back, plain);
        }
    }
}

// The network layer starts CTR on a freshly keyed schedule without a reset; the stream then begins
// at byte 1 of E(counter) and the counter steps after 15 bytes. Pinned against the published CTR
// vector, whose keystream is ciphertext ^ plaintext.
TEST(AES, CtrOnFreshScheduleStartsAtKeystreamByteOne) {
    const Bytes key = hex(kKey128), plain = hex(kPlain64), cipher = hex(kCtr128Cipher);
    Bytes keystream(64);
    // XOR undoes itself, so the published pair of texts gives back the 64 keystream bytes without
    // running the cipher under test.
    for (int i = 0; i < 64; ++i) keystream[i] = cipher[i] ^ plain[i];

    aes_encrypt_schedule e;
    ASSERT_EQ(aes_encrypt_key128(key.data(), &e), 0);
    ASSERT_EQ(e.info[2], 1);
    // One byte shorter than the vector: the stream skips keystream byte 0, so only bytes 1 to 63
    // are left to compare with.
    Bytes ctr = hex(kCtr), out(63);
    gIncrements = 0;
    ASSERT_EQ(aes_ctr_crypt(plain.data(), out.data(), 63, ctr.data(), incrementBE, &e), 0);
    // The shift by one is a rule for the data exchanged: the first byte uses keystream byte 1 and
    // the last, i = 62, uses byte 63. Changing the starting position would change every byte that
    // a fresh schedule produces, and the two ends of a connection would no longer understand each
    // other.
    for (int i = 0; i < 63; ++i) ASSERT_EQ(out[i], plain[i] ^ keystream[i + 1]) << "byte " << i;
    // 15 bytes finish block 0, then three whole blocks follow, each stepping the counter.
    EXPECT_EQ(gIncrements, 4);
    // Four steps on from the start: feff, ff00, ff01, ff02, ff03.
    EXPECT_EQ(ctr, hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdff03"));
    // 15 + 3 x 16 = 63 bytes end exactly on a block boundary, so the position is back at 0.
    EXPECT_EQ(e.info[2], 0);

    // A fresh schedule with a zero counter: byte 0 takes byte 1 of E(0); after the reset, byte 0.
    aes_encrypt_schedule fresh;
    aes_encrypt_key128(key.data(), &fresh);
    Bytes zero(16, 0), e0(16);
    // E(0) comes from the plain block cipher, so the two checks below do not depend on the CTR
    // code for their reference.
    aes_encrypt(zero.data(), e0.data(), &fresh);
    unsigned char in = 0x5c, o = 0;
    Bytes counter(16, 0);
    // The CTR call moves the position in the schedule, so both halves work on copies of the same
    // fresh one.
    aes_encrypt_schedule s1 = fresh;
    ASSERT_EQ(aes_ctr_crypt(&in, &o, 1, counter.data(), incrementBE, &s1), 0);
    EXPECT_EQ(o, (unsigned char)(in ^ e0[1]));
    aes_encrypt_schedule s2 = fresh;
    aes_mode_reset(&s2);
    // Both halves must start from counter 0, whatever the first call did to it.
    counter.assign(16, 0);
    ASSERT_EQ(aes_ctr_crypt(&in, &o, 1, counter.data(), incrementBE, &s2), 0);
    EXPECT_EQ(o, (unsigned char)(in ^ e0[0]));
}

TEST(AES, CtrIncrementsOncePerWholeBlockFromABoundary) {
    const Bytes key = hex(kKey128);
    struct Case {
        int len;
        int increments;
        int position;
    } cases[] = {{15, 0, 15}, {16, 1, 0}, {17, 1, 1}, {128, 8, 0}, {129, 8, 1}};
    // From a boundary the counter steps len / 16 times and the position ends at len % 16: 129
    // bytes give 8 and 1. The step comes when a block is used up, not when the next one is begun,
    // as 16 bytes already show with 1 step and position 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        Bytes in(c.len, 0x42), o(c.len), ctr(16, 0);
        aes_encrypt_schedule e;
        aes_encrypt_key128(key.data(), &e);
        aes_mode_reset(&e);
        gIncrements = 0;
        ASSERT_EQ(aes_ctr_crypt(in.data(), o.data(), c.len, ctr.data(), incrementBE, &e), 0);
        EXPECT_EQ(gIncrements, c.increments);
        EXPECT_EQ(e.info[2], c.position);
    }
}

// One stream cut in pieces gives the same bytes as one call, whether it starts at a boundary
// (after reset) or at the fresh position 1.
TEST(AES, StreamModesContinueAcrossCalls) {
    const Bytes key = hex(kKey192);
    // Six blocks and 4 bytes, so the stream also ends inside a block.
    Bytes plain(100);
    for (int i = 0; i < 100; ++i) plain[i] = (unsigned char)(i * 7 + 3);
    enum Mode { CFBE, CFBD, OFB, CTR };
    // The schedule and iv are taken by reference because both carry the state of the stream: the
    // position is in one, the feedback block or counter in the other. A caller that continues a
    // stream has to keep the two together.
    auto run = [&](Mode m, aes_encrypt_schedule& s, Bytes& iv, const unsigned char* in, unsigned char* out, int n) {
        switch (m) {
            case CFBE: return aes_cfb_encrypt(in, out, n, iv.data(), &s);
            case CFBD: return aes_cfb_decrypt(in, out, n, iv.data(), &s);
            case OFB: return aes_ofb_crypt(in, out, n, iv.data(), &s);
            case CTR: return aes_ctr_crypt(in, out, n, iv.data(), incrementBE, &s);
        }
        return 1;
    };
    for (Mode m : {CFBE, CFBD, OFB, CTR}) {
        for (bool reset : {true, false}) {
            SCOPED_TRACE(std::to_string(m) + (reset ? " reset" : " fresh"));
            aes_encrypt_schedule a, b;
            aes_encrypt_key192(key.data(), &a);
            if (reset) aes_mode_reset(&a);
            // Copied after the optional reset, so that both runs start at the same position.
            b = a;
            Bytes ivA = hex(kIV), ivB = hex(kIV), whole(100), pieces(100);
            ASSERT_EQ(run(m, a, ivA, plain.data(), whole.data(), 100), 0);
            int at = 0;
            // The cuts fall inside a block for both starts. From position 0 they are at offsets 7
            // and 57, that is 9 bytes into the fourth block; from position 1 each lies one byte
            // further. Every later call must therefore first use up the rest of a block.
            for (int n : {7, 50, 43}) {
                ASSERT_EQ(run(m, b, ivB, plain.data() + at, pieces.data() + at, n), 0);
                at += n;
            }
            EXPECT_EQ(whole, pieces);
            // Equal output is not enough: iv and position must agree too, or the next call on the
            // two streams would differ.
            EXPECT_EQ(ivA, ivB);
            EXPECT_EQ(a.info[2], b.info[2]);
        }
    }
}

// The word-wise path for aligned buffers and the byte path give identical results.
TEST(AES, UnalignedBuffersGiveTheSameBytes) {
    const Bytes key = hex(kKey256);
    // The aligned set starts on 16-byte boundaries. The raw arrays are aligned as well but one
    // byte longer, and the pointers below start at their second byte, so those addresses are odd
    // and fit no word size.
    alignas(16) unsigned char inA[80], outA[80], ivA[16];
    alignas(16) unsigned char inRaw[81], outRaw[81], ivRaw[17];
    unsigned char* inU = inRaw + 1;
    unsigned char* outU = outRaw + 1;
    unsigned char* ivU = ivRaw + 1;
    for (int i = 0; i < 80; ++i) inA[i] = inU[i] = (unsigned char)(i * 13);
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        aes_encrypt_schedule e1, e2;
        aes_decrypt_schedule d;
        aes_encrypt_key256(key.data(), &e1);
        aes_decrypt_key256(key.data(), &d);
        aes_mode_reset(&e1);
        e2 = e1;
        // Refilled for each mode, since the mode before has written to both copies.
        for (int i = 0; i < 16; ++i) ivA[i] = ivU[i] = (unsigned char)(0xa0 + i);
        int r1 = 1, r2 = 1;
        switch (mode) {
            case 0: r1 = aes_cbc_encrypt(inA, outA, 80, ivA, &e1); r2 = aes_cbc_encrypt(inU, outU, 80, ivU, &e2); break;
            case 1: r1 = aes_cbc_decrypt(inA, outA, 80, ivA, &d); r2 = aes_cbc_decrypt(inU, outU, 80, ivU, &d); break;
            case 2: r1 = aes_cfb_decrypt(inA, outA, 80, ivA, &e1); r2 = aes_cfb_decrypt(inU, outU, 80, ivU, &e2); break;
            case 3: r1 = aes_ofb_crypt(inA, outA, 80, ivA, &e1); r2 = aes_ofb_crypt(inU, outU, 80, ivU, &e2); break;
        }
        ASSERT_EQ(r1, 0);
        ASSERT_EQ(r2, 0);
        EXPECT_EQ(0, std::memcmp(outA, outU, 80));
        // The iv is written back by the same two paths, so it is compared as well as the data.
        EXPECT_EQ(0, std::memcmp(ivA, ivU, 16));
    }
}

TEST(AES, RefusedLengthsAndInvalidSchedules) {
    const Bytes key = hex(kKey128);
    aes_encrypt_schedule e;
    aes_decrypt_schedule d;
    aes_encrypt_key128(key.data(), &e);
    aes_decrypt_key128(key.data(), &d);
    // The output is filled with a pattern and copied, so that any write by a refused call can be
    // seen.
    Bytes in(32, 1), out(32, 0xee), iv(16, 0);
    const Bytes untouched = out;
    // ECB and CBC take whole blocks only, so 17 and 31 are refused before a single block is
    // written. The -16 further down is a multiple of 16 and has to be refused for its sign.
    EXPECT_EQ(aes_ecb_encrypt(in.data(), out.data(), 17, &e), 1);
    EXPECT_EQ(aes_ecb_decrypt(in.data(), out.data(), 17, &d), 1);
    EXPECT_EQ(aes_cbc_encrypt(in.data(), out.data(), 17, iv.data(), &e), 1);
    EXPECT_EQ(aes_cbc_decrypt(in.data(), out.data(), 31, iv.data(), &d), 1);
    EXPECT_EQ(aes_ecb_encrypt(in.data(), out.data(), -16, &e), 1);
    // CTR cannot go on without a way to step its counter, so a null callback is refused even for 4
    // bytes, which would not reach the end of the block.
    EXPECT_EQ(aes_ctr_crypt(in.data(), out.data(), 4, iv.data(), nullptr, &e), 1);
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(iv, Bytes(16, 0));
    // A length of zero is valid: it succeeds and writes nothing.
    EXPECT_EQ(aes_ecb_encrypt(in.data(), out.data(), 0, &e), 0);
    EXPECT_EQ(out, untouched);

    // The valid values are 160, 192 and 224. 176 lies between two of them and is a multiple of 16,
    // so a check of the range or of divisibility would let it through; the value has to match
    // exactly.
    for (uint8_t bad : {0, 128, 176, 255}) {
        SCOPED_TRACE(bad);
        aes_encrypt_schedule be = e;
        aes_decrypt_schedule bd = d;
        be.info[0] = bad;
        bd.info[0] = bad;
        // Puts the stream modes at a block boundary, where even 5 bytes need a new keystream block
        // and so have to run the cipher with the bad schedule.
        aes_mode_reset(&be);
        EXPECT_EQ(aes_encrypt(in.data(), out.data(), &be), 1);
        EXPECT_EQ(aes_decrypt(in.data(), out.data(), &bd), 1);
        EXPECT_EQ(aes_ecb_encrypt(in.data(), out.data(), 32, &be), 1);
        EXPECT_EQ(aes_cbc_encrypt(in.data(), out.data(), 32, iv.data(), &be), 1);
        EXPECT_EQ(aes_cfb_encrypt(in.data(), out.data(), 5, iv.data(), &be), 1);
        EXPECT_EQ(aes_ofb_crypt(in.data(), out.data(), 5, iv.data(), &be), 1);
        EXPECT_EQ(aes_ctr_crypt(in.data(), out.data(), 5, iv.data(), incrementBE, &be), 1);
        EXPECT_EQ(out, untouched);
    }

    // A damaged mode position past 16 is treated as a used-up block, never read past the block.
    aes_encrypt_schedule damaged = e;
    // Only the position is changed; the round value stays valid, so the call is expected to
    // succeed and not to be refused.
    damaged.info[2] = 200;
    Bytes ctr(16, 0);
    EXPECT_EQ(aes_ctr_crypt(in.data(), out.data(), 16, ctr.data(), incrementBE, &damaged), 0);
    aes_encrypt_schedule clean = e;
    aes_mode_reset(&clean);
    Bytes ctr2(16, 0);
    // Past the end of a block the call steps the counter first and then encrypts, so its output
    // starts with E(1). The reference gets there by stepping from 0 to 1 and starting at a
    // boundary.
    incrementBE(ctr2.data());  // the damaged call stepped past block 0 first
    Bytes ref(16);
    aes_ctr_crypt(in.data(), ref.data(), 16, ctr2.data(), incrementBE, &clean);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), ref);
}

TEST(AES, AlignmentSelfTest) {
    // Only 4, 8 and 16 are accepted. Among the refused ones, 12 is a multiple of 4 but no power of
    // two, and 32 is a power of two but too large.
    for (unsigned n : {4u, 8u, 16u}) EXPECT_EQ(aes_test_alignment_detection(n), 0) << n;
    for (unsigned n : {0u, 1u, 3u, 5u, 6u, 7u, 12u, 15u, 17u, 32u}) EXPECT_EQ(aes_test_alignment_detection(n), 1) << n;
    // The other tests here key and use schedules without this call; what is checked is that it
    // reports success.
    EXPECT_EQ(aes_init(), 0);
}

}  // namespace
