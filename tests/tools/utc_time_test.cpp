// Times on the command line as people write them: UTC, offsets, local time
// of a named zone (with its daylight saving time refused where a time does
// not exist or happens twice), times from the start as seconds or as ffmpeg
// writes them, and lengths for --duration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "cli/exit_status.h"
#include "cli/utc_time.h"

namespace zrsp_tool {
namespace {

constexpr int64_t kS = 1000000;
constexpr int64_t kJune2021 = 1622548800;  // 2021-06-01T12:00:00Z

LocalZone Named(const char* name) {
    LocalZone z;
    z.name = name;
    return z;
}
LocalZone Offset(int seconds) {
    LocalZone z;
    z.offsetSeconds = seconds;
    return z;
}

TEST(CommandLineTimes, WallClockTimes) {
    struct Case {
        const char* text;
        LocalZone zone;
        int64_t us;
    } cases[] = {
        {"2021-06-01T12:00:00Z", {}, kJune2021 * kS},
        {"2021-06-01 12:00:00.25Z", {}, kJune2021 * kS + 250000},
        {"2021-06-01T14:00:00+02:00", {}, kJune2021 * kS},
        {"2021-06-01T14:00:00+0200", {}, kJune2021 * kS},
        {"2021-06-01T07:30:00.5-04:30", {}, kJune2021 * kS + 500000},
        {"2021-06-01T14:00:00", Named("Europe/Berlin"), kJune2021 * kS},  // summer: +02:00
        {"2021-01-01T13:00:00", Named("Europe/Berlin"),
         (kJune2021 - 151 * 86400) * kS},  // winter: +01:00
        {"2021-06-01T08:00:00.125", Named("America/New_York"), kJune2021 * kS + 125000},
        {"2021-06-01T13:00:00", Offset(3600), kJune2021 * kS},
        {"2021-06-01T12:00:00Z", Named("Asia/Tokyo"), kJune2021 * kS},  // Z wins over the zone
        {"2021-10-31T01:30:00", Named("Europe/Berlin"),
         1635636600 * kS},  // before the repeated hour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseUtcTime("--from", c.text, c.zone), c.us);
        const TimeArgument t = ParseTimeArgument("--from", c.text, c.zone);
        EXPECT_TRUE(t.utc);
        EXPECT_EQ(t.us, c.us);
    }
}

TEST(CommandLineTimes, TimesFromTheStartAndLengths) {
    struct Case {
        const char* text;
        int64_t us;
    } cases[] = {
        {"90", 90 * kS},         {"12.5", 12 * kS + 500000},
        {"01:30", 90 * kS},      {"1:02:03.5", 3723 * kS + 500000},
        {"00:00:00.040", 40000}, {"100:00:00", 360000 * kS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TimeArgument t = ParseTimeArgument("--to", c.text);
        EXPECT_FALSE(t.utc);
        EXPECT_EQ(t.us, c.us);
        EXPECT_EQ(ParseDuration("--duration", c.text), c.us);
    }
}

TEST(CommandLineTimes, RefusedWithAReason) {
    struct Case {
        const char* text;
        LocalZone zone;
        const char* says;
    } cases[] = {
        {"2021-03-28T02:30:00", Named("Europe/Berlin"), "does not exist in Europe/Berlin"},
        {"2021-10-31T02:30:00", Named("Europe/Berlin"), "happens twice in Europe/Berlin"},
        {"2021-03-14T02:30:00", Named("America/New_York"), "does not exist"},
        {"2021-06-01T12:00:00", Named("Mars/Olympus"), "no time zone 'Mars/Olympus'"},
        {"2021-06-01T12:00:00", Named("../../etc/passwd"), "no time zone"},
        {"2021-06-01T12:00:00+25:00", {}, "expected"},
        {"2021-02-30T12:00:00Z", {}, "expected"},
        {"1:60:00", {}, "expected"},
        {"yesterday", {}, "expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseTimeArgument("--from", c.text, c.zone);
            ADD_FAILURE() << "accepted";
        } catch (const ToolError& e) {
            EXPECT_EQ(e.status(), kExitUsage);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    for (const char* length : {"0", "-5", "1:2", "x"})
        EXPECT_THROW(ParseDuration("--duration", length), ToolError) << length;
}

// --tz's text, as every command that reads times takes it: offsets are
// offsets, anything else a zone name, whose time is then read in that zone.
TEST(CommandLineTimes, ZoneTexts) {
    const struct {
        const char* text;
        std::optional<int> offset;
        std::optional<std::string> name;
    } cases[] = {
        {"UTC", 0, std::nullopt},
        {"+01:00", 3600, std::nullopt},
        {"-0530", -19800, std::nullopt},
        {"Europe/Berlin", std::nullopt, std::string("Europe/Berlin")},
        {"Nowhere/Atlantis", std::nullopt, std::string("Nowhere/Atlantis")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const LocalZone zone = ParseLocalZone(c.text);
        EXPECT_EQ(zone.offsetSeconds, c.offset);
        EXPECT_EQ(zone.name, c.name);
    }
    EXPECT_EQ(ParseUtcTime("--at", "2021-06-01T14:00:00", ParseLocalZone("Europe/Berlin")),
              kJune2021 * kS);
    EXPECT_EQ(ParseUtcTime("--at", "2021-06-01T13:00:00", ParseLocalZone("+01:00")),
              kJune2021 * kS);
    EXPECT_THROW(ParseUtcTime("--at", "2021-06-01T13:00:00", ParseLocalZone("Nowhere/Atlantis")),
                 ToolError);
}

// Local time without a zone is the machine's own.
TEST(CommandLineTimes, TheMachinesZone) {
    setenv("TZ", ":Europe/Berlin", 1);
    EXPECT_EQ(ParseUtcTime("--start", "2021-06-01T14:00:00"), kJune2021 * kS);
    setenv("TZ", ":UTC", 1);
    EXPECT_EQ(ParseUtcTime("--start", "2021-06-01T12:00:00"), kJune2021 * kS);
    unsetenv("TZ");
}

}  // namespace
}  // namespace zrsp_tool
