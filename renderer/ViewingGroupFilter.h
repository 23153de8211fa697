#pragma once

#include <QList>
#include <QSet>
#include <QString>

class DrawingInstruction;

namespace S101Renderer
{
//! The viewing group of the catalogue's soundings, which the sounding layers draw without a rule.
extern const QString kSoundingViewingGroup;

//! True when every viewing group of \a record is among \a enabledIds; a record of no group is always drawn.
bool isInEnabledGroups( const DrawingInstruction &record, const QSet<QString> &enabledIds );

//! Removes the records that isInEnabledGroups() rejects, keeping the order of the rest.
void removeDisabledGroups( QList<DrawingInstruction> &records, const QSet<QString> &enabledIds );
} // namespace S101Renderer
