/*
 * Feeds hand-written display states, as GVariant text, to the state parser, the configuration
 * builder, the scale resolver and the configuration comparison, and checks what they accept and
 * refuse. A text builder makes a valid base state, and many tests then replace one fragment of it,
 * so that a refusal points at that one change. Those replacements find the fragment by its exact
 * spelling and use a fixed length, so a change to the base text has to be carried into them. A
 * fragment that is no longer found gives npos, and the replace then throws std::out_of_range
 * instead of testing anything.
 */
#include "server_core/support/display/mutter_display_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace support::display::detail {
namespace {

// A text that does not fit kMutterStateType is a mistake in the test itself, so it is reported
// together with the text. The failure does not stop the test: the caller goes on with an empty
// handle, whose get() is null.
VariantHandle parse(const std::string& text) {
    GError* error = nullptr;
    GVariant* value = g_variant_parse(G_VARIANT_TYPE(kMutterStateType), text.c_str(), nullptr, nullptr, &error);
    if (error) {
        ADD_FAILURE() << error->message << "\n" << text;
        g_error_free(error);
        return nullptr;
    }
    return VariantHandle(value);  // g_variant_parse returns a full reference
}

// One monitor with a current mode `current` (of 2560x1440@60, 1920x1080@60,
// 1920x1080@50) in a logical monitor with `scale` and `transform`.
std::string oneMonitor(double scale, int transform = 0, int layoutMode = 1, int current = 0) {
    // An index that matches none of the three modes leaves all of them unflagged. Passing 9 for
    // `current` is how a state without a current mode is made.
    auto flag = [&](int i) { return std::string(i == current ? "{'is-current': <true>}" : "{}"); };
    std::ostringstream s;
    // Seventeen digits carry a double through text unchanged. With the default six, 21474836.47
    // would be written as 2.14748e+07 and the limit tests would miss their limits. Whole scales
    // come out without a decimal point, 1.0 as "1", which replacements in later tests have to
    // match.
    s.precision(17);
    s << "(uint32 1, [(('DP-1', 'ACME', 'X1', '001'), ["
      << "('2560x1440@60', 2560, 1440, 60.0, 1.25, [1.0, 1.25, 1.5], " << flag(0) << "), "
      << "('1920x1080@60', 1920, 1080, 60.0, 1.0, [1.0, 2.0], " << flag(1) << "), "
      << "('1920x1080@50', 1920, 1080, 50.0, 1.0, [1.0], " << flag(2) << ")], "
      << "{'display-name': <'Acme 27'>, 'is-builtin': <true>})], "
      << "[(10, 20, " << scale << ", uint32 " << transform << ", true, [('DP-1', 'ACME', 'X1', '001')], {})], "
      << "{'layout-mode': <uint32 " << layoutMode << ">})";
    return s.str();
}

// Starts from one state whose fields are all checked, then varies layout, transform and limits one
// at a time. The same `screens` vector is passed to each call, so the later checks on screens[0]
// also need a successful parse to replace the earlier records.
TEST(MutterDisplayState, RecordsOfALogicalMonitor) {
    VariantHandle state = parse(oneMonitor(1.25));
    std::vector<shared::streaming::ScreenSource> screens;
    ASSERT_TRUE(parseMutterState(state.get(), screens));
    ASSERT_EQ(screens.size(), 1u);
    const auto& s = screens[0];
    EXPECT_EQ(s.id, 0);
    EXPECT_TRUE(s.isPrimary);
    EXPECT_TRUE(s.isBuiltin);
    EXPECT_EQ(s.identity.name, L"DP-1");
    EXPECT_EQ(s.identity.displayName, L"Acme 27");
    // The rectangle holds position, mode size, then size in the layout. In the logical layout the
    // scale divides the mode: 2560 / 1.25 = 2048 and 1440 / 1.25 = 1152.
    EXPECT_EQ(s.current, (shared::streaming::ScreenSource::Rect{10, 20, 2560, 1440, 2048, 1152}));
    EXPECT_EQ(s.fps, 60);
    // Scales are reported as percentages, so 1.25 becomes 125 and the offered 1.0, 1.25 and 1.5
    // become 100, 125 and 150.
    EXPECT_EQ(s.identity.currentDpi, 125);
    EXPECT_EQ(s.identity.recommendedDpi, 125);
    EXPECT_EQ(s.identity.dpis, (std::vector<std::int32_t>{100, 125, 150}));
    // Both 1920x1080 modes are kept although they differ in refresh rate alone, so a list of three
    // also shows that equal sizes are not merged.
    EXPECT_EQ(s.resolutions.size(), 3u);

    // The handle from parse() is a temporary that lives to the end of the whole statement, so the
    // raw pointer from get() stays valid during the call. It must not be stored in a variable this
    // way.
    ASSERT_TRUE(parseMutterState(parse(oneMonitor(1.25, 0, 2)).get(), screens));
    EXPECT_EQ(screens[0].current.pixelWidth, 2560) << "physical layout: no scaling";
    ASSERT_TRUE(parseMutterState(parse(oneMonitor(1.0, 1, 1, 1)).get(), screens));
    EXPECT_EQ(screens[0].current.width, 1080) << "a quarter turn shows the mode upright";
    EXPECT_EQ(screens[0].current.height, 1920);
    // The turn applies to the whole mode list and not just to the current mode: the first mode,
    // 2560x1440, is listed as 1440x2560.
    EXPECT_EQ(screens[0].resolutions[0].width, 1440);
    EXPECT_EQ(screens[0].resolutions[0].pixelWidth, 1440) << "its pixel size turns with it";
    EXPECT_EQ(screens[0].resolutions[0].pixelHeight, 2560);
    // The last of the eight transforms, flipped and turned three quarters, is upright too.
    ASSERT_TRUE(parseMutterState(parse(oneMonitor(1.0, 7, 1, 1)).get(), screens));
    EXPECT_EQ(screens[0].current.width, 1080);
    EXPECT_EQ(screens[0].current.height, 1920);
    ASSERT_TRUE(parseMutterState(parse(oneMonitor(1.0, 6, 1, 1)).get(), screens));
    EXPECT_EQ(screens[0].current.width, 1920) << "flipped and turned half way keeps its sides";
    // Without a layout mode the layout is the logical one: the scale shrinks the monitor.
    const std::string plain = oneMonitor(1.25);
    // The 27 characters replaced are the whole property dictionary, so the state has no properties
    // left at all.
    ASSERT_TRUE(parseMutterState(
        parse(std::string(plain).replace(plain.find("{'layout-mode': <uint32 1>}"), 27, "{}")).get(), screens));
    EXPECT_EQ(screens[0].current.pixelWidth, 2048);
    // The largest scale whose percentage is an int32, in the physical layout
    // where it does not shrink the monitor to nothing.
    ASSERT_TRUE(parseMutterState(parse(oneMonitor(21474836.47, 0, 2)).get(), screens));
    // 21474836.47 * 100 is 2147483647, the largest int32. The refused case further down uses
    // 21474836.48, one percent more.
    EXPECT_EQ(screens[0].identity.currentDpi, 2147483647);
    // A mode at the largest refresh rate an int32 holds.
    const std::string base = oneMonitor(1.25);
    // The search matches the numeric fields and not the mode name, which is written with an "x".
    // This edits the third mode, which is not the current one.
    ASSERT_TRUE(parseMutterState(
        parse(std::string(base).replace(base.find("1920, 1080, 50.0"), 16, "1920, 1080, 2147483647.0")).get(),
        screens));
    EXPECT_EQ(screens[0].resolutions.size(), 3u);
    // The smallest monitor there is: one pixel.
    const std::string physical = oneMonitor(1.0, 0, 2);
    ASSERT_TRUE(parseMutterState(
        parse(std::string(physical).replace(physical.find("2560, 1440, 60.0"), 16, "1, 1, 60.0")).get(), screens));
    EXPECT_EQ(screens[0].current, (shared::streaming::ScreenSource::Rect{10, 20, 1, 1, 1, 1}));
}

// One bad value anywhere refuses the whole state, even in a mode that is not current. A case added
// here should differ from a valid state in one respect, or the refusal no longer shows which rule
// caused it.
TEST(MutterDisplayState, MalformedStatesAreRefusedWhole) {
    const std::string base = oneMonitor(1.25);
    // The first "'001'" belongs to the monitor and the last to the logical monitor's member, hence
    // rfind where the member has to change. 6000 shrinks 2560x1440 to less than half a pixel each
    // way. For 1.1920928955078125e-06, which is 1.25 / 2^20, the width becomes 2048 * 2^20 =
    // 2147483648, one over the int32 limit, while the height of 1207959552 still fits.
    const std::pair<const char*, std::string> cases[] = {
        {"layout mode 3", oneMonitor(1.25, 0, 3)},
        {"transform 8", oneMonitor(1.25, 8)},
        {"scale 0", oneMonitor(0)},
        {"scale over the largest", oneMonitor(21474836.48, 0, 2)},
        {"no current mode", oneMonitor(1.25, 0, 1, 9)},
        {"two current modes",
         std::string(base).replace(base.find("[1.0, 2.0], {}"), 14, "[1.0, 2.0], {'is-current': <true>}")},
        {"a member that is not a monitor", std::string(base).replace(base.rfind("'001'"), 5, "'002'")},
        {"a zero-sized mode", std::string(base).replace(base.find("1920, 1080, 50.0"), 4, "0000")},
        {"a refresh rate over the largest",
         std::string(base).replace(base.find("1920, 1080, 50.0"), 16, "1920, 1080, 2147483647.5")},
        {"a negative refresh rate", std::string(base).replace(base.find("1920, 1080, 50.0"), 16, "1920, 1080, -50.0")},
        {"a mode of no height", std::string(base).replace(base.find("1920, 1080, 50.0"), 16, "1920, 0, 50.0")},
        {"scale 0 in the physical layout", oneMonitor(0, 0, 2)},
        {"a current mode offering scale 0", std::string(base).replace(base.find("[1.0, 1.25, 1.5]"), 16, "[0.0, 1.25]")},
        {"a scale that shrinks the monitor to nothing", oneMonitor(6000)},
        {"a scale that makes it wider than an int32", oneMonitor(1.1920928955078125e-06)},
        {"a logical monitor of no monitor", std::string(base).replace(base.rfind("[('DP-1', 'ACME', 'X1', '001')]"), 31, "[]")},
        {"the same monitor twice",
         std::string(base).replace(base.find("], [(10, 20,"), 1,
                                   ", (('DP-1', 'ACME', 'X1', '001'), [('1920x1080@60', 1920, 1080, 60.0, 1.0, [1.0], "
                                   "{'is-current': <true>})], {})]")},
    };
    for (const auto& [name, text] : cases) {
        VariantHandle state = parse(text);
        // Two default records are put in beforehand, so a parser that cleared or partly filled the
        // list before refusing would be noticed.
        std::vector<shared::streaming::ScreenSource> screens(2);
        EXPECT_FALSE(parseMutterState(state.get(), screens)) << name;
        EXPECT_EQ(screens.size(), 2u) << name << ": the caller's list is untouched";
    }
}

// A missing state, or a reply of another shape, is no state to read or to
// build a configuration from.
TEST(MutterDisplayState, NoStateOrOneOfAnotherTypeIsRefused) {
    const VariantHandle good = parse(oneMonitor(1.25));
    // Shows that 125 percent resolves for a proper state, so the refusals in the loop come from
    // the state and not from the connector or the percentage.
    ASSERT_TRUE(resolveMutterScale(good.get(), "DP-1", 125));
    // g_variant_new returns a floating reference. Sinking it gives the handle a reference of its
    // own to release.
    const VariantHandle other(g_variant_ref_sink(g_variant_new("(u)", 1u)));
    for (GVariant* state : {static_cast<GVariant*>(nullptr), other.get()}) {
        SCOPED_TRACE(state ? "another type" : "no state");
        std::vector<shared::streaming::ScreenSource> screens(2);
        EXPECT_FALSE(parseMutterState(state, screens));
        EXPECT_EQ(screens.size(), 2u);
        EXPECT_FALSE(buildMonitorsConfig(state, "DP-1", 1920, 1080, std::nullopt));
        EXPECT_FALSE(resolveMutterScale(state, "DP-1", 125));
    }
}

// Two monitors in one logical monitor. HDMI-1 alone offers 1024x768 and HDMI-1 alone reports
// underscanning, so tests can tell whether a value is shared or belongs to one monitor. The layout
// is physical, so scale does not change sizes.
std::string mirrored() {
    return "(uint32 7, [(('HDMI-1', 'A', 'B', 'C'), [('1920x1080@60', 1920, 1080, 60.0, 1.0, [1.0], "
           "{'is-current': <true>}), ('1280x720@60', 1280, 720, 60.0, 1.0, [1.0], {}), ('1024x768@60', 1024, 768, "
           "60.0, 1.0, [1.0], {})], {'is-underscanning': <false>}), (('HDMI-2', 'A', 'B', 'D'), [('1920x1080@60', "
           "1920, 1080, 60.0, 1.0, [1.0], {'is-current': <true>}), ('1280x720@60', 1280, 720, 60.0, 1.0, [1.0], {})], "
           "{})], [(0, 0, 1.0, uint32 0, true, [('HDMI-1', 'A', 'B', 'C'), ('HDMI-2', 'A', 'B', 'D')], {})], "
           "{'layout-mode': <uint32 2>})";
}

TEST(MutterDisplayState, MirroredMonitorsShareOneRecordAndChangeTogether) {
    VariantHandle state = parse(mirrored());
    std::vector<shared::streaming::ScreenSource> screens;
    ASSERT_TRUE(parseMutterState(state.get(), screens));
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].identity.name, L"HDMI-1");
    EXPECT_EQ(screens[0].resolutions.size(), 2u) << "only the sizes both offer";
    EXPECT_FALSE(screens[0].isBuiltin) << "not said to be built in";
    // The request names the second monitor of the pair, yet both have to switch: monitors showing
    // the same picture need the same size.
    const auto config = buildMonitorsConfig(state.get(), "HDMI-2", 1280, 720, std::nullopt);
    ASSERT_TRUE(config);
    ASSERT_EQ(config->monitors.size(), 2u);
    for (const auto& [spec, choice] : config->monitors) EXPECT_EQ(choice.modeId, "1280x720@60") << spec.connector;
    // The reported property is carried over as an explicit false, which is different from an empty
    // optional for a monitor that does not report it.
    EXPECT_EQ(config->monitors.begin()->second.underscanning, std::optional<bool>(false));
    EXPECT_FALSE(buildMonitorsConfig(state.get(), "HDMI-1", 1024, 768, std::nullopt)) << "HDMI-2 lacks the mode";
}

