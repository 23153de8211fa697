#pragma once

#include <QString>

class VeskS101Dataset;

/**
 * What is wrong with a dataset, counted once its model is built: the faults that the parse
 * passes over and that make parts of the chart go missing or change without a word.
 */
struct DatasetIntegrity
{
  //! References, of every kind, to records that the file does not hold.
  int missingReferences = 0;
  //! Records with the kind and identifier of an earlier record; lookups find only one of them.
  int duplicateIds = 0;
  //! Records with the identifier 0, which nothing can refer to.
  int zeroIds = 0;
  //! Records that refer to themselves, and composite curves that contain themselves through others.
  int cyclicReferences = 0;
  //! Surface rings whose parts do not close them: closed by a straight line, or dropped when too short.
  int openRings = 0;
  //! Attribute values that do not read as the value type the Feature Catalogue gives them.
  int wrongValueTypes = 0;

  bool isClean() const;

  //! The counts that are not 0, as "12 references to missing records, 3 duplicate ids"; empty when clean.
  QString summary() const;
};

/**
 * Counts everything but the open rings, which only the assembly sees. Attribute values are
 * checked against the value types resolved when the features were built.
 */
DatasetIntegrity checkDatasetIntegrity( const VeskS101Dataset &dataset );
