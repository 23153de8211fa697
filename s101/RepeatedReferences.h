#pragma once

#include <memory>
#include <vector>

class S101DataRecord;

/**
 * Drops the geometry references of the decoded records that repeat an earlier one of the same
 * record beyond what the geometry can mean, and returns how many it dropped. Runs before the
 * model is built, so that the assembly, the rules' spatial associations and the map query read
 * each piece of geometry once:
 * - a feature's spatial association naming the same record again (a curve or composite curve in
 *   the same direction: a feature may run along one curve both ways);
 * - a composite curve's part in the same direction as before (a chain may come back along a part,
 *   it cannot go along it twice);
 * - a surface's ring part repeating an earlier one of the same usage and direction, and an
 *   interior ring part that also bounds the exterior ring: a hole cannot run along the surface's
 *   own outline, the surface would have no width between them. Holes sharing a boundary, and rings
 *   that come back along a part, use it in opposite directions and are kept.
 */
int dropRepeatedReferences( std::vector<std::unique_ptr<S101DataRecord>> &records );
