#pragma once

#include <QString>

#include <functional>

struct lua_State;
class LuaSandbox;

/**
 * The global portrayalContext, whose GetFeatures(typeName) lets a rule look at other
 * features of the dataset (the safety contour among the depth contours). The answers are
 * cached per type name until clearFeatureCache().
 */
class LuaPortrayalContext
{
  public:
    //! Pushes one array of feature tables for a type name on the state's own stack.
    using FeatureProvider = std::function<void( const QString &typeName )>;

    //! Lives in the state of \a sandbox, which must outlive the object.
    explicit LuaPortrayalContext( LuaSandbox &sandbox );

    //! Forgets what belonged to the closed state.
    void reset();

    //! Makes the global portrayalContext, answering from \a provider.
    void install( FeatureProvider provider );

    //! Forgets the cached answers, for the next dataset.
    void clearFeatureCache();

  private:
    //! GetFeatures(self, typeName): pushes the array of the type's feature tables, cached per type name.
    static int getFeatures( lua_State *L );

    LuaSandbox &sandbox;
    FeatureProvider provider;
    //! Registry slot of the table of answers by type name.
    int featureCacheRef;
};
