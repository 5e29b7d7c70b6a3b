// Signed checksum lists (-c): the list's signature first, then every entry, each with its
// console line and its count.
#ifndef NOTARIX_CHECKSUM_H
#define NOTARIX_CHECKSUM_H

#include <string>

#include "NotarixConsole.h"
#include "pellax_vrf_old.h"

// The detached signature beside a list (NAME.sig, .asc, .gpg, .sign: the first that is a
// regular file); empty when there is none.
std::string FindListSignature(const std::string &list);

// Checks one list with the context's key ring and prints its lines: the signature's, then one
// per entry. Only a list whose signature is good has its entries checked.
void VerifyChecksumList(PELLAX_VRF_CTX *ctx, const std::string &list, RunTally &tally);

#endif
