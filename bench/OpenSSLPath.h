// Names the AES code path OpenSSL picks on this processor, after OPENSSL_ia32cap masking.
// libcrypto does not export its capability vector, so this repeats its choice from CPUID:
// AES-NI, else SSSE3 vector permutation (vpaes), else the table-driven assembly.
#pragma once

#include <cpuid.h>

#include <cstdlib>
#include <string>

inline std::string opensslAesPath()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    unsigned long long caps = ((unsigned long long)ecx << 32) | edx;
    if (const char* env = std::getenv("OPENSSL_ia32cap")) {
        bool clear = *env == '~';
        unsigned long long value = std::strtoull(env + (clear ? 1 : 0), nullptr, 0);
        caps = clear ? caps & ~value : value;
    }
    const unsigned long long aesni = 1ULL << 57, ssse3 = 1ULL << 41;
    if (caps & aesni)
        return "AES-NI";
    if (caps & ssse3)
        return "vpaes (SSSE3 vector permutation; AES-NI masked)";
    return "aes-x86_64 tables (AES-NI and SSSE3 masked)";
}