TEST(MutterDisplayState, ConfigurationsForASizeOrAScale) {
    VariantHandle state = parse(oneMonitor(1.25));
    // An empty connector, no size and no scale ask for the present arrangement as a configuration.
    // It serves as the baseline that a changed configuration is compared with.
    const auto unchanged = buildMonitorsConfig(state.get(), "", 0, 0, std::nullopt);
    ASSERT_TRUE(unchanged);
    EXPECT_TRUE(sameMonitorsConfig(*unchanged, *buildMonitorsConfig(state.get(), "", 0, 0, std::nullopt)));

    // 1.25 is not a scale of the 1920x1080 modes: the single monitor takes the mode's preferred scale.
    const auto smaller = buildMonitorsConfig(state.get(), "DP-1", 1920, 1080, std::nullopt);
    ASSERT_TRUE(smaller);
    const MutterMonitorChoice& choice = smaller->monitors.begin()->second;
    EXPECT_EQ(choice.modeId, "1920x1080@60") << "closest to the current 60 Hz";
    EXPECT_DOUBLE_EQ(choice.scale, 1.0);
    EXPECT_FALSE(sameMonitorsConfig(*unchanged, *smaller));
    EXPECT_FALSE(buildMonitorsConfig(state.get(), "DP-1", 800, 600, std::nullopt)) << "no such mode";
    EXPECT_FALSE(buildMonitorsConfig(state.get(), "DP-9", 1920, 1080, std::nullopt)) << "no such connector";
    // A scale asked for explicitly is refused when the mode lacks it: 1.75 is not among 1.0, 1.25
    // and 1.5. The fall back to the preferred scale above applies when no scale was asked for.
    EXPECT_FALSE(buildMonitorsConfig(state.get(), "DP-1", 0, 0, 1.75)) << "not a scale of the mode";
    EXPECT_TRUE(buildMonitorsConfig(state.get(), "DP-1", 0, 0, 1.5));

    // Transform 3 is a quarter turn, so the caller asks for the size as seen, 1080x1920, and the
    // builder has to find the unturned mode 1920x1080.
    VariantHandle rotated = parse(oneMonitor(1.0, 3, 1, 1));
    const auto upright = buildMonitorsConfig(rotated.get(), "DP-1", 1080, 1920, std::nullopt);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->monitors.begin()->second.modeId, "1920x1080@60");
    EXPECT_EQ(g_variant_n_children(upright->logicalMonitors.get()), 1u);
}

