/*
 * Turns numbers, times and foreign text into the strings the report shows. HtmlEscape and
 * JsonQuote both send their input through ValidUtf8 first, so broken bytes never reach the page or
 * the JSON. The time functions take microseconds and an AxisClock that decides how they read; for
 * the two UTC clocks they share Split, and for stream time they divide the value directly. The
 * functions keep no state between calls, so they can be called in any order.
 */
#include "report_text.h"

#include <cmath>
#include <cstdio>

#include "core/utc_calendar.h"

namespace zrsp_tool::report {

namespace {
constexpr int64_t kSecond = 1000000;

// Rounds down, also below zero, which Split needs for times before 1970.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A UTC time split into its calendar fields, without the C library's
// gmtime (whose range and thread safety differ between platforms).
struct Clock {
    int64_t year = 1970;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int64_t micros = 0;
};

// With rounding down, the remainders are never negative: -1 µs becomes second -1 with 999,999 µs,
// that is 23:59:59.999999 of the day before. inDay therefore stays within 0 to 86,399.
Clock Split(int64_t us) {
    Clock c;
    const int64_t seconds = FloorDiv(us, kSecond);
    c.micros = us - seconds * kSecond;
    const int64_t days = FloorDiv(seconds, 86400);
    const int64_t inDay = seconds - days * 86400;
    c.hour = static_cast<int>(inDay / 3600);
    c.minute = static_cast<int>(inDay / 60 % 60);
    c.second = static_cast<int>(inDay % 60);
    const zrsp::CivilDate date = zrsp::CivilFromDays(days);
    c.year = date.year;
    c.month = date.month;
    c.day = date.day;
    return c;
}

std::string Date(const Clock& c) {
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month,
                  c.day);
    return text;
}

std::string Hms(const Clock& c) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.hour, c.minute, c.second);
    return text;
}

std::string Hm(const Clock& c) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", c.hour, c.minute);
    return text;
}

// ".040" where the time is not a whole second (to the millisecond).
std::string Fraction(int64_t micros) {
    // Expects 0 to 999,999 and cuts off instead of rounding, so 40,999 µs gives ".040" and the
    // result can never reach a full second. Less than a millisecond gives nothing.
    const int64_t ms = micros / 1000;
    if (ms == 0) return "";
    char text[24];
    std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(ms));
    return text;
}

// The format must contain exactly one conversion, for a double.
std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
}  // namespace

