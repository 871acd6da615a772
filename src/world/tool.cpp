/*
 * Defines the stats of each tool and the tool classes built from them. create_tool picks the
 * subclass for a ToolType. Each subclass constructor passes its type to the protected
 * Tool(ToolType), which copies max_ammo, refill and delay from tool_table, and each get_name
 * returns that table row's name. Ammunition starts at zero: reset adds refill up to max_ammo, use
 * checks and may spend one unit, and set overwrites it. A tool whose max_ammo is UNLIMITED_AMMO
 * skips every ammunition step.
 */
#include "world/tool.h"

#include <algorithm>

namespace World {

const ToolInfo tool_table[TOOL_COUNT] = {
    {"Pickaxe", UNLIMITED_AMMO, UNLIMITED_AMMO, 0.3f},
    {"Blocks", 30, 30, 0.2f},
    {"Handgun", 120, 120, 0.1f},
    {"Lazer", 10, 10, 0.8f},
    // Rockets come only from crates: a refill adds none.
    {"RPG", 10, 0, 2.0f},
};

bool is_tool_type(int type) {
    return type >= 0 && type < TOOL_COUNT;
}

Tool::Tool(ToolType type, int max_ammo, int refill, float delay)
    : type(type), max_ammo(max_ammo), refill(refill), delay(delay) {}

Tool::Tool(ToolType type, float delay)
    : type(type), max_ammo(UNLIMITED_AMMO), refill(UNLIMITED_AMMO), delay(delay) {}

// An unlimited tool always allows a use and never changes ammo. With spend false, a limited tool
// only reports whether any ammo is left.
bool Tool::use(bool spend) {
    if (!is_limited())
        return true;
    if (ammo <= 0)
        return false;
    if (spend)
        ammo--;
    return true;
}

void Tool::reset() {
    // Summed in long long so that a large refill cannot overflow int before the cap. For example,
    // ammo 25, refill 30 and max 30 give 30. RPG rows have refill 0, so reset leaves their ammo
    // unchanged.
    if (is_limited())
        ammo = int(std::min<long long>(max_ammo, (long long)ammo + refill));
}

void Tool::set(int value) {
    if (is_limited())
        ammo = std::min(max_ammo, value);
}

std::string Tool::get_name() {
    return "Undefined";
}

// Indexes tool_table directly by type, so type must be one of the five ToolType values.
Tool::Tool(ToolType type)
    : Tool(type, tool_table[type].max_ammo, tool_table[type].refill, tool_table[type].delay) {}

PickaxeTool::PickaxeTool() : Tool(TOOL_PICKAXE) {}

std::string PickaxeTool::get_name() {
    return tool_table[TOOL_PICKAXE].name;
}

BlockTool::BlockTool() : Tool(TOOL_BLOCK) {}

std::string BlockTool::get_name() {
    return tool_table[TOOL_BLOCK].name;
}

HandgunTool::HandgunTool() : Tool(TOOL_HANDGUN) {}

std::string HandgunTool::get_name() {
    return tool_table[TOOL_HANDGUN].name;
}

LazerTool::LazerTool() : Tool(TOOL_LAZER) {}

std::string LazerTool::get_name() {
    return tool_table[TOOL_LAZER].name;
}

RPGTool::RPGTool() : Tool(TOOL_RPG) {}

std::string RPGTool::get_name() {
    return tool_table[TOOL_RPG].name;
}

// The case values match the ToolType enum, so any int outside 0..4 reaches default.
Tool* create_tool(int type) {
    switch (type) {
    case TOOL_PICKAXE:
        return new PickaxeTool();
    case TOOL_BLOCK:
        return new BlockTool();
    case TOOL_HANDGUN:
        return new HandgunTool();
    case TOOL_LAZER:
        return new LazerTool();
    case TOOL_RPG:
        return new RPGTool();
    default:
        return nullptr;
    }
}

} // namespace World
