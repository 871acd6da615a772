#pragma once

#include <cstdint>
#include <cstring>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <string>

struct PHYSFS_File;

// Typed little-endian encoding on top of five primitive operations, so the
// same helpers serve memory buffers and PhysicsFS files.
class BaseStream {
public:
    virtual bool read(char* data, unsigned n);
    virtual void write(const char* data, unsigned n);
    virtual unsigned get_size();
    virtual unsigned tell();
    virtual void seek(unsigned pos);

    char read_int8();
    unsigned char read_uint8();
    short read_int16();
    unsigned short read_uint16();
    int read_int32();
    unsigned read_uint32();
    float read_float();
    void read_vec3(glm::vec3& v);
    void read_quat(glm::quat& q);
    void read_string(std::string& s);
    bool read(std::string& s);
    bool read(std::string& s, unsigned n);

    // Inline, so that on a DataStream they come down to a store each.
    void write_int8(char v) { write_uint8((unsigned char)v); }
    void write_uint8(unsigned char v) { write_small(reinterpret_cast<const char*>(&v), 1); }
    void write_int16(short v) { write_uint16((unsigned short)v); }
    void write_uint16(unsigned short v) { write_le(v, 2); }
    void write_int32(int v) { write_uint32((unsigned)v); }
    void write_uint32(unsigned v) { write_le(v, 4); }
    void write_float(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        write_uint32(bits);
    }
    void write_vec3(const glm::vec3& v) {
        write_float(v.x);
        write_float(v.y);
        write_float(v.z);
    }
    void write_quat(const glm::quat& q) {
        write_float(q.x);
        write_float(q.y);
        write_float(q.z);
        write_float(q.w);
    }
    void write_string(const std::string& s);
    void write(const std::string& s);

    bool at_end();
    unsigned char peek(unsigned pos);

    // Sticky records of trouble, so decoders can tell a truncated input from
    // a complete one without changing what each read returns.
    bool read_failed = false;
    bool write_failed = false;

protected:
    BaseStream() = default;
    ~BaseStream() = default;
    BaseStream(const BaseStream&) = delete;
    BaseStream& operator=(const BaseStream&) = delete;

    // At most four bytes; a stream with a quicker way than write() for so
    // few says so here.
    virtual void write_small(const char* bytes, unsigned n) { write(bytes, n); }

private:
    bool read_le(unsigned char* bytes, unsigned n);
    void write_le(uint32_t v, unsigned n) {
        unsigned char bytes[4];
        for (unsigned i = 0; i < n; i++)
            bytes[i] = (unsigned char)(v >> (8 * i));
        write_small(reinterpret_cast<const char*>(bytes), n);
    }
};

class DataStream : public BaseStream {
public:
    DataStream();
    DataStream(char* data, unsigned size);
    ~DataStream();

    bool read(char* data, unsigned n) override;
    void write(const char* data, unsigned n) override;
    unsigned get_size() override { return size; }
    unsigned tell() override { return pos; }
    void seek(unsigned pos) override;
    bool ensure_size(unsigned n);

    using BaseStream::read;
    using BaseStream::write;

    char* data = nullptr;
    unsigned size = 0;
    unsigned pos = 0;
    bool owned = true;

private:
    bool grow_to(unsigned new_size);
    // The typed writes' few bytes, straight in while there is room.
    void write_small(const char* bytes, unsigned n) final {
        if (n <= size - pos) {
            std::memcpy(data + pos, bytes, n);
            pos += n;
        } else {
            write(bytes, n);
        }
    }

    // Spare room beyond size, so that many small writes cost linear time.
    unsigned capacity = 0;
};

class FileStream : public BaseStream {
public:
    explicit FileStream(PHYSFS_File* file) : file(file) {}

    bool read(char* data, unsigned n) override;
    void write(const char* data, unsigned n) override;
    unsigned get_size() override;
    unsigned tell() override;
    void seek(unsigned pos) override;

    using BaseStream::read;
    using BaseStream::write;

    PHYSFS_File* file;
};
