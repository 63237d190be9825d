#include "errors.h"

#include <cerrno>

namespace zrsp_python {

namespace rec = zrsp::recording;

namespace {
constexpr const char* kModule = "zrsp._zrsp";

PyObject* OsErrorType(int systemError) {
    switch (systemError) {
    case ENOENT: return PyExc_FileNotFoundError;
    case EACCES:
    case EPERM: return PyExc_PermissionError;
    case EISDIR: return PyExc_IsADirectoryError;
    default: return PyExc_OSError;
    }
}
}  // namespace

void SetPythonError(const rec::Error& error) {
    switch (error.kind()) {
    case rec::ErrorKind::kFormat: {
        // The module holds the type: the translator is a plain function, with
        // nowhere else to keep it.
        py::object type = py::module_::import(kModule).attr("FormatError");
        PyErr_SetString(type.ptr(), error.what());
        return;
    }
    case rec::ErrorKind::kUsage: PyErr_SetString(PyExc_ValueError, error.what()); return;
    case rec::ErrorKind::kInternal: PyErr_SetString(PyExc_RuntimeError, error.what()); return;
    case rec::ErrorKind::kInput:
    case rec::ErrorKind::kOutput: break;
    }
    // str() of the exception is the tool's message; errno tells the cause.
    PyObject* type = OsErrorType(error.systemError());
    PyObject* exception = PyObject_CallFunction(type, "s", error.what());
    if (exception == nullptr) return;
    if (error.systemError() != 0) {
        PyObject* code = PyLong_FromLong(error.systemError());
        if (code != nullptr) PyObject_SetAttrString(exception, "errno", code);
        Py_XDECREF(code);
    }
    PyErr_SetObject(type, exception);
    Py_DECREF(exception);
}

void RegisterErrors(py::module_& m) {
    // Made with the C API, which gives the type its docstring and the name
    // users see and catch (zrsp.FormatError) in one call; py::exception
    // would name it after this module.
    PyObject* formatError = PyErr_NewExceptionWithDoc("zrsp.FormatError",
                                                      "The input is not a recording of a known "
                                                      "stream format (or is empty); the message "
                                                      "names the file.",
                                                      PyExc_ValueError, nullptr);
    if (formatError == nullptr) throw py::error_already_set();
    m.add_object("FormatError", py::reinterpret_steal<py::object>(formatError));
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const rec::Error& error) {
            SetPythonError(error);
        }
    });
}

}  // namespace zrsp_python