// A size is asked for only when both of its sides are; a scale alone, or
// with one side zero, keeps the monitor's current mode.
TEST(MutterDisplayState, AScaleWithoutAFullSizeKeepsTheCurrentMode) {
    VariantHandle state = parse(oneMonitor(1.25));
    // Covers each side missing on its own, and a negative side, which counts as missing just like
    // zero.
    const std::pair<std::int32_t, std::int32_t> noSize[] = {{0, 0}, {1920, 0}, {0, 1080}, {-1, 1080}};
    for (const auto& [width, height] : noSize) {
        const auto config = buildMonitorsConfig(state.get(), "DP-1", width, height, 1.5);
        ASSERT_TRUE(config) << width << "x" << height;
        const MutterMonitorChoice& choice = config->monitors.begin()->second;
        EXPECT_EQ(choice.modeId, "2560x1440@60") << width << "x" << height;
        EXPECT_DOUBLE_EQ(choice.scale, 1.5) << width << "x" << height;
    }
    EXPECT_FALSE(buildMonitorsConfig(state.get(), "DP-1", 1, 1, 1.5)) << "1x1 is a size, and no mode has it";
}

// Transforms 0 to 7 are Mutter's eight rotations and flips; a state with
// another is no configuration to send back.
TEST(MutterDisplayState, ConfigurationsKeepOnlyTheEightTransforms) {
    // Checks both ends of the accepted range here and the first value beyond it below.
    for (int transform : {0, 7}) {
        EXPECT_TRUE(buildMonitorsConfig(parse(oneMonitor(1.0, transform)).get(), "", 0, 0, std::nullopt)) << transform;
    }
    EXPECT_FALSE(buildMonitorsConfig(parse(oneMonitor(1.0, 8)).get(), "", 0, 0, std::nullopt));
}

