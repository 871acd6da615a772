// Event routing, focus and editing of the controls, without a display: the
// controls are built and driven, never drawn.

#include "gui/controls.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Logs what reaches it as "name:event".
struct Probe : ControlBase {
    // Each probe appends to a log vector it does not own, so the vector must outlive the probe.
    // When several probes share one log, the order of the entries is the order in which the list
    // delivered the event.
    Probe(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    void on_mouse_move(int x, int y) override {
        // The logged coordinates are the ones the probe received, after the list has applied any
        // offset. The test checks that the offset is taken off: a move to (10, 10) with offsets 3
        // and 8 logs "7,2".
        log->push_back(name + ":move " + std::to_string(x) + "," + std::to_string(y));
    }
    void on_mouse_key(int button, bool pressed) override {
        log->push_back(name + ":key " + std::to_string(button) + (pressed ? " down" : " up"));
    }
    void on_text(const std::string& text) override { log->push_back(name + ":text " + text); }
    void on_key(int key, bool pressed) override {
        log->push_back(name + ":press " + std::to_string(key) + (pressed ? " down" : " up"));
    }
    // The frame time is left out of the log, so the expected strings stay the same for any dt.
    void update(float) override { log->push_back(name + ":update"); }
    void draw() override {}
    std::vector<std::string>* log;
    std::string name;
};

// Counts callbacks per control.
struct Calls {
    // Holds each control whose callback fired, in call order, with repeats kept. count then tells
    // how many times one control fired.
    std::vector<ControlBase*> fired;
    // Has the callback shape that set_callback takes, (ControlBase*, void*). The self pointer must
    // be the Calls instance that was passed alongside it.
    static void record(ControlBase* control, void* self) {
        static_cast<Calls*>(self)->fired.push_back(control);
    }
    int count(ControlBase* control) const {
        int n = 0;
        for (ControlBase* c : fired)
            n += c == control;
        return n;
    }
};

// Moves first and then presses and releases. The tests rely on a control seeing a move before it
// judges a press.
void click(ControlList& list, int x, int y, int button = 0) {
    list.on_mouse_move(x, y);
    list.on_mouse_key(button, true);
    list.on_mouse_key(button, false);
}

} // namespace

