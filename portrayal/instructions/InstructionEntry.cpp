/*
 * Records the colons of a trimmed entry once, so that each key lookup compares text only in front
 * of those positions and returns the value as a view, without copying.
 */
#include "portrayal/instructions/InstructionEntry.h"

InstructionEntry::InstructionEntry( const QString &entry )
  : mText( QStringView( entry ).trimmed() )
{
  // A plain loop: the entries are short, and a search per colon costs more than it skips.
  for ( qsizetype i = 0; i < mText.size(); ++i )
  {
    if ( mText.at( i ) != QLatin1Char( ':' ) )
      continue;
    mColons.append( i );
    // Shorter words set no bit; mayHold() lets keys of fewer than two letters through unfiltered.
    if ( i >= 2 )
      mWordEnds |= wordEndBit( mText.at( i - 1 ).unicode(), mText.at( i - 2 ).unicode() );
  }
}

qsizetype InstructionEntry::scanForKey( QLatin1String key ) const
{
  const qsizetype wordLength = key.size() - 1;
  const char *word = key.data();
  for ( const qsizetype colon : mColons )
  {
    // With fewer characters before the colon, candidate would point before the text.
    if ( colon < wordLength )
      continue;
    const QChar *candidate = mText.data() + colon - wordLength;
    qsizetype i = 0;
    while ( i < wordLength && candidate[i].unicode() == static_cast<uchar>( word[i] ) )
      ++i;
    if ( i == wordLength )
      return colon - wordLength;
  }
  return -1;
}

bool InstructionEntry::valueAfter( QLatin1String key, QStringView &value ) const
{
  const qsizetype at = scanForKey( key );
  if ( at < 0 )
    return false;
  const qsizetype start = at + key.size();
  // For "Hover:" in "Hover:true;X:1", start is 6 and end is 10, which gives "true".
  const qsizetype end = mText.indexOf( QLatin1Char( ';' ), start );
  value = ( end < 0 ? mText.mid( start ) : mText.mid( start, end - start ) ).trimmed();
  return true;
}