// A size asked for one monitor leaves the modes of the others alone.
TEST(MutterDisplayState, ASizeChangesOnlyTheTargetMonitor) {
    const std::string modes = "[('1920x1080@60', 1920, 1080, 60.0, 1.0, [1.0], {'is-current': <true>}), "
                              "('1280x720@60', 1280, 720, 60.0, 1.0, [1.0], {})]";
    VariantHandle state = parse("(uint32 1, [(('DP-1', 'A', 'B', '1'), " + modes + ", {}), (('DP-2', 'A', 'B', '2'), " +
                                modes + ", {})], [(0, 0, 1.0, uint32 0, true, [('DP-1', 'A', 'B', '1')], {}), "
                                "(1920, 0, 1.0, uint32 0, false, [('DP-2', 'A', 'B', '2')], {})], "
                                "{'layout-mode': <uint32 2>})");
    // The target is the second monitor, so a builder that changed the first one it met, or both,
    // would fail the loop below.
    const auto config = buildMonitorsConfig(state.get(), "DP-2", 1280, 720, std::nullopt);
    ASSERT_TRUE(config);
    ASSERT_EQ(config->monitors.size(), 2u);
    for (const auto& [spec, choice] : config->monitors) {
        EXPECT_EQ(choice.modeId, spec.connector == "DP-2" ? "1280x720@60" : "1920x1080@60") << spec.connector;
    }
}

