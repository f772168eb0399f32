// The Python module's measured excitation function (hicap.Measured), shared by
// the binding files that take one.
#pragma once

#include <pybind11/numpy.h>

#include <cstddef>

#include <hicap/measured.hpp>

namespace hicap_python {

// A measured excitation function as read.
struct Measured {
  using Array = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;
  hicap::MeasuredSet set;
  Array column(double hicap::MeasuredPoint::*field) const {
    Array a(static_cast<pybind11::ssize_t>(set.points.size()));
    for (std::size_t i = 0; i < set.points.size(); ++i) a.mutable_data()[i] = set.points[i].*field;
    return a;
  }
  Array energy() const { return column(&hicap::MeasuredPoint::energy); }
  Array sigma() const { return column(&hicap::MeasuredPoint::sigma); }
  Array error() const { return column(&hicap::MeasuredPoint::error); }
};

}  // namespace hicap_python
