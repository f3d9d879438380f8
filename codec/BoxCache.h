// Ready 16 x 16 pictures of one colour, so one-colour boxes cost a lookup and no pixel filling.
// A fixed number of slots; when all are taken, a new colour replaces the item with the fewest
// hits (the lowest slot among equals). Owned by one GridDecoder and used on its thread.
#pragma once

#include "base/Array.h"
#include "codec/VideoFrame.h"

class BoxCache {
public:
    class Item {
    public:
        Item() : hits(0), color(0) {}
        virtual ~Item() {}
        // Gives the picture width x height pixels of the colour and makes it the key.
        void set(int width, int height, int newColor);

        VideoFrame picture;
        int hits;
        int color;
    };

    BoxCache() {}
    virtual ~BoxCache();

    // n empty slots; the items held are released.
    void setSize(int n);
    // The 16 x 16 picture of the colour; valid until a later lookup replaces its item.
    const VideoFrame& lookup(int color);

private:
    BoxCache(const BoxCache&) = delete;
    BoxCache& operator=(const BoxCache&) = delete;

    Array<Item*, Item*> m_items;
};
