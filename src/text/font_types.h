#pragma once

#include <algorithm>
#include <vector>

// A pen position or a glyph corner, in pixels of the caller's projection.
struct FTPoint {
    FTPoint() = default;
    FTPoint(double x, double y, double z = 0.0) : x(x), y(y), z(z) {}

    FTPoint& operator+=(const FTPoint& other) {
        x += other.x;
        y += other.y;
        z += other.z;
        return *this;
    }
    friend FTPoint operator+(FTPoint a, const FTPoint& b) { return a += b; }
    bool operator==(const FTPoint& other) const {
        return x == other.x && y == other.y && z == other.z;
    }
    bool operator!=(const FTPoint& other) const { return !(*this == other); }

    double x = 0.0, y = 0.0, z = 0.0;
};

// The extent of a glyph or of a measured string.
struct BoundingBox {
    BoundingBox() = default;
    BoundingBox(const FTPoint& lower, const FTPoint& upper) : lower(lower), upper(upper) {}

    // Moves the box by a pen position.
    BoundingBox& operator+=(const FTPoint& offset) {
        lower += offset;
        upper += offset;
        return *this;
    }
    friend BoundingBox operator+(BoundingBox box, const FTPoint& offset) { return box += offset; }

    // Grows the box to cover another one.
    BoundingBox& operator|=(const BoundingBox& other) {
        lower = FTPoint(std::min(lower.x, other.lower.x), std::min(lower.y, other.lower.y),
                        std::min(lower.z, other.lower.z));
        upper = FTPoint(std::max(upper.x, other.upper.x), std::max(upper.y, other.upper.y),
                        std::max(upper.z, other.upper.z));
        return *this;
    }

    FTPoint lower, upper;
};

// The growable array of glyphs and atlas names. It starts at 256 entries and
// doubles, so a font's first glyphs never reallocate.
template <class T> class FTVector {
public:
    virtual ~FTVector() = default;

    void push_back(const T& item) {
        if (items.size() == items.capacity())
            items.reserve(items.capacity() == 0 ? 256 : items.capacity() * 2);
        items.push_back(item);
    }
    unsigned size() const { return unsigned(items.size()); }
    unsigned capacity() const { return unsigned(items.capacity()); }
    bool empty() const { return items.empty(); }
    T& operator[](unsigned i) { return items[i]; }
    const T& operator[](unsigned i) const { return items[i]; }
    T& back() { return items.back(); }
    const T& back() const { return items.back(); }
    void clear() { std::vector<T>().swap(items); }
    // The items in one block, for calls that take an array.
    const T* data() const { return items.data(); }

private:
    std::vector<T> items;
};
