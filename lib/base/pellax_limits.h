/* Limits and fixed values that more than one module of the library works with, named once. */
#ifndef PELLAX_LIMITS_H
#define PELLAX_LIMITS_H

#include "pellax_types.h"

/* Longest line the library hands the line reader (armor and digest files), line feed included. */
#define PELLAX_LINE_LIMIT 20000u
/* The line reader keeps room for a line feed and a terminator: a line stops this short. */
#define PELLAX_LINE_SLACK 3u
/* Line blocks start at this size and grow in steps of it. */
#define PELLAX_LINE_BLOCK 256u
/* Bytes taken from a stream per read when a file is hashed. */
#define PELLAX_HASH_PIECE 256u
/* Whole files hashed by their digest alone (checksum entries) are read in host reads of this
 * size from one host block: large reads keep the host's calls and copies few. */
#define PELLAX_FILE_HASH_PIECE (64u * 1024u)
/* The library only ever reads files, in binary. */
#define PELLAX_READ_MODE "rb"

#endif
