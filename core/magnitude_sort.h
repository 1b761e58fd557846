#pragma once

#include <vector>

#include "rank_score.h"
#include "solve_plan.h"

namespace degree_prox::detail {

// Orders the entries [first, last) of a row by magnitude, largest first, as
// cmp_absolute_score does; entries of equal magnitude end in no particular
// order. cmp_absolute_score does not order NaN magnitudes, so NaN entries are
// moved behind every number first and take the last positions. buffer is
// scratch of at least last - first records, kept by the caller between rows.
// plan says from how many entries on a radix sort is used.
void sort_by_magnitude(RANK_SCORE* first, RANK_SCORE* last, std::vector<RANK_SCORE>& buffer,
                       const SortPlan& plan = {});

// The same for entries that are already close to that order, such as a row in
// the order of its previous solve: an insertion sort, cheap when few entries
// are out of place. An entry that would move more than plan.far_move places
// is set aside instead; the entries set aside are sorted on their own and
// merged in from the back.
void sort_nearly_sorted_by_magnitude(RANK_SCORE* first, RANK_SCORE* last,
                                     std::vector<RANK_SCORE>& buffer, const SortPlan& plan = {});

// Numbers only (no NaN): [first, middle) close to order, as above, and
// [middle, last) in any order, such as the entries of a row that were not
// among its candidates last time. Each part is sorted on its own, then the
// two are merged.
void sort_known_then_new_by_magnitude(RANK_SCORE* first, RANK_SCORE* middle, RANK_SCORE* last,
                                      std::vector<RANK_SCORE>& buffer, const SortPlan& plan = {});

}  // namespace degree_prox::detail
