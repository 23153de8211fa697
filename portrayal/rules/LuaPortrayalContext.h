#pragma once

#include <QString>

#include <functional>

struct lua_State;
class LuaSandbox;

/**
 * The global portrayalContext, whose GetFeatures(typeName) lets a rule look at other
 * features of the dataset (the safety contour among the depth contours). Each call gets an array
 * of its own, so that no rule changes the answer another one gets; the provider keeps what makes
 * it cheap to build again.
 */
class LuaPortrayalContext
{
  public:
    //! Pushes a new array of feature tables for a type name on the state's own stack.
    using FeatureProvider = std::function<void( const QString &typeName )>;

    //! Lives in the state of \a sandbox, which must outlive the object.
    explicit LuaPortrayalContext( LuaSandbox &sandbox );

    //! Makes the global portrayalContext, answering from \a provider.
    void install( FeatureProvider provider );

  private:
    //! GetFeatures(self, typeName): pushes a new array of the type's feature tables.
    static int getFeatures( lua_State *L );
    //! Runs the provider on the state's own stack, protected: for a call from a coroutine.
    static int provideOnState( lua_State *L );

    LuaSandbox &sandbox;
    FeatureProvider provider;
};