// Each case builds a fresh list of three probes, with a focus or none, sends one event and
// compares the whole log. This checks both which controls heard the event and in what order.
TEST(ControlList, RoutesToTheFocusOrToEveryControlInOrder) {
    struct Case {
        int focus; // index, -1 for none
        const char* event;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {-1, "move", {"a:move 7,2", "b:move 7,2", "c:move 7,2"}},
        {-1, "key", {"a:key 1 down", "b:key 1 down", "c:key 1 down"}},
        {-1, "text", {"a:text x", "b:text x", "c:text x"}},
        {-1, "press", {"a:press 65 down", "b:press 65 down", "c:press 65 down"}},
        {1, "move", {"b:move 7,2"}},
        {1, "key", {"b:key 1 down"}},
        {2, "text", {"c:text x"}},
        {0, "press", {"a:press 65 down"}},
        // Updates reach everyone whatever the focus.
        {1, "update", {"a:update", "b:update", "c:update"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        // Named probe_c because c is already the loop's Case.
        Probe a(&log, "a"), b(&log, "b"), probe_c(&log, "c");
        ControlList list;
        list.add(&a);
        list.add(&b);
        list.add(&probe_c);
        // Only mouse moves are offset.
        list.offset_x = 3;
        list.offset_y = 8;
        // Lets a case pick its focused probe by index. The focus is set through the probe, which
        // reaches the list it was added to.
        ControlBase* all[] = {&a, &b, &probe_c};
        if (c.focus >= 0)
            all[c.focus]->set_focus(true);
        std::string event = c.event;
        if (event == "move")
            list.on_mouse_move(10, 10);
        else if (event == "key")
            list.on_mouse_key(1, true);
        else if (event == "text")
            list.on_text("x");
        else if (event == "press")
            list.on_key(GLFW_KEY_A, true);
        else
            list.update(0.1f);
        // With no focus, the log must follow the order of add(): a, b, then c.
        EXPECT_EQ(log, c.expected) << "focus " << c.focus << ", " << event;
        // Adding a control sets its list pointer. set_focus and get_focus go through that pointer.
        EXPECT_EQ(a.list, &list);
    }
}

// The focus belongs to the list, and each control may only take it or hand back its own.
TEST(ControlList, SetFocusTakesAndReleasesOnlyItsOwn) {
    std::vector<std::string> log;
    Probe a(&log, "a"), b(&log, "b"), loose(&log, "loose");
    ControlList list;
    list.add(&a);
    list.add(&b);
    a.set_enabled(false);
    a.set_focus(true); // disabled controls take it too
    EXPECT_TRUE(a.has_focus());
    // Any member of the list reports the list's focus, whoever holds it.
    EXPECT_EQ(b.get_focus(), &a);
    b.set_focus(false); // not b's to give up
    EXPECT_EQ(list.focus, &a);
    a.set_focus(false);
    EXPECT_FALSE(list.has_focus());
    loose.set_focus(true); // no list: nothing happens
    EXPECT_EQ(loose.get_focus(), nullptr);
    EXPECT_FALSE(loose.has_focus());
    // Lets a control be deleted through a ControlBase pointer and still run its own destructor.
    static_assert(std::has_virtual_destructor_v<ControlBase>);
}

TEST(ControlList, CallbacksMayAddControlsAndMoveTheFocusMidEvent) {
    // The first button's callback adds many controls (the vector reallocates
    // under the loop) and focuses a field further down the list. The press
    // was meant for everyone, so the rest of the list, the new controls
    // included, still sees it.
    struct Owner {
        ControlList list;
        Button button{"Add", 0, 0, 100, 50};
        EditBox field{"", 0, 0, 100, 50};
        std::vector<std::string> log;
        std::vector<std::unique_ptr<Probe>> added;
        static void on_add(ControlBase*, void* self) {
            Owner* owner = static_cast<Owner*>(self);
            // Forty new probes, each of which must still receive the press in progress once the
            // button's callback returns.
            for (int i = 0; i < 40; i++) {
                owner->added.push_back(std::make_unique<Probe>(&owner->log, "new"));
                owner->list.add(owner->added.back().get());
            }
            owner->field.set_focus(true);
        }
    } owner;
    owner.button.set_callback(Owner::on_add, &owner);
    owner.list.add(&owner.button);
    owner.list.add(&owner.field);
    // (50, 25) lies inside the button's 100 by 50 box, so the move marks the button hovered before
    // the press.
    owner.list.on_mouse_move(50, 25);
    owner.list.on_mouse_key(0, true);
    EXPECT_EQ(owner.list.focus, &owner.field);
    // Each new probe logs the press exactly once. The field was focused partway through the event,
    // but that did not cut the event short for the rest of the list.
    ASSERT_EQ(owner.log.size(), 40u);
    EXPECT_EQ(owner.log[0], "new:key 0 down");
    // From now on only the field hears.
    owner.log.clear();
    // The second press reaches only the focused field. Had the button fired again, it would have
    // added forty more probes.
    owner.list.on_mouse_key(0, true);
    EXPECT_TRUE(owner.log.empty());
    EXPECT_EQ(owner.added.size(), 40u) << "the button did not fire a second time";
}

TEST(ControlList, FocusedCallbackThatClearsTheFocusEndsTheEvent) {
    // Enter in a focused field clears the focus and fires its callback; the
    // event was for the field alone, so the others never see it.
    std::vector<std::string> log;
    EditBox field("", 0, 0, 100, 50);
    Probe after(&log, "after");
    ControlList list;
    list.add(&field);
    list.add(&after);
    Calls calls;
    field.set_callback(Calls::record, &calls);
    field.set_focus(true);
    // Enter goes to the focused field alone. Its callback fires and clears the focus, so the
    // delivery stops there and "after" never sees it.
    list.on_key(GLFW_KEY_ENTER, true);
    EXPECT_EQ(calls.count(&field), 1);
    EXPECT_FALSE(list.has_focus());
    EXPECT_TRUE(log.empty());
}

// One table of focus rules is run against all three field kinds, which are expected to agree.
TEST(Fields, FocusRules) {
    enum Kind { EDIT, RANGE, LIST };
    struct Case {
        const char* what;
        bool focused, enabled;
        int x, y; // mouse position before the event
        int button;
        bool pressed;
        // A key of 0 means the case sends a mouse button event; otherwise it sends that key.
        int key; // 0: a mouse event
        bool focused_after;
        int callbacks;
    };
    // The field spans (100, 100)-(200, 130) in every kind (the range and
    // list fields get 12 more units for their arrows).
    const Case cases[] = {
        {"press inside", false, true, 150, 115, 0, true, 0, true, 0},
        {"press inside while focused", true, true, 150, 115, 0, true, 0, true, 0},
        {"press outside while focused", true, true, 20, 20, 0, true, 0, false, 1},
        {"press outside unfocused", false, true, 20, 20, 0, true, 0, false, 0},
        {"release inside", false, true, 150, 115, 0, false, 0, false, 0},
        {"release outside while focused", true, true, 20, 20, 0, false, 0, true, 0},
        {"right press inside", false, true, 150, 115, 1, true, 0, false, 0},
        {"right press outside while focused", true, true, 20, 20, 1, true, 0, true, 0},
        {"press inside disabled", false, false, 150, 115, 0, true, 0, false, 0},
        {"press outside disabled and focused", true, false, 20, 20, 0, true, 0, true, 0},
        {"enter while focused", true, true, 150, 115, 0, true, GLFW_KEY_ENTER, false, 1},
        {"enter released while focused", true, true, 150, 115, 0, false, GLFW_KEY_ENTER, true, 0},
        {"enter unfocused", false, true, 150, 115, 0, true, GLFW_KEY_ENTER, false, 0},
        {"enter disabled", true, false, 150, 115, 0, true, GLFW_KEY_ENTER, true, 0},
        {"other key while focused", true, true, 150, 115, 0, true, GLFW_KEY_A, true, 0},
        {"press on the left edge", false, true, 100, 115, 0, true, 0, false, 0},
        {"press on the top edge", false, true, 150, 130, 0, true, 0, false, 0},
    };
    // The cases show a strict hit test: the interior is x 101 to 199 and y 101 to 129, so presses
    // on the edges at 100 and 130 do not focus. A left press outside a focused enabled field drops
    // the focus and fires once. Releases, right presses and disabled fields leave the focus as it
    // was.
    for (Kind kind : {EDIT, RANGE, LIST}) {
        for (const Case& c : cases) {
            EditBox edit("", 100, 100, 100, 30);
            // Width 112 is the 100-unit field plus the 12-unit arrow column. The case positions
            // therefore hit the field, not the arrows.
            RangeControl range("", 100, 100, 112, 30, true);
            ListControl items("", 100, 100, 112, 30);
            // Holds one item, because an empty list cannot take the focus; the next test shows
            // that.
            items.add_item("one", nullptr);
            ControlBase* control = kind == EDIT    ? static_cast<ControlBase*>(&edit)
                                   : kind == RANGE ? static_cast<ControlBase*>(&range)
                                                   : static_cast<ControlBase*>(&items);
            ControlList list;
            list.add(control);
            Calls calls;
            control->set_callback(Calls::record, &calls);
            control->set_enabled(c.enabled);
            // The move comes before the focus is set, so the field sees the pointer position
            // whether or not it later holds the focus.
            list.on_mouse_move(c.x, c.y);
            if (c.focused)
                control->set_focus(true);
            if (c.key != 0)
                list.on_key(c.key, c.pressed);
            else
                list.on_mouse_key(c.button, c.pressed);
            // Set after the event, but it still labels the two expectations below.
            SCOPED_TRACE(std::string(c.what) + " kind " + std::to_string(kind));
            EXPECT_EQ(control->has_focus(), c.focused_after);
            EXPECT_EQ(calls.count(control), c.callbacks);
        }
    }
}

// A click inside an empty list leaves everything unchanged: no focus, no item, empty text and
// index -1.
TEST(Fields, EmptyListCannotTakeTheFocus) {
    ListControl items("", 100, 100, 112, 30);
    ControlList list;
    list.add(&items);
    click(list, 150, 115);
    EXPECT_FALSE(list.has_focus());
    EXPECT_EQ(items.get_item(), nullptr);
    EXPECT_EQ(items.text, "");
    EXPECT_EQ(items.index, -1);
}

TEST(Button, PressWhileAFieldIsFocusedOnlyEndsTheEditing) {
    ControlList list;
    EditBox field("", 0, 0, 100, 30);
    Button button("Go", 200, 0, 100, 30);
    list.add(&field);
    list.add(&button);
    Calls calls;
    field.set_callback(Calls::record, &calls);
    button.set_callback(Calls::record, &calls);
    click(list, 50, 15);
    ASSERT_TRUE(field.has_focus());
    // The move goes to the field only, so the button's hover is stale.
    list.on_mouse_move(250, 15);
    // The press outside the focused field only ends the editing. The field's callback fires once
    // and the button stays silent.
    list.on_mouse_key(0, true);
    EXPECT_EQ(calls.count(&field), 1);
    EXPECT_EQ(calls.count(&button), 0);
    // The button never saw the move to (250, 15), because moves went to the focused field alone.
    EXPECT_FALSE(button.hover);
    list.on_mouse_key(0, true); // still no move since
    EXPECT_EQ(calls.count(&button), 0);
    // Once the focus is gone, a fresh move reaches the button. It becomes hovered and the next
    // press fires it.
    list.on_mouse_move(251, 15);
    list.on_mouse_key(0, true);
    EXPECT_EQ(calls.count(&button), 1);
    EXPECT_FALSE(list.has_focus()) << "buttons never take the focus";
}

TEST(Button, HitTestIsStrictAndOnlyLeftPressesFire) {
    struct Case {
        int x, y, button;
        bool pressed;
        bool fires;
    };
    // The button spans (10, 20)-(110, 70).
    const Case cases[] = {
        {11, 21, 0, true, true},   {109, 69, 0, true, true}, {10, 40, 0, true, false},
        {110, 40, 0, true, false}, {50, 20, 0, true, false}, {50, 70, 0, true, false},
        {50, 40, 0, false, false}, {50, 40, 1, true, false}, {50, 40, 2, true, false},
    };
    // The button's edges are exclusive on every side: x 10 and 110, y 20 and 70 all miss. Only a
    // left press (button 0, pressed) fires; releases and buttons 1 and 2 do not.
    for (const Case& c : cases) {
        Button button("b", 10, 20, 100, 50);
        ControlList list;
        list.add(&button);
        Calls calls;
        button.set_callback(Calls::record, &calls);
        button.set_enabled(false); // buttons do not look at it
        list.on_mouse_move(c.x, c.y);
        list.on_mouse_key(c.button, c.pressed);
        EXPECT_EQ(calls.count(&button), c.fires ? 1 : 0) << c.x << "," << c.y;
    }
}

TEST(Button, HoverClocks) {
    ControlList list;
    Button button("b", 0, 0, 100, 50);
    ImageButton image(nullptr, 0, 0, 100, 50, 1.0f);
    EditBox field("", 200, 0, 100, 50);
    list.add(&button);
    list.add(&image);
    list.add(&field);
    list.on_mouse_move(50, 25);
    list.update(0.25f);
    // hover_time gathers each update's dt while the pointer is over the control.
    EXPECT_FLOAT_EQ(button.hover_time, 0.25f);
    EXPECT_FLOAT_EQ(image.hover_time, 0.25f);
    // While anything in the list is focused a button rests; an image button
    // goes on glowing.
    field.set_focus(true);
    list.update(0.25f);
    // While the list has a focus, a plain button's clock is held at zero. The image button keeps
    // counting, 0.25 + 0.25 = 0.5.
    EXPECT_FLOAT_EQ(button.hover_time, 0.0f);
    EXPECT_FLOAT_EQ(image.hover_time, 0.5f);
    field.set_focus(false);
    list.on_mouse_move(150, 25);
    // Moving off both buttons sets both clocks back to zero at once, without waiting for an
    // update.
    EXPECT_FLOAT_EQ(button.hover_time, 0.0f);
    EXPECT_FLOAT_EQ(image.hover_time, 0.0f);

    // The samples pin the pulse: 1 at 0, 0.75 at 0.15π and 1 again at 0.3π. The last check shows
    // that it repeats with period 0.3π even at t = 1000, with a looser tolerance for float
    // rounding.
    EXPECT_FLOAT_EQ(hover_pulse(0.0f), 1.0f);
    EXPECT_NEAR(hover_pulse(0.15f * 3.14159265f), 0.75f, 1e-5);
    EXPECT_NEAR(hover_pulse(0.15f * 2 * 3.14159265f), 1.0f, 1e-5);
    EXPECT_NEAR(hover_pulse(1000.0f), hover_pulse(1000.0f - 0.15f * 6.2831855f), 1e-3);
}

TEST(EditBox, TimeRunsWhileHoveredOrFocused) {
    ControlList list;
    EditBox field("", 0, 0, 100, 50);
    list.add(&field);
    list.on_mouse_move(50, 25);
    list.update(0.5f);
    // The clock runs while the field is hovered: one update of 0.5 gives 0.5.
    EXPECT_FLOAT_EQ(field.time, 0.5f);
    field.set_focus(true);
    list.on_mouse_move(500, 25); // focused: the clock keeps running
    list.update(0.25f);
    EXPECT_FLOAT_EQ(field.time, 0.75f);
    field.set_focus(false);
    list.on_mouse_move(500, 26);
    // Neither hovered nor focused, the move resets the clock to zero.
    EXPECT_FLOAT_EQ(field.time, 0.0f);
}

TEST(EditBox, TypingAndBackspace) {
    struct Case {
        std::string before;
        std::string typed;
        int backspaces;
        std::string after;
    };
    const Case cases[] = {
        {"", "ab", 0, "ab"},
        {"ab", "", 1, "a"},
        {"", "", 1, ""},
        // Whole characters go, however many bytes they take.
        {"caf\xC3\xA9", "", 1, "caf"},
        {"\xE2\x82\xAC", "", 1, ""},
        {"a\xF0\x9F\x98\x80", "", 1, "a"},
        {"\xC3\xA9\xC3\xA9", "", 1, "\xC3\xA9"},
        // Bytes that make no whole character go one at a time.
        {"a\x80", "", 1, "a"},
        {"a\xC3", "", 1, "a"},
        {"\xE2\x82", "", 1, "\xE2"},
        {"\x80\x80\x80\x80\x80\x80\x80", "", 1, "\x80\x80\x80\x80\x80\x80"},
    };
    // Backspace removes one whole UTF-8 character: "é" is two bytes and the emoji four. A byte
    // that does not finish a valid character goes alone. For example, "\xE2\x82" lacks its third
    // byte, so only "\x82" is removed.
    for (const Case& c : cases) {
        ControlList list;
        EditBox field("", 0, 0, 100, 50);
        list.add(&field);
        field.set(c.before);
        field.set_focus(true);
        // Typed one byte at a time, the way on_text is driven throughout these tests.
        for (char ch : c.typed)
            list.on_text(std::string(1, ch));
        for (int i = 0; i < c.backspaces; i++) {
            list.on_key(GLFW_KEY_BACKSPACE, true);
            list.on_key(GLFW_KEY_BACKSPACE, false);
        }
        EXPECT_EQ(field.text, c.after) << c.before;
    }
    // Unfocused or disabled fields take nothing.
    EditBox field("", 0, 0, 100, 50);
    ControlList list;
    list.add(&field);
    list.on_text("a");
    field.set_focus(true);
    field.set_enabled(false);
    list.on_text("b");
    list.on_key(GLFW_KEY_BACKSPACE, true);
    field.set_enabled(true);
    list.on_text("c");
    EXPECT_EQ(field.text, "c");
}

// The number readers skip leading whitespace and stop at the first character that does not belong
// to the number. When no number starts the text, or the value does not fit, they return the given
// fallback. 2147483648 is one more than the largest int, so it yields -5.
TEST(EditBox, NumbersInAndOut) {
    EditBox field("", 0, 0, 100, 50);
    const std::pair<const char*, int> ints[] = {
        {" 42a", 42}, {"a42", -5}, {"", -5}, {"-7", -7}, {"2147483648", -5}, {"  \t12 13", 12},
    };
    for (const auto& [text, value] : ints) {
        field.text = text;
        EXPECT_EQ(field.get_int(-5), value) << '"' << text << '"';
    }
    const std::pair<const char*, float> floats[] = {{"2.5x", 2.5f}, {"x2.5", 9.0f}, {"-.5", -0.5f}};
    for (const auto& [text, value] : floats) {
        field.text = text;
        EXPECT_FLOAT_EQ(field.get_float(9.0f), value) << text;
    }
    const std::pair<float, const char*> shown[] = {
        {2.5f, "2.5"},   {3.0f, "3"},       {0.1f, "0.1"},
        {1e6f, "1e+06"}, {-0.25f, "-0.25"}, {123456.7f, "123457"},
    };
    // Floats are shown with at most six significant digits. 123456.7 rounds to "123457" and 1e6
    // takes the exponent form "1e+06"; whole values drop the ".0".
    for (const auto& [value, text] : shown) {
        field.set(value);
        EXPECT_EQ(field.text, text);
    }
    field.set(-12);
    EXPECT_EQ(field.text, "-12");
    field.set(std::string("x"));
    EXPECT_EQ(field.text, "x");
}

TEST(EditBox, SetFocusFalseFiresOnlyWhenItHadTheFocus) {
    ControlList list;
    EditBox field("", 0, 0, 100, 50);
    list.add(&field);
    Calls calls;
    field.set_callback(Calls::record, &calls);
    // Releasing a focus the field never held fires nothing, and neither does taking the focus.
    field.set_focus(false);
    EXPECT_EQ(calls.count(&field), 0);
    field.set_focus(true);
    EXPECT_EQ(calls.count(&field), 0);
    field.set_focus(false);
    EXPECT_EQ(calls.count(&field), 1);
    // Through the base operation, nobody is told.
    field.set_focus(true);
    static_cast<ControlBase&>(field).set_focus(false);
    EXPECT_EQ(calls.count(&field), 1);
}

namespace {

// Every callback appends the range's text at that moment. The order of entries therefore shows
// both when it fired and what the value was.
struct RangeFixture {
    RangeFixture(bool decimal) : range("", 100, 100, 112, 30, decimal) {
        list.add(&range);
        range.set_callback(record, this);
    }
    static void record(ControlBase* control, void* self) {
        RangeControl* range = static_cast<RangeControl*>(control);
        static_cast<RangeFixture*>(self)->seen.push_back(range->text);
    }
    // The arrow column is x 200-212; down below y 115, up above.
    void up() { click(list, 206, 120); }
    // y 110 is below the field's middle row at 115, so this click lands on the down arrow.
    void down() { click(list, 206, 110); }
    ControlList list;
    RangeControl range;
    std::vector<std::string> seen;
};

} // namespace

TEST(RangeControl, ArrowsStepTheValue) {
    struct Case {
        std::string text;
        float step;
        bool up;
        std::string after;
    };
    const Case cases[] = {
        {"", 1.0f, true, "1"},    {"", 1.0f, false, "-1"},   {"abc", 1.0f, true, "1"},
        {"2", 0.5f, true, "2.5"}, {"2", 0.5f, false, "1.5"}, {"-0.5", 0.5f, true, "0"},
        {"7x", 1.0f, true, "8"},
    };
    // Text that does not start with a number counts as 0 and trailing junk is ignored. For
    // example, "7x" goes up to "8" and "-0.5" up a step of 0.5 to "0". Each arrow click fires
    // once, sets exactly one direction flag and never focuses the field.
    for (const Case& c : cases) {
        RangeFixture f(true);
        f.range.set_step(c.step);
        f.range.text = c.text;
        c.up ? f.up() : f.down();
        EXPECT_EQ(f.range.text, c.after) << c.text;
        EXPECT_EQ(f.range.increased, c.up);
        EXPECT_EQ(f.range.decreased, !c.up);
        EXPECT_EQ(f.seen, std::vector<std::string>{c.after});
        EXPECT_FALSE(f.range.has_focus());
    }
}

TEST(RangeControl, ArrowHalvesAndTheirEdges) {
    // Field (100, 100), height 31: the middle line is y 115, the top 130.
    RangeControl range("", 100, 100, 112, 31, false);
    struct Case {
        int x, y;
        bool up, down;
    };
    const Case cases[] = {
        {206, 110, false, true},  {206, 120, true, false},  {206, 115, false, false},
        {206, 100, false, false}, {206, 130, false, false}, {200, 110, false, false},
        {212, 120, false, false}, {201, 129, true, false},  {211, 101, false, true},
    };
    // The arrow boxes are strict too: x 200 and 212, y 100, 130 and the middle row 115 all belong
    // to neither arrow. (201, 129) is still up and (211, 101) still down.
    for (const Case& c : cases) {
        range.on_mouse_move(c.x, c.y);
        EXPECT_EQ(range.up_hover, c.up) << c.x << "," << c.y;
        EXPECT_EQ(range.down_hover, c.down) << c.x << "," << c.y;
        // The arrows have their own hover flags; the field's hover stays off over them.
        EXPECT_FALSE(range.hover) << "the arrow column is not the field";
    }
}

TEST(RangeControl, ArrowOfAFocusedFieldFiresTwice) {
    RangeFixture f(true);
    click(f.list, 150, 115);
    ASSERT_TRUE(f.range.has_focus());
    for (char ch : std::string("4"))
        f.list.on_text(std::string(1, ch));
    // The press on the arrow lies outside the focused field. It first ends the editing, firing
    // with "4", and then steps, firing with "5".
    f.up();
    // Once for losing the focus, once for the step.
    EXPECT_EQ(f.seen, (std::vector<std::string>{"4", "5"}));
    // A press elsewhere clears both direction flags.
    click(f.list, 150, 115);
    EXPECT_FALSE(f.range.increased);
    EXPECT_FALSE(f.range.decreased);
}

TEST(RangeControl, TypedTextMustStartANumber) {
    for (bool decimal : {false, true}) {
        RangeFixture f(decimal);
        f.range.set_focus(true);
        // "a", " " and "+" are refused, and the integer range refuses "." as well. Digits, "-"
        // and, in the decimal range, "." are accepted in any place.
        for (const char* typed : {"1", "-", ".", "a", "2", " ", "+", "-", "."})
            f.list.on_text(typed);
        // Minus signs and points are taken anywhere.
        EXPECT_EQ(f.range.text, decimal ? "1-.2-." : "1-2-");
    }
}

namespace {

// Each callback records the selected index together with whether an arrow caused the change.
struct ListFixture {
    ListFixture() : items("", 100, 100, 112, 30) {
        list.add(&items);
        items.set_callback(record, this);
    }
    static void record(ControlBase* control, void* self) {
        ListControl* items = static_cast<ListControl*>(control);
        static_cast<ListFixture*>(self)->seen.emplace_back(items->index, items->arrow_changed);
    }
    void up() { click(list, 206, 120); }
    void down() { click(list, 206, 110); }
    ControlList list;
    ListControl items;
    std::vector<std::pair<int, bool>> seen;
};

} // namespace

TEST(ListControl, ArrowsStopAtTheEndsAndStillFire) {
    ListFixture f;
    f.items.add_item("a", nullptr);
    EXPECT_EQ(f.items.index, 0);
    EXPECT_EQ(f.items.text, "a");
    f.items.add_item("b", nullptr);
    f.items.add_item("c", nullptr);
    // Adding sets the selection only when the list was empty, so the first item stays selected.
    EXPECT_EQ(f.items.text, "a") << "only the first item is selected on adding";
    f.up();
    f.up();
    f.up();
    EXPECT_EQ(f.items.index, 2);
    EXPECT_EQ(f.items.text, "c");
    f.down();
    f.down();
    f.down();
    EXPECT_EQ(f.items.index, 0);
    // Pressing past either end leaves the index where it is but still fires, so 2 and 0 each
    // appear twice.
    const std::vector<std::pair<int, bool>> expected = {{1, true}, {2, true}, {2, true},
                                                        {1, true}, {0, true}, {0, true}};
    EXPECT_EQ(f.seen, expected);
    // arrow_changed is true only while the arrow's callback runs.
    EXPECT_FALSE(f.items.arrow_changed);
    // A focused list that loses the focus fires without the arrow flag.
    click(f.list, 150, 115);
    f.seen.clear();
    f.up();
    EXPECT_EQ(f.seen, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}}));
}

