#pragma once

#include <string>
#include <vector>

class Image;
class VoxelFile;
class VoxelModel;

// A walk cycle: one model per frame. It may have no frames at all, when its
// first model is missing; users then draw nothing for it.
struct VoxelAnimation {
    float frame_time = 0.0f; // seconds per frame
    std::vector<VoxelModel*> frames;
};

// The models name + "0000", name + "0001", ... up to the first one missing;
// prints "Loaded animation <name>, frames: <count>". Never null.
VoxelAnimation* load_voxel_animation(const std::string& name, float frame_time);

// Loads every start-up image, walk cycle and model below, once, with a GL
// context current. Any of them is null when its file is missing.
void initialize_assets();

extern Image* skybox_image;
extern Image* tile_image;
extern Image* iconbox_image;
extern Image* pencil_tool_image;
extern Image* block_tool_image;
extern Image* shadow_image;
extern Image* crosshair_image;
extern Image* build_crosshair_image;
extern Image* intel_image;
extern Image* transmitter_image;
extern Image* cursor_image;
extern Image* splash_image;
extern VoxelAnimation* characterwalk_animation;
extern VoxelAnimation* character2walk_animation;
extern VoxelModel* table_model;
extern Image* grass_image;
extern VoxelFile* palette_voxel;
extern VoxelModel* bullet_model;
extern VoxelModel* intel_model;
extern VoxelModel* crate_model;
extern VoxelModel* intel1_model;
extern VoxelModel* intel2_model;
extern VoxelModel* base1_model;
extern VoxelModel* base2_model;
extern VoxelModel* base3_model;
extern VoxelModel* gun_model;
extern VoxelModel* lazergun_model;
extern VoxelModel* lazertracer_model;
extern VoxelModel* block_model;
extern VoxelModel* rpg_model;
extern VoxelModel* pickaxe_model;
extern VoxelModel* rocket_model;
extern VoxelModel* selfkill_model;
