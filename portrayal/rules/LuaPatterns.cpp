/*
 * Searches and rewrites Lua strings by pattern while counting the matcher's steps and charging
 * work to the sandbox. A library function reads its arguments, builds one Matcher for the call and
 * tries match() at one subject position after another, with reset() before each try. match() walks
 * the pattern in a loop and recurses, directly or through the expand and capture helpers, where it
 * may have to back up. Captures of a successful try stay in the Matcher and must be pushed before
 * the next reset(). Subject and pattern are borrowed from Lua, so both must stay on the stack or
 * in upvalues meanwhile.
 */
#include "portrayal/rules/LuaPatterns.h"

#include "portrayal/rules/LuaSandbox.h"

#include <lua.hpp>

#include <cctype>
#include <cstring>
#include <string>

namespace
{
constexpr int maxCaptures = 32; // LUA_MAXCAPTURES
// The two marks are negative so that they can't be mistaken for a real capture length, which is 0
// or more.
constexpr std::ptrdiff_t captureUnfinished = -1;
constexpr std::ptrdiff_t capturePosition = -2;
constexpr char escape = '%';
// Characters that make a pattern more than plain text to find.
constexpr const char *specials = "^$*+?.([%-";
// Steps are charged to the sandbox's budget in portions of this size (a call's last portion is not).
constexpr qint64 chargePortion = 4096;

/**
 * One match of a pattern against a subject. The pattern ends at its first NUL byte, as a C
 * string does in Lua 5.1; the subject may hold any bytes and reads as NUL past its end.
 */
class Matcher
{
  public:
    Matcher( lua_State *L, const char *subject, std::size_t subjectLength, const char *pattern )
      : L( L )
      , subjectBegin( subject )
      , subjectEnd( subject + subjectLength )
      , patternEnd( pattern + std::strlen( pattern ) )
    {
    }

    Matcher( const Matcher & ) = delete;
    Matcher &operator=( const Matcher & ) = delete;

    //! The end of a match of \a p that starts at \a s, or null.
    const char *match( const char *s, const char *p )
    {
      while ( true )
      {
        // Each turn of this loop and each recursive call costs a step, so a try that fails at its
        // first character is counted too.
        step();
        if ( p == patternEnd )
          return s;
        switch ( *p )
        {
          case '(':
            if ( p + 1 < patternEnd && p[1] == ')' )
              return startCapture( s, p + 2, capturePosition );
            return startCapture( s, p + 1, captureUnfinished );
          case ')':
            return endCapture( s, p + 1 );
          case escape:
            if ( p + 1 < patternEnd && p[1] == 'b' )
            {
              s = matchBalance( s, p + 2 );
              if ( !s )
                return nullptr;
              // Past "%bxy", four pattern characters; s already stands after the closing byte.
              p += 4;
              continue;
            }
            if ( p + 1 < patternEnd && p[1] == 'f' )
            {
              p += 2;
              if ( p == patternEnd || *p != '[' )
                luaL_error( L, "missing '[' after '%%f' in pattern" );
              const char *end = classEnd( p );
              // The places before the subject and past its end read as NUL. On "ab", "%f[%a]"
              // matches at offset 0, between NUL and 'a', but not at 1, where a letter comes
              // before as well.
              const unsigned char previous = s == subjectBegin ? '\0' : static_cast<unsigned char>( s[-1] );
              if ( !matchBracketClass( previous, p, end - 1 ) && matchBracketClass( at( s ), p, end - 1 ) )
              {
                p = end;
                continue;
              }
              return nullptr;
            }
            if ( p + 1 < patternEnd && std::isdigit( static_cast<unsigned char>( p[1] ) ) )
            {
              s = matchCapture( s, static_cast<unsigned char>( p[1] ) );
              if ( !s )
                return nullptr;
              p += 2;
              continue;
            }
            break;
          case '$':
            // An anchor only as the last character of the pattern. Elsewhere it is compared as an
            // ordinary byte, so "a$b" finds the text "a$b".
            if ( p + 1 == patternEnd )
              return s == subjectEnd ? s : nullptr;
            break;
          default:
            break;
        }

        const char *end = classEnd( p );
        // False at the end of the subject, where '?', '*' and '-' can still go on without taking a
        // character.
        const bool matched = s < subjectEnd && singleMatch( static_cast<unsigned char>( *s ), p, end );
        const char quantifier = end < patternEnd ? *end : '\0';
        switch ( quantifier )
        {
          case '?':
          {
            if ( matched )
            {
              // The item is taken first. If the rest of the pattern then fails, the loop goes on
              // in this frame as if the item were absent.
              if ( const char *result = match( s + 1, end + 1 ) )
                return result;
            }
            p = end + 1;
            continue;
          }
          case '*':
            return maxExpand( s, p, end );
          case '+':
            // The first character is compulsory; the remaining ones are handled as for '*'.
            return matched ? maxExpand( s + 1, p, end ) : nullptr;
          case '-':
            return minExpand( s, p, end );
          default:
            if ( !matched )
              return nullptr;
            // An item without a quantifier stays in the loop, so a run of ordinary characters adds
            // no recursion.
            ++s;
            p = end;
            continue;
        }
      }
    }

