/*
 * Pins down how Array manages its buffer: what capacity each way of growing leaves, what shrinking
 * and freeing keep, and when elements change their place without being copied. Plain int and char
 * elements serve for the size arithmetic, while String elements, which own memory, show whether
 * element objects survive growth, overlap and removal. Each test builds its own arrays, so no
 * state passes from one test to another.
 */
#include "base/Array.h"
#include "base/String.h"

#include <gtest/gtest.h>

TEST(Array, capacityZeroFreesAndKeepsGrowBy)
{
    Array<int, int> a;
    a.setGrowBy(10);
    a.setSize(3);
    // Growing by setSize allocates the requested size plus the grow-by: 3 + 10 = 13.
    EXPECT_EQ(a.capacity(), 13);
    a.setCapacity(0);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.capacity(), 0);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.growBy(), 10);
    a.add(1);
    a.removeAll();
    // removeAll gives the buffer back, as setCapacity(0) does, while removeAt over the whole range
    // keeps it.
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.growBy(), 10);
}

TEST(Array, shrinkingCapacityKeepsFirstElements)
{
    Array<int, int> a;
    for (int i = 0; i < 5; ++i)
        a.add(i);
    a.setCapacity(2);
    EXPECT_EQ(a.size(), 2);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 1);
}

TEST(Array, growsByFixedStep)
{
    Array<char, char> a;
    a.setGrowBy(4);
    // add returns the new size, not the index, so the first element gives 1. The buffer then holds
    // 1 + 4 = 5, and the sixth element makes it 6 + 4 = 10.
    EXPECT_EQ(a.add('x'), 1);
    EXPECT_EQ(a.capacity(), 5);
    for (int i = 0; i < 4; ++i)
        a.add('y');
    EXPECT_EQ(a.capacity(), 5);
    a.add('z');
    EXPECT_EQ(a.capacity(), 10);
    a.setSize(2);
    EXPECT_EQ(a.capacity(), 10);
    EXPECT_EQ(a[1], 'y');
    // reserve takes its argument as the whole capacity, without the grow-by on top.
    a.reserve(20);
    EXPECT_EQ(a.capacity(), 20);
    a.freeExtra();
    EXPECT_EQ(a.capacity(), 2);
}

// Single appends reallocate a logarithmic number of times whatever the grow-by, so filling costs
// linear time (with a fixed step every append past it copied the whole array again); setSize
// past the capacity still allocates exactly the size plus the grow-by.
TEST(Array, appendsGrowGeometrically)
{
    struct Case {
        const char* name;
        void (*append)(Array<int, int>&, int);
    } cases[] = {
        {"add", [](Array<int, int>& a, int v) { a.add(v); }},
        {"append", [](Array<int, int>& a, int v) { a.append(&v, 1); }},
        {"setRange at the end", [](Array<int, int>& a, int v) { a.setRange(a.size(), &v, 1); }},
        {"reserveForAppend, then setSize", [](Array<int, int>& a, int v) {
             a.reserveForAppend(1);
             a.setSize(a.size() + 1);
             a[a.size() - 1] = v;
         }},
    };
    for (const Case& c : cases) {
        for (int growBy : {0, 10}) {
            SCOPED_TRACE(testing::Message() << c.name << ", grow-by " << growBy);
            Array<int, int> a;
            a.setGrowBy(growBy);
            int reallocations = 0;
            for (int i = 0; i < 100000; ++i) {
                const int* before = a.data();
                c.append(a, i);
                // A changed buffer address counts as one reallocation. Growing by half takes about
                // 28 steps to reach 100000 elements and doubling about 17, both below the limit of
                // 40; a fixed step of 10 would take thousands.
                reallocations += a.data() != before;
            }
            ASSERT_EQ(a.size(), 100000);
            EXPECT_EQ(a[99999], 99999);
            EXPECT_LT(reallocations, 40);
            a.setSize(a.capacity() + 1);
            EXPECT_EQ(a.capacity(), a.size() + growBy);
        }
    }
}

