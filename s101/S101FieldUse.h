#pragma once

#include <QtGlobal>

//! What became of one field handed to a record object, so that the data record can count what the reader did not use as the data says.
enum class FieldUse : quint8
{
  //! Taken and read whole.
  Read,
  //! Taken, but its bytes did not read whole and exactly to their end: kept with what was read.
  Malformed,
  //! A second field where the record allows only one: left out, the first is kept.
  Repeated,
  //! A tag the record does not take, or a field before the one it belongs to: left out.
  Skipped,
};

inline FieldUse fieldUse( bool whole )
{
  return whole ? FieldUse::Read : FieldUse::Malformed;
}
