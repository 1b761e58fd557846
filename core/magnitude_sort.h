#pragma once

#include <vector>

#include "rank_score.h"

// Orders the entries [first, last) of a row by magnitude, largest first, as
// cmp_absolute_score does; entries of equal magnitude end in no particular
// order. cmp_absolute_score does not order NaN magnitudes, so NaN entries are
// moved behind every number first and take the last positions. buffer is
// scratch of at least last - first records, kept by the caller between rows.
void sort_by_magnitude(RANK_SCORE* first, RANK_SCORE* last, std::vector<RANK_SCORE>& buffer);

// The same for entries that are already close to that order, such as a row in
// the order of its previous solve: an insertion sort, cheap when few entries
// are out of place. Once it has moved entries about twice as often as there
// are entries, the rest is sorted in full and merged with the part in order.
void sort_nearly_sorted_by_magnitude(RANK_SCORE* first, RANK_SCORE* last,
                                     std::vector<RANK_SCORE>& buffer);

// Numbers only (no NaN): [first, middle) close to order, as above, and
// [middle, last) in any order, such as the entries of a row that were not
// among its candidates last time. Each part is sorted on its own, then the
// two are merged.
void sort_known_then_new_by_magnitude(RANK_SCORE* first, RANK_SCORE* middle, RANK_SCORE* last,
                                      std::vector<RANK_SCORE>& buffer);