    //! Pushes capture \a i of the match [s, e); the whole match when the pattern has no capture and \a i is 0.
    void pushCapture( int i, const char *s, const char *e )
    {
      // Index 0 without captures stands for the whole match. That lets "%1" in a replacement and
      // the key of a table lookup work for a pattern without parentheses.
      if ( i >= level )
      {
        if ( i != 0 )
          luaL_error( L, "invalid capture index" );
        lua_pushlstring( L, s, static_cast<std::size_t>( e - s ) );
        return;
      }
      const std::ptrdiff_t length = captures[i].length;
      // A "(" that is never closed doesn't keep match() from succeeding: "(a" matches "a", and the
      // error is raised here, when the capture is read.
      if ( length == captureUnfinished )
        luaL_error( L, "unfinished capture" );
      // The 1-based position is computed from the saved pointer: "()ll()" on "hello" has captures
      // at offsets 2 and 4 and gives 3 and 5.
      if ( length == capturePosition )
        lua_pushinteger( L, static_cast<lua_Integer>( captures[i].init - subjectBegin + 1 ) );
      else
        lua_pushlstring( L, captures[i].init, static_cast<std::size_t>( length ) );
    }

    //! Pushes every capture (or the whole match, when \a s is given and there is none); returns how many.
    int pushCaptures( const char *s, const char *e )
    {
      const int count = ( level == 0 && s ) ? 1 : level;
      luaL_checkstack( L, count, "too many captures" );
      for ( int i = 0; i < count; ++i )
        pushCapture( i, s, e );
      return count;
    }

    // Forgets the captures of the previous try but keeps the step counts, so MaxSteps bounds all
    // start positions of a call together. gmatch builds a Matcher for each iteration, and so
    // starts a new count each time.
    void reset() { level = 0; }

  private:
    struct Capture
    {
      const char *init = nullptr;
      std::ptrdiff_t length = 0;
    };

    //! \a count steps, one unless a step compares many bytes.
    void step( qint64 count = 1 )
    {
      // The total limit is checked before the portion is charged. It applies to this Matcher,
      // whatever is left of the sandbox's budget.
      steps += count;
      if ( steps > LuaPatterns::MaxSteps )
        LuaSandbox::raiseLimit( L, "pattern matching stopped after %d steps", static_cast<int>( LuaPatterns::MaxSteps ) );
      // Saved up so that the sandbox isn't called at every step: 5000 single steps make one charge
      // of 4096 and leave 904 uncharged.
      uncharged += count;
      if ( uncharged >= chargePortion )
      {
        LuaSandbox::chargeWork( L, uncharged );
        uncharged = 0;
      }
    }

    unsigned char at( const char *s ) const { return s < subjectEnd ? static_cast<unsigned char>( *s ) : '\0'; }

