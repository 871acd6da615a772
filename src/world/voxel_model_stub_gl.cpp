// TEMPORARY, deleted when the display models are merged: a stand-in for
// load_model so that the client links and the start-up tables fill.

#include "world/voxel.h"

class VoxelModel {};

VoxelModel* load_model(const std::string& name) {
    VoxelFile* voxel = load_voxel(name);
    if (voxel == nullptr)
        return nullptr;
    if (voxel->model == nullptr)
        voxel->model = new VoxelModel();
    return voxel->model;
}
