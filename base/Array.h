// Growable array. setSize past the capacity allocates exactly the size plus the owner's grow-by;
// appends (add, append, setRange past the end) grow the capacity by at least half as well, so
// a run of appends costs linear time whatever the grow-by. reserve and setCapacity give exactly
// what they are asked. Elements are copied with their own assignment; trivially copyable ones
// with one block move.
// No bounds checks and no locking: owners keep indices below the size and guard shared arrays.
// Regrowth moves the kept elements into the new buffer when their move cannot throw. Moving an
// Array hands its buffer over (the grow-by stays with each array) and leaves the source empty.
#pragma once

#include "Exception.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T, class ARG = const T&>
class Array {
public:
    Array() : m_data(nullptr), m_capacity(0), m_size(0), m_growBy(0) {}
    Array(const Array& other) : m_data(nullptr), m_capacity(0), m_size(0), m_growBy(other.m_growBy)
    {
        setRange(0, other.m_data, other.m_size);
    }
    Array& operator=(const Array& other)
    {
        if (this != &other) {
            setSize(0);
            setRange(0, other.m_data, other.m_size);
        }
        return *this;
    }
    Array(Array&& other) noexcept
        : m_data(other.m_data), m_capacity(other.m_capacity), m_size(other.m_size), m_growBy(other.m_growBy)
    {
        other.m_data = nullptr;
        other.m_capacity = 0;
        other.m_size = 0;
    }
    Array& operator=(Array&& other) noexcept
    {
        if (this != &other) {
            delete[] m_data;
            m_data = other.m_data;
            m_capacity = other.m_capacity;
            m_size = other.m_size;
            other.m_data = nullptr;
            other.m_capacity = 0;
            other.m_size = 0;
        }
        return *this;
    }
    ~Array() { removeAll(); }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    int size() const { return m_size; }
    int capacity() const { return m_capacity; }
    int growBy() const { return m_growBy; }
    void setGrowBy(int growBy) { m_growBy = growBy; }
    bool isEmpty() const { return m_size == 0; }

    T& operator[](int index) { return m_data[index]; }
    const T& operator[](int index) const { return m_data[index]; }

    void removeAll()
    {
        delete[] m_data;
        m_data = nullptr;
        m_capacity = 0;
        m_size = 0;
    }

    // Gives the array a buffer of exactly n elements; MemoryException leaves it unchanged.
    void setCapacity(int n)
    {
        if (n == 0) {
            removeAll();
            return;
        }
        if (n < 0)
            throw MemoryException();
        T* buffer = new (std::nothrow) T[n];
        if (!buffer)
            throw MemoryException();
        int keep = m_size < n ? m_size : n;
        if (m_data && keep > 0) {
            try {
                transferItems(buffer, m_data, keep);
            } catch (...) {
                delete[] buffer;
                throw;
            }
        }
        delete[] m_data;
        m_data = buffer;
        m_capacity = n;
        if (m_capacity < m_size)
            m_size = m_capacity;
    }

    void setSize(int n)
    {
        if (m_capacity < n) {
            long long wanted = (long long)n + m_growBy;
            setCapacity(wanted > 0x7fffffff ? n : (int)wanted);
        }
        m_size = n;
    }

    void reserve(int n)
    {
        if (m_capacity < n)
            setCapacity(n);
    }

    void freeExtra()
    {
        if (m_size < m_capacity)
            setCapacity(m_size);
    }

    int add(ARG element)
    {
        // The element may live inside this array's buffer: copy it before growing.
        T copy = element;
        reserveForAppend(1);
        ++m_size;
        m_data[m_size - 1] = std::move(copy);
        return m_size;
    }

    // Room for more elements past the size, grown as appends grow it; the size is unchanged.
    // For owners that fill the room themselves (a receive into data() + size(), then setSize).
    void reserveForAppend(int more)
    {
        const long long needed = (long long)m_size + more;
        if (needed <= m_capacity)
            return;
        long long wanted = needed + m_growBy;
        const long long geometric = (long long)m_capacity + m_capacity / 2;
        if (wanted < geometric)
            wanted = geometric;
        if (wanted > 0x7fffffff)
            wanted = needed;
        if (needed > 0x7fffffff)
            throw MemoryException();
        setCapacity((int)wanted);
    }

    void setRange(int index, const T* source, int count)
    {
        if (count <= 0 || !source)
            return;
        if (m_size < index + count) {
            if (source >= m_data && source < m_data + m_capacity) {
                // Growing would free the source: go through a copy.
                Array<T, ARG> copy;
                copy.setRange(0, source, count);
                setRange(index, copy.m_data, count);
                return;
            }
            reserveForAppend(index + count - m_size);
            m_size = index + count;
        }
        moveItems(m_data + index, source, count);
    }

    void append(const T* source, int count) { setRange(m_size, source, count); }

    void removeAt(int index, int count)
    {
        setRange(index, m_data + index + count, m_size - index - count);
        setSize(m_size - count);
    }

    // Copies count elements between buffers that may overlap.
    static void moveItems(T* destination, const T* source, int count)
    {
        if (count <= 0 || !destination || !source || destination == source)
            return;
        if (std::is_trivially_copyable<T>::value) {
            std::memmove(static_cast<void*>(destination), static_cast<const void*>(source),
                         sizeof(T) * (size_t)count);
        } else if (source < destination && destination < source + count) {
            for (int i = count - 1; i >= 0; --i)
                destination[i] = source[i];
        } else {
            for (int i = 0; i < count; ++i)
                destination[i] = source[i];
        }
    }

private:
    // Into a fresh buffer from one about to be freed: a move where it cannot throw, so that a
    // failure still leaves the old buffer whole.
    static void transferItems(T* destination, T* source, int count)
    {
        if (std::is_trivially_copyable<T>::value || !std::is_nothrow_move_assignable<T>::value) {
            moveItems(destination, source, count);
            return;
        }
        for (int i = 0; i < count; ++i)
            destination[i] = std::move(source[i]);
    }

    T* m_data;
    int m_capacity;
    int m_size;
    int m_growBy;
};

typedef Array<char, char> ByteArray;
