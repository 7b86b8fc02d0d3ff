// Mutual information and entropy ratio of a joint distribution and its two
// marginals, with the entropies in bits.
#pragma once

#include <cstdint>

// pmn is rows × columns, column-major; pm holds at least `rows` elements and,
// when there is a row, pn at least `columns`. Writes (Hn + Hm) − Hmn to
// result[0] and (Hn + Hm) / Hmn to result[1]. Returns false when Hmn is 0
// (either sign): result[1] is then left as it was.
bool mutualInformation(const float* pm, const float* pn, const float* pmn, std::int64_t rows,
                       std::int64_t columns, float result[2]);
