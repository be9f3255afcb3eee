#include "machines/generators/oscillator_table.h"

#include <cmath>

namespace sp {

float librarySineToFloat(double x) { return float(std::sin(x)); }

}  // namespace sp
