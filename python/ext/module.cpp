// zrsp._zrsp: the compiled part of the zrsp package. The package's
// __init__.py builds the public API on it (zrsp.open, Recording, ...).
#include <pybind11/pybind11.h>

#include "archive_binding.h"
#include "errors.h"
#include "packet_flags.h"
#include "packet_object.h"
#include "packet_view.h"
#include "parser_object.h"
#include "recording_object.h"
#include "remux_binding.h"
#include "zrsp/recording_types.h"

PYBIND11_MODULE(_zrsp, m) {
    m.doc() = "The compiled part of zrsp: the recording layer and the library's C interface.";
    // FormatError must be in the module before any binding can fail with a format error, since
    // SetPythonError looks it up there by name.
    zrsp_python::RegisterErrors(m);
    zrsp_python::RegisterPacketView(m);
    zrsp_python::RegisterPacketFlags(m);
    zrsp_python::RegisterPacket(m);
    zrsp_python::RegisterRecording(m);
    zrsp_python::RegisterParser(m);
    zrsp_python::RegisterRemux(m);
    // Adds nothing where the archive code was not built, so Python code has to check for these
    // names before using them.
    zrsp_python::RegisterArchive(m);
    m.def(
        "format_name",
        [](int id) {
            // Takes the same integer that formats() gives as the first item of each tuple.
            return zrsp::recording::FormatName(static_cast<zrsp::recording::Format>(id));
        },
        "The format's name as the tool shows it.");
    m.def(
        "formats",
        [] {
            pybind11::list formats;
            // The list keeps the order of KnownFormats(), which callers may rely on as the order
            // of preference; sorting it would lose that.
            for (const zrsp::recording::Format f : zrsp::recording::KnownFormats())
                formats.append(pybind11::make_tuple(static_cast<int>(f),
                                                    zrsp::recording::FormatKey(f),
                                                    zrsp::recording::FormatName(f)));
            return formats;
        },
        "Every framing the library knows: (id, key, name), in the order detection prefers them.");
}
