// The UI exports through a fake RDRAM window: registration order, guest strings and colours in the byte-order
// rule, stack arguments, text copies in the mod heap, each fatal misuse with its exact text, guest ranges
// outside the window, and a click reaching a mod function through the drain as its 16-byte record.
#include "ui/framework/ui_api.h"

#include <gtest/gtest.h>

#include <cstring>

#include "console/os/rdram.h"
#include "console/runtime/heap.h"
#include "console/runtime/overlays.h"
#include "ui/core/ui_callbacks.h"
#include "ui/engine/element.h"
#include "ui/framework/ui_value_widgets.h"
#include "ui_fixture.h"

namespace vanticui::test {
namespace {

constexpr uint32_t kData = 0x80100000;
constexpr uint32_t kStack = 0x80200000;
constexpr uint32_t kHeap = 0x80300000;
// The id that stands for a context's root element, -2 as an unsigned word.
constexpr uint32_t kRoot = 0xFFFFFFFE;

std::vector<uint32_t> g_record;
int32_t g_callback_a0 = 0;
// Plays the mod's function: r4 carries the element id and r5 the guest address of the event
// record. The four words are copied out at once, so the test can check them after the drain has
// returned. Clearing first means g_record holds the latest call only.
void mod_callback(uint8_t* rdram, vantic_context* ctx) {
    g_callback_a0 = int32_t(ctx->r4);
    g_record.clear();
    for (int i = 0; i < 4; ++i) {
        uint32_t word;
        std::memcpy(&word, rdram + (uint32_t(ctx->r5) - 0x80000000u) + i * 4, 4);
        g_record.push_back(word);
    }
}

class UiApiTest : public UiTest {
protected:
    // The memory and its heap come before any export call, since the exports read strings from it
    // and allocate text copies in it. The context is left open because the tests create elements
    // straight away, and a test that closes it opens it again.
    void SetUp() override {
        UiTest::SetUp();
        rdram = palimon::reserve_rdram();
        ASSERT_NE(rdram, nullptr);
        vantic::init_heap(rdram, kHeap);
        ctx.r29 = int64_t(int32_t(kStack));
        context = create_context();
        context.open();
    }
    // The UI is torn down while guest memory is still mapped, and only then is the memory
    // released.
    void TearDown() override {
        UiTest::TearDown();
        palimon::release_rdram(rdram);
    }
    // Guest byte A lives at host offset (A ^ 3) - 0x80000000.
    void put_string(uint32_t address, const std::string& text) {
        // The loop runs one past the last character to write the terminating zero.
        for (size_t i = 0; i <= text.size(); ++i) {
            // Bytes are mirrored within each 4-byte word: the byte at 0x80100000 sits at offset
            // 0x100003, and the one at 0x80100001 at 0x100002.
            rdram[((address + i) ^ 3) - 0x80000000u] = i < text.size() ? uint8_t(text[i]) : 0;
        }
    }
    std::string get_string(uint32_t address) {
        std::string text;
        for (uint32_t i = 0; rdram[((address + i) ^ 3) - 0x80000000u] != 0; ++i) {
            text.push_back(char(rdram[((address + i) ^ 3) - 0x80000000u]));
        }
        return text;
    }
    // A whole word is stored in host order with no address swap, which matches the byte rule on a
    // little-endian host. The address must be a multiple of 4.
    void put_word(uint32_t address, uint32_t word) { std::memcpy(rdram + (address - 0x80000000u), &word, 4); }
    // The float's bit pattern is stored, not its value converted to an integer.
    void put_float(uint32_t address, float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        put_word(address, bits);
    }
    // Fills the registers from r4 upwards, sign-extending each value. Registers beyond the list
    // keep what they held. Only the first four arguments travel this way; later ones are written
    // to the stack with put_word or put_float.
    void args(std::initializer_list<uint32_t> values) {
        int n = 4;
        for (uint32_t v : values) (&ctx.r0)[n++] = int64_t(int32_t(v));
    }
    Element* element(int64_t id) { return ResourceId{uint32_t(id)}.as_element(); }

