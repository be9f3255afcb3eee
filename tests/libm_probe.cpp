// A library that does call the C library's sine and power: the libm check
// must fail on it (the test EngineLibrariesCallNoLibm's counterpart).
#include <cmath>

double libmProbe(double x, double y) { return std::sin(x) * std::pow(x, y); }
