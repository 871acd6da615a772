/*
 * Holds the client's start-up images, walk cycles and voxel models in global pointers, and fills
 * them in initialize_assets. Images come from load_image or load_image_center, single models from
 * load_model and the palette from load_voxel. Each walk cycle comes from load_voxel_animation,
 * which loads numbered frame models until the first missing or failing one. Every pointer is null
 * until initialize_assets runs, and stays null when its load returns null.
 */
#include "client/assets.h"

#include "client/image.h"
#include "client/voxel_model.h"
#include "world/voxel.h"

#include <cstdio>
#include <iostream>
#include <physfs.h>

// Each of these is set by initialize_assets and is null before that call.
Image* skybox_image = nullptr;
Image* tile_image = nullptr;
Image* iconbox_image = nullptr;
Image* pencil_tool_image = nullptr;
Image* block_tool_image = nullptr;
Image* shadow_image = nullptr;
Image* crosshair_image = nullptr;
Image* build_crosshair_image = nullptr;
Image* intel_image = nullptr;
Image* transmitter_image = nullptr;
Image* cursor_image = nullptr;
Image* splash_image = nullptr;
VoxelAnimation* characterwalk_animation = nullptr;
VoxelAnimation* character2walk_animation = nullptr;
VoxelModel* table_model = nullptr;
Image* grass_image = nullptr;
VoxelFile* palette_voxel = nullptr;
VoxelModel* bullet_model = nullptr;
VoxelModel* intel_model = nullptr;
VoxelModel* crate_model = nullptr;
VoxelModel* intel1_model = nullptr;
VoxelModel* intel2_model = nullptr;
VoxelModel* base1_model = nullptr;
VoxelModel* base2_model = nullptr;
VoxelModel* base3_model = nullptr;
VoxelModel* gun_model = nullptr;
VoxelModel* lazergun_model = nullptr;
VoxelModel* lazertracer_model = nullptr;
VoxelModel* block_model = nullptr;
VoxelModel* rpg_model = nullptr;
VoxelModel* pickaxe_model = nullptr;
VoxelModel* rocket_model = nullptr;
VoxelModel* selfkill_model = nullptr;

// Allocated with new and handed to the caller; it is returned even when it holds no frames.
VoxelAnimation* load_voxel_animation(const std::string& name, float frame_time) {
    VoxelAnimation* animation = new VoxelAnimation();
    animation->frame_time = frame_time;
    // No upper bound on n: the loop ends only at the first frame that is missing or fails to load.
    for (unsigned n = 0;; n++) {
        char number[16];
        // Four digits, zero-padded: frame 7 of "characterwalk" is "characterwalk0007". Sixteen
        // bytes hold any unsigned value.
        std::snprintf(number, sizeof(number), "%04u", n);
        const std::string frame = name + number;
        // The frame after the last is looked for and is not there: that is
        // no error. A frame that is there but does not load is reported.
        if (!PHYSFS_exists(get_voxel_path(frame).c_str()))
            break;
        VoxelModel* model = load_model(frame);
        // A frame that is there but fails to load ends the cycle, keeping the frames before it.
        if (model == nullptr)
            break;
        animation->frames.push_back(model);
    }
    // The count printed is the number of frames kept.
    std::cout << "Loaded animation " << name << ", frames: " << animation->frames.size()
              << std::endl;
    return animation;
}

// Each load stands alone: a null result leaves only its own pointer null, and the loads after it
// still run.
void initialize_assets() {
    skybox_image = load_image("skybox", 0.0f, 0.0f, true);
    tile_image = load_image("tile", 0.0f, 0.0f, false);
    iconbox_image = load_image_center("iconbox", false);
    pencil_tool_image = load_image_center("pencil_tool", false);
    block_tool_image = load_image_center("block_tool", false);
    shadow_image = load_image_center("shadow", false);
    crosshair_image = load_image_center("crosshair", false);
    build_crosshair_image = load_image_center("build_crosshair", false);
    intel_image = load_image_center("intel", false);
    transmitter_image = load_image_center("transmitter", false);
    cursor_image = load_image("cursor", 0.0f, 0.0f, false);
    splash_image = load_image_center("splash", true);
    // 0.15 s per frame is about 6.7 frames a second.
    characterwalk_animation = load_voxel_animation("characterwalk", 0.15f);
    character2walk_animation = load_voxel_animation("character2walk", 0.15f);
    table_model = load_model("table");
    grass_image = load_image_center("grass", false);
    palette_voxel = load_voxel("palette");
    bullet_model = load_model("bullet");
    intel_model = load_model("intel");
    crate_model = load_model("crate");
    intel1_model = load_model("intel1");
    intel2_model = load_model("intel2");
    base1_model = load_model("base1");
    base2_model = load_model("base2");
    base3_model = load_model("base3");
    gun_model = load_model("gun");
    lazergun_model = load_model("lazergun");
    lazertracer_model = load_model("lazertracer");
    block_model = load_model("block");
    rpg_model = load_model("rpg");
    pickaxe_model = load_model("pickaxe");
    rocket_model = load_model("rocket");
    selfkill_model = load_model("selfkill");
}
