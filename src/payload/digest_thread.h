#pragma once
// The digest of each staged file, taken from the bytes its decode writes as they pass through
// memory, on a thread of its own: the hashing overlaps the decode, and no file is read again.
#include <windows.h>

#include "payload/payload_digest.h"

// Starts the hashing thread for one staging run and binds the platform's hashing there. Without
// the thread (it could not be started) every digest is computed on the calling thread instead.
void StartDigestThread();
// Ends the thread once everything handed over is hashed. Safe to call when none runs.
void StopDigestThread();

// One file's digest: begin, the bytes in order, end. One thread, the one that started the
// hashing thread, calls these.
void BeginFileDigest();
void AddToFileDigest(const unsigned char* bytes, size_t size);
// Waits until every byte handed over since BeginFileDigest is hashed and gives their digest.
void EndFileDigest(DecodedDigest* decoded);
