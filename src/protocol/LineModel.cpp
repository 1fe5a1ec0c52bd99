/*
 * Keeps up to eight recent round trips for each of four request shapes in fixed storage. The
 * recording method finds or recycles a slot and writes its ring; the two readers scan that ring,
 * and give zero for a shape with no samples.
 */
#include "protocol/LineModel.h"

#include <algorithm>

namespace km {

const LineModel::Kind* LineModel::find(int shape) const
{
    for (const Kind& kind : m_kinds)
        if (kind.shape == shape && kind.count > 0)
            return &kind;
    return nullptr;
}

void LineModel::answered(int shape, Time roundTrip)
{
    Kind* kind = const_cast<Kind*>(find(shape));
    if (!kind) {
        // Untouched slots have used at 0, so they are taken before any slot holding samples is
        // recycled.
        kind = &*std::min_element(m_kinds.begin(), m_kinds.end(),
                                  [](const Kind& a, const Kind& b) { return a.used < b.used; });
        *kind = Kind();
        kind->shape = shape;
    }
    kind->roundTrips[std::size_t(kind->next)] = roundTrip;
    kind->next = (kind->next + 1) % kKept;
    kind->count = std::min(kind->count + 1, kKept);
    kind->used = ++m_uses;
}

LineModel::Time LineModel::longestRoundTrip(int shape) const
{
    const Kind* kind = find(shape);
    return kind ? *std::max_element(kind->roundTrips.begin(), kind->roundTrips.begin() + kind->count) : Time{0};
}

LineModel::Time LineModel::shortestRoundTrip(int shape) const
{
    const Kind* kind = find(shape);
    // Stopping at count keeps the unfilled zero entries from winning as the minimum.
    return kind ? *std::min_element(kind->roundTrips.begin(), kind->roundTrips.begin() + kind->count) : Time{0};
}

} // namespace km
