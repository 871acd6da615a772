#pragma once

// The whole control set, for screens that build panels from it.
#include "gui/button.h"
#include "gui/context_menu.h"
#include "gui/control.h"
#include "gui/edit_box.h"
#include "gui/input_dialog.h"