TEST(ListControl, RemovingItems) {
    ListControl items("", 0, 0, 100, 30);
    int data = 7;
    items.add_item("a", nullptr);
    items.add_item("b", &data);
    items.add_item("c", nullptr);
    items.set_index(2);
    items.remove_item(items.get_item());
    // Item "c" was at index 2, the last place. After it is removed the index is moved back to the
    // new last item, 1.
    EXPECT_EQ(items.index, 1) << "removing the selected last item selects the new last";
    EXPECT_EQ(items.text, "b");
    EXPECT_EQ(items.get_item()->data, &data);

    // Pointers that are not among the items are ignored.
    ListItem outside{"b", &data};
    // Items are matched by address, not by text. A copy with equal text, a null pointer and an
    // item from another list are all left alone.
    items.remove_item(&outside);
    items.remove_item(nullptr);
    ListControl other("", 0, 0, 100, 30);
    other.add_item("b", nullptr);
    items.remove_item(other.get_item());
    EXPECT_EQ(items.items.size(), 2u);
    EXPECT_EQ(items.text, "b");

    items.remove_item(&items.items[0]);
    // With item 0 removed, "b" moves down to index 0 and stays selected.
    EXPECT_EQ(items.index, 0);
    EXPECT_EQ(items.text, "b");
    items.remove_item(items.get_item());
    // After the last item is gone the index reads 0, not the -1 of a list that never had items,
    // and the text is empty.
    EXPECT_EQ(items.index, 0);
    EXPECT_EQ(items.text, "");
    EXPECT_EQ(items.get_item(), nullptr);
    // An out-of-range index on an empty list is not taken.
    items.set_index(5);
    EXPECT_EQ(items.index, 0);
}

