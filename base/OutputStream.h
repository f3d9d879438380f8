// Byte output. A stream never deletes, flushes or closes what it writes to; one thread at a time.
#pragma once

class OutputStream {
public:
    OutputStream() {}
    virtual ~OutputStream() {}

    virtual void write(int byte) = 0;
    virtual void write(const char* data, int count) = 0;
    virtual void flush() {}

    // The text and the line separator in one block write; a null text writes the separator alone.
    void writeLine(const char* text);

private:
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
};
