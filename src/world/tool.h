#pragma once

#include <string>

class VoxelModel;

namespace World {

enum ToolType {
    TOOL_PICKAXE = 0,
    TOOL_BLOCK = 1,
    TOOL_HANDGUN = 2,
    TOOL_LAZER = 3,
    TOOL_RPG = 4,
};

constexpr int TOOL_COUNT = 5;
// max_ammo and refill of a tool that never runs out.
constexpr int UNLIMITED_AMMO = -1;

bool is_tool_type(int type);

struct ToolInfo {
    const char* name;
    int max_ammo;
    int refill;
    float delay; // seconds between uses
};

// The five tools by ToolType.
extern const ToolInfo tool_table[TOOL_COUNT];

class Tool {
public:
    Tool(ToolType type, int max_ammo, int refill, float delay);
    // A tool that never runs out.
    Tool(ToolType type, float delay);
    virtual ~Tool() = default;

    // Whether one use is allowed now; `spend` takes one unit of limited
    // ammunition (the server decides ammunition, the client only asks).
    bool use(bool spend);
    // Adds `refill`, capped at max_ammo.
    void reset();
    // Capped at max_ammo, with no lower bound.
    void set(int ammo);
    bool is_limited() const { return max_ammo != UNLIMITED_AMMO; }
    virtual std::string get_name();

protected:
    // The values of the tool table.
    explicit Tool(ToolType type);

public:
    ToolType type;
    int max_ammo;
    int refill;
    int ammo = 0;
    float delay;
    VoxelModel* model = nullptr; // client: the model shown in the hand
};

class PickaxeTool : public Tool {
public:
    PickaxeTool();
    std::string get_name() override;
};

class BlockTool : public Tool {
public:
    BlockTool();
    std::string get_name() override;
};

class HandgunTool : public Tool {
public:
    HandgunTool();
    std::string get_name() override;
};

class LazerTool : public Tool {
public:
    LazerTool();
    std::string get_name() override;
};

class RPGTool : public Tool {
public:
    RPGTool();
    std::string get_name() override;
};

// A new tool of the class for `type`, owned by the caller; null for a value
// that is not a ToolType.
Tool* create_tool(int type);

} // namespace World