// Of two modes of the asked size equally far from the current refresh rate
// the first Mutter lists is taken.
TEST(MutterDisplayState, TheFirstOfEquallyCloseModesIsChosen) {
    // The current mode stays 2560x1440 at 60 Hz. The two 1920x1080 modes become 70 and 50 Hz, each
    // 10 Hz away, so list order has to decide.
    const std::string base = oneMonitor(1.0);
    std::string text = std::string(base).replace(base.find("'1920x1080@60', 1920, 1080, 60.0"), 32,
                                                 "'1920x1080@70', 1920, 1080, 70.0");
    VariantHandle later = parse(text);
    const auto fromLater = buildMonitorsConfig(later.get(), "DP-1", 1920, 1080, 1.0);
    ASSERT_TRUE(fromLater);
    EXPECT_EQ(fromLater->monitors.begin()->second.modeId, "1920x1080@70");
    // Swaps the two modes. Both searches run on the unchanged `text`, so the second one finds the
    // original 50 Hz entry and not the one just written. Its offset still fits the edited copy
    // because each fragment is 32 characters long.
    VariantHandle earlier = parse(std::string(text).replace(text.find("'1920x1080@70', 1920, 1080, 70.0"), 32,
                                                            "'1920x1080@50', 1920, 1080, 50.0")
                                      .replace(text.find("'1920x1080@50', 1920, 1080, 50.0"), 32,
                                               "'1920x1080@70', 1920, 1080, 70.0"));
    const auto fromEarlier = buildMonitorsConfig(earlier.get(), "DP-1", 1920, 1080, 1.0);
    ASSERT_TRUE(fromEarlier);
    EXPECT_EQ(fromEarlier->monitors.begin()->second.modeId, "1920x1080@50");
}

