#pragma once

#include <QHash>
#include <QString>
#include <QVarLengthArray>

/**
 * A feature's top-level attributes of one kind grouped by code, codes in first-seen order. A
 * feature has a few: they are found by a scan, without the nodes a hash allocates, and by a hash
 * only once there are many, so that a feature with thousands of codes is still read in linear time.
 */
template<typename Values>
class AttributeGroups
{
  public:
    //! The values under \a key; null when none. Valid until the next group().
    const Values *find( const QString &key ) const
    {
      const int i = position( key );
      return i < 0 ? nullptr : &mValues[i];
    }

    bool contains( const QString &key ) const { return position( key ) >= 0; }

    //! The values under \a key, an empty group added first when none. Valid until the next group().
    Values &group( const QString &key )
    {
      int i = position( key );
      if ( i >= 0 )
        return mValues[i];
      i = mKeys.size();
      mKeys.append( key );
      mValues.append( Values() );
      if ( mKeys.size() > ScannedKeys )
      {
        if ( mPositions.isEmpty() )
        {
          for ( int k = 0; k < mKeys.size(); ++k )
            mPositions.insert( mKeys[k], k );
        }
        else
          mPositions.insert( key, i );
      }
      return mValues[i];
    }

    //! The codes in first-seen order.
    const QVarLengthArray<QString, 8> &keys() const { return mKeys; }

  private:
    //! More codes than this are found through the hash.
    static constexpr int ScannedKeys = 16;

    int position( const QString &key ) const
    {
      if ( mKeys.size() > ScannedKeys )
        return mPositions.value( key, -1 );
      for ( int i = 0; i < mKeys.size(); ++i )
      {
        if ( mKeys[i] == key )
          return i;
      }
      return -1;
    }

    QVarLengthArray<QString, 8> mKeys;
    QVarLengthArray<Values, 8> mValues;
    QHash<QString, int> mPositions;
};
