/*
 * BaseStream's own primitives read nothing and report size 0. Its typed readers build
 * little-endian values from the primitive read. When bytes run out they return 0 and set
 * read_failed. DataStream is a memory buffer that grows when owned and is fixed when borrowed;
 * FileStream forwards to PhysicsFS.
 */
#include "protocol/datastream.h"

#include <cstdlib>
#include <cstring>
#include <physfs.h>

bool BaseStream::read(char*, unsigned) {
    return false;
}
void BaseStream::write(const char*, unsigned) {}
unsigned BaseStream::get_size() {
    return 0;
}
unsigned BaseStream::tell() {
    return 0;
}
void BaseStream::seek(unsigned) {}

// Every typed read goes through here, so any short read leaves read_failed set.
bool BaseStream::read_le(unsigned char* bytes, unsigned n) {
    if (read(reinterpret_cast<char*>(bytes), n))
        return true;
    read_failed = true;
    return false;
}

// Bytes 0x34, 0x12 give 0x1234.
static uint32_t load_le(const unsigned char* b, unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; i++)
        v |= uint32_t(b[i]) << (8 * i);
    return v;
}

char BaseStream::read_int8() {
    return char(read_uint8());
}

unsigned char BaseStream::read_uint8() {
    unsigned char b[1];
    return read_le(b, 1) ? b[0] : 0;
}

// The signed readers reinterpret the unsigned value, so bytes FF FF read as -1.
short BaseStream::read_int16() {
    return short(read_uint16());
}

unsigned short BaseStream::read_uint16() {
    unsigned char b[2];
    return read_le(b, 2) ? (unsigned short)load_le(b, 2) : 0;
}

int BaseStream::read_int32() {
    return int(read_uint32());
}

unsigned BaseStream::read_uint32() {
    unsigned char b[4];
    return read_le(b, 4) ? load_le(b, 4) : 0;
}

