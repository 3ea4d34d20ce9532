#pragma once
// Brotli decoding of one table record into a fresh buffer. The record
// carries its unpacked size, so the buffer is allocated once, exactly.

#include "assets/table.h"
#include "util/result.h"

#include <cstdint>
#include <vector>

namespace assets {

util::Result<std::vector<std::uint8_t>> unpack_record(Table const& table, Record const& record);

} // namespace assets