    //! The end of the single-character class that starts at \a p.
    const char *classEnd( const char *p )
    {
      // p must be before patternEnd, as one character is read unconditionally. Only the extent of
      // the item is found here, not a quantifier after it; malformed items raise an error, so
      // later code can index within [p, end) without checking again.
      const char c = *p++;
      if ( c == escape )
      {
        if ( p == patternEnd )
          luaL_error( L, "malformed pattern (ends with '%%')" );
        return p + 1;
      }
      if ( c == '[' )
      {
        if ( p < patternEnd && *p == '^' )
          ++p;
        // The first character is taken as it is: "[]]" is a set holding ']'.
        do
        {
          // Also reached when the set runs out: the loop condition lets p == patternEnd through so
          // that the error is raised here.
          if ( p == patternEnd )
            luaL_error( L, "malformed pattern (missing ']')" );
          // An escaped character is skipped together with its '%', so the ']' in "[%]]" doesn't
          // close the set and the next one does.
          if ( *( p++ ) == escape && p < patternEnd )
            ++p;
        } while ( p == patternEnd || *p != ']' );
        return p + 1;
      }
      return p;
    }

    // Tests c against the class letter cl that follows a '%'. An upper-case letter inverts its
    // class: "%D" accepts 'x' and refuses '7'. What is no class letter stands for itself and
    // returns before the inversion, so "%." accepts only a dot.
    static bool matchClass( unsigned char c, unsigned char cl )
    {
      bool result = false;
      switch ( std::tolower( cl ) )
      {
        case 'a':
          result = std::isalpha( c );
          break;
        case 'c':
          result = std::iscntrl( c );
          break;
        case 'd':
          result = std::isdigit( c );
          break;
        case 'l':
          result = std::islower( c );
          break;
        case 'p':
          result = std::ispunct( c );
          break;
        case 's':
          result = std::isspace( c );
          break;
        case 'u':
          result = std::isupper( c );
          break;
        case 'w':
          result = std::isalnum( c );
          break;
        case 'x':
          result = std::isxdigit( c );
          break;
        case 'z':
          result = c == 0;
          break;
        default:
          return cl == c;
      }
      return std::isupper( cl ) ? !result : result;
    }

    //! \a c against the set [p, last], where p is at '[' and last at ']'.
    bool matchBracketClass( unsigned char c, const char *p, const char *last )
    {
      // The answer for a c that is found in the set; running off the end gives the opposite. For
      // "[^0-9]" it is false, so '5' returns false and 'x' returns true.
      bool inSet = true;
      if ( p[1] == '^' )
      {
        inSet = false;
        ++p;
      }
      while ( ++p < last )
      {
        step();
        if ( *p == escape )
        {
          ++p;
          if ( matchClass( c, static_cast<unsigned char>( *p ) ) )
            return inSet;
        }
        else if ( p[1] == '-' && p + 2 < last )
        {
          // A range needs an upper end before the closing ']'. In "[a-]" the '-' has none, so 'a'
          // and '-' are both taken literally. Bounds compare as unsigned bytes, which keeps those
          // above 127 in order.
          p += 2;
          if ( static_cast<unsigned char>( p[-2] ) <= c && c <= static_cast<unsigned char>( *p ) )
            return inSet;
        }
        else if ( static_cast<unsigned char>( *p ) == c )
        {
          return inSet;
        }
      }
      return !inSet;
    }

    // Tests one subject byte against the item [p, end), where end must come from classEnd( p ):
    // for a set, end - 1 is taken to be its ']'.
    bool singleMatch( unsigned char c, const char *p, const char *end )
    {
      switch ( *p )
      {
        case '.':
          return true;
        case escape:
          return matchClass( c, static_cast<unsigned char>( p[1] ) );
        case '[':
          return matchBracketClass( c, p, end - 1 );
        default:
          return static_cast<unsigned char>( *p ) == c;
      }
    }

