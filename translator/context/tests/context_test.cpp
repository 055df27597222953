/*
 * Checks the bookkeeping of Context through its public members: default flags, index assignment,
 * handling of repeated names, and the state of both sides after a move. Each test builds its own
 * contexts, so the expected indices count from zero within that test.
 */
#include "translator/context/context.h"

#include <gtest/gtest.h>

using N64Vantic::Context;

TEST(Context, DefaultsAndDependencies) {
    Context ctx;
    EXPECT_TRUE(ctx.sections.empty());
    EXPECT_TRUE(ctx.functions.empty());
    EXPECT_TRUE(ctx.skip_addend_check);
    EXPECT_FALSE(ctx.all_reference_sections_relocatable);
    EXPECT_FALSE(ctx.use_lookup_for_all_function_calls);
    EXPECT_FALSE(ctx.trace_mode);

    EXPECT_TRUE(ctx.add_dependency("a"));
    EXPECT_TRUE(ctx.add_dependency("b"));
    // The refused duplicate must leave the containers as they were, which the size checks that
    // follow confirm.
    EXPECT_FALSE(ctx.add_dependency("a"));
    EXPECT_EQ(ctx.dependencies.size(), 2u);
    EXPECT_EQ(ctx.dependencies_by_name.size(), 2u);
    EXPECT_EQ(ctx.dependency_events_by_name.size(), 2u);
    EXPECT_EQ(ctx.dependency_imports_by_name.size(), 2u);
    EXPECT_EQ(ctx.dependencies_by_name.at("b"), 1u);
}

TEST(Context, EventsImportsCallbacks) {
    Context ctx;
    ctx.add_dependency("a");
    ctx.add_dependency("b");
    // The starting value 99 matches no index assigned here, so an output that was never written
    // shows up in the checks below.
    size_t first = 99, second = 99, other = 99;
    EXPECT_TRUE(ctx.add_dependency_event("ev", 0, first));
    EXPECT_TRUE(ctx.add_dependency_event("ev", 0, second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(ctx.dependency_events.size(), 1u);
    EXPECT_TRUE(ctx.add_dependency_event("ev", 1, other));
    // Event indices run across dependencies: the same name under the second one is a new entry, at
    // index 1.
    EXPECT_EQ(other, 1u);
    EXPECT_EQ(ctx.dependency_events.size(), 2u);
    size_t untouched = 1234;
    // Only dependencies 0 and 1 exist, so index 2 is the first one out of range.
    EXPECT_FALSE(ctx.add_dependency_event("ev", 2, untouched));
    EXPECT_EQ(untouched, 1234u);

    ctx.add_import_symbol("f", 1);
    ctx.add_import_symbol("f", 1);
    EXPECT_EQ(ctx.import_symbols.size(), 2u);
    // Two imports of the same name are both kept, at 0 and 1, and the lookup gives the later.
    EXPECT_EQ(ctx.dependency_imports_by_name[1].at("f"), 1u);
    EXPECT_EQ(ctx.import_symbols[0].section_index, N64Vantic::import_section_index);
    EXPECT_TRUE(ctx.import_symbols[0].is_function);

    ctx.add_event_symbol("e");
    ctx.add_event_symbol("e");
    EXPECT_EQ(ctx.event_symbols.size(), 2u);
    // ASSERT stops the test here if the entry count is wrong, before at() is called on the map.
    ASSERT_EQ(ctx.reference_symbols_by_name.size(), 1u);
    EXPECT_EQ(ctx.reference_symbols_by_name.at("e").symbol_index, 1u);
    EXPECT_EQ(ctx.reference_symbols_by_name.at("e").section_index, N64Vantic::event_section_index);

    // Distinct numbers reveal swapped arguments; neither index has to exist, because add_callback
    // does not check them.
    ctx.add_callback(5, 7);
    EXPECT_EQ(ctx.callbacks[0].function_index, 7u);
    EXPECT_EQ(ctx.callbacks[0].dependency_event_index, 5u);
}

TEST(Context, MoveAssignmentEmptiesSourceKeepsItsFlags) {
    Context src;
    src.add_dependency("a");
    src.sections.emplace_back();
    src.functions.emplace_back();
    src.rom = {1, 2, 3};
    src.trace_mode = true;
    src.skip_addend_check = false;
    Context dst;
    dst = std::move(src);
    EXPECT_EQ(dst.dependencies.size(), 1u);
    EXPECT_EQ(dst.rom.size(), 3u);
    EXPECT_TRUE(dst.trace_mode);
    EXPECT_FALSE(dst.skip_addend_check);
    EXPECT_TRUE(src.dependencies.empty());
    EXPECT_TRUE(src.dependencies_by_name.empty());
    EXPECT_TRUE(src.sections.empty());
    EXPECT_TRUE(src.functions.empty());
    EXPECT_TRUE(src.rom.empty());
    // Flags are copied, not reset, so the source still holds the values set above.
    EXPECT_TRUE(src.trace_mode);
    EXPECT_FALSE(src.skip_addend_check);
}