std::string ValidUtf8(const std::string& text) {
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        // The leading byte gives the length of the sequence. 0 stands for a byte that cannot start
        // one, such as a stray continuation byte.
        size_t len = c < 0x80           ? 1
                     : (c >> 5) == 0x6  ? 2
                     : (c >> 4) == 0xE  ? 3
                     : (c >> 3) == 0x1E ? 4
                                        : 0;
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
        if (ok && len > 1) {
            // No overlong forms, surrogates or values past U+10FFFF.
            uint32_t cp = c & (0x7F >> len);
            // Each further byte adds six bits. For C3 A9 the first byte leaves 3, and 3 << 6 |
            // 0x29 is 0xE9.
            for (size_t k = 1; k < len; ++k) cp = cp << 6 | (s[i + k] & 0x3F);
            // Smallest value that needs a sequence of this length, indexed by `len`. C0 80 would
            // decode to 0, which is below 0x80 and so refused.
            static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        // Only one byte is replaced and reading resumes at the next, so a good character after a
        // bad byte is kept. A three-byte character cut off after two bytes gives two marks.
        if (!ok) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

// Quotes are replaced as well, so the result fits inside an attribute value and not only between
// tags.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (const char c : ValidUtf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Control characters have no place in a page; show them as a mark.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                out += "\xEF\xBF\xBD";
            else
                out += c;
        }
    }
    return out;
}

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (const char c : ValidUtf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else if (c == '<') {
            out += "\\u003c";  // harmless wherever the JSON is pasted into a page
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Grouped(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the number of digits still to come is a multiple of three:
        // 1234567 gets one before the 2 and one before the 5.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string Count(uint64_t n, const char* singular, const char* plural) {
    return Grouped(n) + " " + (n == 1 ? singular : plural);
}

// The exact count always comes first, with a rounded binary unit added from 1024 up: 1,572,864
// bytes is followed by (1.5 MiB).
std::string SizeText(uint64_t bytes) {
    std::string text = Count(bytes, "byte", "bytes");
    const double b = static_cast<double>(bytes);
    if (bytes >= 1024ull * 1024 * 1024)
        text += Printf(" (%.2f GiB)", b / (1024.0 * 1024 * 1024));
    else if (bytes >= 1024ull * 1024)
        text += Printf(" (%.1f MiB)", b / (1024.0 * 1024));
    else if (bytes >= 1024)
        text += Printf(" (%.0f KiB)", b / 1024.0);
    return text;
}

std::string BitRateText(double bps) {
    if (bps >= 10e6) return Printf("%.1f Mbit/s", bps / 1e6);
    if (bps >= 1e6) return Printf("%.2f Mbit/s", bps / 1e6);
    if (bps >= 1e3) return Printf("%.0f kbit/s", bps / 1e3);
    return Printf("%.0f bit/s", bps);
}

std::string FrameRateText(double fps) {
    // A rate within 0.0005 of a whole number is shown without decimals, so small errors from
    // dividing do not show. Otherwise 6.25 keeps two decimals and 12.5 one.
    if (std::fabs(fps - std::round(fps)) < 0.0005) return Printf("%.0f frames/s", fps);
    return Printf(fps < 10 ? "%.2f frames/s" : "%.1f frames/s", fps);
}

std::string DurationText(int64_t us) {
    const char* sign = us < 0 ? "-" : "";
    const uint64_t a = static_cast<uint64_t>(us < 0 ? -us : us);
    char text[64];
    if (a < 60ull * kSecond) {
        std::snprintf(text, sizeof text, "%s%.2f s", sign, static_cast<double>(a) / kSecond);
    } else {
        // Rounding before the split lets the carry reach the minutes: 119.6 s becomes 120 and
        // reads "2 min 00 s", never "1 min 60 s".
        const uint64_t s = (a + kSecond / 2) / kSecond;
        if (s < 3600)
            std::snprintf(text, sizeof text, "%s%llu min %02llu s", sign,
                          static_cast<unsigned long long>(s / 60),
                          static_cast<unsigned long long>(s % 60));
        else
            std::snprintf(text, sizeof text, "%s%llu h %02llu min %02llu s", sign,
                          static_cast<unsigned long long>(s / 3600),
                          static_cast<unsigned long long>(s / 60 % 60),
                          static_cast<unsigned long long>(s % 60));
    }
    return text;
}

std::string TimeText(AxisClock clock, int64_t us) {
    char text[64];
    if (clock == AxisClock::kStream) {
        // The sign is set aside and the fields come from the magnitude; otherwise each of them
        // could carry its own minus.
        const char* sign = us < 0 ? "-" : "";
        const int64_t a = us < 0 ? -us : us;
        const int64_t s = a / kSecond;
        std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", sign,
                      static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                      static_cast<long long>(s % 60));
        return text + Fraction(a % kSecond) + " stream time";
    }
    const Clock c = Split(us);
    if (clock == AxisClock::kTimeOfDay)
        return Hms(c) + Fraction(c.micros) + " UTC (time code, no date)";
    return Date(c) + " " + Hms(c) + Fraction(c.micros) + " UTC";
}

std::string TickText(AxisClock clock, int64_t us, int64_t stepUs) {
    char text[64];
    // Stream ticks show hours only from one hour on, so 65 s reads "1:05". The step plays no part
    // here.
    if (clock == AxisClock::kStream) {
        const int64_t a = us < 0 ? -us : us;
        const int64_t s = a / kSecond;
        if (s >= 3600)
            std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", us < 0 ? "-" : "",
                          static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                          static_cast<long long>(s % 60));
        else
            std::snprintf(text, sizeof text, "%s%lld:%02lld", us < 0 ? "-" : "",
                          static_cast<long long>(s / 60), static_cast<long long>(s % 60));
        return text;
    }
    const Clock c = Split(us);
    // Ticks a day or more apart need only the date; dropping five characters removes a four-digit
    // year and its dash. Under a minute apart they need seconds, or neighbours would read the
    // same.
    if (stepUs >= 86400 * kSecond) return Date(c).substr(5);
    if (stepUs < 60 * kSecond) return Hms(c);
    // Midnight says which day begins.
    if (clock == AxisClock::kUtc && stepUs >= 3600 * kSecond && c.hour == 0 && c.minute == 0)
        return Date(c).substr(5) + " " + Hm(c);
    return Hm(c);
}

std::string AxisName(AxisClock clock) {
    switch (clock) {
    case AxisClock::kUtc: return "UTC";
    case AxisClock::kTimeOfDay: return "UTC time of day (time codes, no date)";
    case AxisClock::kStream: break;
    }
    // The stream clock ends up here, and so would a value outside the enum.
    return "stream time (h:min:s from each recording's start)";
}

}  // namespace zrsp_tool::report
