// hicap._core: the model core for Python. Thin wrappers: every number comes from
// the C++ core unchanged; loops over energies run with the GIL released. Each
// binding file registers its part of the module here.
#include <pybind11/pybind11.h>

#include <exception>
#include <string>

#include <hicap/error.hpp>

#include "bindings.hpp"

namespace py = pybind11;
using namespace pybind11::literals;
using hicap::InputError;

PYBIND11_MODULE(_core, m) {
  m.doc() = "The hicap model core (C++); use the package hicap.";

  // InputError: a fault in some input text, with where it was found.
  static py::exception<InputError> input_error(m, "InputError", PyExc_ValueError);
  input_error.doc() =
      "A fault in some input text (a nuclide table, a file of measured data, a reaction).\n"
      "str(e) is the line the command line prints, 'source:line:column: reason'.\n"
      "Attributes: source (file name or label), line and column (1-based, 0 when not\n"
      "known), reason.";
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const InputError& e) {
      // Input files may hold any bytes: a byte that is not UTF-8 shows as \xNN.
      auto text = [](const std::string& s) {
        return py::reinterpret_steal<py::str>(
            PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "backslashreplace"));
      };
      py::object err = py::handle(input_error.ptr())(text(e.what()));
      err.attr("source") = text(e.source());
      err.attr("line") = e.line();
      err.attr("column") = e.column();
      err.attr("reason") = text(e.reason());
      PyErr_SetObject(input_error.ptr(), err.ptr());
    }
  });
  // HicapWarning: every warning of the module (a nuclide taken with a mass excess
  // of 0, a sum cut short, an energy outside the model's domain, ...), issued by
  // hicap_python::warn alone, so that users filter them as one class.
  m.attr("HicapWarning") = py::reinterpret_steal<py::object>(
      PyErr_NewException("hicap.HicapWarning", PyExc_UserWarning, nullptr));
  m.attr("HicapWarning").attr("__doc__") =
      "A warning of hicap: a number that is computed but should be read with care (a\n"
      "mass excess taken as 0, a partial-wave sum cut short, an energy outside the\n"
      "model's domain of validity). A subclass of UserWarning.";
  m.def(
      "_raise_input_error",
      [](const std::string& source, std::size_t line, std::size_t column,
         const std::string& reason) { throw InputError(source, line, column, reason); },
      "source"_a, "line"_a, "column"_a, "reason"_a,
      "Raises InputError as the core does (for the Python layer's own checks).");


  hicap_python::register_reaction(m);
  hicap_python::register_table(m);
  hicap_python::register_calculation(m);
  register_parameter_functions(m);
  hicap_python::register_scan(m);
  register_nuclide_sets(m);
  hicap_python::register_measured(m);
  hicap_python::register_comparison(m);
  hicap_python::register_fit(m);
  hicap_python::register_er(m);
  hicap_python::register_stopping(m);
}
