// The kit's table-driven AES against OpenSSL's EVP in the same run: AES-256 ECB and AES-128 CTR
// over 16 KiB, reported in cycles per byte (time-stamp counter). Run it once as it is (OpenSSL with
// AES-NI) and once with OPENSSL_ia32cap=~0x200000200000000 (OpenSSL's table code without AES-NI),
// in a RelWithDebInfo and in a Release build: the cipher is built alike in both and must keep its
// speed (AES-256 ECB at most 1.0x, AES-128 CTR at most 1.5x OpenSSL's time without AES-NI).

#include <Orvalith/AES.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <x86intrin.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kBytes = 16 * 1024;
const unsigned char kKey[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                                0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                                0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};

void incrementBE(unsigned char* ctr) {
    for (int i = 15; i >= 0; --i)
        if (++ctr[i]) break;
}

// Runs body once per iteration and reports bytes per second and cycles per byte.
template <class Body>
void measure(benchmark::State& state, Body body) {
    uint64_t cycles = 0;
    for (auto _ : state) {
        const uint64_t t0 = __rdtsc();
        body();
        cycles += __rdtsc() - t0;
    }
    const double bytes = double(state.iterations()) * kBytes;
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["cycles/byte"] = double(cycles) / bytes;
}

void KitAes256Ecb(benchmark::State& state) {
    std::vector<unsigned char> buf(kBytes, 0x5a);
    aes_encrypt_schedule ks;
    aes_encrypt_key256(kKey, &ks);
    measure(state, [&] {
        aes_ecb_encrypt(buf.data(), buf.data(), int(kBytes), &ks);
        benchmark::DoNotOptimize(buf.data());
    });
}

void OpenSslAes256Ecb(benchmark::State& state) {
    std::vector<unsigned char> buf(kBytes, 0x5a);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, kKey, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int outLen = 0;
    measure(state, [&] {
        EVP_EncryptUpdate(ctx, buf.data(), &outLen, buf.data(), int(kBytes));
        benchmark::DoNotOptimize(buf.data());
    });
    EVP_CIPHER_CTX_free(ctx);
}

void KitAes128Ctr(benchmark::State& state) {
    std::vector<unsigned char> buf(kBytes, 0x5a);
    unsigned char ctr[16] = {};
    aes_encrypt_schedule ks;
    aes_encrypt_key128(kKey, &ks);
    aes_mode_reset(&ks);
    measure(state, [&] {
        aes_ctr_crypt(buf.data(), buf.data(), int(kBytes), ctr, incrementBE, &ks);
        benchmark::DoNotOptimize(buf.data());
    });
}

void OpenSslAes128Ctr(benchmark::State& state) {
    std::vector<unsigned char> buf(kBytes, 0x5a);
    unsigned char iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, kKey, iv);
    int outLen = 0;
    measure(state, [&] {
        EVP_EncryptUpdate(ctx, buf.data(), &outLen, buf.data(), int(kBytes));
        benchmark::DoNotOptimize(buf.data());
    });
    EVP_CIPHER_CTX_free(ctx);
}

}  // namespace

BENCHMARK(KitAes256Ecb);
BENCHMARK(OpenSslAes256Ecb);
BENCHMARK(KitAes128Ctr);
BENCHMARK(OpenSslAes128Ctr);

int main(int argc, char** argv) {
    const char* cap = std::getenv("OPENSSL_ia32cap");
    benchmark::AddCustomContext("OPENSSL_ia32cap", cap ? cap : "(unset: AES-NI when the CPU has it)");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
