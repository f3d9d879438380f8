// The processor's AES instructions for AES proper (16-byte blocks), called by AES when it runs on
// a processor that has them. Round keys are those of the table code written out as bytes: the
// encryption keys in round order and the decryption keys of the equivalent inverse cipher (round
// keys reversed, InvMixColumns applied to the inner ones), which is the order the instructions
// take. Where the processor also has them on 256-bit registers (VAES with AVX2), modes whose
// blocks do not wait on each other run two blocks per instruction. No state of its own; safe
// from any thread.
#pragma once

#include <cstdint>

namespace AESHardware {

// Whether the processor has the instructions; fixed at start-up.
extern const bool available;

// blocks whole blocks of in to out in mode (0 ECB, 1 CBC, 2 CFB; any other value ECB) with
// rounds 10, 12 or 14; chain holds the running chain of CBC and CFB and is updated. in and out
// may be the same buffer. Only when available.
void run(const uint8_t (*encryptionKeys)[16], const uint8_t (*decryptionKeys)[16], int rounds, int mode,
         bool decrypting, uint8_t* chain, const uint8_t* in, uint8_t* out, int blocks);

} // namespace AESHardware
