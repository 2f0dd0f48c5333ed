#pragma once
// The check that every staged file is the file that was built: the build embeds the SHA-256
// digest of each payload file (each language's variant) as the resource "PAYLOADDIGESTS", and
// staging compares each decoded file with it. A container that decodes to other bytes, whether
// damaged or replaced by another well-formed one, is refused.
#include <windows.h>

constexpr size_t kDigestSize = 32;  // SHA-256

// The SHA-256 digest of the file at path, with the platform's hashing (CNG, from the system
// folder). False when the file cannot be read or hashing is unavailable.
bool HashFile(const wchar_t* path, unsigned char digest[kDigestSize]);

// The digest the build recorded for the variant of the "MODULE" resource resourceName that this
// program's resource lookup picks. False when the table holds none for it.
bool RecordedDigest(const wchar_t* resourceName, unsigned char digest[kDigestSize]);

enum DigestCheck : int {
  kDigestMatches = 0,
  kDigestDiffers = 1,      // another digest, or none recorded: the payload is not what was built
  kDigestUnavailable = 2,  // the file could not be read or hashed
};

// Whether the file at path has the recorded digest of resourceName.
DigestCheck VerifyStagedFile(const wchar_t* resourceName, const wchar_t* path);
