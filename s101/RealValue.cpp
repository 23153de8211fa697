#include "s101/RealValue.h"

#include <cmath>

bool readRealValue( const QString &text, double &value )
{
  bool ok = false;
  value = text.toDouble( &ok );
  return ok && std::isfinite( value );
}
