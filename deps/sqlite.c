/* The SQLite amalgamation, compiled as one unit with the one service of its own crypto code
 * that the storage layer needs outside SQLite: the key derivation of an owner string. */
#include "sqlite3.c"

#include "qvsqlite.h"

void qvPbkdf2Sha512(const unsigned char* password, size_t passwordLength,
                    const unsigned char* salt, size_t saltLength, unsigned iterations,
                    unsigned char* out, size_t outLength) {
    fastpbkdf2_hmac_sha512(password, passwordLength, salt, saltLength, iterations, out,
                           outLength);
}
