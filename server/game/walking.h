#pragma once

#include <limits>

namespace posyvaled {

// Where a character stands: the left and top of its 32 x 32 rectangle and
// the map.
struct Place {
  int x = 0;
  int y = 0;
  int map = 0;
};

// The fewest move requests a client needs to walk from `from` to `to`: each
// arrow key makes a 5-pixel step inside a map, or, at an edge, a change to
// the neighbouring map (4 above 1, 1 above 0, 2 right of 1 and above 3, 3
// right of 0) that puts the character just inside the new map's opposite
// edge. kUnreachable when no walk leads there.
inline constexpr int kUnreachable = std::numeric_limits<int>::max();
int StepsBetween(const Place& from, const Place& to);

}  // namespace posyvaled
