#pragma once

#include <cstddef>
#include <physfs.h>

// RapidJSON stream concepts over an open PhysicsFS file, buffered so that a
// document costs a few file reads rather than one per character. The
// caller opens and closes the file.
class JSONInputStream {
public:
    typedef char Ch;

    explicit JSONInputStream(PHYSFS_File* file) : file(file) { fill(); }

    Ch Peek() const { return cur < end ? *cur : '\0'; }
    Ch Take() {
        if (cur >= end)
            return '\0';
        Ch c = *cur++;
        count++;
        if (cur == end)
            fill();
        return c;
    }
    size_t Tell() const { return count; }

    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    void fill() {
        PHYSFS_sint64 got = PHYSFS_readBytes(file, buffer, sizeof(buffer));
        cur = buffer;
        end = buffer + (got > 0 ? got : 0);
    }

    PHYSFS_File* file;
    char buffer[4096];
    char* cur = buffer;
    char* end = buffer;
    size_t count = 0;
};

class JSONOutputStream {
public:
    typedef char Ch;

    explicit JSONOutputStream(PHYSFS_File* file) : file(file) {}
    ~JSONOutputStream() { Flush(); }

    void Put(Ch c) {
        if (used == sizeof(buffer))
            Flush();
        buffer[used++] = c;
    }
    void Flush() {
        if (used > 0 && PHYSFS_writeBytes(file, buffer, used) != PHYSFS_sint64(used))
            failed = true;
        used = 0;
    }

    Ch Peek() const { return '\0'; }
    Ch Take() { return '\0'; }
    size_t Tell() const { return 0; }
    Ch* PutBegin() { return nullptr; }
    size_t PutEnd(Ch*) { return 0; }

    // Any write that PhysicsFS refused; saves report it.
    bool failed = false;

private:
    PHYSFS_File* file;
    char buffer[4096];
    size_t used = 0;
};