// Mirrored monitors share their logical monitor's scale: a size whose mode
// lacks it does not fall back to the mode's preferred scale as a single
// monitor does.
TEST(MutterDisplayState, MirroredMonitorsKeepTheirSharedScale) {
    std::string text = mirrored();
    const std::string current = "[1.0], {'is-current': <true>}";
    // Adds scale 2.0 to the current mode of both monitors and leaves the 1280x720 modes with 1.0
    // alone. The longer list no longer matches `current`, so the search moves on and the loop
    // ends.
    for (std::size_t at = text.find(current); at != std::string::npos; at = text.find(current, at + 1)) {
        text.replace(at, 5, "[1.0, 2.0]");
    }
    // The shared scale becomes 2.0. The 1920x1080 modes offer it and the 1280x720 modes do not,
    // which separates the two expectations below.
    text.replace(text.find("[(0, 0, 1.0,"), 12, "[(0, 0, 2.0,");
    VariantHandle state = parse(text);
    EXPECT_TRUE(buildMonitorsConfig(state.get(), "HDMI-1", 1920, 1080, std::nullopt));
    EXPECT_FALSE(buildMonitorsConfig(state.get(), "HDMI-1", 1280, 720, std::nullopt));
}

// Where Mutter asks for one scale everywhere, logical monitors of different
// scales are no configuration to send back.
TEST(MutterDisplayState, AGlobalScaleIsOneScaleForEveryLogicalMonitor) {
    // Both monitors offer 1.0 and 2.0, so a refusal cannot come from a scale the mode lacks, just
    // from the two scales differing while `global` is set.
    const auto twoSideBySide = [](double second, bool global) {
        std::ostringstream s;
        s << "(uint32 1, [(('DP-1', 'A', 'B', '1'), [('1920x1080@60', 1920, 1080, 60.0, 1.0, [1.0, 2.0], "
          << "{'is-current': <true>})], {}), (('DP-2', 'A', 'B', '2'), [('1920x1080@60', 1920, 1080, 60.0, 1.0, "
          << "[1.0, 2.0], {'is-current': <true>})], {})], [(0, 0, 1.0, uint32 0, true, [('DP-1', 'A', 'B', '1')], {}), "
          << "(1920, 0, " << second << ", uint32 0, false, [('DP-2', 'A', 'B', '2')], {})], "
          << "{'layout-mode': <uint32 2>, 'global-scale-required': <" << (global ? "true" : "false") << ">})";
        return s.str();
    };
    EXPECT_TRUE(buildMonitorsConfig(parse(twoSideBySide(1.0, true)).get(), "", 0, 0, std::nullopt));
    EXPECT_FALSE(buildMonitorsConfig(parse(twoSideBySide(2.0, true)).get(), "", 0, 0, std::nullopt));
    EXPECT_TRUE(buildMonitorsConfig(parse(twoSideBySide(2.0, false)).get(), "", 0, 0, std::nullopt));
    // Scale 2.0 is asked for DP-1 alone. Since one scale has to hold everywhere, DP-2 must follow,
    // or the result would be the mix refused above.
    const auto both = buildMonitorsConfig(parse(twoSideBySide(1.0, true)).get(), "DP-1", 0, 0, 2.0);
    ASSERT_TRUE(both);
    for (const auto& [spec, choice] : both->monitors) EXPECT_DOUBLE_EQ(choice.scale, 2.0) << spec.connector;
}

