/*
 * Finds asset records and page digests by binary search. Both spans must be in ascending byte
 * order, or keys that are present can be missed.
 */
#include "assets/table.h"

#include <algorithm>

namespace assets {

Record const* find(Table const& table, std::string_view key)
{
    auto it = std::lower_bound(table.records.begin(), table.records.end(), key,
        [](Record const& r, std::string_view k) { return r.key < k; });
    // lower_bound stops at the first key not below the wanted one, which may be a different key.
    if (it == table.records.end() || it->key != key)
        return nullptr;
    return &*it;
}

std::span<std::string_view const> page_digests(Table const& table, std::string_view page)
{
    auto it = std::lower_bound(table.pages.begin(), table.pages.end(), page,
        [](PageDigests const& p, std::string_view k) { return p.page < k; });
    if (it == table.pages.end() || it->page != page)
        return {};
    return it->digests;
}

} // namespace assets