TEST(ListControl, TypingRenamesTheSelectedItemAndBackspaceOnlyTheField) {
    ListFixture f;
    f.items.add_item("caf\xC3\xA9", nullptr); // as read from a file
    f.items.add_item("b", nullptr);
    click(f.list, 150, 115);
    ASSERT_TRUE(f.items.has_focus());
    // Backspace changes only the field's text. The stored item keeps its full UTF-8 name until
    // something is typed.
    f.list.on_key(GLFW_KEY_BACKSPACE, true);
    EXPECT_EQ(f.items.text, "caf");
    EXPECT_EQ(f.items.items[0].text, "caf\xC3\xA9");
    // Typing copies the field's whole text into the selected item: "caf" + "e" makes "cafe". Item
    // "b" is untouched.
    f.list.on_text("e");
    EXPECT_EQ(f.items.items[0].text, "cafe");
    f.list.on_text("!");
    EXPECT_EQ(f.items.items[0].text, "cafe!");
    EXPECT_EQ(f.items.items[1].text, "b");
    // Not focused: typing renames nothing.
    f.list.on_key(GLFW_KEY_ENTER, true);
    f.list.on_text("x");
    EXPECT_EQ(f.items.items[0].text, "cafe!");
}

namespace {

struct MenuOwner {
    ControlList list;
    ContextMenu menu{120, 100};
    std::vector<std::string> chosen;
    int closes = 0;
    static void on_entry(ControlBase* button, void* self) {
        static_cast<MenuOwner*>(self)->chosen.push_back(static_cast<Button*>(button)->text);
    }
    // The menu does not close itself here. The owner's callback closes it by disabling it and
    // releasing its focus.
    static void on_close(ControlBase*, void* self) {
        MenuOwner* owner = static_cast<MenuOwner*>(self);
        owner->closes++;
        owner->menu.set_enabled(false);
        owner->menu.set_focus(false);
    }
    MenuOwner() {
        menu.add("Prop", on_entry, this);
        menu.add("Spawn", on_entry, this);
        menu.add("Intel", on_entry, this);
        menu.initialize();
        menu.set_callback(on_close, this);
        list.add(&menu);
    }
    // Sends the right press through the list while the menu is still closed. Only then does it
    // place, enable and focus the menu, the order an owner would follow on a right click.
    void open_at(int x, int y) {
        list.on_mouse_move(x, y);
        list.on_mouse_key(1, true);
        menu.set_pos(x, y);
        menu.set_enabled(true);
        menu.set_focus(true);
    }
};

} // namespace