    uint8_t* rdram = nullptr;
    vantic_context ctx{};
    ContextId context;
};

TEST(UiExportTable, NamesInRegistrationOrderAndTheDrainAfterThem) {
    const std::vector<UiExport>& table = ui_export_table();
    // The count and the indexes below pin the table's order, so an export added or moved in the
    // middle fails here.
    ASSERT_EQ(table.size(), 103u);
    struct Case {
        size_t index;
        const char* name;
    } cases[] = {{0, "vanticui_create_context"},         {3, "vanticui_context_root"},
                 {16, "vanticui_create_slider"},         {24, "vanticui_set_width_auto"},
                 {69, "vanticui_set_flex_basis_auto"},   {76, "vanticui_set_text"},
                 {97, "vanticui_register_callback"},     {98, "vanticui_create_texture_rgba32"},
                 {102, "vanticui_set_imageview_texture"}};
    for (const Case& c : cases) EXPECT_STREQ(table[c.index].name, c.name) << c.index;
    // Clearing the registry first ensures that the lookups find only what register_ui_exports
    // adds.
    vantic::overlays::reset_overlays();
    register_ui_exports();
    for (const UiExport& entry : table) EXPECT_EQ(vantic::overlays::get_base_export(entry.name), entry.function);
    EXPECT_NE(vantic::overlays::get_base_export("vantic_run_ui_callbacks"), nullptr);
}

TEST_F(UiApiTest, GuestStringsColoursAndStackArguments) {
    put_string(kData, "Quorvan");
    args({context.slot_id, kRoot, kData, uint32_t(LabelStyle::Normal)});
    vanticui_create_label(rdram, &ctx);
    Element* label = element(ctx.r2);
    ASSERT_NE(label, nullptr);
    // Text set through an export reaches the node when the context processes its updates, so this
    // must run before the text is read.
    context.process_updates();
    EXPECT_EQ(label->get_node()->inner_text(), "Quorvan");

    const uint8_t guest_colour[4] = {0x11, 0x22, 0x33, 0x44};
    // The colour is four separate bytes in red, green, blue, alpha order and follows the same
    // mirroring as strings: 0x11 to 0x44 must come out as 17, 34, 51, 68.
    for (int i = 0; i < 4; ++i) rdram[((kData + 0x100 + i) ^ 3) - 0x80000000u] = guest_colour[i];
    args({uint32_t(ctx.r2), kData + 0x100});
    vantic::overlays::reset_overlays();
    register_ui_exports();
    // Calling through the registry, as a mod would, also shows that the name leads to a working
    // function.
    vantic::overlays::get_base_export("vanticui_set_background_color")(rdram, &ctx);
    EXPECT_EQ(label->properties().at(qrml::PropertyId::BackgroundColor),
              qrml::Property::colour_value({17, 34, 51, 68}));

    // The fifth argument onwards is read from the stack pointer plus 16, because the first 16
    // bytes are reserved for the four register arguments. Here the maximum 10 is at +16 and the
    // initial value 4 at +24.
    put_float(kStack + 16, 10.0f);
    put_float(kStack + 20, 1.0f);
    put_float(kStack + 24, 4.0f);
    args({context.slot_id, kRoot, uint32_t(SliderType::Double), 0});
    vanticui_create_slider(rdram, &ctx);
    auto* slider = static_cast<Slider*>(element(ctx.r2));
    EXPECT_DOUBLE_EQ(slider->get_value(), 4.0);
    EXPECT_DOUBLE_EQ(slider->get_max_value(), 10.0);
    args({uint32_t(ctx.r2)});
    vanticui_get_input_value_u32(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 4);

    vanticui_context_root(rdram, &ctx);
    // Ids come back sign-extended, so kRoot, 0xFFFFFFFE, is read from the 64-bit register as -2.
    EXPECT_EQ(ctx.r2, -2);
}

TEST_F(UiApiTest, SpanCreatorMakesASpanThatModsCannotLookUp) {
    put_string(kData, "in a line");
    args({context.slot_id, kRoot, kData});
    vanticui_create_span(rdram, &ctx);
    Element* span = element(ctx.r2);
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->get_type_name(), "Span");
    EXPECT_EQ(span->get_node()->parent(), context.get_root_element()->get_node());
    context.process_updates();
    EXPECT_EQ(span->get_node()->inner_text(), "in a line");
    vantic::overlays::reset_overlays();
    register_ui_exports();
    // The function can be called from C++, as above, but its name is not registered, so a lookup
    // yields null.
    EXPECT_EQ(vantic::overlays::get_base_export("vanticui_create_span"), nullptr);
}

TEST_F(UiApiTest, InputTextIsCopiedIntoTheModHeap) {
    args({context.slot_id, kRoot, kData, 0});
    put_string(kData, "x");
    vanticui_create_label(rdram, &ctx);
    const uint32_t id = uint32_t(ctx.r2);
    args({id});
    vanticui_get_input_text(rdram, &ctx);
    // A label without input text still yields a heap address holding an empty string, not a null
    // pointer.
    EXPECT_GE(uint32_t(ctx.r2), kHeap);
    EXPECT_EQ(get_string(uint32_t(ctx.r2)), "");
    // The source buffer is reused: kData held the label's own text until now, and the input text
    // is a separate value.
    put_string(kData, "typed text");
    args({id, kData});
    vanticui_set_input_text(rdram, &ctx);
    args({id});
    vanticui_get_input_text(rdram, &ctx);
    EXPECT_EQ(get_string(uint32_t(ctx.r2)), "typed text");
}

TEST_F(UiApiTest, ClickReachesTheModFunctionThroughTheDrain) {
    // Makes the C++ function callable at a guest address. The same address is then registered as
    // the element's callback.
    vantic::overlays::add_loaded_function(int32_t(0x80400000u), &mod_callback);
    put_string(kData, "x");
    args({context.slot_id, kRoot, kData, 0});
    vanticui_create_label(rdram, &ctx);
    const int64_t id = ctx.r2;
    args({uint32_t(id), 0x80400000u, 77});
    vanticui_register_callback(rdram, &ctx);
    context.close();
    // Empties the queue of events left from building the context, so that the drain sees only the
    // two queued below.
    while (take_queued_ui_callback()) {
    }
    queue_ui_callback(ResourceId{uint32_t(id)}, Event::click(12.5f, 40.0f),
                      UICallback{context.slot_id, 0x80400000u, 77});
    // This event is queued after the click. If it reached mod_callback it would replace g_record,
    // so finding the click's record at the end also shows that the text event was not delivered.
    queue_ui_callback(ResourceId{uint32_t(id)}, Event::text_event("dropped"),
                      UICallback{context.slot_id, 0x80400000u, 77});
    vantic_run_ui_callbacks(rdram, &ctx);
    EXPECT_EQ(ctx.r29, int64_t(int32_t(kStack))) << "the stack pointer is restored";
    EXPECT_EQ(g_callback_a0, int32_t(id));
    const float x = 12.5f, y = 40.0f;
    uint32_t xb, yb;
    std::memcpy(&xb, &x, 4);
    std::memcpy(&yb, &y, 4);
    // The record is the event type, 1 for a click, then the bits of x and y as floats, then a zero
    // word.
    EXPECT_EQ(g_record, (std::vector<uint32_t>{1, xb, yb, 0}));
    context.open();
}

using UiApiDeathTest = UiApiTest;

// EXPECT_EXIT runs each call in a child process, so the exit does not end the test run and changes
// made to ctx or guest memory in one case do not reach the next.
TEST_F(UiApiDeathTest, MisuseEndsTheProgramWithItsText) {
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* text;
    };
    const Case cases[] = {
        {"text of -1",
         [&] {
             args({0xFFFFFFFF, kData});
             vanticui_set_text(rdram, &ctx);
         },
         "Fatal error in mod - attempted to set text of non-element or element not found in context"},
        {"string outside the window",
         [&] {
             args({context.slot_id, kRoot, 0xA0000000u, 0});
             vanticui_create_label(rdram, &ctx);
         },
         "Fatal error in mod - a label's text outside the RDRAM window"},
        {"style as a parent",
         [&] {
             args({context.slot_id});
             vanticui_create_style(rdram, &ctx);
             put_string(kData, "x");
             // The style's id, just returned in r2, is passed where a parent element is expected.
             args({context.slot_id, uint32_t(ctx.r2), kData, 0});
             vanticui_create_label(rdram, &ctx);
         },
         "Fatal error in mod - attempted to create an element under a style"},
        {"zero-width texture",
         [&] {
             // Only the width is zero here; the height of 4 and the pixel address are valid.
             args({kData, 0, 4});
             vanticui_create_texture_rgba32(rdram, &ctx);
         },
         "Fatal error in mod - attempted to create a texture of zero width or height"},
        {"pixels past the window",
         [&] {
             // The start is inside the window but the end is not: 4 * 4 * 4 = 64 bytes are needed
             // and only 16 remain before 0xA0000000. Checking the first address alone would miss
             // this.
             args({0x9FFFFFF0u, 4, 4});
             vanticui_create_texture_rgba32(rdram, &ctx);
         },
         "Fatal error in mod - a texture's pixels outside the RDRAM window"},
        {"unknown texture",
         [&] {
             args({12345});
             vanticui_destroy_texture(rdram, &ctx);
         },
         "Fatal error in mod - attempted to destroy texture that doesn't exist!"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(1), fatal_text(c.text)) << c.what;
    }
}

}  // namespace
}  // namespace vanticui::test
