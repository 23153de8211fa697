#pragma once

#include <QString>
#include <QStringList>

class VeskS101Dataset;

/**
 * What is wrong with a dataset, counted once its model is built: the faults that the parse
 * passes over and that make parts of the chart go missing or change without a word.
 */
struct DatasetIntegrity
{
  //! Fields left out: tags their record does not take, fields before the field they belong to, and
  //! directory entries that point beyond their record.
  int skippedFields = 0;
  //! Fields cut short or malformed, which do not read whole and exactly to their end; kept with what was read.
  int malformedFields = 0;
  //! Fields given again where a record allows one, and DSID or CSID records after the first; the first is used.
  int repeatedFields = 0;
  //! Records beyond the numbers of their kind that the dataset structure information (DSSI) declares; read all the same.
  int undeclaredRecords = 0;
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
  //! Attributes whose code the dataset's attribute-code list does not name; they are left out.
  int unresolvedAttributes = 0;
  //! Attributes whose parent indices do not lead to the top level (a cycle, an index naming the
  //! entry itself or beyond the field): left out, or handed over away from their parent.
  int brokenParentChains = 0;
  //! Multiplication factors of 0, or too large for coordinates to reach 180° or 90° or depths
  //! 12,000 m; the default serves. A Z factor counts only where 3-D integer coordinates (soundings,
  //! say) use it.
  int badFactors = 0;
  //! Coordinates beyond ±180° longitude or ±90° latitude, and sounding depths beyond ±12,000 m;
  //! left out of the geometry.
  int coordinatesOutOfRange = 0;
  //! Positions far outside the dataset's data coverage (CoordinateScreen); left out of the geometry.
  int positionsOutsideCoverage = 0;
  //! Curves left with fewer than 2 usable positions; the curve layer leaves them out.
  int unbuiltCurves = 0;
  //! Surfaces without an outer ring that encloses an area (its parts missing, too short or not closing); left out.
  int unbuiltSurfaces = 0;
  //! Geometry references that repeat one of the same record beyond what the geometry can mean (a
  //! point named twice, a composite going along a part twice, a hole along the outline): left out.
  int repeatedReferences = 0;
  //! Point and multipoint records without a usable position; left out.
  int pointsWithoutCoordinates = 0;
  //! Features whose type code the dataset's feature-type list does not name; drawn as untyped.
  int unresolvedFeatureTypes = 0;
  //! What the DSID says against a base dataset of S-101 but was read past, one phrase each. No
  //! fault: nothing of the chart is lost, so they leave the dataset clean.
  QStringList identificationOddities;

  //! No fault counted; identification oddities may still be there.
  bool isClean() const;

  //! The counts that are not 0, as "12 references to missing records, 3 duplicate ids", then the
  //! identification oddities; empty when clean and without oddities.
  QString summary() const;
};

/**
 * Counts everything but the open rings, the coordinates and the primitives left out, which only
 * the assembly sees, the repeated references, dropped before it, and the identification
 * oddities, which the parse judges. Attribute values are
 * checked against the value types resolved when the features were built; the 3-D coordinates that
 * make a Z factor count are read from the records, before the parse releases what the model copied.
 */
DatasetIntegrity checkDatasetIntegrity( const VeskS101Dataset &dataset );
