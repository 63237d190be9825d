/*
 * Splits a microsecond count into day, second and microsecond, rounding down at each step so that
 * times before the epoch work too, and hands the parts to Python's datetime C API. Both functions
 * need the GIL.
 */
#include "utc_datetime.h"

#include <datetime.h>

#include "core/utc_calendar.h"

namespace zrsp_python {

namespace {
// Rounds down where C++ rounds toward zero. For -1 microsecond it gives second -1, leaving 999999
// microseconds, then day -1 and second 86399 of it.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}
}  // namespace

py::object UtcDatetime(int64_t utcUs) {
    // The datetime C API is bound per translation unit.
    if (PyDateTimeAPI == nullptr) {
        PyDateTime_IMPORT;
        if (PyDateTimeAPI == nullptr) throw py::error_already_set();
    }
    const int64_t seconds = FloorDiv(utcUs, 1000000);
    const int micro = static_cast<int>(utcUs - seconds * 1000000);
    const int64_t days = FloorDiv(seconds, 86400);
    const int64_t inDay = seconds - days * 86400;
    const zrsp::CivilDate date = zrsp::CivilFromDays(days);
    // Checked before the year is narrowed to int.
    if (date.year < 1 || date.year > 9999)
        throw py::value_error("time out of the range of datetime");
    PyObject* value = PyDateTimeAPI->DateTime_FromDateAndTime(
        static_cast<int>(date.year), date.month, date.day, static_cast<int>(inDay / 3600),
        static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60), micro,
        PyDateTime_TimeZone_UTC, PyDateTimeAPI->DateTimeType);
    if (value == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(value);
}

py::object UtcDatetimeOrNone(const std::optional<int64_t>& utcUs) {
    return utcUs ? UtcDatetime(*utcUs) : py::none();
}

}  // namespace zrsp_python
