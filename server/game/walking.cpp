#include "game/walking.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace posyvaled {
namespace {

constexpr int kStep = 5;
// The client steps up while the top is above 50, down while the bottom (top
// + 32) is above 475, right while the left is below 600 and left while it is
// above 5; at those limits the key changes the map instead.
constexpr int kTopLimit = 50;
constexpr int kBottomLimit = 475 - 32;
constexpr int kRightLimit = 600;
constexpr int kLeftLimit = 5;

// A map change: from one map to its neighbour, how many steps it takes
// from `place` to the edge, and where the character then stands.
struct Crossing {
  int from_map;
  int to_map;
  int (*steps_to_edge)(const Place& place);
  Place (*arrival)(const Place& place, int to_map);
};

int StepsToCover(int distance) { return distance <= 0 ? 0 : (distance + kStep - 1) / kStep; }

int StepsUp(const Place& p) { return StepsToCover(p.y - kTopLimit); }
int StepsDown(const Place& p) { return StepsToCover(kBottomLimit - p.y); }
int StepsRight(const Place& p) { return StepsToCover(kRightLimit - p.x); }
int StepsLeft(const Place& p) { return StepsToCover(p.x - kLeftLimit); }

Place ArriveFromBelow(const Place& p, int map) { return {p.x, 447, map}; }
Place ArriveFromAbove(const Place& p, int map) { return {p.x, 47, map}; }
Place ArriveFromLeft(const Place& p, int map) { return {2, p.y, map}; }
Place ArriveFromRight(const Place& p, int map) { return {602, p.y, map}; }

constexpr std::array<Crossing, 10> kCrossings = {{
    {0, 1, StepsUp, ArriveFromBelow},   {1, 4, StepsUp, ArriveFromBelow},
    {3, 2, StepsUp, ArriveFromBelow},   {1, 0, StepsDown, ArriveFromAbove},
    {2, 3, StepsDown, ArriveFromAbove}, {4, 1, StepsDown, ArriveFromAbove},
    {0, 3, StepsRight, ArriveFromLeft}, {1, 2, StepsRight, ArriveFromLeft},
    {2, 1, StepsLeft, ArriveFromRight}, {3, 0, StepsLeft, ArriveFromRight},
}};

// Four changes reach every map from every other.
constexpr int kMostCrossings = 4;

int StepsWithin(const Place& from, const Place& to) {
  return StepsToCover(std::abs(to.x - from.x)) + StepsToCover(std::abs(to.y - from.y));
}

int Search(const Place& from, const Place& to, int crossings_left) {
  int best = from.map == to.map ? StepsWithin(from, to) : kUnreachable;
  if (crossings_left == 0) return best;
  for (const Crossing& crossing : kCrossings) {
    if (crossing.from_map != from.map) continue;
    int rest = Search(crossing.arrival(from, crossing.to_map), to, crossings_left - 1);
    if (rest == kUnreachable) continue;
    best = std::min(best, crossing.steps_to_edge(from) + 1 + rest);
  }
  return best;
}

}  // namespace

int StepsBetween(const Place& from, const Place& to) { return Search(from, to, kMostCrossings); }

}  // namespace posyvaled