TEST(ContextMenu, LaysItsEntriesOutFromTheTop) {
    MenuOwner owner;
    ASSERT_EQ(owner.menu.buttons.controls.size(), 3u);
    // y grows upward, so the first entry sits highest. Each entry is 31 below the one before: 67,
    // 36 and 5.
    const int ys[] = {67, 36, 5};
    for (int i = 0; i < 3; i++) {
        Button* button = static_cast<Button*>(owner.menu.buttons.controls[i]);
        EXPECT_EQ(button->text, owner.menu.names[i]);
        EXPECT_EQ(button->x, 5);
        EXPECT_EQ(button->y, ys[i]);
        // 110 is the menu's 120 width less a 5-unit margin on each side.
        EXPECT_EQ(button->width, 110);
        EXPECT_EQ(button->height, 26);
    }
    owner.menu.initialize(); // again: the same three, not six
    EXPECT_EQ(owner.menu.buttons.controls.size(), 3u);
    // Without any add(), initialize builds no buttons.
    ContextMenu empty(120, 100);
    empty.initialize();
    EXPECT_TRUE(empty.buttons.controls.empty());
    EXPECT_FALSE(empty.enabled) << "closed at construction";
}

TEST(ContextMenu, OpensUnderTheMouseAndPicksAnEntry) {
    MenuOwner owner;
    owner.list.on_mouse_move(10, 10); // tracked while closed
    EXPECT_EQ(owner.menu.mouse_x, 10);
    // A closed menu still records where the pointer is, but ignores presses.
    owner.list.on_mouse_key(0, true); // closed: clicks do nothing
    EXPECT_EQ(owner.closes, 0);

    owner.open_at(400, 300);
    // The menu is centred across the pointer, 400 - 120 / 2 = 340, and sits just below it at y
    // 298.
    EXPECT_EQ(owner.menu.x, 340);
    EXPECT_EQ(owner.menu.y, 298);
    EXPECT_TRUE(owner.menu.hover);
    // The release of the opening right click lands inside: still open.
    owner.list.on_mouse_key(1, false);
    EXPECT_TRUE(owner.menu.enabled);
    EXPECT_EQ(owner.closes, 0);
    // "Spawn" sits at y 298 + 36 to 298 + 62.
    owner.list.on_mouse_move(400, 298 + 50);
    owner.list.on_mouse_key(0, true);
    EXPECT_EQ(owner.chosen, std::vector<std::string>{"Spawn"});

    // Outside, any button, press or release: the owner is told and closes.
    owner.list.on_mouse_move(100, 100);
    owner.list.on_mouse_key(2, false);
    EXPECT_EQ(owner.closes, 1);
    EXPECT_FALSE(owner.menu.enabled);
    EXPECT_FALSE(owner.list.has_focus());
    // Closing forgets the pointer position, resetting it to (0, 0).
    EXPECT_EQ(owner.menu.mouse_x, 0);
    EXPECT_EQ(owner.menu.mouse_y, 0);
}

