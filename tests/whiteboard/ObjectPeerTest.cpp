// The objects against an encoder and decoder written from the wire tables alone.
#include "ObjectTools.h"

#include "tests/base/TemporaryDirectory.h"
#include "tests/base/TestTools.h"
#include "whiteboard/GShapes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <climits>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Prefix of each command line. The tests append "write" and a directory, or "describe" and file
// paths. TEST_SOURCE_DIR has to be a string literal macro, since it is joined to its neighbours at
// compile time.
const std::string PEER = "/usr/bin/python3 " TEST_SOURCE_DIR "/object_peer.py";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, which the caller's isCompleteObject assertion then rejects.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ObjectPeer, objectsWrittenByThePeerReadAndWriteBackTheSameBytes)
{
    TemporaryDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    // The peer fills the directory and prints one line per case: the name of its .bin file, a
    // space, then the description. It has to finish before the loop opens the files.
    std::istringstream lines(runCommand(PEER + " write " + dir.path()));
    std::string name, description;
    int cases = 0;
    while (lines >> name && std::getline(lines, description)) {
        // Reading the name stops at the separating space, so getline leaves that space at the
        // front of the description.
        description.erase(0, 1);
        ++cases;
        std::string bytes = readFile(dir.path() + "/" + name + ".bin");
        ASSERT_TRUE(isCompleteObject(bytesAt(bytes), (int)bytes.size())) << name;
        // One byte less must be refused, so the length check is tested as exact and not merely as
        // a lower bound.
        EXPECT_FALSE(isCompleteObject(bytesAt(bytes), (int)bytes.size() - 1)) << name;
        int type = readUInt32BE(bytesAt(bytes), 0);
        std::unique_ptr<GObject> object(createObject(type));
        if (!object) {
            // Erase all has no object class.
            EXPECT_EQ(GObjectEraseAll, type) << name;
            continue;
        }
        object->deserialize(bytesAt(bytes));
        EXPECT_EQ(description, describe(*object)) << name;
        ByteArray out;
        object->serialize(out);
        // Compared as hex so that a failure shows which four-byte word differs.
        EXPECT_EQ(hexOf(bytes), hexOf(bytesOf(out))) << name;
    }
    // Without this a peer that failed and printed nothing would leave the loop unrun and the test
    // green.
    EXPECT_GE(cases, 16);
}

// The type word is not set here; it stays as T's constructor left it.
template <class T>
std::unique_ptr<GObject> shape(QPoint start, QPoint end, int pen, QColor color)
{
    std::unique_ptr<GObject> o(new T);
    o->start = start;
    o->end = end;
    o->penWidth = pen;
    o->color = color;
    return o;
}

TEST(ObjectPeer, objectsWeWriteThePeerReadsAndWritesAlike)
{
    // The order matters twice: the index names each file and pairs it with the peer's answer, and
    // the text has to stay last because the final check reads objects.back().
    std::vector<std::unique_ptr<GObject>> objects;
    objects.push_back(shape<GLine>({1, 2}, {3, 4}, 6, Qt::red));
    objects.push_back(shape<GRectangle>({INT_MIN, -1}, {INT_MAX, 0}, -5, QColor(0, 0, 0, 0)));
    objects.push_back(shape<GFilledRectangle>({8, 9}, {-8, -9}, 0, QColor(1, 2, 3, 4)));
    objects.push_back(shape<GEllipse>({0, 0}, {100, 5}, 255, QColor(250, 251, 252, 253)));
    objects.push_back(shape<GFilledEllipse>({3, 3}, {4, 4}, 1, Qt::white));
    objects.push_back(shape<GRightArrow>({0, 0}, {120, 50}, 3, Qt::green));
    objects.push_back(shape<GLeftArrow>({7, 7}, {1, 1}, 3, Qt::blue));
    objects.push_back(shape<GFRightArrow>({-70000, 2}, {3, 70000}, 2, Qt::cyan));
    objects.push_back(shape<GFLeftArrow>({5, 6}, {7, 8}, 9, QColor(9, 8, 7, 6)));
    auto stroke = std::make_unique<GFreeHand>();
    stroke->setStartPoint({5, 5});
    // The first point repeats the start point and the last one holds both int extremes. Which
    // points the stroke keeps is not pinned here, only that the peer reads the same ones.
    for (QPoint p : {QPoint(5, 5), QPoint(-6, 7), QPoint(INT_MAX, INT_MIN)})
        stroke->setEndPoint(p);
    stroke->penWidth = 14;
    stroke->color = QColor(0, 0, 0, 0);
    objects.push_back(std::move(stroke));
    objects.push_back(std::make_unique<GFreeHand>());
    auto pointer = std::make_unique<GPointer>();
    pointer->start = QPoint(-300, 200);
    // The top bit is set, so the owner has to come out as 2147483649 and not as a negative number.
    pointer->ownerId = 0x80000001u;
    objects.push_back(std::move(pointer));
    auto off = std::make_unique<GPointer>();
    off->type = GObjectPointerOff;
    objects.push_back(std::move(off));
    objects.push_back(std::make_unique<GTextViewer>());
    // A rendered text's picture is premultiplied, as X11 pixmaps are; its half-transparent edge
    // must reach the wire unpremultiplied. Alpha 51 keeps 250, 100, 50 exact both ways.
    QImage picture(3, 1, QImage::Format_ARGB32_Premultiplied);
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
    // Undoing the premultiplication gives 50 * 255 / 51 = 250, and likewise 100 and 50. In the
    // order blue, green, red, alpha that is 3264fa33 in the expected text below.
    picture.setPixel(1, 0, qRgba(50, 20, 10, 51));
    picture.setPixel(2, 0, qRgba(1, 2, 3, 255));
    auto text = std::make_unique<GTextViewer>();
    text->setImageFromPixmap(QPixmap::fromImage(picture));
    text->start = QPoint(INT_MIN, 77);
    text->color = QColor(0, 0, 0, 0);
    objects.push_back(std::move(text));

    TemporaryDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    std::string files;
    for (size_t i = 0; i < objects.size(); ++i) {
        ByteArray out;
        objects[i]->serialize(out);
        files += " " + writeBytes(dir.path(), std::to_string(i) + ".bin", bytesOf(out));
    }
    std::istringstream lines(runCommand(PEER + " describe" + files));
    for (auto& object : objects) {
        std::string description, verdict;
        // The peer answers with two lines for each file: its description, then "same" if its own
        // encoding gave identical bytes.
        ASSERT_TRUE(std::getline(lines, description) && std::getline(lines, verdict)) << describe(*object);
        EXPECT_EQ(describe(*object), description);
        EXPECT_EQ("same", verdict) << description;
    }
    // A literal answer, so that describe and the peer cannot pass by sharing a mistake. Each pixel
    // takes eight digits: 00000000, 3264fa33, 030201ff.
    EXPECT_EQ("type=15 at=-2147483648,77 size=3,1 color=0,0,0,0 pixels=000000003264fa33030201ff",
              describe(*objects.back()));
}

} // namespace
