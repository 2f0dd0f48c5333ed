#pragma once
// The check that every staged file is the file that was built: the build embeds the SHA-256
// digest of each payload file (each language's variant) as the resource "PAYLOADDIGESTS", one
// line per row and language, and staging compares each decoded file with it. A container that
// decodes to other bytes, whether damaged or replaced by another well-formed one, or the
// variant of another language in its place, is refused.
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

// The digest of the bytes one decode wrote, taken from them on their way to the file.
struct DecodedDigest {
  bool computed;  // false: the bytes could not be hashed; error says why (ERROR_SUCCESS: no code)
  DWORD error;
  unsigned char bytes[kDigestSize];
};

enum DigestCheck : int {
  kDigestMatches = 0,
  kDigestDiffers = 1,      // another digest, or none recorded: the payload is not what was built
  kDigestUnavailable = 2,  // the bytes could not be hashed
};

// Whether the decoded bytes, staged from the "MODULE" resource resourceName of payload row row,
// are what the build made of that row in the language of the variant that the resource lookup
// picked. The table binds each digest to its row and its language: the variant's bytes must have
// the digest of every language whose resource they are, and every variant the build recorded
// for the row must be there, so that the lookup cannot fall back to another language's file.
DigestCheck CheckDecodedDigest(int row, const wchar_t* resourceName, const DecodedDigest& decoded);