    // Counts how many characters the item can take, then gives them back one at a time until the
    // rest of the pattern, after the quantifier at end, matches. For "a*ab" on "aaab" it counts 3;
    // the rest fails at offset 3 and succeeds at offset 2. A count of 0 still tries the rest once,
    // which is how '*' matches nothing.
    const char *maxExpand( const char *s, const char *p, const char *end )
    {
      std::ptrdiff_t i = 0;
      while ( s + i < subjectEnd && singleMatch( static_cast<unsigned char>( s[i] ), p, end ) )
      {
        step();
        ++i;
      }
      // Longest first, then one shorter at a time.
      for ( ; i >= 0; --i )
      {
        if ( const char *result = match( s + i, end + 1 ) )
          return result;
      }
      return nullptr;
    }

    // Tries the rest of the pattern first and takes one more character only when that fails, so
    // the shortest repetition wins. "a-b" on "aab" fails at offsets 0 and 1 and matches at 2. The
    // call of match() in each turn counts the step.
    const char *minExpand( const char *s, const char *p, const char *end )
    {
      while ( true )
      {
        if ( const char *result = match( s, end + 1 ) )
          return result;
        if ( s < subjectEnd && singleMatch( static_cast<unsigned char>( *s ), p, end ) )
          ++s;
        else
          return nullptr;
      }
    }

    // Opens the next capture slot and matches the rest of the pattern from inside it. On failure
    // the slot is given back, so that another way through the pattern finds level as it was. A
    // position capture is complete at once and needs no endCapture().
    const char *startCapture( const char *s, const char *p, std::ptrdiff_t what )
    {
      if ( level >= maxCaptures )
        luaL_error( L, "too many captures" );
      captures[level].init = s;
      captures[level].length = what;
      ++level;
      const char *result = match( s, p );
      if ( !result )
        --level;
      return result;
    }

    // Closes the innermost capture still open, skipping finished and position captures: in
    // "((a)b)" the first ')' closes slot 1 and the second closes slot 0. If the rest fails, the
    // capture is marked open again, because backtracking may close it at another place.
    const char *endCapture( const char *s, const char *p )
    {
      int open = level - 1;
      while ( open >= 0 && captures[open].length != captureUnfinished )
        --open;
      if ( open < 0 )
        luaL_error( L, "invalid pattern capture" );
      captures[open].length = s - captures[open].init;
      const char *result = match( s, p );
      if ( !result )
        captures[open].length = captureUnfinished;
      return result;
    }

    // Matches "%bxy", with p at x, and returns the place after the y that balances the first x. On
    // "(a(b))x", "%b()" goes through depths 1, 2, 1, 0 and returns offset 6. The closing byte is
    // tested first, so when both are the same the second occurrence ends the match. An unbalanced
    // text is scanned to its end, hence a step for each byte.
    const char *matchBalance( const char *s, const char *p )
    {
      if ( p + 1 >= patternEnd )
        luaL_error( L, "unbalanced pattern" );
      if ( s >= subjectEnd || *s != *p )
        return nullptr;
      const char open = p[0];
      const char close = p[1];
      int depth = 1;
      while ( ++s < subjectEnd )
      {
        step();
        if ( *s == close )
        {
          if ( --depth == 0 )
            return s + 1;
        }
        else if ( *s == open )
        {
          ++depth;
        }
      }
      return nullptr;
    }

    // Matches the text of an earlier capture again, as "%1" does in "(%a)%1", which finds "ll" in
    // "hello".
    const char *matchCapture( const char *s, unsigned char digit )
    {
      const int i = digit - '1';
      // "%0" gives -1 and is refused, as is a capture referred to from inside itself, such as
      // "(a%1)", since its length isn't known yet.
      if ( i < 0 || i >= level || captures[i].length == captureUnfinished )
        luaL_error( L, "invalid capture index" );
      const std::ptrdiff_t length = captures[i].length;
      // A position capture has no text: nothing matches it.
      if ( length < 0 || subjectEnd - s < length )
        return nullptr;
      // A back reference compares the whole capture in one step.
      step( 1 + length / LuaSandbox::BytesPerInstruction );
      return std::memcmp( captures[i].init, s, static_cast<std::size_t>( length ) ) == 0 ? s + length : nullptr;
    }

