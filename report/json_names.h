// Names, times and fingerprints as the JSON results carry them. A name is the real name: JSON's
// own escaping is the only change, and a name that is not valid UTF-8 (file systems allow any
// bytes) is given with U+FFFD for each byte that is not, beside its exact bytes in hex.
#ifndef NOTARIX_JSON_NAMES_H
#define NOTARIX_JSON_NAMES_H

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "pellax_types.h"

namespace report {

// Fields keep the order they are put in: type first, then names, verdict and the rest.
using Json = nlohmann::ordered_json;

// Length of the valid UTF-8 sequence at text[at], 0 when none starts there. Overlong forms,
// surrogates and code points above U+10FFFF are not valid.
size_t Utf8SequenceLength(const std::string &text, size_t at);

// The text with every byte that does not start a valid sequence replaced by U+FFFD; *valid
// tells whether nothing was replaced.
std::string ValidUtf8(const std::string &text, bool *valid);

// object[field] = the name; when it is not valid UTF-8, also object[field + "_hex"] = its bytes
// as lower-case hex.
void PutName(Json &object, const std::string &field, const std::string &name);

// "2026-12-13T14:07:48Z": seconds since 1970 as RFC 3339 in UTC.
std::string Rfc3339(PX_UINT32 seconds);

// Upper-case hex, two digits per octet and no spaces; "" for none.
std::string FingerprintHex(const PX_BYTE *bytes, PX_ULONG length);

}  // namespace report

#endif
