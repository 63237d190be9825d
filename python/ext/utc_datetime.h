// Wall-clock times as Python datetimes in UTC (timezone-aware).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

namespace zrsp_python {

namespace py = pybind11;

// Microseconds since 1970-01-01T00:00:00Z; years 1 to 9999 (else ValueError).
py::object UtcDatetime(int64_t utcUs);
py::object UtcDatetimeOrNone(const std::optional<int64_t>& utcUs);

}  // namespace zrsp_python
