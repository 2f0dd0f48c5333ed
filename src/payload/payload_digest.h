#pragma once
// The check that every staged file is the file that was built: the build embeds the SHA-256
// digest of each payload file (each language's variant) as the resource "PAYLOADDIGESTS", one
// line per row and language, and staging compares each decoded file with it. A container that
// decodes to other bytes, whether damaged or replaced by another well-formed one, or the
// variant of another language in its place, is refused.
#include <windows.h>

constexpr size_t kDigestSize = 32;  // SHA-256

// The SHA-256 digest of the file at path, with the platform's hashing (CNG, from the system
// folder). False when the file cannot be read or hashing is unavailable.
bool HashFile(const wchar_t* path, unsigned char digest[kDigestSize]);

enum DigestCheck : int {
  kDigestMatches = 0,
  kDigestDiffers = 1,      // another digest, or none recorded: the payload is not what was built
  kDigestUnavailable = 2,  // the file could not be read or hashed
};

// Whether the file at path, staged from the "MODULE" resource resourceName of payload row row,
// is what the build made of that row in the language of the variant that the resource lookup
// picked. The table binds each digest to its row and its language: the variant's bytes must have
// the digest of every language whose resource they are, and every variant the build recorded
// for the row must be there, so that the lookup cannot fall back to another language's file.
DigestCheck VerifyStagedFile(int row, const wchar_t* resourceName, const wchar_t* path);
