// Values of the options both command lines share, read alike on Linux and Windows.
#ifndef NOTARIX_OPTION_VALUES_H
#define NOTARIX_OPTION_VALUES_H

#include "pellax_types.h"

namespace report {

// What a whole number an option takes turned out to be.
enum class WholeNumber { kTaken, kNegative, kNotWhole, kZero, kTooLarge };
// Reads text as a whole number from 1 to largest into *value (set only when taken). Digits only:
// no sign, no spaces.
WholeNumber ReadWholeNumber(const char *text, unsigned long largest, unsigned long *value);

// Why a -n / --signatures value is refused ("it is not a whole number" ...), or null for one
// that is taken, into *count: a whole number from 1 to the most signatures of one file the
// library checks.
const char *RefusedSignatureCount(const char *text, PX_UINT32 *count);

}  // namespace report

#endif
