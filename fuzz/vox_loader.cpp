#include "protocol/datastream.h"
#include "world/voxel.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// A file the reader accepts must survive what the editor and the mesher do
// with it, and must read back to the same bytes once written.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::vector<char> input(bytes, bytes + size);
    DataStream stream(input.data(), unsigned(input.size()));
    VoxelFile file;
    if (!file.read(stream))
        return 0;

    DataStream written;
    if (!file.write(written))
        std::abort();
    VoxelFile again;
    DataStream view(written.data, written.size);
    DataStream rewritten;
    if (!again.read(view) || !again.write(rewritten) || rewritten.size != written.size ||
        std::vector<char>(written.data, written.data + written.size) !=
            std::vector<char>(rewritten.data, rewritten.data + rewritten.size))
        std::abort();

    std::vector<VoxelFace> faces;
    file.build_faces(faces);
    for (const VoxelFace& face : faces)
        if (!file.is_solid(face.x, face.y, face.z) || face.side > 5)
            std::abort();
    file.rotate();
    file.optimize();
    file.scale(0.5f, 2.0f, 1.0f);
    file.get_faces();
    return 0;
}
