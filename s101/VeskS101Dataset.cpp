/*
 * Defines the dataset's constructor and destructor, both defaulted, outside the class.
 */
#include "s101/VeskS101Dataset.h"

VeskS101Dataset::VeskS101Dataset() = default;

VeskS101Dataset::~VeskS101Dataset() = default;
