#pragma once
// The check that every staged file is the file that was built: the build embeds the SHA-256
// digest of each payload file (each language's variant) as the resource "PAYLOADDIGESTS", and
// staging compares each decoded file with it. A container that decodes to other bytes, whether
// damaged or replaced by another well-formed one, is refused.
#include <windows.h>

constexpr size_t kDigestSize = 32;  // SHA-256

// A SHA-256 computed piece by piece with the platform's hashing (CNG, bound once from the system
// folder). Each call is false when hashing is unavailable or fails; Sha256Finish also releases a
// digest that failed earlier, and must end every one that Sha256Begin started.
struct Sha256 {
  void* algorithm;
  void* hash;
};
bool BindPlatformHashing();  // loads and binds CNG; false when it is unavailable
bool Sha256Begin(Sha256* state);
bool Sha256Add(Sha256* state, const unsigned char* bytes, size_t size);
bool Sha256Finish(Sha256* state, unsigned char digest[kDigestSize]);

// The SHA-256 digest of the file at path, with the platform's hashing. False when the file
// cannot be read or hashing is unavailable.
bool HashFile(const wchar_t* path, unsigned char digest[kDigestSize]);

// The digest the build recorded for the variant of the "MODULE" resource resourceName that this
// program's resource lookup picks. False when the table holds none for it.
bool RecordedDigest(const wchar_t* resourceName, unsigned char digest[kDigestSize]);

// The digest of the bytes one decode wrote, taken from them on their way to the file.
struct DecodedDigest {
  bool computed;  // false: the bytes could not be hashed; error says why
  DWORD error;
  unsigned char bytes[kDigestSize];
};

enum DigestCheck : int {
  kDigestMatches = 0,
  kDigestDiffers = 1,      // another digest, or none recorded: the payload is not what was built
  kDigestUnavailable = 2,  // the bytes could not be hashed
};

// Whether the decoded bytes of resourceName have its recorded digest.
DigestCheck CheckDecodedDigest(const wchar_t* resourceName, const DecodedDigest& decoded);