namespace {

struct DialogOwner {
    ControlList list;
    InputDialog dialog;
    std::vector<std::string> answers;
    // Records the dialog's text each time it fires. Only an accepted prompt fires, as the next
    // test shows.
    static void on_answer(ControlBase* control, void* self) {
        static_cast<DialogOwner*>(self)->answers.push_back(
            static_cast<InputDialog*>(control)->get());
    }
    DialogOwner() {
        list.add(&dialog);
        dialog.set_callback(on_answer, this);
    }
    void type(const std::string& text) {
        for (char c : text)
            list.on_text(std::string(1, c));
    }
    void key(int key) {
        list.on_key(key, true);
        list.on_key(key, false);
    }
};

} // namespace

TEST(InputDialog, LayoutAroundItsCentre) {
    DialogOwner owner;
    // The dialog is placed around the given centre: 400 - 250 = 150 and 300 - 100 = 200. Its text
    // box takes the inner focus at once.
    owner.dialog.start("Name", 400, 300);
    EXPECT_EQ(owner.dialog.x, 150);
    EXPECT_EQ(owner.dialog.y, 200);
    EXPECT_EQ(owner.dialog.ok_button.width, 238);
    EXPECT_EQ(owner.dialog.cancel_button.x, 254);
    EXPECT_EQ(owner.dialog.edit.width, 484);
    EXPECT_EQ(owner.dialog.edit.height, 86);
    EXPECT_EQ(owner.dialog.controls.focus, &owner.dialog.edit);
    for (ControlBase* control : owner.dialog.controls.controls)
        EXPECT_EQ(control->list, &owner.dialog.controls);

    // OK spans (158, 208)-(396, 258) on screen; the first click only ends
    // the editing.
    struct Case {
        int x, y;
        bool fires;
    };
    // The OK button runs from 150 + 8 = 158 to 158 + 238 = 396 and is hit strictly. The first
    // press of each case only ends the editing, and the second fires only inside.
    for (const Case& c : {Case{158, 208, false}, Case{396, 230, false}, Case{159, 209, true},
                          Case{395, 257, true}}) {
        DialogOwner o;
        o.dialog.start("Name", 400, 300);
        o.type("x");
        o.list.on_mouse_move(c.x, c.y);
        o.list.on_mouse_key(0, true);
        EXPECT_FALSE(o.dialog.edit.has_focus());
        // The buttons saw no move while the field held the inner focus.
        o.list.on_mouse_move(c.x, c.y);
        o.list.on_mouse_key(0, true);
        EXPECT_EQ(o.answers.size(), c.fires ? 1u : 0u) << c.x << "," << c.y;
        // An accepted dialog gives up the outer focus; a missed click leaves it open.
        EXPECT_EQ(o.dialog.has_focus(), !c.fires);
    }
}