// Two configurations are the same only if every choice of every monitor is.
TEST(MutterDisplayState, EveryChoiceOfAMonitorTellsConfigurationsApart) {
    // The current mode is 1920x1080 at 60 Hz because it offers both 1.0 and 2.0, so the scale case
    // below still builds a configuration.
    const std::string base = oneMonitor(1.0, 0, 1, 1);
    const auto changed = [&](const std::string& from, const std::string& to) {
        return std::string(base).replace(base.find(from), from.size(), to);
    };
    // Each entry changes one choice. The mode case picks the 50 Hz mode of the same size, so
    // comparing sizes would not be enough, and the underscanning case sets a value against none at
    // all. A new field in the configuration needs an entry here.
    const std::pair<const char*, std::string> cases[] = {
        {"left", changed("[(10, 20,", "[(11, 20,")},
        {"top", changed("[(10, 20,", "[(10, 21,")},
        {"transform", changed("uint32 0, true", "uint32 2, true")},
        {"primary", changed("uint32 0, true", "uint32 0, false")},
        {"scale", changed("[(10, 20, 1,", "[(10, 20, 2,")},
        {"mode", oneMonitor(1.0, 0, 1, 2)},
        {"layout mode", oneMonitor(1.0, 0, 2, 1)},
        {"underscanning", changed("'is-builtin': <true>", "'is-builtin': <true>, 'is-underscanning': <true>")},
    };
    const auto original = buildMonitorsConfig(parse(base).get(), "", 0, 0, std::nullopt);
    ASSERT_TRUE(original);
    EXPECT_TRUE(sameMonitorsConfig(*original, *original));
    for (const auto& [name, text] : cases) {
        const auto other = buildMonitorsConfig(parse(text).get(), "", 0, 0, std::nullopt);
        ASSERT_TRUE(other) << name;
        EXPECT_FALSE(sameMonitorsConfig(*original, *other)) << name;
        // Asked both ways round, so that a comparison looking at one side's values alone cannot
        // pass.
        EXPECT_FALSE(sameMonitorsConfig(*other, *original)) << name;
    }
}

TEST(MutterDisplayState, ScalesFromPercent) {
    VariantHandle state = parse(oneMonitor(1.25));
    // With -1 no percentage is given and the result is 1.25, which in this state is both the
    // current mode's preferred scale and the scale in use.
    EXPECT_EQ(resolveMutterScale(state.get(), "DP-1", -1), std::optional<double>(1.25));
    EXPECT_EQ(resolveMutterScale(state.get(), "DP-1", 150), std::optional<double>(1.5));
    // 175 percent is 1.75, which the current mode does not offer. It is refused and not rounded to
    // 1.5.
    EXPECT_FALSE(resolveMutterScale(state.get(), "DP-1", 175));
    EXPECT_FALSE(resolveMutterScale(state.get(), "HDMI-1", 100));
    // A monitor with one unusable mode, even one that is not current,
    // offers no scale at all and no configuration is built for it.
    const std::string base = oneMonitor(1.25);
    // Each text replaces width, height, refresh rate and preferred scale of the third mode: a side
    // of zero, or a preferred scale that is not a finite number.
    for (const char* mode :
         {"1920, 0, 50.0, 1.0", "0, 1080, 50.0, 1.0", "1920, 1080, 50.0, nan", "1920, 1080, 50.0, inf"}) {
        const std::string broken = std::string(base).replace(base.find("1920, 1080, 50.0, 1.0"), 21, mode);
        EXPECT_FALSE(resolveMutterScale(parse(broken).get(), "DP-1", -1)) << mode;
        EXPECT_FALSE(buildMonitorsConfig(parse(broken).get(), "", 0, 0, std::nullopt)) << mode;
    }
}

}  // namespace
}  // namespace support::display::detail
