/* What the project's SQLite build offers beside SQLite's own interface. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* PBKDF2 with HMAC-SHA512, as SQLCipher derives its page keys; cannot fail. */
void qvPbkdf2Sha512(const unsigned char* password, size_t passwordLength,
                    const unsigned char* salt, size_t saltLength, unsigned iterations,
                    unsigned char* out, size_t outLength);

#ifdef __cplusplus
}
#endif
