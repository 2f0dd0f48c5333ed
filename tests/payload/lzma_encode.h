#pragma once
// Writes test containers with the LZMA SDK encoder, the one our container writer uses.
#include "decode_support.h"

struct EncodeOptions {
  unsigned lc = 3, lp = 0, pb = 2;
  uint32_t dictionary = 1u << 20;
  bool endMarker = false;
  bool storeSize = true;
};

// The container of data; empty on an encoder failure.
Bytes EncodeContainer(const Bytes& data, const EncodeOptions& options);
