/*
 * Filters drawing instructions by viewing group, with the rule in one predicate that the list
 * filter calls for each record.
 */
#include "renderer/ViewingGroupFilter.h"

#include "portrayal/instructions/DrawingInstruction.h"

#include <algorithm>

namespace S101Renderer
{
// The extern declaration in the header gives this constant external linkage; without it a
// namespace-scope const would be local here.
const QString kSoundingViewingGroup = QStringLiteral( "33010" );

bool isInEnabledGroups( const DrawingInstruction &record, const QSet<QString> &enabledIds )
{
  // A text names its text group and its feature's group: off when either is.
  return std::all_of( record.viewingGroups.cbegin(), record.viewingGroups.cend(),
                      [&enabledIds]( const QString &id ) { return enabledIds.contains( id ); } );
}

void removeDisabledGroups( QList<DrawingInstruction> &records, const QSet<QString> &enabledIds )
{
  // remove_if only moves the kept records forward; erase then cuts off the leftover tail.
  records.erase( std::remove_if( records.begin(), records.end(),
                                 [&enabledIds]( const DrawingInstruction &record ) { return !isInEnabledGroups( record, enabledIds ); } ),
                 records.end() );
}
} // namespace S101Renderer