TEST(InputDialog, EnterTwiceAcceptsCancelNeverDoes) {
    DialogOwner owner;
    owner.dialog.start("Name", 400, 300);
    owner.type("ab");
    owner.key(GLFW_KEY_ESCAPE); // not the dialog's
    // The first Enter ends the editing in the text box. The dialog stays open and nothing is
    // answered yet.
    owner.key(GLFW_KEY_ENTER);
    EXPECT_TRUE(owner.dialog.has_focus());
    EXPECT_TRUE(owner.answers.empty());
    // The box no longer has the focus, so "c" is dropped and the answer stays "ab".
    owner.type("c"); // no longer editing
    owner.key(GLFW_KEY_ENTER);
    EXPECT_EQ(owner.answers, std::vector<std::string>{"ab"});
    EXPECT_FALSE(owner.list.has_focus());
    // Closed: it hears nothing.
    owner.key(GLFW_KEY_ENTER);
    EXPECT_EQ(owner.answers.size(), 1u);

    owner.dialog.start("Again", 400, 300);
    EXPECT_EQ(owner.dialog.get(), "") << "every prompt starts empty";
    owner.type("zz");
    owner.list.on_mouse_move(400, 230); // Cancel at (404, 208)-(642, 258)
    owner.list.on_mouse_key(0, true);   // ends the editing
    owner.list.on_mouse_move(420, 230);
    owner.list.on_mouse_key(0, true);
    EXPECT_FALSE(owner.dialog.has_focus());
    EXPECT_EQ(owner.answers.size(), 1u);

    owner.dialog.start("Third", 400, 300);
    // end(false) closes without firing. end(true) fires with whatever was typed, here "q".
    owner.dialog.end(false);
    EXPECT_EQ(owner.answers.size(), 1u);
    owner.dialog.start("Fourth", 400, 300);
    owner.type("q");
    owner.dialog.end(true);
    EXPECT_EQ(owner.answers, (std::vector<std::string>{"ab", "q"}));
}
