/*
 * Keeps filled one-colour pictures in an array of owned pointers, where null marks a free slot. A
 * lookup scans the slots for the colour and, on a miss, refills a free or little-used one. setSize
 * makes the slots and also frees them for the destructor.
 */
#include "codec/BoxCache.h"

#include "codec/BoxStream.h"

void BoxCache::Item::set(int width, int height, int newColor)
{
    if (picture.width != width || picture.height != height ||
        picture.pixels.size() != width * height) {
        picture.pixels.setSize(width * height);
        picture.width = width;
        picture.height = height;
    }
    // Runs even when the size is unchanged, since a reused item still holds its old colour.
    picture.fill(newColor);
    color = newColor;
    hits = 0;
}

BoxCache::~BoxCache()
{
    setSize(0);
}

void BoxCache::setSize(int n)
{
    for (int i = 0; i < m_items.size(); ++i)
        delete m_items[i];
    m_items.setSize(0);
    m_items.setSize(n > 0 ? n : 0);
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i] = nullptr;
}

const VideoFrame& BoxCache::lookup(int color)
{
    const int n = m_items.size();
    int empty = -1;
    int fewest = -1;
    for (int i = 0; i < n; ++i) {
        Item* item = m_items[i];
        if (!item) {
            if (empty < 0)
                empty = i;
            continue;
        }
        if (item->color == color) {
            ++item->hits;
            return item->picture;
        }
        // Strictly less keeps the earlier slot on a tie: hits 3, 1, 1 choose slot 1.
        if (fewest < 0 || item->hits < m_items[fewest]->hits)
            fewest = i;
    }
    int slot = empty >= 0 ? empty : fewest;
    if (slot < 0) {
        // A cache of no slots still answers: it keeps one item.
        m_items.setSize(1);
        m_items[0] = nullptr;
        slot = 0;
    }
    if (!m_items[slot])
        m_items[slot] = new Item;
    m_items[slot]->set(BoxStream::BOX_SIZE, BoxStream::BOX_SIZE, color);
    return m_items[slot]->picture;
}
