/*
 * Tests exifOrientation and isExifBlock on EXIF blocks built in memory. exifBlock writes the
 * six-byte name, a TIFF header in either byte order and one directory of twelve-byte entries.
 * orientationOf copies the bytes into an exactly sized heap buffer before reading them. The tests
 * check every orientation value in both orders. They also check that damaged, truncated or
 * randomly changed data reads as 1, never reading outside its bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/ExifOrientation.h"

namespace ridenear::base {
namespace {

// One twelve-byte directory entry: tag, type, value count and the four-byte value field.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;  // a SHORT sits in the first two bytes of the field
};

// An orientation entry in the only form the tests expect to be read: type 3 (SHORT) with exactly
// one value.
constexpr Entry orientationEntry(std::uint32_t value) {
    return {0x0112, 3, 1, value};
}

// Appends integers to bytes in the chosen byte order; for example, put16(0x1234) writes 34 12 when
// little and 12 34 otherwise. put32 splits its value into two halves through put16, so the halves
// follow the same order.
class Writer {
  public:
    explicit Writer(bool little) : little_(little) {}
    void put16(std::uint32_t v) {
        put(static_cast<std::uint8_t>(little_ ? v : v >> 8));
        put(static_cast<std::uint8_t>(little_ ? v >> 8 : v));
    }
    void put32(std::uint32_t v) {
        put16(little_ ? v & 0xffff : v >> 16);
        put16(little_ ? v >> 16 : v & 0xffff);
    }
    void put(std::uint8_t b) { bytes.push_back(static_cast<char>(b)); }
    std::string bytes;

  private:
    bool little_;
};

// "Exif\0\0", a TIFF header and a first directory at offset 8 with the
// entries (the count as claimed) and a link to the next directory.
std::string exifBlock(bool little, const std::vector<Entry>& entries, int claimedCount = -1,
                      std::uint32_t nextDirectory = 0) {
    Writer w(little);
    // The TIFF header starts after the six name bytes, and TIFF offsets count from there. The
    // directory offset 8 therefore puts the entry count at byte 14 of the block.
    w.bytes = std::string("Exif\0\0", 6) + (little ? "II" : "MM");
    w.put16(42);
    w.put32(8);
    // A negative claimedCount writes the real number of entries. Any other value is written as
    // given, so the count can claim more entries than follow.
    w.put16(claimedCount < 0 ? static_cast<std::uint32_t>(entries.size())
                             : static_cast<std::uint32_t>(claimedCount));
    for (const Entry& e : entries) {
        w.put16(e.tag);
        w.put16(e.type);
        w.put32(e.count);
        // A SHORT fills the first two bytes of the value field and is padded with zeros, so it
        // reads correctly in either byte order; other types write a full 32-bit value.
        if (e.type == 3) {
            w.put16(e.value);
            w.put16(0);
        } else {
            w.put32(e.value);
        }
    }
    // The offset of a next directory, 0 when there is none.
    w.put32(nextDirectory);
    return w.bytes;
}

// Reads from a heap block of exactly the data's size, so that the address
// sanitizer stops any read past its end.
int orientationOf(const std::string& data) {
    auto exact = std::make_unique<char[]>(data.size());
    std::memcpy(exact.get(), data.data(), data.size());
    return exifOrientation(std::string_view(exact.get(), data.size()));
}

// For each value 1 to 8, the orientation entry sits after entries of other tags and types.
TEST(ExifOrientationTest, ReadsEveryValueInBothByteOrders) {
    for (bool little : {false, true}) {
        for (std::uint32_t value = 1; value <= 8; ++value) {
            // Other tags before it, as cameras write them.
            const std::string block =
                exifBlock(little, {{0x0100, 4, 1, 4000}, {0x010f, 2, 6, 0x40}, orientationEntry(value)});
            EXPECT_TRUE(isExifBlock(block));
            EXPECT_EQ(orientationOf(block), static_cast<int>(value)) << little << " " << value;
        }
    }
    EXPECT_TRUE(exifSwapsSides(6));
    EXPECT_TRUE(exifSwapsSides(5));
    EXPECT_FALSE(exifSwapsSides(3));
    EXPECT_FALSE(exifSwapsSides(0));
}

TEST(ExifOrientationTest, DamagedOrHostileDataReadsAsUpright) {
    // Each damaged block changes a single byte of a valid one. Byte 6 is the first byte-order
    // letter, and byte 9 is the low byte of the magic 42 in big-endian order. Bytes 10 to 12 are
    // the upper three bytes of the big-endian directory offset, which then lies far past the
    // block.
    std::string badOrder = exifBlock(false, {orientationEntry(6)});
    badOrder[6] = 'X';
    std::string badMagic = exifBlock(false, {orientationEntry(6)});
    badMagic[9] = 43;
    std::string farDirectory = exifBlock(false, {orientationEntry(6)});
    farDirectory[10] = farDirectory[11] = farDirectory[12] = '\xff';
    std::string directoryAtEnd = exifBlock(true, {orientationEntry(6)});
    // In little-endian order, byte 10 is the low byte of the directory offset. The size minus 6
    // minus 1 is the TIFF offset of the block's last byte, so only one byte of the two-byte count
    // is present.
    directoryAtEnd[10] = static_cast<char>(directoryAtEnd.size() - 6 - 1);  // one byte before the end
    struct Case {
        const char* what;
        std::string data;
    };
    // Every case must read as 1. They cover missing or wrong headers, offsets and counts that run
    // past the data, a missing tag, values outside 1 to 8, and an orientation entry of the wrong
    // type or count.
    const Case cases[] = {
        {"empty", ""},
        {"name only", std::string("Exif\0\0", 6)},
        {"not an EXIF block", "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"},
        {"unknown byte order", badOrder},
        {"not TIFF", badMagic},
        {"directory far outside", farDirectory},
        {"directory at the last byte", directoryAtEnd},
        {"huge count, no entries", exifBlock(false, {}, 0xffff)},
        {"count beyond the entries", exifBlock(true, {{0x0100, 4, 1, 10}}, 0xffff)},
        {"no orientation tag", exifBlock(false, {{0x0100, 4, 1, 10}})},
        {"value 0", exifBlock(false, {orientationEntry(0)})},
        {"value 9", exifBlock(true, {orientationEntry(9)})},
        {"value 0xffff", exifBlock(false, {orientationEntry(0xffff)})},
        {"a LONG instead of a SHORT", exifBlock(false, {{0x0112, 4, 1, 6}})},
        {"two values", exifBlock(false, {{0x0112, 3, 2, 6}})},
        {"huge value count", exifBlock(true, {{0x0112, 3, 0xffffffff, 6}})},
        // Further directories are never followed, so a link back to the
        // first one cannot loop.
        {"directory linked to itself", exifBlock(false, {{0x0100, 4, 1, 10}}, -1, 8)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orientationOf(c.data), 1) << c.what;
    }
    // Four bytes are shorter than the six-byte name, so the block is not recognised.
    EXPECT_FALSE(isExifBlock("Exif"));
}

TEST(ExifOrientationTest, CutShortAnywhereTheValueCountsOnlyWhenItsEntryIsWhole) {
    const std::string block = exifBlock(false, {{0x0100, 4, 1, 10}, orientationEntry(8)});
    // End of the orientation entry: 6 name bytes, 8 header bytes, 2 count bytes and two 12-byte
    // entries, 40 bytes in all.
    const std::size_t entryEnd = 6 + 8 + 2 + 2 * 12;
    // Every prefix, from empty to the whole block, must read as 1 until the orientation entry is
    // complete, then as 8. The next-directory link is not needed.
    for (std::size_t length = 0; length <= block.size(); ++length) {
        EXPECT_EQ(orientationOf(block.substr(0, length)), length >= entryEnd ? 8 : 1) << length;
    }
}

TEST(ExifOrientationTest, RandomDamageNeverReadsOutside) {
    const std::string block =
        exifBlock(true, {{0x0100, 4, 1, 4000}, {0x0101, 4, 1, 3000}, orientationEntry(6)}, -1, 8);
    // A fixed seed makes each run apply the same damage.
    std::mt19937 random(20240611);
    for (int round = 0; round < 5000; ++round) {
        // Keeps at least the six name bytes and at most the whole block, then overwrites one to
        // four bytes after the name. The result must still be 1 to 8, and the exact-size buffer
        // lets the sanitizer catch any read past the end.
        std::string damaged = block.substr(0, 6 + random() % (block.size() - 5));
        for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
            // Guards the modulo, which would divide by zero when only the name is left.
            if (damaged.size() > 6)
                damaged[6 + random() % (damaged.size() - 6)] = static_cast<char>(random());
        }
        const int value = orientationOf(damaged);
        EXPECT_GE(value, 1);
        EXPECT_LE(value, 8);
    }
}

}  // namespace
}  // namespace ridenear::base
