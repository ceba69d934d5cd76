// Cutting a range of rows into bands for threads: the frei0r filter's frame
// threads and the offline host's worker pool cut rows the same way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace trellisant {

struct RowBand {
    int first_row;
    int end_row;  // one past the last row
};

// Rows [first_row, end_row) cut into `count` contiguous bands, in order, as
// evenly as whole rows allow (band i starts at first_row + rows * i /
// count). count is clamped to 1 .. the number of rows, so every band holds
// at least one row; an empty range gives no band.
inline std::vector<RowBand> SplitRowsEvenly(int first_row, int end_row, int64_t count) {
    std::vector<RowBand> bands;
    const int64_t rows = int64_t{end_row} - first_row;
    if (rows <= 0) return bands;
    const int64_t bands_wanted = std::clamp<int64_t>(count, 1, rows);
    bands.reserve(static_cast<std::size_t>(bands_wanted));
    // Below 2^32 rows times below 2^32 bands: the products fit 64 bits.
    const auto start = [&](int64_t band) {
        return static_cast<int>(
            first_row +
            static_cast<int64_t>(static_cast<uint64_t>(rows) * static_cast<uint64_t>(band) /
                                 static_cast<uint64_t>(bands_wanted)));
    };
    for (int64_t band = 0; band < bands_wanted; ++band) {
        bands.push_back(RowBand{start(band), start(band + 1)});
    }
    return bands;
}

}  // namespace trellisant
