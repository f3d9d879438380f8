/*
 * Runs a DirectoryIterator over a temporary directory holding one file, "a", and one folder, "b".
 * The fixture builds that directory for each test, and drain walks an iterator to its end and
 * sorts the names. The tests cover the full walk, reopening, closing, and what next and getName
 * report once nothing is open.
 */
#include "base/DirectoryIterator.h"

#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class DirectoryIteratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        std::ofstream(dir + "/a");
        std::filesystem::create_directory(dir + "/b");
    }

    // Must stay declared before dir: members are initialised in declaration order, and dir asks
    // this one for its path.
    TemporaryDirectory temporary;
    const std::string dir = temporary.path();
};

std::vector<std::string> drain(DirectoryIterator& it)
{
    std::vector<std::string> names;
    while (it.next())
        names.push_back(it.getName().c_str());
    // Directory order is unspecified, so sorting makes the comparison with {"a", "b"} stable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

using DirectoryIteratorSuite = DirectoryIteratorTest;

TEST_F(DirectoryIteratorSuite, walksEveryEntryButTheDots)
{
    DirectoryIterator it;
    ASSERT_TRUE(it.open(dir.c_str()));
    EXPECT_EQ(drain(it), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(it.next());
    EXPECT_TRUE(it.getName().isEmpty());

    // Opening again starts over.
    ASSERT_TRUE(it.open(dir.c_str()));
    EXPECT_EQ(drain(it).size(), 2u);
}

TEST_F(DirectoryIteratorSuite, nothingOpenYieldsNothing)
{
    DirectoryIterator it;
    EXPECT_FALSE(it.next());
    ASSERT_TRUE(it.open(dir.c_str()));
    ASSERT_TRUE(it.next());
    // A null path closes what was open and opens nothing.
    EXPECT_FALSE(it.open(nullptr));
    EXPECT_FALSE(it.next());
    EXPECT_FALSE(it.open(""));
    EXPECT_FALSE(it.open((dir + "/missing").c_str()));
    EXPECT_FALSE(it.open((dir + "/a").c_str()));
    EXPECT_FALSE(it.next());

    ASSERT_TRUE(it.open(dir.c_str()));
    ASSERT_TRUE(it.next());
    it.close();
    EXPECT_TRUE(it.getName().isEmpty());
    EXPECT_FALSE(it.next());
}