TEST(Array, setRangeBeyondSizeExtends)
{
    Array<String> a;
    const String src[2] = {String("p"), String("q")};
    // Starting at 3 in an empty array first creates slots 0 to 2 as empty strings, then copies the
    // two items into 3 and 4.
    a.setRange(3, src, 2);
    ASSERT_EQ(a.size(), 5);
    EXPECT_EQ(a[0].length(), 0);
    EXPECT_STREQ(a[4].c_str(), "q");
    // A null source or a count of 0 leaves the array as it is, even when the other argument is
    // valid.
    a.setRange(0, nullptr, 2);
    a.setRange(0, src, 0);
    EXPECT_EQ(a.size(), 5);
}

TEST(Array, overlappingMovesCopyInTheSafeDirection)
{
    String items[4] = {String("a"), String("b"), String("c"), String("d")};
    // The destination comes first. Copying upwards here would overwrite "b" before it is read and
    // spread "a" over all the slots, so the move has to run from the end.
    Array<String>::moveItems(items + 1, items, 3);
    EXPECT_STREQ(items[1].c_str(), "a");
    EXPECT_STREQ(items[2].c_str(), "b");
    EXPECT_STREQ(items[3].c_str(), "c");

    int values[4] = {1, 2, 3, 4};
    // The opposite overlap needs the opposite order: running from the end would leave 4 in
    // values[0] instead of 2.
    Array<int, int>::moveItems(values, values + 1, 3);
    EXPECT_EQ(values[0], 2);
    EXPECT_EQ(values[2], 4);
}

TEST(Array, removeAtKeepsBuffer)
{
    Array<String> a;
    a.add(String("a"));
    a.add(String("b"));
    a.add(String("c"));
    a.removeAt(1, 1);
    ASSERT_EQ(a.size(), 2);
    EXPECT_STREQ(a[1].c_str(), "c");
    a.removeAt(0, a.size());
    EXPECT_EQ(a.size(), 0);
    EXPECT_NE(a.data(), nullptr);
}

TEST(Array, addingAnOwnElementSurvivesGrowth)
{
    Array<String> a;
    a.add(String("first"));
    // The argument refers into the array's own buffer, which this call may replace, so the element
    // must be read before the old buffer goes. The append below does the same with a pointer and
    // two elements.
    a.add(a[0]);
    a.append(a.data(), 2);
    ASSERT_EQ(a.size(), 4);
    EXPECT_STREQ(a[3].c_str(), "first");
}

TEST(Array, failedAllocationLeavesArrayUnchanged)
{
    Array<char, char> a;
    a.add('k');
    EXPECT_THROW(a.setCapacity(-1), MemoryException);
    EXPECT_EQ(a.size(), 1);
    EXPECT_EQ(a[0], 'k');
}

TEST(Array, movingHandsTheBufferOver)
{
    Array<int, int> source;
    source.setGrowBy(7);
    source.add(5);
    const int* buffer = source.data();
    Array<int, int> target(std::move(source));
    EXPECT_EQ(target.data(), buffer);
    EXPECT_EQ(target.size(), 1);
    EXPECT_EQ(target.growBy(), 7);
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.size(), 0);
    EXPECT_EQ(source.capacity(), 0);

    Array<int, int> other;
    other.setGrowBy(3);
    other.add(1);
    // Move assignment takes over the buffer but keeps the target's own grow-by of 3, whereas the
    // move constructor above also took the 7.
    other = std::move(target);
    EXPECT_EQ(other.data(), buffer);
    EXPECT_EQ(other[0], 5);
    EXPECT_EQ(other.growBy(), 3);
    EXPECT_EQ(target.data(), nullptr);
}

TEST(Array, regrowthKeepsTheElementsBuffers)
{
    Array<String> a;
    a.add(String("first"));
    a.add(String("second"));
    // The same text address after growing and after shrinking proves that the String objects were
    // moved into the new buffer, not copied and destroyed.
    const char* text = a[0].data();
    a.setCapacity(50);
    EXPECT_EQ(a[0].data(), text);
    EXPECT_STREQ(a[1].c_str(), "second");
    a.setCapacity(1);
    EXPECT_EQ(a[0].data(), text);
    EXPECT_EQ(a.size(), 1);
}
