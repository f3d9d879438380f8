#include "MemoryOutputStream.h"

MemoryOutputStream::MemoryOutputStream(ByteArray* target) : m_target(target ? target : &m_bytes)
{
    // A step of one byte would copy the whole Array on every write.
    m_bytes.setGrowBy(1024);
}

MemoryOutputStream::~MemoryOutputStream()
{
    m_bytes.setSize(0);
}

void MemoryOutputStream::write(int byte)
{
    m_target->add((char)byte);
}

void MemoryOutputStream::write(const char* data, int count)
{
    if (data && count > 0)
        m_target->append(data, count);
}

void MemoryOutputStream::flush()
{
    m_bytes.setSize(0);
}
