// Included ahead of every fuzz target's source (-include): the entry point that libFuzzer and
// the replay driver call, declared once so the targets build clean with -Wmissing-declarations.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