    lua_State *L;
    const char *subjectBegin;
    const char *subjectEnd;
    const char *patternEnd;
    int level = 0;
    // Only slots below level hold captures of the current try; the others may keep values from
    // earlier ones.
    Capture captures[maxCaptures];
    qint64 steps = 0;
    qint64 uncharged = 0;
};

// Returns the pattern, still owned by Lua, or raises an error. The length is checked before any
// matching, since it bounds the recursion.
const char *checkPattern( lua_State *L, int index )
{
  std::size_t length = 0;
  const char *pattern = luaL_checklstring( L, index, &length );
  if ( length > static_cast<std::size_t>( LuaPatterns::MaxPatternLength ) )
    luaL_error( L, "pattern of %d bytes is longer than %d", static_cast<int>( length ), LuaPatterns::MaxPatternLength );
  return pattern;
}

//! A 1-based position of the subject (negative counts from its end) as an offset from 0.
std::ptrdiff_t relativePosition( lua_Integer position, std::size_t length )
{
  // With a length of 10, -3 becomes 8 and -20 becomes -9, which is returned as 0. The result is
  // still 1-based, and the caller subtracts 1.
  if ( position < 0 )
    position += static_cast<lua_Integer>( length ) + 1;
  return position >= 0 ? static_cast<std::ptrdiff_t>( position ) : 0;
}

// Returns the first occurrence of text or null. Empty text is found at s at once, which also keeps
// *text below from being read for it.
const char *findPlain( lua_State *L, const char *s, std::size_t length, const char *text, std::size_t textLength )
{
  if ( textLength == 0 )
    return s;
  if ( textLength > length )
    return nullptr;
  // The last place where the text still fits: for 3 bytes in 10 it is offset 7. Bounding memchr by
  // it keeps the comparison inside the subject.
  const char *last = s + ( length - textLength );
  for ( const char *at = s; at <= last; ++at )
  {
    at = static_cast<const char *>( std::memchr( at, *text, static_cast<std::size_t>( last - at ) + 1 ) );
    if ( !at )
      return nullptr;
    // Each place that starts as the text does may compare all of it: a long text of one byte over
    // a long subject of the same byte would compare without end.
    if ( textLength > static_cast<std::size_t>( LuaSandbox::BytesPerInstruction ) )
      LuaSandbox::chargeBytes( L, textLength );
    if ( std::memcmp( at + 1, text + 1, textLength - 1 ) == 0 )
      return at;
  }
  return nullptr;
}

// The shared body of find and match. They differ in that find may take the plain text path and
// puts the two positions before the captures.
int findOrMatch( lua_State *L, bool find )
{
  std::size_t length = 0;
  const char *s = luaL_checklstring( L, 1, &length );
  std::size_t patternLength = 0;
  const char *p = luaL_checklstring( L, 2, &patternLength );
  // Read in full to tell plain text from a pattern.
  LuaSandbox::chargeBytes( L, patternLength );
  std::ptrdiff_t init = relativePosition( luaL_optinteger( L, 3, 1 ), length ) - 1;
  // A start before the subject moves to its beginning, and one beyond it to its end, where an
  // empty match is still possible.
  if ( init < 0 )
    init = 0;
  else if ( static_cast<std::size_t>( init ) > length )
    init = static_cast<std::ptrdiff_t>( length );

  // The search for special characters stops at the first NUL, while the plain search uses
  // patternLength and so compares what follows it too.
  if ( find && ( lua_toboolean( L, 4 ) || std::strpbrk( p, specials ) == nullptr ) )
  {
    // Plain text: its whole length counts, NUL bytes included.
    LuaSandbox::chargeWork( L, static_cast<qint64>( length - static_cast<std::size_t>( init ) ) / 16 );
    if ( const char *at = findPlain( L, s + init, length - static_cast<std::size_t>( init ), p, patternLength ) )
    {
      lua_pushinteger( L, static_cast<lua_Integer>( at - s + 1 ) );
      // The end is inclusive. For empty text it lies one before the start: find( "abc", "", 2 )
      // gives 2 and 1.
      lua_pushinteger( L, static_cast<lua_Integer>( at - s + static_cast<std::ptrdiff_t>( patternLength ) ) );
      return 2;
    }
    lua_pushnil( L );
    return 1;
  }

  // Only a real pattern has its length limited; plain text for find was dealt with above and may
  // be longer.
  p = checkPattern( L, 2 );
  const bool anchor = *p == '^';
  if ( anchor )
    ++p;
  Matcher matcher( L, s, length, p );
  const char *start = s + init;
  // An anchored pattern gets one try, at init. Otherwise the offsets up to and including the
  // subject's length are tried until one matches, as "$" or an empty match can succeed at the very
  // end.
  do
  {
    matcher.reset();
    if ( const char *end = matcher.match( start, p ) )
    {
      if ( find )
      {
        lua_pushinteger( L, static_cast<lua_Integer>( start - s + 1 ) );
        // The offset after the match equals the 1-based position of its last character, so nothing
        // is added.
        lua_pushinteger( L, static_cast<lua_Integer>( end - s ) );
        // The null start keeps the whole match from being pushed, so a pattern without captures
        // gives just the two positions.
        return matcher.pushCaptures( nullptr, nullptr ) + 2;
      }
      return matcher.pushCaptures( start, end );
    }
  } while ( start++ < s + length && !anchor );
  lua_pushnil( L );
  return 1;
}

int find( lua_State *L )
{
  return findOrMatch( L, true );
}

int match( lua_State *L )
{
  return findOrMatch( L, false );
}

// Upvalues: the subject, the pattern and the position to go on from.
int gmatchNext( lua_State *L )
{
  std::size_t length = 0;
  const char *s = lua_tolstring( L, lua_upvalueindex( 1 ), &length );
  const char *p = lua_tostring( L, lua_upvalueindex( 2 ) );
  Matcher matcher( L, s, length, p );
  // The pattern is passed whole, so a leading '^' is an ordinary character here, not an anchor.
  // Once the saved position is past the subject's length, the loop doesn't run and the iterator
  // returns nothing.
  for ( const char *start = s + lua_tointeger( L, lua_upvalueindex( 3 ) ); start <= s + length; ++start )
  {
    matcher.reset();
    if ( const char *end = matcher.match( start, p ) )
    {
      // An empty match moves on by one, so the loop ends.
      lua_Integer next = static_cast<lua_Integer>( end - s );
      if ( end == start )
        ++next;
      lua_pushinteger( L, next );
      lua_replace( L, lua_upvalueindex( 3 ) );
      return matcher.pushCaptures( start, end );
    }
  }
  return 0;
}

// Checks the arguments now and leaves the matching to the closure. lua_settop drops extra
// arguments, so that exactly the subject, the pattern and the start position 0 become its
// upvalues.
int gmatch( lua_State *L )
{
  luaL_checkstring( L, 1 );
  checkPattern( L, 2 );
  lua_settop( L, 2 );
  lua_pushinteger( L, 0 );
  lua_pushcclosure( L, gmatchNext, 3 );
  return 1;
}

//! Appends to \a out the replacement of the match [s, e) that the third argument of gsub gives.
void appendReplacement( lua_State *L, Matcher &matcher, std::string &out, const char *s, const char *e )
{
  switch ( lua_type( L, 3 ) )
  {
    case LUA_TNUMBER:
    case LUA_TSTRING:
    {
      std::size_t length = 0;
      // A number is turned into a string in its stack slot, so later matches of the same gsub find
      // a string there.
      const char *text = lua_tolstring( L, 3, &length );
      for ( std::size_t i = 0; i < length; ++i )
      {
        if ( text[i] != escape )
        {
          out += text[i];
          continue;
        }
        // "%" then a digit names a capture, anything else stands for itself (a final "%" for a NUL).
        ++i;
        const char next = i < length ? text[i] : '\0';
        if ( !std::isdigit( static_cast<unsigned char>( next ) ) )
        {
          out += next;
        }
        else if ( next == '0' )
        {
          out.append( s, static_cast<std::size_t>( e - s ) );
        }
        else
        {
          matcher.pushCapture( next - '1', s, e );
          std::size_t captureLength = 0;
          // A position capture is a number and is converted here. The text is copied before the
          // pop, while the stack still keeps the string alive.
          const char *capture = lua_tolstring( L, -1, &captureLength );
          out.append( capture, captureLength );
          lua_pop( L, 1 );
        }
      }
      return;
    }
    case LUA_TFUNCTION:
    {
      lua_pushvalue( L, 3 );
      const int count = matcher.pushCaptures( s, e );
      lua_call( L, count, 1 );
      break;
    }
    default:
      // Only a table gets this far, as gsub has checked the type. The key is the first capture, or
      // the whole match without captures; lua_gettable respects an __index metamethod.
      matcher.pushCapture( 0, s, e );
      lua_gettable( L, 3 );
      break;
  }
  // A false or nil value keeps the match as it is.
  if ( !lua_toboolean( L, -1 ) )
  {
    out.append( s, static_cast<std::size_t>( e - s ) );
  }
  else
  {
    // Also true for a number, which is then appended as its text.
    if ( !lua_isstring( L, -1 ) )
      luaL_error( L, "invalid replacement value (a %s)", luaL_typename( L, -1 ) );
    std::size_t length = 0;
    const char *text = lua_tolstring( L, -1, &length );
    out.append( text, length );
  }
  lua_pop( L, 1 );
}

int gsub( lua_State *L )
{
  std::size_t length = 0;
  const char *s = luaL_checklstring( L, 1, &length );
  const char *p = checkPattern( L, 2 );
  const int replacement = lua_type( L, 3 );
  // By default one match for each offset, the end included, which is as many as there can be.
  const lua_Integer maxCount = luaL_optinteger( L, 4, static_cast<lua_Integer>( length ) + 1 );
  luaL_argcheck( L, replacement == LUA_TNUMBER || replacement == LUA_TSTRING || replacement == LUA_TFUNCTION || replacement == LUA_TTABLE,
                 3, "string/function/table expected" );
  const bool anchor = *p == '^';
  if ( anchor )
    ++p;

  Matcher matcher( L, s, length, p );
  std::string out;
  const char *at = s;
  const char *end = s + length;
  lua_Integer count = 0;
  while ( count < maxCount )
  {
    matcher.reset();
    const char *matchEnd = matcher.match( at, p );
    if ( matchEnd )
    {
      ++count;
      appendReplacement( L, matcher, out, at, matchEnd );
      LuaSandbox::checkStringSize( L, out.size() );
    }
    // A non-empty match is skipped as a whole. After an empty one, or none, one subject byte is
    // copied so that the loop advances: gsub( "abc", "", "-" ) gives "-a-b-c-" and 4, the last
    // match being at the end.
    if ( matchEnd && matchEnd > at )
      at = matchEnd;
    else if ( at < end )
      out += *at++;
    else
      break;
    if ( anchor )
      break;
  }
  // What remains after an anchored try or after maxCount replacements is copied unchanged.
  out.append( at, static_cast<std::size_t>( end - at ) );
  LuaSandbox::checkStringSize( L, out.size() );
  LuaSandbox::chargeBytes( L, out.size() );
  lua_pushlstring( L, out.data(), out.size() );
  lua_pushinteger( L, count );
  return 2;
}
} // namespace

namespace LuaPatterns
{
void install( lua_State *L, int stringTable )
{
  const luaL_Reg functions[] = { { "find", find }, { "match", match }, { "gmatch", gmatch }, { "gsub", gsub } };
  for ( const luaL_Reg &function : functions )
  {
    lua_pushcfunction( L, function.func );
    // Takes the function off the stack again, so the index stringTable stays valid even if it is
    // relative to the top.
    lua_setfield( L, stringTable, function.name );
  }
}
} // namespace LuaPatterns
