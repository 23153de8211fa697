#pragma once

#include <climits>

class S101Feature;

/**
 * The scale limits of a feature as its attributes give them, in one pass over
 * its few attributes: for each limit, the first value of "scaleMinimum"
 * ("scaleMaximum") that reads as an integer, else of the older "SCAMIN"
 * ("SCAMAX"); names compare without letter case. INT_MIN for a limit the
 * feature lacks.
 */
struct FeatureScaleLimits
{
  explicit FeatureScaleLimits( const S101Feature &feature );

  int minimum = INT_MIN;
  int maximum = INT_MIN;
};
