#pragma once

#include <QString>

/**
 * The scale band of a drawing instruction, as every chart-layer style uses it.
 *
 * The scale minimum (S-100 SCAMIN) is the smallest scale at which a feature
 * shows, that is the largest scale denominator: 59999 shows it from 1:59,999
 * inwards. The scale maximum is the smallest denominator. A value below 1 sets
 * no bound on that side, and so does the rules' "infinite" scale minimum
 * (2147483647), which shows the feature at every scale.
 */
struct ScaleBand
{
  ScaleBand() = default;
  ScaleBand( int minimum, int maximum )
    : scaleMinimum( minimum )
    , scaleMaximum( maximum )
  {}

  //! The rules' scale minimum for "visible at every scale".
  static constexpr int InfiniteScaleMinimum = 2147483647;

  //! True when the scale minimum bounds the zoomed-out side.
  bool hasMinimum() const { return scaleMinimum >= 1 && scaleMinimum != InfiniteScaleMinimum; }

  //! True when the scale maximum bounds the zoomed-in side.
  bool hasMaximum() const { return scaleMaximum >= 1; }

  //! True when neither side is bounded.
  bool isUnbounded() const { return !hasMinimum() && !hasMaximum(); }

  //! True when a map at the scale denominator \a mapScale shows the band.
  bool contains( double mapScale ) const;

  //! "@map_scale <= <scale minimum>", "@map_scale >= <scale maximum>", joined by AND; empty when unbounded.
  QString filterExpression() const;

  int scaleMinimum = 0;
  int scaleMaximum = 0;
};
