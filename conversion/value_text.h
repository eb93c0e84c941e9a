// A value as a message shows it: as short as it can be written and still
// read back as the same 4-byte real.
#ifndef TSF_CONVERSION_VALUE_TEXT_H_
#define TSF_CONVERSION_VALUE_TEXT_H_

#include <string>

namespace tsf {

// Always with a point or an exponent: 12.31, 0.5, 0.0, -0.0, 1e+20, inf.
std::string ValueText(float value);

}  // namespace tsf

#endif  // TSF_CONVERSION_VALUE_TEXT_H_
