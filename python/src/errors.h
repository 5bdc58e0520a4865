// The package's exceptions (lcdkit.errors), raised from the extensions.
#ifndef LCDKIT_PYTHON_ERRORS_H
#define LCDKIT_PYTHON_ERRORS_H

#include <pybind11/pybind11.h>

#include <string>

namespace lcdkit_py {

// Raises lcdkit.errors.<name> with message.
[[noreturn]] inline void raise(const char *name, const std::string &message)
{
    const pybind11::object type = pybind11::module_::import("lcdkit.errors").attr(name);
    PyErr_SetString(type.ptr(), message.c_str());
    throw pybind11::error_already_set();
}

}  // namespace lcdkit_py

#endif
