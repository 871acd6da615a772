/*
 * Checks DataStream, the byte buffer that wire messages are written to and read from. It runs in
 * two modes: an owning stream that grows as it is written, and a view over caller-owned bytes that
 * never grows. Writers are compared against little-endian hex, and readers against round trips and
 * short input. A failed read returns zero, leaves pos where it was and sets read_failed. The view
 * tests also pass sizes near 2^32 to read, write and ensure_size to check that the bounds checks
 * do not wrap.
 */
#include "wire_helpers.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Takes only the first size bytes, so anything the stream holds past size is never compared.
std::string bytes_of(DataStream& s) {
    return std::string(s.data, s.size);
}

// Wraps the string's own storage: writes through the view change the string in place, the view
// cannot grow it, and the string must outlive the view.
DataStream view_of(std::string& bytes) {
    return DataStream(&bytes[0], unsigned(bytes.size()));
}

} // namespace

TEST(DataStream, EncodesLittleEndian) {
    // Each case pairs a writer with the exact bytes it must produce, compared as hex text so a
    // mismatch shows which byte differs.
    struct Case {
        const char* name;
        std::function<void(DataStream&)> write;
        const char* hex;
    };
    // write_string adds a terminating zero byte and write(std::string) does not. -2 as int32 is
    // its two's complement. glm::quat takes w first, but w goes on the wire last, after x, y and
    // z.
    const Case cases[] = {
        {"empty string", [](DataStream& s) { s.write_string(""); }, "00"},
        {"string then byte",
         [](DataStream& s) {
             s.write_string("abc");
             s.write_uint8(7);
         },
         "61 62 63 00 07"},
        {"bare string", [](DataStream& s) { s.write(std::string("ab")); }, "61 62"},
        {"uint16", [](DataStream& s) { s.write_uint16(0x1234); }, "34 12"},
        {"int32", [](DataStream& s) { s.write_int32(-2); }, "FE FF FF FF"},
        {"float", [](DataStream& s) { s.write_float(1.0f); }, "00 00 80 3F"},
        {"vec3", [](DataStream& s) { s.write_vec3(glm::vec3(1, 0, -1)); },
         "0000803F 00000000 000080BF"},
        {"identity quat", [](DataStream& s) { s.write_quat(glm::quat(1, 0, 0, 0)); },
         "00000000 00000000 00000000 0000803F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataStream s;
        c.write(s);
        EXPECT_EQ(to_hex(bytes_of(s)), to_hex(hex_bytes(c.hex)));
        // Every writer leaves pos at the end, so a following write appends rather than overwrites.
        EXPECT_EQ(s.pos, s.size);
    }
}

TEST(DataStream, ReadsBackWhatWasWritten) {
    // "abc" with its terminator, the byte 7, then an empty string that is just a zero byte: six
    // bytes in all.
    std::string bytes = hex_bytes("61 62 63 00 07 00");
    DataStream s = view_of(bytes);
    std::string text;
    s.read_string(text);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(s.read_uint8(), 7);
    s.read_string(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(s.pos, 6u);
    EXPECT_TRUE(s.at_end());
    EXPECT_FALSE(s.read_failed);
}

TEST(DataStream, ShortReadsFailWithoutMoving) {
    std::string bytes = hex_bytes("11 22 33");
    DataStream s = view_of(bytes);
    // Four bytes are needed and only three are there, so the read yields 0 without consuming
    // anything.
    EXPECT_EQ(s.read_int32(), 0);
    EXPECT_EQ(s.pos, 0u);
    EXPECT_TRUE(s.read_failed);
    // A failed read does not block later ones: a single byte still fits, and it is the first byte
    // because pos never moved.
    EXPECT_EQ(s.read_uint8(), 0x11);

    // Each unreadable component of a vector is zero.
    std::string five = hex_bytes("0000803F AA");
    DataStream v = view_of(five);
    // Starting from 9 shows every component is written. x reads 1.0; y and z, facing one byte and
    // then none, become 0 instead of keeping 9.
    glm::vec3 out(9.0f);
    v.read_vec3(out);
    EXPECT_EQ(out, glm::vec3(1, 0, 0));

    // Without a NUL the string takes every remaining byte.
    std::string open = hex_bytes("61 62");
    DataStream t = view_of(open);
    std::string text;
    t.read_string(text);
    EXPECT_EQ(text, "ab");
    EXPECT_TRUE(t.at_end());
    // Nothing left: empty, and the position stays.
    t.read_string(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(t.pos, 2u);

    // peek reads anywhere without moving.
    EXPECT_EQ(t.peek(0), 0x61);
    EXPECT_EQ(t.pos, 2u);
    // Offset 2 equals size, so peek is past the end and gives 0.
    EXPECT_EQ(t.peek(2), 0);
}

TEST(DataStream, ViewsNeverGrowOrOverflow) {
    std::string bytes = hex_bytes("01 02 03 04");
    DataStream s = view_of(bytes);
    const char five[5] = {9, 9, 9, 9, 9};
    // Five bytes do not fit a four-byte view: nothing is written, pos stays at 0 and write_failed
    // is set.
    s.write(five, 5);
    EXPECT_EQ(to_hex(bytes), "01 02 03 04");
    EXPECT_EQ(s.pos, 0u);
    EXPECT_TRUE(s.write_failed);

    // Sizes near 2^32 must not wrap the bounds checks.
    s.seek(2);
    char sink[4];
    // In 32-bit arithmetic 2 + 0xFFFFFFFF wraps to 1, which would pass a plain pos + n <= size
    // test against size 4; both reads must still fail and leave pos at 2.
    EXPECT_FALSE(s.read(sink, 0xFFFFFFFFu));
    EXPECT_FALSE(s.read(sink, 0xFFFFFFFFu - 1));
    EXPECT_EQ(s.pos, 2u);
    std::string text = "x";
    // The string overload also clears its target on failure, as "x" becoming empty shows.
    EXPECT_FALSE(s.read(text, 0xFFFFFFFFu));
    EXPECT_EQ(text, "");
    s.write(five, 0xFFFFFFFFu);
    EXPECT_EQ(to_hex(bytes), "01 02 03 04");
    // ensure_size counts from pos: at pos 2 of a 4-byte view, 2 more bytes fit and 3 do not.
    EXPECT_FALSE(s.ensure_size(0xFFFFFFFFu));
    EXPECT_TRUE(s.ensure_size(2));
    EXPECT_FALSE(s.ensure_size(3));
    // seek clamps to size instead of moving past the end.
    s.seek(100);
    EXPECT_EQ(s.pos, 4u);

    DataStream owning;
    owning.write_uint8(1);
    // An owning stream refuses the same huge size and keeps its size at 1.
    EXPECT_FALSE(owning.ensure_size(0xFFFFFFFFu));
    EXPECT_EQ(owning.size, 1u);
}

TEST(DataStream, OwningStreamGrowsToExactlyWhatWasWritten) {
    DataStream s;
    const char buf[12] = {};
    s.write(buf, 1);
    s.write(buf, 4);
    s.write(buf, 12);
    // 1 + 4 + 12 = 17: size tracks the bytes written, not whatever capacity the growth steps
    // reserved.
    EXPECT_EQ(s.size, 17u);
    EXPECT_EQ(s.pos, 17u);

    // On an owning stream ensure_size grows the buffer so that 3 bytes fit after pos: size becomes
    // 17 + 3 = 20 while pos stays at 17.
    EXPECT_TRUE(s.ensure_size(3));
    EXPECT_EQ(s.size, 20u);
    EXPECT_EQ(s.pos, 17u);

    // Spare capacity must never show through as size.
    DataStream many;
    // 100000 single-byte writes force many regrowths; sampling every 997th byte checks that the
    // contents survive each one.
    for (unsigned i = 0; i < 100000; i++)
        many.write_uint8((unsigned char)i);
    ASSERT_EQ(many.size, 100000u);
    EXPECT_EQ(many.pos, 100000u);
    for (unsigned i = 0; i < 100000; i += 997)
        ASSERT_EQ((unsigned char)many.data[i], (unsigned char)i);
    // Overwriting in the middle does not change the size.
    many.seek(10);
    // The four bytes at 10..13 lie inside the written range, so this is an overwrite and size does
    // not change.
    many.write_uint32(0);
    EXPECT_EQ(many.size, 100000u);
}
