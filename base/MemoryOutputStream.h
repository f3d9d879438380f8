// Appends what is written to a byte Array: the given target (not owned) or the stream's own.
#pragma once

#include "Array.h"
#include "OutputStream.h"

class MemoryOutputStream : public OutputStream {
public:
    explicit MemoryOutputStream(ByteArray* target = nullptr);
    ~MemoryOutputStream() override;

    using OutputStream::write;
    void write(int byte) override;
    // Nothing for a null pointer or a count of 0 or less.
    void write(const char* data, int count) override;
    // Empties the stream's own Array, never a target given at construction.
    void flush() override;

    // The Array that writes append to.
    ByteArray& bytes() { return *m_target; }

private:
    ByteArray m_bytes;
    ByteArray* m_target;
};