float BaseStream::read_float() {
    unsigned char b[4];
    if (!read_le(b, 4))
        return 0.0f;
    uint32_t bits = load_le(b, 4);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

void BaseStream::read_vec3(glm::vec3& v) {
    v.x = read_float();
    v.y = read_float();
    v.z = read_float();
}

// The component order, w last, matches write_quat.
void BaseStream::read_quat(glm::quat& q) {
    q.x = read_float();
    q.y = read_float();
    q.z = read_float();
    q.w = read_float();
}

// A first pass counts the bytes before the terminator, then the stream rewinds and reads them in
// one call. For "ab\0c" at 0: count is 2, the text is "ab", and the position ends at 3, past the
// terminator. Reaching the end without a terminator keeps what was counted. A failed byte read is
// treated as the end of the string, and both cases mark the read as failed.
void BaseStream::read_string(std::string& s) {
    unsigned start = tell();
    unsigned count = 0;
    bool terminated = false;
    bool found_nul = false;
    for (;;) {
        char c;
        if (!read(&c, 1)) {
            terminated = true;
            break;
        }
        if (c == '\0') {
            terminated = found_nul = true;
            break;
        }
        count++;
        if (tell() >= get_size())
            break;
    }
    seek(start);
    s.assign(count, '\0');
    if (count > 0)
        read(&s[0], count);
    if (terminated)
        seek(start + count + 1);
    // A string cut off before its terminator means the input was truncated.
    if (!found_nul)
        read_failed = true;
}

// Reads everything from the position to the end.
bool BaseStream::read(std::string& s) {
    unsigned size = get_size(), pos = tell();
    unsigned n = pos < size ? size - pos : 0;
    return read(s, n);
}

bool BaseStream::read(std::string& s, unsigned n) {
    unsigned size = get_size(), pos = tell();
    // Comparing against size - pos, after checking pos, cannot overflow the way pos + n could.
    if (pos > size || n > size - pos) {
        s.clear();
        read_failed = true;
        return false;
    }
    s.assign(n, '\0');
    if (n == 0)
        return true;
    if (!read(&s[0], n)) {
        s.clear();
        read_failed = true;
        return false;
    }
    return true;
}

void BaseStream::write_string(const std::string& s) {
    // c_str supplies the terminator, so size + 1 bytes go out and read_string can find the end.
    write(s.c_str(), unsigned(s.size()) + 1);
}

void BaseStream::write(const std::string& s) {
    // No terminator and no length, so the reader must know the count and use read(s, n).
    write(s.data(), unsigned(s.size()));
}

bool BaseStream::at_end() {
    return tell() >= get_size();
}

// The old position is restored either way. A failed read returns 0, the same as a zero byte, and
// does not set read_failed.
unsigned char BaseStream::peek(unsigned pos) {
    unsigned old = tell();
    seek(pos);
    char c = 0;
    bool ok = read(&c, 1);
    seek(old);
    return ok ? (unsigned char)c : 0;
}

DataStream::DataStream() : owned(true) {}

// Borrowed: never freed, and writes cannot grow past size.
DataStream::DataStream(char* data, unsigned size) : data(data), size(size), owned(false) {}

DataStream::~DataStream() {
    if (owned)
        std::free(data);
}

// A failed read leaves pos unchanged.
bool DataStream::read(char* dest, unsigned n) {
    if (pos > size || n > size - pos)
        return false;
    if (n > 0)
        std::memcpy(dest, data + pos, n);
    pos += n;
    return true;
}

bool DataStream::grow_to(unsigned new_size) {
    if (new_size > capacity) {
        // Capacity starts at 64 and doubles: a first need of 100 bytes gets 128. If doubling would
        // overflow, it takes exactly the size asked for.
        unsigned new_capacity = capacity < 64 ? 64 : capacity;
        while (new_capacity < new_size) {
            unsigned doubled = new_capacity * 2;
            new_capacity = doubled > new_capacity ? doubled : new_size;
        }
        char* grown = static_cast<char*>(std::realloc(data, new_capacity));
        if (grown == nullptr)
            return false;
        data = grown;
        capacity = new_capacity;
    }
    // size moves even without a reallocation, so the bytes up to new_size count as content.
    size = new_size;
    return true;
}

void DataStream::write(const char* src, unsigned n) {
    // The test relies on pos never exceeding size, which seek, read and write keep. A failed write
    // stores nothing and leaves pos where it was.
    if (n > size - pos) {
        if (!owned || n > ~0u - pos || !grow_to(pos + n)) {
            write_failed = true;
            return;
        }
    }
    if (n > 0)
        std::memcpy(data + pos, src, n);
    pos += n;
}

void DataStream::seek(unsigned p) {
    // Seeking beyond the end stops at the end.
    pos = p < size ? p : size;
}

// Makes n bytes after pos part of the stream, growing size to pos + n, so a caller can fill them
// directly.
bool DataStream::ensure_size(unsigned n) {
    if (n <= size - pos)
        return true;
    if (!owned || n > ~0u - pos)
        return false;
    return grow_to(pos + n);
}

bool FileStream::read(char* data, unsigned n) {
    // Zero-length reads succeed without a library call.
    if (n == 0)
        return true;
    PHYSFS_sint64 got = PHYSFS_readBytes(file, data, n);
    return got == PHYSFS_sint64(n);
}

void FileStream::write(const char* data, unsigned n) {
    if (n == 0)
        return;
    if (PHYSFS_writeBytes(file, data, n) != PHYSFS_sint64(n))
        write_failed = true;
}

unsigned FileStream::get_size() {
    PHYSFS_sint64 len = PHYSFS_fileLength(file);
    // An unknown length reads as empty: a caller sizing a buffer from it
    // must never see 4 GiB.
    if (len < 0 || len > PHYSFS_sint64(~0u))
        return 0;
    return unsigned(len);
}

unsigned FileStream::tell() {
    PHYSFS_sint64 p = PHYSFS_tell(file);
    // A failed tell reads as position 0.
    return p < 0 ? 0 : unsigned(p);
}

void FileStream::seek(unsigned pos) {
    PHYSFS_seek(file, pos);
}
